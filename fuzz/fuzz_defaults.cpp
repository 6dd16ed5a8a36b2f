// Loads arbitrary bytes as a user defaults file. Nothing may crash; whatever loads must write,
// and a written file must load and write again to the very same bytes (dates included).
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzHome.h"
#include "fuzz/FuzzSetup.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileSystem.h"

namespace {

// In the in-memory home, where the writer's syncs cost nothing.
std::filesystem::path scratch(const char* name) {
  static const std::filesystem::path home = fuzzhome::make("defaults");
  return home / name;
}

// Copies every entry, dates as dates, into a fresh file and returns its bytes.
platform::Data rewrite(const platform::UserDefaults& from, const std::filesystem::path& to) {
  platform::removeFile(to);
  platform::UserDefaults copy(to);
  for (const auto& [key, value] : from.dictionaryRepresentation()) {
    if (const std::optional<double> date = from.dateForKey(key.string())) {
      if (!copy.setDate(*date, key.string())) std::abort();
    } else if (!copy.setObject(value, key.string())) {
      std::abort();
    }
  }
  if (!copy.synchronize()) std::abort();
  return platform::readFileContents(to).value_or(platform::Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsetup::quietConsoleOnce();
  static const std::filesystem::path input = scratch("input"), first = scratch("first"),
                                     second = scratch("second");
  if (!platform::writeFileAtomically(input, platform::Data(data, data + size))) return 0;
  const platform::UserDefaults loaded(input);
  const platform::Data firstBytes = rewrite(loaded, first);
  const platform::UserDefaults reloaded(first);
  if (rewrite(reloaded, second) != firstBytes) std::abort();
  return 0;
}
