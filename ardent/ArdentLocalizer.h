#pragma once
// The user's language and locale, and the SDK's display texts in that language: the strings
// file is fetched once from the media host into "ardent/localization_cache/<version>" under the
// documents folder and read once per process.
//
// A strings file answered 4xx is written empty, so the language is not asked for again; a
// server error (5xx) or a failed connection leaves no file, so the next ad asks again. The
// language names a file: one holding "/", ".." or a zero character counts as "en".
// Threads: the main thread.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "ardent/ArdentURLDownload.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class ArdentLocalizer : private ArdentURLDownloadDelegate {
 public:
  static ArdentLocalizer& sharedLocalizer();
  static void resetForTesting();

  // Element 0 of the user defaults' "AppleLanguages" ("en" when the list is empty or not a
  // list of text); without that key, the device's first preferred language.
  static platform::String preferredLanguage();
  // The user defaults' "AppleLocale" when it is text; without that key, the device's locale.
  static std::optional<platform::String> currentLocale();
  static std::filesystem::path stringsPathForLanguage(platform::StringView language);
  static std::filesystem::path stringsDirectory();

  // Fetches the preferred language's strings file unless it is there or being fetched.
  void downloadResourcesIfNecessary();
  // Reads the preferred language's file once: a property list (old-style or XML) whose top
  // level is a dictionary; anything else is an empty dictionary.
  const platform::Dictionary& loadStrings();
  // The translation when present and not empty, else the key.
  platform::String localizedStringForKey(platform::StringView key);

 private:
  ArdentLocalizer() = default;
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;
  void finish(ArdentURLDownload& download);

  std::optional<platform::Dictionary> strings_;
  std::map<platform::String, std::unique_ptr<ArdentURLDownload>> downloads_;
};

}  // namespace ombrix
