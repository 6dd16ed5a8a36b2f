/*
 * Chooses the user's language, keeps a strings file for it on disk and answers text lookups from
 * that file. downloadResourcesIfNecessary starts a download that downloads_ holds under its
 * language, and both delegate outcomes end in finish, which takes it out again. The file on disk,
 * even an empty one, is what stops later requests. The first lookup reads the file and keeps the
 * result in strings_, so a file that arrives after that lookup is not used until a new localizer
 * is made.
 */
#include "ardent/ArdentLocalizer.h"

#include "ardent/ArdentLinkSource.h"
#include "ardent/ArdentSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ChargedFolder.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/PercentEscape.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/xml/OldStylePropertyList.h"

namespace ombrix {

namespace {

// The lock covers creating and dropping the instance, not its use: sharedLocalizer returns a
// reference that outlives the lock, so no reference may be kept across resetForTesting.
platform::Guarded<std::unique_ptr<ArdentLocalizer>>& localizerInstance() {
  static platform::Guarded<std::unique_ptr<ArdentLocalizer>> instance;
  return instance;
}

// The name becomes one component of a path, so it must not be able to climb out of the cache
// directory or cut the path short. "en-GB" passes; "../x" and an empty name do not.
bool isSafeLanguage(platform::StringView language) {
  return !language.empty() && language.size() <= 64 &&
         language.find(u'/') == platform::StringView::npos &&
         language.find(u"..") == platform::StringView::npos &&
         language.find(u'\0') == platform::StringView::npos;
}

}  // namespace

ArdentLocalizer& ArdentLocalizer::sharedLocalizer() {
  return localizerInstance().with(
      [](std::unique_ptr<ArdentLocalizer>& instance) -> ArdentLocalizer& {
        if (!instance) instance.reset(new ArdentLocalizer());
        return *instance;
      });
}

void ArdentLocalizer::resetForTesting() {
  localizerInstance().with([](std::unique_ptr<ArdentLocalizer>& instance) { instance.reset(); });
}

platform::String ArdentLocalizer::preferredLanguage() {
  platform::String language = u"en";
  const platform::Value languages =
      platform::UserDefaults::standardUserDefaults().objectForKey(u"AppleLanguages");
  if (languages.isAbsent()) {
    const std::vector<platform::String> device = platform::Locale::preferredLanguages();
    if (!device.empty()) language = device.front();
  } else if (languages.isArray() && languages.count() > 0 && languages[0].isString()) {
    language = languages[0].string();
  }
  // Checked last, so the rule holds whichever source supplied the name.
  return isSafeLanguage(language) ? language : platform::String(u"en");
}

std::optional<platform::String> ArdentLocalizer::currentLocale() {
  const platform::Value locale =
      platform::UserDefaults::standardUserDefaults().objectForKey(u"AppleLocale");
  if (locale.isAbsent()) return platform::Locale::currentIdentifier();
  // Null means the key is there but holds something other than text; the device's locale is not
  // consulted then.
  if (!locale.isString()) return std::nullopt;
  return locale.string();
}

// The version is part of the path, so strings stored under another version are neither read nor
// taken as already fetched.
std::filesystem::path ArdentLocalizer::stringsDirectory() {
  return platform::documentsDirectory() / "ardent" / "localization_cache" /
         platform::toUtf8(ArdentSettings::kVersion);
}

// Does no checking of its own: the language must already have passed through preferredLanguage, as
// the download identifiers have.
std::filesystem::path ArdentLocalizer::stringsPathForLanguage(platform::StringView language) {
  return stringsDirectory() / (platform::toUtf8(language) + ".strings");
}

void ArdentLocalizer::downloadResourcesIfNecessary() {
  OMBRIX_CHECK_MAIN_THREAD();
  const platform::String language = preferredLanguage();
  if (platform::fileExists(stringsPathForLanguage(language)) || downloads_.count(language)) return;
  auto download =
      std::make_unique<ArdentURLDownload>(static_cast<ArdentURLDownloadDelegate*>(this), language);
  ArdentURLDownload& started = *download;
  // Entered in the map before loading starts, so finish has an entry to erase however soon the
  // delegate is called.
  downloads_[language] = std::move(download);
  // Unescaped, a "?" or "#" in the language would end the path of the address early.
  started.loadContentsOfURLAtString(ArdentSettings::mediaURL(
      u"/static/iphone/i18n/20090609/" +
      platform::fromUtf8(platform::percentEscape(language, "%#?")) + u".strings"));
}

void ArdentLocalizer::downloadDidSucceed(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The network's text: Ardent's disk, as its icons are.
  static auto* folder =
      new platform::ChargedFolder(ardentSource().allowance(), &ArdentLocalizer::stringsDirectory);
  folder->writeFile(stringsPathForLanguage(download.identifier()), download.data());
  finish(download);
}

void ArdentLocalizer::downloadDidFail(ArdentURLDownload& download) {
  OMBRIX_CHECK_MAIN_THREAD();
  const bool absentThere = download.error() &&
                           download.error()->code() == kArdentDownloadHttpStatus &&
                           download.statusCode() < 500;
  if (absentThere) {
    // The directory may not exist yet when the first answer for this version is a failure.
    platform::createDirectories(stringsDirectory());
    platform::writeFileAtomically(stringsPathForLanguage(download.identifier()), {});
  }
  finish(download);
}

// The reference is dead once this returns, so both delegate methods call it as their last step.
void ArdentLocalizer::finish(ArdentURLDownload& download) {
  download.cancel();
  downloads_.erase(download.identifier());  // destroys it
}

const platform::Dictionary& ArdentLocalizer::loadStrings() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!strings_) {
    // Filled before reading, so a missing or unusable file counts as an empty dictionary and is
    // not tried again at each lookup.
    strings_.emplace();
    if (std::optional<platform::Data> bytes =
            platform::readFileContents(stringsPathForLanguage(preferredLanguage()))) {
      std::optional<platform::Value> list = platform::xml::readAnyPropertyList(*bytes);
      if (list && list->isDictionary()) strings_ = list->dictionary();
    }
  }
  return *strings_;
}

// With the empty file a 404 leaves behind, "Ads by Ardent" comes back as itself, so callers get
// text to show in either case.
platform::String ArdentLocalizer::localizedStringForKey(platform::StringView key) {
  const platform::Value& translation = loadStrings().get(platform::Value(platform::String(key)));
  if (translation.isString() && !translation.string().empty()) return translation.string();
  return platform::String(key);
}

}  // namespace ombrix
