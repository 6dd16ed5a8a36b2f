#pragma once
// One message of a conversation: a list of tokens (text runs, inline images, font and colour
// switches, and resets to the base font and colour) with its laid-out size. Main thread.
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/NetworkingSupport/FrameReader.h"
#include "messaging/baseCard.h"
#include "platform/foundation/TaggedEncoding.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

namespace ombrix {

// Back to the base font and colour (the null object among the tokens); not a line break.
struct IMResetToken {
  bool operator==(const IMResetToken&) const = default;
};
using IMToken = std::variant<platform::String, platform::FontPtr, platform::Color, IMResetToken,
                             platform::ImagePtr>;
using IMTokens = std::vector<IMToken>;

// The longest text a message may have, in UTF-16 units: what one string of a packet holds
// (the encoding's 2-byte count). A packet with such a text (some 128 KiB) stays far below
// the frame's cap, so the count, not the bytes, is the bound. The chat's and the game's
// fields cut a paste there, and a longer text is never sent.
inline constexpr size_t kMaxMessageLength = platform::kMaxEncodedCount;
static_assert(2 * kMaxMessageLength + 64 < FrameReader::kMaxFrameLength,
              "a packet with the longest text fits in a frame");

// IMMessageType.
enum IMMessageType : int32_t {
  kIMMessageNone = 0,
  kIMMessageChat = 1,
  kIMMessageSystem = 2,
  kIMMessagePicture = 3,
};

class IMMessage {
 public:
  // Appends the token; a null font or image is ignored.
  void addToken(IMToken token);
  // Cuts the text into tokens and appends them.
  void appendMessage(const platform::String& text);
  // Appends the text's tokens: text runs and, for each emoticon code (any case), its image.
  static void extractTokens(const platform::String& text, IMTokens& container);

  const CardPtr& card() const { return card_; }
  void setCard(CardPtr card) { card_ = std::move(card); }
  const IMTokens& tokens() const { return tokens_; }
  const platform::String& url() const { return url_; }
  void setUrl(platform::String url) { url_ = std::move(url); }
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  platform::Size size() const { return size_; }
  void setSize(platform::Size size) { size_ = size; }
  // The width the size was laid out in (0: not known); a message view draws the tokens in
  // no more than that, so that its lines are the ones measured.
  float layoutWidth() const { return layoutWidth_; }
  void setLayoutWidth(float width) { layoutWidth_ = width; }

 private:
  CardPtr card_;
  IMTokens tokens_;
  platform::String url_;
  int32_t type_ = kIMMessageNone;
  platform::Size size_;
  float layoutWidth_ = 0;
};

using IMMessagePtr = std::shared_ptr<IMMessage>;

}  // namespace ombrix
