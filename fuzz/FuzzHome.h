#pragma once
// A fresh home folder for one fuzz process, set as OMBRIX_HOME. It lives in memory (/dev/shm)
// where the system has it: the atomic writer's and SQLite's syncs then cost nothing, and a
// target that writes files runs thousands of inputs a second instead of hundreds. The folder
// goes when the process exits.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzhome {

inline std::filesystem::path make(const std::string& name) {
  std::error_code ec;
  std::filesystem::path base = "/dev/shm";
  if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
    base = std::filesystem::temp_directory_path();
  const std::filesystem::path home =
      base / ("ombrix-fuzz-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("OMBRIX_HOME", home.c_str(), 1);
  static std::filesystem::path made;
  made = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return home;
}

}  // namespace fuzzhome
