#pragma once
// Reply models of the high-score service: the game's score and filter names (also kept in
// the user defaults), board rows, challenge rows, a score's screenshot, a submission's
// outcome, and the quote and picture of the day. Read by the rules of RUVModelRules.h.
// Threads: main thread.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "VazavuDeruded/Core/VazavuDerudedDelegate.h"
#include "VazavuDeruded/Models/RUVModelRules.h"
#include "VazavuDeruded/Utility/GlobalUtil/RUVLog.h"

namespace ombrix {

class RUVscoresAndFilterInfoReturn {
 public:
  static constexpr const char16_t* kStoredKey = u"RUV_SCORE_FILTER_INFO_RET_OBJ";
  static constexpr size_t kFilters = 6;
  static constexpr size_t kScores = 7;

  RUVscoresAndFilterInfoReturn() = default;  // every text absent
  // Filled like setWithInfo, without touching the colour or the stored form.
  static RUVscoresAndFilterInfoReturn initWithInfo(const platform::Dictionary& info);
  // From the stored form (texts "" first, then what is stored; a corrupt form: absent).
  static RUVscoresAndFilterInfoReturn initWithPersistedData();

  // Fills in place, stores PrimaryColor when no colour is stored, writes the stored form.
  void setWithInfo(const platform::Dictionary& info);
  // The stored form: "filterName1".."filterName6", "ScoreName1".."7", "ScoreDescending1".."7",
  // each only when the field has a value.
  platform::Dictionary objectForPersistance() const;
  // Sets the twenty texts from a stored form: a key missing or not text (or no form) leaves
  // the field absent.
  void objectFromPersistance(const platform::Value& stored);

  std::array<platform::Value, kFilters> filterName;  // filterName1..6
  std::array<platform::Value, kScores> ScoreName;
  std::array<platform::Value, kScores> ScoreDescending;
  std::array<std::vector<RUVListMember>, kFilters> filterValues;
  bool disableRewardPrompt = false;
  platform::String primaryColor;

 private:
  void fill(const platform::Dictionary& info);
};

// One board row (also the user's best score).
struct RUVHighScoreReturn {
  std::array<int32_t, 7> score{};  // score1..score7
  std::array<platform::String, 6> filter;
  platform::String gameVersion, highScoreID, playarName, scoreDate;
  int32_t rank = 0;
  bool myScore = false;
  RUVDeallocNote deallocNote{"RUVModelClasses HighScoreReturnObject dealloc"};

  static RUVHighScoreReturn initWithInfo(const platform::Dictionary& info);
};

// One challenge board row: numbers and the flag from text only; names plain.
struct RUVHighScoreByChallengeReturn {
  std::array<int32_t, 7> score{};
  std::array<platform::String, 6> filter;
  platform::Value gameVersion, highScoreID, playarName, scoreDate;
  int32_t rank = 0;
  bool myScore = false;

  static RUVHighScoreByChallengeReturn initWithInfo(const platform::Dictionary& info);
};

struct RUVHighScoreImageReturn {
  platform::Value image;  // base64 text
  static RUVHighScoreImageReturn initWithInfo(const platform::Dictionary& info);
};

struct RUVSubmitHighScoreReturn {
  int32_t dayRank = 0;
  platform::Value SubmitHighScoreSuccess, ChallengeWon;
  int32_t TicketsAwarded = 0;
  platform::Value submitHighScoreFailMessage, challengeFailMessage;

  static RUVSubmitHighScoreReturn initWithInfo(const platform::Dictionary& info);
  static RUVSubmitHighScoreReturn initWithErrorStr(platform::String error);
};

struct RUVRezizaQuote {
  platform::Value text, author;
  static RUVRezizaQuote initWithInfo(const platform::Dictionary& info);
};

struct RUVRezizaPicture {
  platform::Value image, imageName;  // image: base64 text
  static RUVRezizaPicture initWithInfo(const platform::Dictionary& info);
};

}  // namespace ombrix
