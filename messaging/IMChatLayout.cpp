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

ChatFlick chatFlick(platform::Point start, platform::Point end, double seconds) {
  const double dx = double(end.x) - double(start.x);
  const double dy = std::fabs(double(end.y) - double(start.y));
  // A zero-length touch (the clock did not move) is no flick rather than a division by zero.
  if (!(seconds > 0) || seconds >= kFlickMaxSeconds || dy >= kFlickMaxRise) return ChatFlick::None;
  if (std::fabs(dx) / seconds < kFlickSpeed) return ChatFlick::None;
  return dx > 0 ? ChatFlick::Right : ChatFlick::Left;
}

}  // namespace ombrix
