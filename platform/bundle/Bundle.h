#pragma once
// The application bundle: its resource folder and the information property list in it
// ("Info.plist": identifier, version, display name and the SDKs' run-time settings).
//
// The resource folder is the one set by setResourceDirectory(), or else the folder named by
// the environment variable OMBRIX_RESOURCES. A missing or unreadable Info.plist is an empty
// dictionary and a console line; the file is read once, on first use after each setting.
// Threads: any thread.
#include <filesystem>
#include <optional>

#include "platform/foundation/Value.h"

namespace platform {

class Bundle {
 public:
  static std::filesystem::path resourceDirectory();
  // The resource file "<name>.<type>" (just "<name>" for an empty type) in the resource
  // folder, or in its "<localization>.lproj" folder when a localization is given, when it
  // exists; names that would leave the folder are refused.
  static std::optional<std::filesystem::path> pathForResource(StringView name, StringView type,
                                                              StringView localization = {});
  // Also forgets the information read so far, so tests can switch bundles.
  static void setResourceDirectory(std::filesystem::path directory);

  // The whole Info.plist dictionary.
  static Dictionary infoDictionary();
  // One of its values; absent when the key is not there.
  static Value objectForInfoDictionaryKey(StringView key);
};

}  // namespace platform
