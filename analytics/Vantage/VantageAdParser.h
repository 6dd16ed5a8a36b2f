#pragma once
// The Vantage ad file (the answer to the start-up report) and the ads handed out from it.
//
// The file is a run of chunks [tag: 2][size: 4][payload], big-endian. It is outside input:
// every field is bounds-checked against its chunk, and the first chunk or field that would
// reach past its end stops the parse, keeping what was read before. Images above
// kMaxImageDataBytes are dropped.
//
// Handing out rotates through the hook's ad block and never gives one view controller (named
// by its identity text, "<Class: 0x…>") the same ad twice.
// Threads: any thread. One lock covers the tables, so handing out never overlaps a parse;
// observers of the parsing phase are called on the parsing thread, without the lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Image.h"

namespace ombrix {

class VantageAdImage {
 public:
  int64_t imageId = 0;
  int64_t width = 0;
  int64_t height = 0;
  platform::String mimeFormat;
  platform::Data imageData;
  int64_t imageDataSize = 0;

  // Decoded on first call and kept; null without data or when the data is no image.
  std::shared_ptr<platform::Image> getImage();

 private:
  platform::Mutex mutex_;
  bool decoded_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<platform::Image> image_ GUARDED_BY(mutex_);
};

struct VantageAdTheme {
  int64_t themeId = 0;
  platform::String sellMessage;
  int64_t portraitAdImageId = 0;
  int64_t landscapeAdImageId = 0;
  platform::Color appNameColor = platform::Color::black();
  platform::Color sellMessageColor = platform::Color::black();
  platform::Color advertiserColor = platform::Color::black();
  // Set when an ad with this theme is handed out.
  std::shared_ptr<platform::Image> portraitAdImage;
  std::shared_ptr<platform::Image> landscapeAdImage;
};

struct VantageAdHook {
  platform::String name;
  int64_t adBlockId = 0;
  int64_t themeId = 0;
};

struct VantageAd {
  int64_t adId = 0;
  int64_t projectId = 0;
  platform::String adText;  // the advertised application's name
  platform::String advertiser;
  int64_t canvasId = 0;
  int64_t imageId = 0;
  int64_t adCookieSize = 0;
  platform::Data adCookie;
  // Set when the ad is handed out.
  std::shared_ptr<platform::Image> adImage;
  std::shared_ptr<VantageAdTheme> adTheme;

  // Lower-case hex, a space after every four bytes but the last: "01020304 05".
  platform::String adCookieString() const;
};

class VantageAdParser {
 public:
  enum Tag : uint16_t {
    kVersionTag = 0x0102,
    kAdTag = 0x0103,
    kImageTag = 0x0106,
    kHookTag = 0x0107,
    kEndOfMessageTag = 0x0108,
    kErrorTag = 0x0109,
    kAdThemeTag = 0x010A,
    kAuxImageInfoTag = 0x010C,
  };
  static constexpr size_t kMaxImageDataBytes = 1024 * 1024;
  static constexpr int kMaxAssignTries = 5;

  static VantageAdParser& instance();
  // Empties the shared parser: tables, phase 0, no observers.
  static void resetForTesting();

  // Reads the answer into the tables, then sets the phase to 1 (notifying observers).
  // Absent data does nothing.
  void parseData(const std::optional<platform::Data>& data);

  // The ad for the hook (or for the hook named "" when there is none) and the view controller,
  // or null: no block, every try already handed out to that controller, or no theme.
  std::shared_ptr<VantageAd> adWithHook(platform::StringView hook,
                                        platform::StringView viewControllerName);
  // Marks the ad as handed out to the controller; false when it already was.
  bool assignAd(const VantageAd& ad, platform::StringView viewControllerName);
  void removeAd(const VantageAd& ad, platform::StringView viewControllerName);
  void removeAdsOnViewControllerName(platform::StringView viewControllerName);

  std::shared_ptr<platform::Image> getImage(int64_t imageId);
  std::shared_ptr<platform::Image> getImageWithCode(int64_t code);
  static platform::Color parseColor(uint32_t value);

  int32_t adParsingPhase() const;
  void setAdParsingPhase(int32_t phase);
  // Called after every phase change, on the changing thread.
  using PhaseObserver = std::function<void()>;
  uint64_t addPhaseObserver(PhaseObserver observer);
  void removePhaseObserver(uint64_t id);

  std::optional<int64_t> versionId() const;

 private:
  class Reader;
  void processTaggedFile(std::span<const uint8_t> file) REQUIRES(mutex_);
  // False stops the parse.
  bool processTaggedFileChunk(uint16_t tag, std::span<const uint8_t> block) REQUIRES(mutex_);
  bool processVersionChunk(Reader& in) REQUIRES(mutex_);
  bool processAdChunk(Reader& in) REQUIRES(mutex_);
  bool processImageChunk(Reader& in) REQUIRES(mutex_);
  bool processHookChunk(Reader& in) REQUIRES(mutex_);
  bool processErrorChunk(Reader& in) REQUIRES(mutex_);
  bool processAdThemeChunk(Reader& in) REQUIRES(mutex_);
  bool processAuxImageInfoChunk(Reader& in) REQUIRES(mutex_);

  std::shared_ptr<VantageAd> getAdFromAdBlock(int64_t adBlockId,
                                              const platform::String& viewControllerName)
      REQUIRES(mutex_);
  bool assignAdLocked(const VantageAd& ad, const platform::String& viewControllerName)
      REQUIRES(mutex_);
  std::shared_ptr<platform::Image> imageLocked(int64_t imageId) REQUIRES(mutex_);

  mutable platform::Mutex mutex_;
  std::optional<int64_t> versionId_ GUARDED_BY(mutex_);
  int32_t adParsingPhase_ GUARDED_BY(mutex_) = 0;
  std::map<int64_t, std::vector<std::shared_ptr<VantageAd>>> adBlockMap_ GUARDED_BY(mutex_);
  std::map<int64_t, std::shared_ptr<VantageAdImage>> imageMap_ GUARDED_BY(mutex_);
  std::map<platform::String, VantageAdHook> hookMap_ GUARDED_BY(mutex_);
  std::map<int64_t, std::shared_ptr<VantageAdTheme>> themeMap_ GUARDED_BY(mutex_);
  std::map<platform::String, std::set<int64_t>> adAssignmentMap_ GUARDED_BY(mutex_);
  std::map<int64_t, int64_t> imageCodeMap_ GUARDED_BY(mutex_);
  std::map<uint64_t, PhaseObserver> observers_ GUARDED_BY(mutex_);
  uint64_t nextObserverId_ GUARDED_BY(mutex_) = 1;
};

}  // namespace ombrix
