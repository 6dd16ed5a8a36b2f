/*
 * Turns elements of parsed high-score replies into model objects, and keeps the score and filter
 * names in the user defaults between runs. Numbered fields are read through keys built from a stem
 * and a number. The names object can be filled by two routes: a reply goes through fill and may
 * then be written out, while a stored form is read straight back into its texts. Board rows and
 * challenge rows share their keys but differ in how strictly they read them.
 */
#include "VazavuDeruded/Models/RUVHighScoreModels.h"

#include <string>

#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVUtil.h"
#include "platform/defaults/UserDefaults.h"

namespace ombrix {

namespace {

using platform::Dictionary;
using platform::String;

// Array indexes start at 0 but the keys at 1, so callers pass i + 1: stem "Score" with index 6
// gives "Score7".
String highScoreNumberedKey(const char16_t* stem, size_t number) {
  return String(stem) + platform::fromUtf8(std::to_string(number));
}

// Integer value of text only (leading digits, a sign): 0 for anything else.
int32_t highScoreTextNumber(const Dictionary& info, const String& token) {
  // The type is checked first, so a value that is present but not text gives 0 without reaching
  // ruvNumber.
  const platform::Value value = ruvPlainValue(info, token);
  return value.isString() ? ruvNumber(info, token) : 0;
}

bool highScoreTextFlag(const Dictionary& info, const String& token) {
  return ruvPlainValue(info, token).isString() && ruvFlag(info, token);
}

}  // namespace

// Overwrites every field, so when an object is filled again, a key missing from the new reply
// clears the old value instead of keeping it.
void RUVscoresAndFilterInfoReturn::fill(const Dictionary& info) {
  for (size_t i = 0; i < kFilters; ++i)
    filterName[i] = ruvPlainValue(info, highScoreNumberedKey(u"FilterName", i + 1));
  for (size_t i = 0; i < kScores; ++i) {
    ScoreName[i] = ruvPlainValue(info, highScoreNumberedKey(u"ScoreName", i + 1));
    ScoreDescending[i] = ruvPlainValue(info, highScoreNumberedKey(u"ScoreDescending", i + 1));
  }
  disableRewardPrompt = ruvFlag(info, u"DisableRewardPrompt");
  primaryColor = ruvText(info, u"PrimaryColor");
  for (size_t i = 0; i < kFilters; ++i) {
    // Built afresh for each filter and then moved in, so values from an earlier fill don't pile
    // up.
    std::vector<RUVListMember> members;
    const Dictionary& values = ruvElement(info, highScoreNumberedKey(u"FilterValues", i + 1));
    ruvForEachItem(ruvPlainValue(values, u"FilterValue"), [&](const Dictionary& item) {
      const platform::Value name = ruvPlainValue(item, u"name");
      // Both parts of the list member get the same name; no other key of the item is read.
      members.push_back({name, name});
    });
    filterValues[i] = std::move(members);
  }
}

RUVscoresAndFilterInfoReturn RUVscoresAndFilterInfoReturn::initWithInfo(const Dictionary& info) {
  RUVscoresAndFilterInfoReturn model;
  model.fill(info);
  return model;
}

void RUVscoresAndFilterInfoReturn::setWithInfo(const Dictionary& info) {
  // Must come first: the colour and the stored form below are both taken from the fields it sets.
  fill(info);
  platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
  // A colour already in the defaults wins, while primaryColor still holds the one from the reply,
  // so the two can differ.
  if (defaults.objectForKey(RUVUtil::kPrimaryColorKey).isAbsent())
    defaults.setObject(primaryColor, RUVUtil::kPrimaryColorKey);
  defaults.setObject(objectForPersistance(), kStoredKey);
}

// Gives at most 6 + 7 + 7 = 20 texts. The filter keys start with a small f here, unlike
// "FilterName1" in the reply. The colour, the reward flag and the filter values are left out.
Dictionary RUVscoresAndFilterInfoReturn::objectForPersistance() const {
  Dictionary stored;
  const auto put = [&](const String& key, const platform::Value& value) {
    // Only text has a stored form; a field the reply gave as an element stays out.
    if (value.isString()) stored.set(key, value);
  };
  for (size_t i = 0; i < kFilters; ++i)
    put(highScoreNumberedKey(u"filterName", i + 1), filterName[i]);
  for (size_t i = 0; i < kScores; ++i) put(highScoreNumberedKey(u"ScoreName", i + 1), ScoreName[i]);
  for (size_t i = 0; i < kScores; ++i)
    put(highScoreNumberedKey(u"ScoreDescending", i + 1), ScoreDescending[i]);
  return stored;
}

// The keys must match those of objectForPersistance exactly. Each text is assigned even when its
// key is missing, so no older value survives.
void RUVscoresAndFilterInfoReturn::objectFromPersistance(const platform::Value& stored) {
  static const Dictionary kNothing;
  // An empty form takes the place of anything that is not a dictionary, so the loops below need no
  // special case.
  const Dictionary& form = stored.isDictionary() ? stored.dictionary() : kNothing;
  const auto read = [&](const String& key) {
    const platform::Value& value = form.get(key);
    return value.isString() ? value : platform::Value();
  };
  for (size_t i = 0; i < kFilters; ++i)
    filterName[i] = read(highScoreNumberedKey(u"filterName", i + 1));
  for (size_t i = 0; i < kScores; ++i) {
    ScoreName[i] = read(highScoreNumberedKey(u"ScoreName", i + 1));
    ScoreDescending[i] = read(highScoreNumberedKey(u"ScoreDescending", i + 1));
  }
}

// The filter values, colour and reward flag are not in the stored form, so they keep their
// defaults until a reply fills them.
RUVscoresAndFilterInfoReturn RUVscoresAndFilterInfoReturn::initWithPersistedData() {
  RUVscoresAndFilterInfoReturn model;
  model.filterName.fill(platform::Value(u""));
  model.ScoreName.fill(platform::Value(u""));
  model.ScoreDescending.fill(platform::Value(u""));
  model.objectFromPersistance(
      platform::UserDefaults::standardUserDefaults().objectForKey(kStoredKey));
  return model;
}

RUVHighScoreReturn RUVHighScoreReturn::initWithInfo(const Dictionary& info) {
  RUVHighScoreReturn row;
  for (size_t i = 0; i < row.score.size(); ++i)
    row.score[i] = ruvNumber(info, highScoreNumberedKey(u"Score", i + 1));
  for (size_t i = 0; i < row.filter.size(); ++i)
    row.filter[i] = ruvText(info, highScoreNumberedKey(u"Filter", i + 1));
  row.gameVersion = ruvText(info, u"GameVersion");
  row.highScoreID = ruvText(info, u"HighScoreID");
  row.playarName = ruvText(info, u"PlayerName");
  row.scoreDate = ruvText(info, u"ScoreDate");
  row.rank = ruvNumber(info, u"Rank");
  row.myScore = ruvFlag(info, u"MyScore");
  return row;
}

// Uses the same keys as the board row, but a missing "PlayerName" stays absent here, where the
// board row has "".
RUVHighScoreByChallengeReturn RUVHighScoreByChallengeReturn::initWithInfo(const Dictionary& info) {
  RUVHighScoreByChallengeReturn row;
  for (size_t i = 0; i < row.score.size(); ++i)
    row.score[i] = highScoreTextNumber(info, highScoreNumberedKey(u"Score", i + 1));
  for (size_t i = 0; i < row.filter.size(); ++i)
    row.filter[i] = ruvText(info, highScoreNumberedKey(u"Filter", i + 1));
  row.gameVersion = ruvPlainValue(info, u"GameVersion");
  row.highScoreID = ruvPlainValue(info, u"HighScoreID");
  row.playarName = ruvPlainValue(info, u"PlayerName");
  row.scoreDate = ruvPlainValue(info, u"ScoreDate");
  row.rank = highScoreTextNumber(info, u"Rank");
  row.myScore = highScoreTextFlag(info, u"MyScore");
  return row;
}

RUVHighScoreImageReturn RUVHighScoreImageReturn::initWithInfo(const Dictionary& info) {
  return {ruvPlainValue(info, u"HighScoreImage")};
}

// The success and challenge values stay plain, so a reader can tell a missing answer from one that
// was sent.
RUVSubmitHighScoreReturn RUVSubmitHighScoreReturn::initWithInfo(const Dictionary& info) {
  RUVSubmitHighScoreReturn outcome;
  outcome.dayRank = ruvNumber(info, u"DayRank");
  outcome.SubmitHighScoreSuccess = ruvPlainValue(info, u"SubmitHighScoreSuccess");
  outcome.ChallengeWon = ruvPlainValue(info, u"ChallengeWon");
  outcome.TicketsAwarded = ruvNumber(info, u"TicketsAwarded");
  outcome.submitHighScoreFailMessage = ruvPlainValue(info, u"SubmitHighScoreFailMessage");
  outcome.challengeFailMessage = ruvPlainValue(info, u"ChallengeFailMessage");
  return outcome;
}

// Only the failure message is set: rank and tickets stay 0, and the success value stays absent
// rather than false.
RUVSubmitHighScoreReturn RUVSubmitHighScoreReturn::initWithErrorStr(String error) {
  RUVSubmitHighScoreReturn outcome;
  outcome.submitHighScoreFailMessage = platform::Value(std::move(error));
  return outcome;
}

RUVRezizaQuote RUVRezizaQuote::initWithInfo(const Dictionary& info) {
  // The braces fill the fields by position, so this order must follow their declaration.
  return {ruvPlainValue(info, u"Text"), ruvPlainValue(info, u"Author")};
}

RUVRezizaPicture RUVRezizaPicture::initWithInfo(const Dictionary& info) {
  return {ruvPlainValue(info, u"Picture"), ruvPlainValue(info, u"Name")};
}

}  // namespace ombrix
