#pragma once
// The message list's rules, kept apart from its views so that the list, its cells and tests
// share one definition: row heights, which cell shows a message, and what counts as a flick.
#include <cstdint>

#include "messaging/IMMessage.h"
#include "platform/gfx/Geometry.h"

namespace ombrix {

// Row height from the message's laid-out size: a system notice is its height + 6; any other
// message leaves room for the bubble's margins and is at least one avatar row (49) high.
float chatRowHeight(const IMMessage& message);

// Cell reuse identifiers.
inline constexpr char16_t kSystemCellId[] = u"system";
inline constexpr char16_t kOwnCellId[] = u"own";
inline constexpr char16_t kFriendCellId[] = u"friend";

// The cell kind for a message: notices are system cells; chat and picture messages are friend
// cells when they carry a sender's card, own cells otherwise; an unknown type logs
// "unknown msg type" and falls back to a system cell.
const char16_t* chatCellIdentifier(const IMMessage& message);

// Cell geometry in a row of height `rowHeight` of a list `listWidth` wide. The user's own
// messages have the avatar on the left and the bubble beside it; a partner's are mirrored.
// The avatar sits at the bottom of the row; the text is centred 4 points above the bubble's
// centre (the bubble image's tail is at its bottom).
inline constexpr float kChatAvatarSide = 40, kChatAvatarMargin = 9, kChatBubbleGap = 6;
platform::Rect ownBubbleFrame(platform::Size messageSize);
platform::Rect friendBubbleFrame(platform::Size messageSize, float listWidth);
platform::Rect ownAvatarFrame(float rowHeight);
platform::Rect friendAvatarFrame(float listWidth, float rowHeight);
platform::Point messageCenterInBubble(const platform::Rect& bubble);

enum class ChatFlick : int32_t { None, Left, Right };

// A touch from `start` to `end` lasting `seconds` is a flick when it is quick (at least 400
// points a second sideways, under 0.2 s) and flat (under 120 points vertically).
ChatFlick chatFlick(platform::Point start, platform::Point end, double seconds);

}  // namespace ombrix
