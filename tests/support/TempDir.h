#pragma once
// A fresh folder for one test, removed afterwards. SandboxHome also points the
// application's sandbox (OMBRIX_HOME) at it for the test's lifetime.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ombrix-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SandboxHome : public TempDir {
 public:
  SandboxHome() {
    const char* old = std::getenv("OMBRIX_HOME");
    if (old) previous_ = old, hadPrevious_ = true;
    ::setenv("OMBRIX_HOME", path().c_str(), 1);
  }
  ~SandboxHome() {
    if (hadPrevious_)
      ::setenv("OMBRIX_HOME", previous_.c_str(), 1);
    else
      ::unsetenv("OMBRIX_HOME");
  }

 private:
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace testsupport
