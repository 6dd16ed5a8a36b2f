/*
 * Turns a message's measured size and type into row heights, reuse identifiers and frames, and a
 * touch's start, end and duration into a flick. The functions keep no state, so equal inputs give
 * equal results. The bubble frame comes first, since the text centre is worked out from it, while
 * avatar frames depend on the row height instead.
 */
#include "messaging/IMChatLayout.h"

#include <algorithm>
#include <cmath>

#include "core/Tracer.h"

namespace ombrix {

namespace {
constexpr float kNoticeMargin = 6, kBubbleMargin = 34, kMinimumRow = 49;
constexpr double kFlickSpeed = 400, kFlickMaxSeconds = 0.2;
constexpr float kFlickMaxRise = 120;
}  // namespace

float chatRowHeight(const IMMessage& message) {
  const float h = message.size().height;
  if (message.type() == kIMMessageSystem) return h + kNoticeMargin;
  // A height of 10 gives 44 and is raised to 49; from 15 upwards the margin decides.
  return std::max(h + kBubbleMargin, kMinimumRow);
}

const char16_t* chatCellIdentifier(const IMMessage& message) {
  switch (message.type()) {
    case kIMMessageSystem:
      return kSystemCellId;
    case kIMMessageChat:
    case kIMMessagePicture:
      return message.card() ? kFriendCellId : kOwnCellId;
    default:
      OMX_LOG_WARN("unknown msg type");
      return kSystemCellId;
  }
}

platform::Rect ownBubbleFrame(platform::Size messageSize) {
  // The 55 equals avatar margin 9 + side 40 + gap 6, so it has to follow those constants. A 100 x
  // 20 message gets a 132 x 44 bubble.
  return platform::Rect(55, 0, std::max(messageSize.width + 32, 50.0f),
                        std::max(messageSize.height + 24, 35.0f));
}

platform::Rect friendBubbleFrame(platform::Size messageSize, float listWidth) {
  platform::Rect bubble = ownBubbleFrame(messageSize);
  bubble.origin.x = listWidth - kChatAvatarSide - kChatBubbleGap - bubble.size.width;
  return bubble;
}

platform::Rect ownAvatarFrame(float rowHeight) {
  return platform::Rect(kChatAvatarMargin, rowHeight - kChatAvatarSide, kChatAvatarSide,
                        kChatAvatarSide);
}

platform::Rect friendAvatarFrame(float listWidth, float rowHeight) {
  return platform::Rect(listWidth - kChatAvatarMargin - kChatAvatarSide,
                        rowHeight - kChatAvatarSide, kChatAvatarSide, kChatAvatarSide);
}

platform::Point messageCenterInBubble(const platform::Rect& bubble) {
  return platform::Point{bubble.origin.x + 0.5f * bubble.size.width,
                         bubble.origin.y + 0.5f * bubble.size.height - 4};
}

ChatFlick chatFlick(platform::Point start, platform::Point end, double seconds) {
  const double dx = double(end.x) - double(start.x);
  const double dy = std::fabs(double(end.y) - double(start.y));
  // A zero-length touch (the clock did not move) is no flick rather than a division by zero.
  if (!(seconds > 0) || seconds >= kFlickMaxSeconds || dy >= kFlickMaxRise) return ChatFlick::None;
  // 60 points in 0.1 s is 600 a second and passes; in 0.18 s it is 333 and fails. A dx of zero
  // stops here, so the sign below is meaningful.
  if (std::fabs(dx) / seconds < kFlickSpeed) return ChatFlick::None;
  return dx > 0 ? ChatFlick::Right : ChatFlick::Left;
}

}  // namespace ombrix
