/*
 * Reads the ad server's tagged binary file into maps of ads, images, hooks and themes, and hands
 * out ads from them by hook name. parseData walks the chunks under mutex_, then raises the phase
 * and calls the observers with the lock released. adWithHook goes from hook to ad block to ad, and
 * joins in the images and theme at that moment, so the chunks may come in any order. An assignment
 * map remembers which ads each controller name holds, so that a controller does not get the same
 * ad twice until it is removed. Methods with Locked in their name expect the caller to hold
 * mutex_.
 */
#include "analytics/Vantage/VantageAdParser.h"

#include <utility>

#include "platform/foundation/Format.h"

namespace ombrix {

namespace vantage_parser {

VantageAdParser& sharedParser() {
  static VantageAdParser* parser = new VantageAdParser;  // the report thread may outlive main()
  return *parser;
}

}  // namespace vantage_parser

// Big-endian fields of one chunk. A read past the end yields zero or empty and leaves the
// reader failed; callers check failed() once per record.
class VantageAdParser::Reader {
 public:
  // Keeps a view of the bytes, not a copy, so they must outlive the reader and the spans it
  // returns.
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  // Shifts in one byte at a time, the highest first: 0x01 0x2C with width 2 gives 1, then 1 * 256
  // + 44 = 300. The width may be 8 at most. offset_ never passes the end, so the subtraction in
  // the check cannot wrap.
  uint64_t number(size_t width) {
    if (failed_ || bytes_.size() - offset_ < width) return fail(), 0;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[offset_ + i];
    offset_ += width;
    return value;
  }
  // An id with its top bit set comes out negative, which the image chunk uses as an end mark.
  int64_t id() { return static_cast<int64_t>(number(8)); }
  std::span<const uint8_t> bytes(uint64_t length) {
    // Compares the length with what is left instead of adding it to offset_, so a huge length from
    // the file cannot overflow the check.
    if (failed_ || bytes_.size() - offset_ < length) return fail(), std::span<const uint8_t>();
    const auto out = bytes_.subspan(offset_, static_cast<size_t>(length));
    offset_ += static_cast<size_t>(length);
    return out;
  }
  // A 2-byte length, then UTF-8.
  platform::String string() {
    // When the length itself cannot be read, number gives 0 and the reader has already failed, so
    // the result is an empty string.
    const auto text = bytes(number(2));
    return platform::fromUtf8(
        std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  }

 private:
  void fail() { failed_ = true; }

  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
  bool failed_ = false;
};

std::shared_ptr<platform::Image> VantageAdImage::getImage() {
  platform::MutexLock lock(mutex_);
  if (!decoded_) {
    // Set before decoding, so missing or undecodable data is tried once and the null result is
    // kept. The parser calls this with its own mutex held, so the lock order is parser first, then
    // image.
    decoded_ = true;
    if (!imageData.empty()) image_ = platform::Image::decode(imageData);
  }
  return image_;
}

// Writes the cookie as hex in groups of four bytes: 0A FF 10 02 7B becomes "0aff1002 7b".
platform::String VantageAd::adCookieString() const {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  platform::String text;
  for (size_t i = 0; i < adCookie.size(); ++i) {
    if (i > 0 && i % 4 == 0) text += u' ';
    text += kDigits[adCookie[i] >> 4];
    text += kDigits[adCookie[i] & 0xF];
  }
  return text;
}

VantageAdParser& VantageAdParser::instance() {
  return vantage_parser::sharedParser();  // made once, thread-safely, on first use
}

void VantageAdParser::resetForTesting() {
  VantageAdParser& parser = instance();
  platform::MutexLock lock(parser.mutex_);
  parser.versionId_.reset();
  parser.adParsingPhase_ = 0;
  parser.adBlockMap_.clear();
  parser.imageMap_.clear();
  parser.hookMap_.clear();
  parser.themeMap_.clear();
  parser.adAssignmentMap_.clear();
  parser.imageCodeMap_.clear();
  // The observers are dropped without a call. nextObserverId_ keeps counting, so an id from before
  // the reset cannot match a later observer.
  parser.observers_.clear();
}

// No data leaves the phase as it was. Any data, even a file that breaks off, sets it to 1, with
// the records read before the break kept. Nothing is cleared first: new records are added to the
// maps and replace those with the same key.
void VantageAdParser::parseData(const std::optional<platform::Data>& data) {
  if (!data) return;
  {
    // This scope ends before setAdParsingPhase, which takes the same mutex itself.
    platform::MutexLock lock(mutex_);
    processTaggedFile(std::span<const uint8_t>(data->data(), data->size()));
  }
  setAdParsingPhase(1);
}

void VantageAdParser::processTaggedFile(std::span<const uint8_t> file) {
  Reader in(file);
  size_t offset = 0;
  while (offset < file.size()) {
    const auto tag = static_cast<uint16_t>(in.number(2));
    const uint64_t size = in.number(4);
    const auto block = in.bytes(size);
    if (in.failed()) return;
    // The 6 is the 2-byte tag and the 4-byte size; a block of 10 bytes moves the offset by 16 to
    // the next tag.
    offset += 6 + block.size();
    if (!processTaggedFileChunk(tag, block)) return;
  }
}

bool VantageAdParser::processTaggedFileChunk(uint16_t tag, std::span<const uint8_t> block) {
  // A reader of its own for each block, so a record with wrong lengths cannot read into the next
  // chunk. Bytes left over in the block are ignored.
  Reader in(block);
  switch (tag) {
    case kVersionTag:
      return processVersionChunk(in);
    case kAdTag:
      return processAdChunk(in);
    case kImageTag:
      return processImageChunk(in);
    case kHookTag:
      return processHookChunk(in);
    case kEndOfMessageTag:
      // Does not stop the walk; that takes the end of the file or a chunk that returns false.
      return true;
    case kErrorTag:
      return processErrorChunk(in);
    case kAdThemeTag:
      return processAdThemeChunk(in);
    case kAuxImageInfoTag:
      return processAuxImageInfoChunk(in);
    default:
      return true;  // kinds this client does not use are skipped
  }
}

bool VantageAdParser::processVersionChunk(Reader& in) {
  const auto version = static_cast<int64_t>(in.number(4));
  if (in.failed()) return false;
  versionId_ = version;
  return true;
}

// Layout: a 1-byte block id, a 2-byte count, then the ads. An ad takes at least 37 bytes: four
// 8-byte ids, two 2-byte text lengths and the 1-byte cookie size, which limits a cookie to 255
// bytes.
bool VantageAdParser::processAdChunk(Reader& in) {
  const auto blockId = static_cast<int64_t>(in.number(1));
  const uint64_t count = in.number(2);
  if (in.failed()) return false;
  std::vector<std::shared_ptr<VantageAd>> ads;
  for (uint64_t i = 0; i < count; ++i) {
    auto ad = std::make_shared<VantageAd>();
    ad->adId = in.id();
    ad->projectId = in.id();
    ad->adText = in.string();
    ad->advertiser = in.string();
    ad->canvasId = in.id();
    ad->imageId = in.id();
    ad->adCookieSize = static_cast<int64_t>(in.number(1));
    const auto cookie = in.bytes(static_cast<uint64_t>(ad->adCookieSize));
    if (in.failed()) break;  // the ads read so far make the block
    ad->adCookie.assign(cookie.begin(), cookie.end());
    ads.push_back(std::move(ad));
  }
  // Replaces the whole block of this id, and does so before a failure is reported, so the complete
  // ads of a cut chunk can be used.
  adBlockMap_[blockId] = std::move(ads);
  return !in.failed();
}

bool VantageAdParser::processImageChunk(Reader& in) {
  const uint64_t count = in.number(2);
  for (uint64_t i = 0; i < count && !in.failed(); ++i) {
    const int64_t imageId = in.id();
    const uint64_t width = in.number(4);
    const uint64_t height = in.number(4);
    platform::String mime = in.string();
    const uint64_t size = in.number(4);
    const auto data = in.bytes(size);
    if (in.failed()) break;
    if (imageId < 0) return true;  // ends the chunk: it and the rest are dropped
    // Tested after the data has been read, so the reader already stands at the next record and
    // only this image is left out.
    if (imageId == 0 || data.size() > kMaxImageDataBytes) continue;
    auto image = std::make_shared<VantageAdImage>();
    image->imageId = imageId;
    image->width = static_cast<int64_t>(width);
    image->height = static_cast<int64_t>(height);
    image->mimeFormat = std::move(mime);
    image->imageData.assign(data.begin(), data.end());
    image->imageDataSize = static_cast<int64_t>(size);
    imageMap_[imageId] = std::move(image);
  }
  return !in.failed();
}

bool VantageAdParser::processHookChunk(Reader& in) {
  const uint64_t count = in.number(4);
  for (uint64_t i = 0; i < count && !in.failed(); ++i) {
    VantageAdHook hook;
    hook.name = in.string();
    hook.adBlockId = static_cast<int64_t>(in.number(1));
    hook.themeId = static_cast<int64_t>(in.number(1));
    if (in.failed()) break;
    // The key gets a copy, because the hook's own name moves into the map with the hook. A hook
    // with an empty name serves as the default in adWithHook.
    platform::String name = hook.name;
    hookMap_[std::move(name)] = std::move(hook);
  }
  return !in.failed();
}

// A readable error chunk returns true, so the chunks after it are still processed.
bool VantageAdParser::processErrorChunk(Reader& in) {
  // Two unused bytes and the server's error text, read and dropped.
  in.number(2);
  in.string();
  return !in.failed();
}

bool VantageAdParser::processAdThemeChunk(Reader& in) {
  const uint64_t count = in.number(1);
  for (uint64_t i = 0; i < count && !in.failed(); ++i) {
    auto theme = std::make_shared<VantageAdTheme>();
    theme->themeId = static_cast<int64_t>(in.number(1));
    theme->sellMessage = in.string();
    theme->portraitAdImageId = in.id();
    theme->landscapeAdImageId = in.id();
    // The order of this list is the order in the file: sell message, application name, advertiser.
    // Each colour is a text, 2 bytes and a 4-byte value.
    for (platform::Color* colour :
         {&theme->sellMessageColor, &theme->appNameColor, &theme->advertiserColor}) {
      in.string();   // the colour's name, dropped
      in.number(2);  // unused
      *colour = parseColor(static_cast<uint32_t>(in.number(4)));
    }
    // One check for the whole record: a theme that was cut short is not stored, while those before
    // it stay.
    if (in.failed()) break;
    const int64_t id = theme->themeId;
    themeMap_[id] = std::move(theme);
  }
  return !in.failed();
}

// Stores just the link from code to image id. The image is looked up when it is asked for, so it
// may arrive in a later chunk.
bool VantageAdParser::processAuxImageInfoChunk(Reader& in) {
  const uint64_t count = in.number(4);
  for (uint64_t i = 0; i < count && !in.failed(); ++i) {
    const int64_t imageId = in.id();
    const auto code = static_cast<int64_t>(in.number(2));
    if (in.failed()) break;
    imageCodeMap_[code] = imageId;
  }
  return !in.failed();
}

std::shared_ptr<VantageAd> VantageAdParser::adWithHook(platform::StringView hookName,
                                                       platform::StringView viewControllerName) {
  platform::MutexLock lock(mutex_);
  auto hook = hookMap_.find(platform::String(hookName));
  // An unknown hook falls back to the one with the empty name; if the file had none, there is no
  // ad.
  if (hook == hookMap_.end()) hook = hookMap_.find(platform::String());
  if (hook == hookMap_.end()) return nullptr;
  std::shared_ptr<VantageAd> ad =
      getAdFromAdBlock(hook->second.adBlockId, platform::String(viewControllerName));
  if (!ad) return nullptr;
  // Written into the ad shared with the block, and looked up again each time, so an image that
  // arrived since the last lookup is picked up.
  ad->adImage = imageLocked(ad->imageId);
  const auto theme = themeMap_.find(hook->second.themeId);
  if (theme == themeMap_.end()) return nullptr;  // the ad stays assigned
  theme->second->portraitAdImage = imageLocked(theme->second->portraitAdImageId);
  theme->second->landscapeAdImage = imageLocked(theme->second->landscapeAdImageId);
  ad->adTheme = theme->second;
  return ad;
}

// Takes ads in turn: the front ad goes to the back whether or not it is accepted. With A, B, C and
// A already on this controller, A is refused, B is returned and the order is then C, A, B. A short
// block may be gone round more than once before the tries run out and null is returned.
std::shared_ptr<VantageAd> VantageAdParser::getAdFromAdBlock(
    int64_t adBlockId, const platform::String& viewControllerName) {
  const auto block = adBlockMap_.find(adBlockId);
  if (block == adBlockMap_.end() || block->second.empty()) return nullptr;
  auto& ads = block->second;
  for (int attempt = 0; attempt < kMaxAssignTries; ++attempt) {
    std::shared_ptr<VantageAd> ad = ads.front();
    ads.erase(ads.begin());
    ads.push_back(ad);
    if (assignAdLocked(*ad, viewControllerName)) return ad;
  }
  return nullptr;
}

bool VantageAdParser::assignAd(const VantageAd& ad, platform::StringView viewControllerName) {
  platform::MutexLock lock(mutex_);
  return assignAdLocked(ad, platform::String(viewControllerName));
}

bool VantageAdParser::assignAdLocked(const VantageAd& ad,
                                     const platform::String& viewControllerName) {
  // insert reports false when the ad is already on this controller, and that is what makes
  // getAdFromAdBlock try the next one. The first use of a controller name creates its set.
  return adAssignmentMap_[viewControllerName].insert(ad.adId).second;
}

void VantageAdParser::removeAd(const VantageAd& ad, platform::StringView viewControllerName) {
  platform::MutexLock lock(mutex_);
  // Looked up with find, so removing from an unknown controller does not add an empty entry.
  const auto assigned = adAssignmentMap_.find(platform::String(viewControllerName));
  if (assigned != adAssignmentMap_.end()) assigned->second.erase(ad.adId);
}

// Makes all ads available to this controller name again; what other controllers hold is not
// touched.
void VantageAdParser::removeAdsOnViewControllerName(platform::StringView viewControllerName) {
  platform::MutexLock lock(mutex_);
  adAssignmentMap_[platform::String(viewControllerName)].clear();
}

// Null for an unknown id. The first request for an image decodes it here, with the parser's mutex
// held.
std::shared_ptr<platform::Image> VantageAdParser::imageLocked(int64_t imageId) {
  const auto image = imageMap_.find(imageId);
  return image == imageMap_.end() ? nullptr : image->second->getImage();
}

std::shared_ptr<platform::Image> VantageAdParser::getImage(int64_t imageId) {
  platform::MutexLock lock(mutex_);
  return imageLocked(imageId);
}

// Goes from code to id and from id to image; a gap in either step gives null.
std::shared_ptr<platform::Image> VantageAdParser::getImageWithCode(int64_t code) {
  platform::MutexLock lock(mutex_);
  const auto id = imageCodeMap_.find(code);
  return id == imageCodeMap_.end() ? nullptr : imageLocked(id->second);
}

// Reads 0xRRGGBB and ignores the top byte: 0x00FF8000 gives red 1, green 128 / 255 (about 0.5) and
// blue 0.
platform::Color VantageAdParser::parseColor(uint32_t value) {
  return platform::Color::rgb(static_cast<float>((value >> 16) & 0xFF) / 255,
                              static_cast<float>((value >> 8) & 0xFF) / 255,
                              static_cast<float>(value & 0xFF) / 255);
}

int32_t VantageAdParser::adParsingPhase() const {
  platform::MutexLock lock(mutex_);
  return adParsingPhase_;
}

void VantageAdParser::setAdParsingPhase(int32_t phase) {
  std::vector<PhaseObserver> observers;
  {
    platform::MutexLock lock(mutex_);
    adParsingPhase_ = phase;
    // Copied so that the calls below run without the lock, since an observer may well call back
    // into the parser, whose methods take it. They run on the thread that set the phase, and one
    // removed after this copy is still called this time.
    for (const auto& [id, observer] : observers_) observers.push_back(observer);
  }
  for (const auto& observer : observers) observer();
}

// A new observer is not told of a phase that was already reached; it hears of the next change.
uint64_t VantageAdParser::addPhaseObserver(PhaseObserver observer) {
  platform::MutexLock lock(mutex_);
  const uint64_t id = nextObserverId_++;
  observers_.emplace(id, std::move(observer));
  return id;
}

// An id that is not registered, or was already removed, has no effect.
void VantageAdParser::removePhaseObserver(uint64_t id) {
  platform::MutexLock lock(mutex_);
  observers_.erase(id);
}

// Empty until a version chunk has been read.
std::optional<int64_t> VantageAdParser::versionId() const {
  platform::MutexLock lock(mutex_);
  return versionId_;
}

}  // namespace ombrix
