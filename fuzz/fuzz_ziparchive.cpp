// Unpacks arbitrary bytes as a zip archive into a scratch folder. Nothing may crash, and
// nothing may be written outside the destination folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "VazavuDeruded/Utility/ZipArchive/ZipArchive.h"
#include "fuzz/FuzzHome.h"
#include "platform/foundation/FileSystem.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path scratch = fuzzhome::make("zip") / "scratch";
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch / "out" / "inner");
  const fs::path archive = scratch / "out" / "archive.zip";
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  {
    ombrix::ZipArchive zip;
    if (zip.UnzipOpenFile(platform::stringFromPath(archive))) {
      (void)zip.UnzipFileTo(platform::stringFromPath(scratch / "out" / "inner"), size % 2 == 0);
      zip.UnzipCloseFile();
    }
  }
  // Only the archive and the destination may stand beside each other.
  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(scratch / "out")) {
    (void)entry;
    ++beside;
  }
  if (beside != 2 || std::distance(fs::directory_iterator(scratch), fs::directory_iterator()) != 1)
    std::abort();
  fs::remove_all(scratch, ec);
  return 0;
}
