// Feeds arbitrary bytes to the Halcyon host's readers of outside input: client download
// answers, packages unpacked into a scratch folder, "halcyon" command URLs with their percent
// escapes, and answer callbacks with placeholders. Nothing may crash, and nothing may be
// written outside the scratch folder.
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "fuzz/FuzzHome.h"
#include "halcyon/HCAnswers.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCDownloadQueue.h"
#include "halcyon/HCFolderJobs.h"
#include "halcyon/JavascriptBridgeDelegate.h"
#include "platform/foundation/FileSystem.h"

namespace {

// Made once, in the in-memory home (which goes at exit).
const std::filesystem::path& scratch() {
  static const std::filesystem::path folder = [] {
    const std::filesystem::path made = fuzzhome::make("halcyon") / "scratch";
    std::filesystem::create_directories(made);
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::String text = platform::fromUtf8(bytes);
  const platform::Data raw(data, data + size);

  ombrix::HCDownloadQueue::readClientDownload(raw);

  const std::filesystem::path zip = scratch() / "in.zip";
  const std::filesystem::path out = scratch() / "out";
  platform::writeFileAtomically(zip, raw);
  ombrix::HCFolderJobs::unpackWhole(zip, out);
  std::error_code error;
  std::filesystem::remove_all(out, error);
  for (const auto& entry : std::filesystem::directory_iterator(scratch(), error))
    if (entry.path() != zip) std::abort();  // something landed beside the folder

  if (auto url = platform::URL::parse(u"halcyon://command/" + text)) {
    const auto command = ombrix::HCContentController::readCommandURL(*url);
    for (const auto& [key, value] : command.values)
      ombrix::HCContentController::percentUnescape(value);
  }
  ombrix::HCContentController::percentUnescape(text);
  ombrix::HCAnswers::fillCallback(
      text, {platform::Value(u"\"a\""), platform::Value(1), platform::Value(2.5)});
  return 0;
}
