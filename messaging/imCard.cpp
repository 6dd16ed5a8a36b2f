/*
 * Keeps the contacts of one IM account sorted by name and answers what the list and a conversation
 * ask of such a contact. The account owns its cards through shared pointers, while a card points
 * back with a raw link that the account clears before letting go. Presence flows from setstate
 * into the card and then into keepOnline, which adds the card to the online list or takes it out.
 */
#include "messaging/imCard.h"

#include <algorithm>

#include "core/LocalizedStrings.h"
#include "messaging/IMCommands.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringCase.h"

namespace ombrix {

namespace {

// Inserts the card in front of the first one whose upper-cased display name is greater.
void insertByUpperName(std::vector<imCardPtr>& list, imCardPtr card) {
  // Equal names go after those already there, and the greatest goes to the end: "bob" enters
  // Alice, Carl before Carl. A later setDisp moves nothing.
  const platform::String key = platform::upperCase(card->disp());
  auto at = std::find_if(list.begin(), list.end(), [&](const imCardPtr& other) {
    return platform::upperCase(other->disp()) > key;
  });
  list.insert(at, std::move(card));
}

}  // namespace

std::optional<WidgetCardPicture> imCard::widgetPicture() const {
  return WidgetCardPicture{WidgetCardPicture::IMIcon{group_ ? group_->prot() : 0}, true};
}

void imCard::setstate(int32_t state) {
  // The state is set first, because keepOnline reads it from the card.
  setState(state);
  if (group_) group_->keepOnline(*this);
}

imGroup::~imGroup() {
  // A card held elsewhere can outlive the account, so its raw link must not dangle.
  for (const imCardPtr& card : all_) card->setGroup(nullptr);
}

void imGroup::keepOnline(imCard& card) {
  auto it = std::find_if(onlines_.begin(), onlines_.end(),
                         [&](const imCardPtr& c) { return c.get() == &card; });
  if (card.state() == kPresenceOffline) {
    if (it != onlines_.end()) onlines_.erase(it);
    return;
  }
  if (it != onlines_.end()) return;
  // The online list needs the owning pointer, looked up in all_; a card not found there is not
  // added.
  auto owned =
      std::find_if(all_.begin(), all_.end(), [&](const imCardPtr& c) { return c.get() == &card; });
  if (owned != all_.end()) insertByUpperName(onlines_, *owned);
}

void imGroup::clear() {
  connectionStatus_ = kImSignedOut;
  for (const imCardPtr& card : all_) card->setGroup(nullptr);
  all_.clear();
  onlines_.clear();
}

imCardPtr imGroup::getuser(const platform::String& user) {
  for (const imCardPtr& card : all_)
    if (card->user() == user) return card;
  auto card = std::make_shared<imCard>();
  card->setGroup(this);
  card->setUser(user);
  // Unnamed yet: it sorts as the empty name, in front of the first named contact.
  insertByUpperName(all_, card);
  return card;
}

std::optional<ChatTarget> imCard::chatTarget() const {
  const int32_t account = group_ ? group_->im_id() : 0;
  platform::Array address{platform::Value(account), platform::Value(user_)};
  return ChatTarget{ClientCmd::kCmdText, address, false, address, true};
}

std::optional<platform::String> imCard::chatOpeningTip() const {
  return platform::format(PLS(state() != kPresenceOffline ? u"userOnlineTip" : u"userOfflineTip"),
                          getname());
}

std::optional<CardRow> imCard::listRow(bool) const {
  CardRow row;
  row.name = getname();
  row.status = status_;
  row.statusHeight = statusHeight_;
  if (state() == kPresenceIdle || state() == kPresenceBusy) row.mark = CardRow::Mark::Presence;
  row.accessory = CardRow::Accessory::None;
  return row;
}

}  // namespace ombrix
