// What the chat window and the room and group screens ask of the messenger, and the screens
// they open beside its list: a user's home on the home tab, a group's or a room's users.
#include "messaging/MessengerChatCallbacks.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/ChatRoomUserController.h"
#include "messaging/IMController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/ui/TabBarController.h"
#include "web/OMXWebDatabaseManager.h"

namespace ombrix {

using platform::String;

// Bundles the messenger's services as callbacks for the chat window. They refer to the messenger
// and to this object without owning them, so the result must not be used after either is gone.
IMChatController::Owner MessengerChatCallbacks::chatOwner() {
  // Capturing this reference by reference binds to the messenger itself, not to the local name, so
  // the callbacks stay valid after this method returns.
  IMController& im = owner_;
  IMChatController::Owner owner;
  owner.reloadList = [&im] { im.safeReload(); };
  owner.popToRoot = [&im] { im.navigation().popToRoot(); };
  owner.badgeItem = [&im] { return &im.tabBarItem(); };
  // A plain pointer taken once, unlike the avatars below, which are asked for anew on each call.
  owner.rooms = &im.rooms();
  owner.avatars = [&im] { return im.avatars(); };
  owner.showHome = [this](int32_t userId) { showHome(userId); };
  owner.showGroupUsers = [this](int32_t groupId) { showGroupUsers(groupId); };
  owner.showChatRoomUsers = [this](int32_t roomId) { showChatRoomUsers(roomId); };
  owner.chatAd = []() -> std::shared_ptr<AdWrapperView> {
    std::shared_ptr<OMXWebDatabaseManager> databases = OMXWebDatabaseManager::sharedInstance();
    // No ad view is handed out when the database manager is missing or reports 0 for "chatads".
    if (!databases || databases->featureVisible(u"chatads") == 0) return nullptr;
    return clientServices().adView();
  };
  return owner;
}

// --- What the screens read

std::shared_ptr<OmbrixAvatarManager> MessengerChatCallbacks::avatars() const {
  return owner_.avatars();
}

const ContactBook& MessengerChatCallbacks::contacts() const {
  return owner_.contacts();
}

RoomsAndGroups& MessengerChatCallbacks::rooms() {
  return owner_.rooms();
}

const std::shared_ptr<IMChatController>& MessengerChatCallbacks::chat() const {
  return owner_.chat();
}

platform::ViewControllerPtr MessengerChatCallbacks::newPageController(const String& url) const {
  return owner_.newPageController(url);
}

// --- A group leaving the lists

void MessengerChatCallbacks::deleteChatGroup(int32_t groupId) {
  // This shared pointer keeps the card alive through both removals. The conversation goes first,
  // while the group is still listed, in the same order as MessengerCommands::chatGroupGone; an
  // unknown id changes nothing.
  ChatGroupCardPtr group = owner_.rooms().findChatGroup(groupId);
  if (!group) return;
  owner_.chat()->removeChatWithCard(*group);
  owner_.rooms().removeChatGroup(group);
  owner_.safeReload();
}

// --- Other tabs

void MessengerChatCallbacks::showHome(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without the messenger's own tabs, the plain tab bar is switched instead.
  if (MessengerTabs* tabs = owner_.tabs())
    tabs->switchTab(kTabHome);
  else if (platform::TabBarController* bar = owner_.tabBarController())
    bar->setSelectedIndex(kTabHome);
  const String url =
      platform::format(u"ombrix://slidenewpage?%@?uid=%d", PLS(u"static_home"), userId);
  // The page opens from a timer, so the messenger may be gone by then: whileAlive ties the
  // callback to it. The URL is captured by copy, and the tabs are looked up again when the timer
  // fires; if there are none, no page opens.
  platform::RunLoop::main().addTimer(IMController::kShowHomeDelay,
                                     platform::whileAlive(&owner_, [im = &owner_, url] {
                                       if (MessengerTabs* tabs = im->tabs()) tabs->openHome(url);
                                     }));
}

// --- The chat window's users buttons

void MessengerChatCallbacks::showGroupUsers(int32_t groupId) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatGroupCardPtr card = owner_.rooms().findChatGroup(groupId);
  platform::NavigationController* nav = owner_.navigationController();
  // Both the card and the navigation controller are checked before a screen is built.
  if (!card || !nav) return;
  // The screen gets this object as its host and reads contacts, rooms and chats through it.
  auto users = std::make_shared<ChatGroupUserController>(*this);
  // The group is set before the push and the refresh, so the screen has its card by then.
  users->setGroup(card);
  users->setTitle(card->name());
  nav->pushViewController(users, true);
  users->refresh();
}

void MessengerChatCallbacks::showChatRoomUsers(int32_t roomId) {
  OMBRIX_CHECK_MAIN_THREAD();
  ChatRoomCardPtr card = owner_.rooms().findChatRoom(roomId);
  platform::NavigationController* nav = owner_.navigationController();
  if (!card || !nav) return;
  // Typed as the base screen so that either kind can be set up and pushed by the same lines below.
  std::shared_ptr<ChatRoomUserController> users;
  // The card's admin flag is read once, at opening; this method does not swap the screen if the
  // flag changes later.
  if (card->admin())
    users = std::make_shared<ChatRoomAdminController>(*this);
  else
    users = std::make_shared<ChatRoomUserController>(*this);
  users->setRoom(card);
  nav->pushViewController(users, true);
  users->refresh();
}

}  // namespace ombrix
