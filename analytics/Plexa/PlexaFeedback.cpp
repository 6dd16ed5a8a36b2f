/*
 * Checks what the host says about its user against two fixed tables and passes on what was
 * accepted under short keys. Each entry is looked up by its host key, then its value is tested
 * against what the table row allows. The surviving texts go into one dictionary, which the
 * controller saves under a record key before the messenger is asked to sync. Nothing is kept here
 * between calls; without a controller each call ends before it checks or saves anything.
 */
#include "analytics/Plexa/PlexaFeedback.h"

#include <array>
#include <cmath>

#include "analytics/Plexa/PlexaController.h"
#include "analytics/Plexa/PlexaMessenger.h"
#include "analytics/Plexa/PlexaStrings.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Format.h"

namespace ombrix {
namespace {

// Some 300 000 years either side of 1970: far beyond any birth date.
constexpr double kPlexaLatestDate = 1e13;

// How a demographic's value is accepted.
enum class PlexaAccepts { kDate, kText, kTextFrom1To, kNumber };

// One row of the table: the key the host passes, the short key it is stored under, and the test
// for its value. upperBound is read for kTextFrom1To alone, so the 0 in other rows is no limit.
struct PlexaDemographic {
  const char16_t* key;
  const char16_t* stored;
  PlexaAccepts accepts;
  int32_t upperBound;  // for kTextFrom1To
};

constexpr std::array<PlexaDemographic, 15> kPlexaDemographics{{
    {u"kPXDemographicsBirthdate", u"dbd", PlexaAccepts::kDate, 0},
    {u"kPXDemographicsEducation", u"dec", PlexaAccepts::kTextFrom1To, 6},
    {u"kPXDemographicsEthnicity", u"den", PlexaAccepts::kTextFrom1To, 6},
    {u"kPXDemographicsGender", u"dg", PlexaAccepts::kTextFrom1To, 2},
    {u"kPXDemographicsDatingGender", u"ddg", PlexaAccepts::kTextFrom1To, 3},
    {u"kPXDemographicsIncome", u"dic", PlexaAccepts::kNumber, 0},
    {u"kPXDemographicsMaritalStatus", u"dms", PlexaAccepts::kTextFrom1To, 3},
    {u"kPXDemographicsReligion", u"drl", PlexaAccepts::kTextFrom1To, 7},
    {u"kPXDemographicsAreaCode", u"dac", PlexaAccepts::kNumber, 0},
    {u"kPXDemographicsCity", u"dci", PlexaAccepts::kText, 0},
    {u"kPXDemographicsCountry", u"dco", PlexaAccepts::kText, 0},
    {u"kPXDemographicsDMACode", u"ddc", PlexaAccepts::kNumber, 0},
    {u"kPXDemographicsMetroCode", u"dmc", PlexaAccepts::kNumber, 0},
    {u"kPXDemographicsPostalCode", u"dpo", PlexaAccepts::kText, 0},
    {u"kPXDemographicsRegionCode", u"drg", PlexaAccepts::kText, 0},
}};

// The second text is the key of the rating in the saved dictionary, not a score: a kPXFeedbackFun
// of "4" is stored as "1" to "4".
constexpr std::array<std::pair<const char16_t*, const char16_t*>, 7> kPlexaRatings{{
    {u"kPXFeedbackAppearance", u"0"},
    {u"kPXFeedbackFun", u"1"},
    {u"kPXFeedbackOverall", u"2"},
    {u"kPXFeedbackPerformance", u"3"},
    {u"kPXFeedbackRecommendation", u"4"},
    {u"kPXFeedbackUsability", u"5"},
    {u"kPXFeedbackValue", u"6"},
}};

// The answer points into the constant table, so it stays valid for the life of the process. A key
// that is not text gives null, just as an unknown one does.
const PlexaDemographic* plexaFindDemographic(const platform::Value& key) {
  if (!key.isString()) return nullptr;
  for (const auto& demographic : kPlexaDemographics)
    if (key.string() == demographic.key) return &demographic;
  return nullptr;
}

// Turns one value into the text to store, or nothing when its kind or range does not fit the row.
// A date and a plain value take separate paths, and a plain value for a kDate row is refused even
// when it is a well-formed date text.
std::optional<platform::String> plexaAcceptedText(
    const PlexaDemographic& demographic, const std::variant<platform::Value, PlexaDate>& value) {
  if (const auto* date = std::get_if<PlexaDate>(&value)) {
    if (demographic.accepts != PlexaAccepts::kDate) return std::nullopt;
    // A moment the calendar cannot hold (NaN, beyond any year) is refused.
    if (!(std::abs(date->secondsSince1970) < kPlexaLatestDate)) return std::nullopt;
    const auto day = platform::Calendar::current().components(date->secondsSince1970);
    // The zero padding keeps the text at eight digits for years up to 9999: 5 March 1990 becomes
    // "19900305".
    return platform::format(u"%04d%02d%02d", day.year, day.month, day.day);
  }
  const platform::Value& plain = std::get<platform::Value>(value);
  if (plain.isString()) {
    if (demographic.accepts == PlexaAccepts::kText) return plain.string();
    if (demographic.accepts != PlexaAccepts::kTextFrom1To) return std::nullopt;
    // The parsed number serves the range check only and the host's own text is what gets stored.
    // With the bound 2 of kPXDemographicsGender, "2" passes and "0" or "3" is refused.
    const int32_t number = plexaIntValue(plain.string());
    if (number < 1 || number > demographic.upperBound) return std::nullopt;
    return plain.string();
  }
  // These rows want a real number; a text such as "90210" has already been refused in the branch
  // above.
  if (plain.isNumber() && demographic.accepts == PlexaAccepts::kNumber)
    return platform::format(u"%i", plain.intValue());
  return std::nullopt;
}

// Must follow the save, so that the sync thread can find the new record in the queue.
void plexaSync() {
  if (auto messenger = PlexaMessenger::getInstance()) messenger->sync();
}

}  // namespace

platform::String PlexaDemographics::storedKey(platform::StringView key) {
  for (const auto& demographic : kPlexaDemographics)
    if (key == demographic.key) return demographic.stored;
  return {};
}

std::optional<platform::Dictionary> PlexaDemographics::demographics(
    const std::vector<Entry>& entries) {
  auto controller = PlexaController::getInstance();
  if (!controller) return std::nullopt;
  platform::Dictionary accepted;
  for (const auto& [key, value] : entries) {
    const PlexaDemographic* demographic = plexaFindDemographic(key);
    if (!demographic)
      platform::consoleLog(platform::format(
          u"Plexa Demographics Error: %@ is not a valid demographics key.", key.description()));
    // An unknown key gets no text either, so it is logged twice, as a bad key and as a bad value.
    // It also leaves the loop below, which keeps the null demographic from being read.
    const auto text = demographic ? plexaAcceptedText(*demographic, value) : std::nullopt;
    if (!text) {
      platform::consoleLog(platform::format(
          u"Plexa Demographics Error: Invalid value for demographics key %@.", key.description()));
      continue;
    }
    accepted.set(demographic->stored, *text);
  }
  // Reached even when every entry was refused: an empty dictionary is then saved and replaces the
  // earlier demographics.
  controller->saveDictionary(accepted, u"9");
  controller->setDemographics(accepted);
  plexaSync();
  return accepted;
}

// The text is not checked, so an empty comment is queued like any other.
void PlexaFeedback::comment(const platform::String& text) {
  auto controller = PlexaController::getInstance();
  if (!controller) return;
  controller->saveDictionary(platform::Dictionary{{u"y", text}}, u"x");
  plexaSync();
}

std::optional<platform::Dictionary> PlexaFeedback::ratings(const platform::Dictionary& ratings) {
  auto controller = PlexaController::getInstance();
  if (!controller) return std::nullopt;
  platform::Dictionary accepted;
  for (const auto& [key, value] : ratings) {
    // Stays null for a key that is not text as well as for an unknown one, so both end in the same
    // log line.
    const char16_t* stored = nullptr;
    for (const auto& [name, code] : kPlexaRatings)
      if (key.isString() && key.string() == name) stored = code;
    if (!stored) {
      platform::consoleLog(platform::format(u"Plexa Feedback Error: %@ is not a valid rating key.",
                                            key.description()));
      continue;
    }
    if (!value.isString()) {
      platform::consoleLog(platform::format(
          u"Plexa Feedback Error: Object for rating key %@ is not a NSString object.",
          key.description()));
      continue;
    }
    const int32_t rating = plexaIntValue(value.string());
    // Both ends count: "0" and "5" are accepted, "6" is logged and skipped while the other ratings
    // go on.
    if (rating < 0 || rating > 5) {
      platform::consoleLog(
          platform::format(u"Plexa Feedback Error: %@ is not a valid value for rating key %@.",
                           value.string(), key.description()));
      continue;
    }
    accepted.set(stored, value.string());
  }
  controller->saveDictionary(accepted, u"z");
  plexaSync();
  return accepted;
}

}  // namespace ombrix
