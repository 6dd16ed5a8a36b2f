/*
 * Fills the messenger list's section bars in place, so a cell can be reloaded many times while its
 * views are built once. Each reload method starts with refreshTitleBar, which builds or updates
 * the bar and settles minimized_; the buttons come after it, because barButton reads that flag.
 * The edit mode, together with the account's status or the user's presence, then decides the
 * titles and which buttons can be pressed. A tap runs through sendToMessenger, which holds the
 * list for the length of the action and does nothing once the list is gone.
 */
#include "messaging/IMBaseBarCell.h"

#include "core/LocalizedStrings.h"
#include "messaging/MessengerList.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Button;
using platform::Control;
using platform::ImagePtr;
using platform::Rect;
using platform::String;

namespace {

// The key doubles as the format: it is looked up first and filled in afterwards, so a translation
// has to keep the one %d. With 5 and kFriendsTitle the untranslated result is "Ombrix friends
// (5)".
String countTitle(const char16_t* key, int32_t count) {
  return platform::format(PLS(key), count);
}

ImagePtr barIcon(int32_t imIconId) {
  return OmbrixWidget::iconForIM(imIconId, false);
}

ImagePtr resourceIcon(const char16_t* name) {
  return OmbrixWidget::imageFromResource(name, true);
}

// Online contacts come first, then the whole list: 3 online out of 12 reads "name (3/12)". The
// sizes are cast because %d expects an int.
String accountTitle(const imGroup& account) {
  return platform::format(u"%@ (%d/%d)", account.user(), int32_t(account.onlines().size()),
                          int32_t(account.all().size()));
}

// The second argument is true for every status except signed in, so an account still signing in
// gets the same icon as one that is signed out.
ImagePtr accountIcon(const imGroup& account) {
  return OmbrixWidget::iconForIM(account.prot(), account.connectionStatus() != kImSignedIn);
}

// A status this client never sets; the state button offers to sign in, as when signed out.
constexpr int32_t kImStatusSignedOutToo = 4;

// The section titles.
constexpr const char16_t* kChattingTitle = u"Chatting now (%d)";
constexpr const char16_t* kPrivateChatsTitle = u"Private chats (%d)";
constexpr const char16_t* kChatRoomsTitle = u"Chat rooms (%d)";
constexpr const char16_t* kChatGroupsTitle = u"Chat groups (%d)";
constexpr const char16_t* kFriendsTitle = u"Ombrix friends (%d)";
constexpr const char16_t* kContactsTitle = u"Non-Ombrix Contacts (%d)";

}  // namespace

IMBaseBarCell::IMBaseBarCell(String reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// The first call builds the views and later calls find barBackgroundView_ set and touch only the
// differences. The title, the icon and the buttons' visibility are handled after both branches, so
// they apply to a new bar as well.
void IMBaseBarCell::refreshTitleBar(bool minimized, const ImagePtr& icon, const String& title,
                                    float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  (void)height;
  const float barHeight = minimized ? kMinimizedBarHeight : kBarHeight;
  if (!barBackgroundView_) {
    setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
    barBackgroundView_ = std::make_shared<platform::ImageView>(resourceIcon(u"im-bar-background"));
    barBackgroundView_->setFrame(Rect(0, 0, 320, barHeight));
    barBackgroundView_->setUserInteractionEnabled(true);
    contentView().addSubview(barBackgroundView_);
    foldIndicator_ = std::make_shared<platform::ImageView>(
        resourceIcon(minimized ? u"im_minimize" : u"im_expand"));
    // A missing image gives a mark of zero size, and the icon then starts at x 10 instead of after
    // the mark.
    const platform::Size mark =
        foldIndicator_->image() ? foldIndicator_->image()->size() : platform::Size{};
    foldIndicator_->setFrame(Rect(10, 5, mark.width, mark.height));
    contentView().addSubview(foldIndicator_);
    iconView_ =
        std::make_shared<platform::ImageView>(Rect(foldIndicator_->frame().maxX(), 5, 21, 21));
    contentView().addSubview(iconView_);
    // Each piece starts where the one before it ends. A mark 20 wide puts the icon at 30 and the
    // title at 51, which leaves the title 269 of the 320 points.
    const float titleX = iconView_->frame().maxX();
    titleLabel_ = std::make_shared<platform::Label>(Rect(titleX, 5, 320 - titleX, 21));
    titleLabel_->setFont(OmbrixStyle::sharedInstance().font(4));
    titleLabel_->setTextColor(platform::Color::white());
    titleLabel_->setBackgroundColor(platform::Color::clear());
    contentView().addSubview(titleLabel_);
    minimized_ = minimized;
  } else if (minimized_ != minimized) {
    // Folding or unfolding swaps the mark's image and the background's height. The mark, icon and
    // title keep the frames from the first build.
    minimized_ = minimized;
    foldIndicator_->setImage(resourceIcon(minimized ? u"im_minimize" : u"im_expand"));
    Rect frame = barBackgroundView_->frame();
    frame.size.height = barHeight;
    barBackgroundView_->setFrame(frame);
  }
  // On the first call the vector is still empty; buttons made later take their visibility from
  // minimized_ in barButton.
  for (Button* button : buttons_) button->setHidden(minimized_);
  if (iconView_->image() != icon) iconView_->setImage(icon);
  if (titleLabel_->text() != title) titleLabel_->setText(title);
}

// The position and the action count only on the call that fills the slot; later calls return the
// same button and ignore both. The action is a plain function pointer, so a lambda passed here
// can't capture anything and has to work from the list and the sender.
Button& IMBaseBarCell::barButton(std::shared_ptr<Button>& slot, float x, MessengerAction action) {
  if (!slot) {
    slot = OmbrixWidget::newIMBarButton();
    slot->setFrame(Rect(x, kButtonY, kButtonWidth, kButtonHeight));
    // A null action leaves the button without a target, for a caller that attaches its own.
    if (action)
      slot->addTarget(
          this, [this, action](Control& sender) { sendToMessenger(action, sender); },
          platform::ControlEvents::TouchUpInside);
    contentView().addSubview(slot);
    // The vector borrows the pointer while the slot owns the button. A slot must therefore never
    // be reset or refilled, or refreshTitleBar would walk over a dead button.
    buttons_.push_back(slot.get());
  }
  // The loop in refreshTitleBar ran before a new button existed, so its visibility is set here.
  slot->setHidden(minimized_);
  return *slot;
}

void IMBaseBarCell::setButtonEnabled(Button& button, bool enabled) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (button.isEnabled() != enabled) button.setEnabled(enabled);
}

void IMBaseBarCell::setButton(Button& button, const char16_t* titleKey, bool enabled) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The comparison is made on the translated text, since that is what the button holds.
  const String title = PLS(titleKey);
  if (button.title() != title) button.setTitle(title);
  setButtonEnabled(button, enabled);
}

void IMBaseBarCell::sendToMessenger(MessengerAction action, Control& sender) const {
  OMBRIX_CHECK_MAIN_THREAD();
  // The locked pointer keeps the list alive until the action returns, even if the action makes its
  // other owners let go of it.
  if (std::shared_ptr<MessengerList> list = list_.lock()) action(*list, sender);
}

// ---- The folded bars

void IMMinimizedBarCell::reloadWithIMGroup(const imGroup& account) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, accountIcon(account), accountTitle(account), kMinimizedBarHeight);
}

void IMMinimizedBarCell::reloadPrivateChat(int32_t count) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, barIcon(kIMIconChatGroup), countTitle(kPrivateChatsTitle, count),
                  kMinimizedBarHeight);
}

void IMMinimizedBarCell::reloadChatGroup(int32_t count) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, barIcon(kIMIconChatGroup), countTitle(kChatGroupsTitle, count),
                  kMinimizedBarHeight);
}

void IMMinimizedBarCell::reloadChatRoom(int32_t count) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, barIcon(kIMIconChatRoom), countTitle(kChatRoomsTitle, count),
                  kMinimizedBarHeight);
}

void IMMinimizedBarCell::reloadOmbrixGroup(int32_t count) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, barIcon(kIMIconOmbrix), countTitle(kFriendsTitle, count),
                  kMinimizedBarHeight);
}

void IMMinimizedBarCell::reloadAB(int32_t count) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(true, resourceIcon(u"icon_contacts"), countTitle(kContactsTitle, count),
                  kMinimizedBarHeight);
}

// ---- The expanded bars

void IMChattingBarCell::reloadChatting(int32_t count, int32_t, float height, bool minimized) {
  OMBRIX_CHECK_MAIN_THREAD();
  // This cell passes the caller's flag through, where the other reload methods pass a fixed one.
  // Its bar can therefore change between folded and expanded during its life.
  refreshTitleBar(minimized, resourceIcon(u"icon_chatting"), countTitle(kChattingTitle, count),
                  height);
}

void IMPrivateChatBarCell::reloadPrivateChat(int32_t count, int32_t, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, barIcon(kIMIconChatRoom), countTitle(kPrivateChatsTitle, count), height);
}

void IMChatRoomBarCell::reloadChatRoom(int32_t count, int32_t, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, barIcon(kIMIconChatRoom), countTitle(kChatRoomsTitle, count), height);
}

void IMChatGroupBarCell::reloadChatGroup(int32_t count, int32_t edit, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, barIcon(kIMIconChatGroup), countTitle(kChatGroupsTitle, count), height);
  // Create and Search work only outside every edit mode. The three buttons are 70 wide and 70
  // apart, so they touch, and the last one ends at 315 of 320.
  const bool none = edit == kEditNone;
  setButton(barButton(btnCreate_, 105,
                      [](MessengerList& list, Control&) { list.actionCreateChatGroup(); }),
            u"Create", none);
  setButton(barButton(btnSearch_, 175,
                      [](MessengerList& list, Control&) { list.actionSearchChatGroup(); }),
            u"Search", none);
  // Leave stays enabled in its own mode because it is also the way out of it. In
  // kEditLeaveChatGroups it reads "Done" and can be pressed; in another section's mode it reads
  // "Leave" and can't.
  setButton(
      barButton(btnLeave_, 245, [](MessengerList& list, Control&) { list.actionLeaveChatGroup(); }),
      edit == kEditLeaveChatGroups ? u"Done" : u"Leave", none || edit == kEditLeaveChatGroups);
}

void IMOmbrixBarCell::reloadOmbrixGroup(int32_t count, int32_t edit, float height,
                                        int32_t ombrixState) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, barIcon(kIMIconOmbrix), countTitle(kFriendsTitle, count), height);
  // This has to be read before barButton, which fills the slot and would make the test false.
  const bool fresh = !btnState_;
  Button& state = barButton(
      btnState_, 175, [](MessengerList& list, Control&) { list.owner().actionOmbrixStatus(); });
  // The tag remembers the presence last shown. Starting at -1 makes a new button differ from the
  // real presence values, so its title and icon are set on the first reload.
  if (fresh) state.setTag(-1);
  if (state.tag() != ombrixState) {
    // Any presence other than the three named here is shown as "Offline".
    const char16_t* key = ombrixState == kPresenceOnline ? u"Online"
                          : ombrixState == kPresenceBusy ? u"Busy"
                          : ombrixState == kPresenceIdle ? u"Idle"
                                                         : u"Offline";
    state.setTitle(PLS(key));
    state.setImage(OmbrixWidget::stateIcon(ombrixState));
    state.setTag(ombrixState);
  }
  setButtonEnabled(state, edit == kEditNone);
  // As with Leave, the button that started the deleting mode is the one that ends it, so it stays
  // enabled there while the state button is off.
  setButton(
      barButton(btnDel_, 245, [](MessengerList& list, Control&) { list.actionDeleteOmbrix(); }),
      edit == kEditDeleteFriends ? u"Done" : u"Delete",
      edit == kEditNone || edit == kEditDeleteFriends);
}

void IMABBarCell::reloadAB(int32_t count, int32_t edit, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, resourceIcon(u"icon_contacts"), countTitle(kContactsTitle, count), height);
  setButton(barButton(btnNew_, 175,
                      [](MessengerList& list, Control&) { list.owner().actionNewProfile(); }),
            u"New", edit == kEditNone);
  // Only this section's own mode turns Delete into "Done"; deleting friends, for example, leaves
  // it as a disabled "Delete".
  setButton(
      barButton(btnDel_, 245, [](MessengerList& list, Control&) { list.actionDeleteContacts(); }),
      edit == kEditDeleteContacts ? u"Done" : u"Delete",
      edit == kEditNone || edit == kEditDeleteContacts);
}

void IMMessengerBarCell::reloadWithIMGroup(const imGroup& account, int32_t index, int32_t edit,
                                           float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  refreshTitleBar(false, accountIcon(account), accountTitle(account), height);
  const int32_t status = account.connectionStatus();
  const bool none = edit == kEditNone;

  // The state button's action follows the status; the one it had before always goes.
  Button& state = barButton(btnState_, 105, nullptr);
  // state_ starts at -1, so the first reload sets the title and the action. After that they are
  // touched only when the status changes.
  if (status != state_) {
    // Targets add up, so the old one has to go first. Otherwise an account that went from signed
    // out to signed in would have a button that logs in and logs out on one tap.
    state.removeTarget(this);
    if (status == kImSignedIn) {
      state.setTitle(PLS(u"Sign out"));
      state.addTarget(
          this,
          [this](Control& sender) {
            sendToMessenger(
                [](MessengerList& list, Control& c) { list.owner().actionIMLogout(c.tag()); },
                sender);
          },
          platform::ControlEvents::TouchUpInside);
    } else if (status == kImSignedOut || status == kImStatusSignedOutToo) {
      state.setTitle(PLS(u"Sign in"));
      state.addTarget(
          this,
          [this](Control& sender) {
            sendToMessenger(
                [](MessengerList& list, Control& c) { list.owner().actionIMLogin(c.tag()); },
                sender);
          },
          platform::ControlEvents::TouchUpInside);
    } else if (status == kImSigningIn) {
      // No target is added here: while signing in, a tap has nothing to do, and the button is
      // disabled below as well.
      state.setTitle(PLS(u"Signing in"));
    }
    state_ = status;
  }
  // This is outside the status check because the edit mode can change while the status stays the
  // same.
  setButtonEnabled(state, none && status != kImSigningIn);

  Button& showOffline = barButton(btnShowOffline_, 175, [](MessengerList& list, Control& c) {
    list.owner().actionIMShowOffline(c.tag());
  });
  // The title names what a tap will do, not the present setting: with offline contacts shown it
  // reads "Online only".
  setButton(showOffline, account.showoffline() ? u"Online only" : u"Show all",
            none && status == kImSignedIn);
  Button& remove = barButton(btnDelete_, 245, [](MessengerList& list, Control& c) {
    list.owner().actionIMDelete(c.tag());
  });
  // Of the statuses, only kImSignedOut enables Delete, so a signed-in account has to be signed out
  // first.
  setButton(remove, u"Delete", none && status == kImSignedOut);
  // The actions read the tag at the moment of the tap, so it is renewed on every reload. When
  // account 0 is removed, the account at 1 becomes 0 and its buttons have to follow.
  for (Button* button : {&state, &showOffline, &remove}) button->setTag(index);
}

}  // namespace ombrix
