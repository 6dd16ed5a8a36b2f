#include "messaging/IMController.h"
#include "messaging/IMCommands.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OMXWebDatabaseManager.h"

namespace ombrix {

using platform::String;
using platform::Value;

KeptService<IMController, MessengerService>& IMController::kept() {
  static KeptService<IMController, MessengerService> slot;
  return slot;
}

IMController::IMController(std::shared_ptr<OmbrixAvatarManager> avatars)
    : addressBook_(std::make_shared<platform::AddressBook>()),
      lastChatRoomQuery_(platform::RunLoop::main().clock().monotonic()),
      disabledRowColor_(OmbrixWidget::newColorFromWeb(0xcccccc, 1.0f)),
      chatController_(std::make_shared<IMChatController>()),
      syncView_(std::make_shared<PSimpleProgressView>()),
      avatars_(avatars) {
  unfoldStates_.setIntValue(1, kSectionConversations);
  unfoldStates_.setIntValue(0, kSectionChatGroups);
  unfoldStates_.setIntValue(0, kSectionFriends);
  unfoldStates_.setIntValue(0, kSectionChatRooms);
  unfoldStates_.setIntValue(0, kSectionContacts);
  setTitle(PLS(u"imtitle"));
  tabBarItem().setImage(OmbrixWidget::newImageFromResource(u"friends", false));
  IMChatController::Owner owner;
  owner.reloadList = [this] { safeReload(); };
  owner.popToRoot = [this] { safePopToRootViewController(); };
  owner.badgeItem = [this] { return &tabBarItem(); };
  owner.messenger = this;
  owner.showHome = [this](int32_t userId) { showHome(userId); };
  owner.showGroupUsers = [this](ChatGroupCard& group) { showGroupUsers(group); };
  owner.showChatRoomUsers = [this](ChatRoomCard& room) { showChatRoomUsers(room); };
  owner.chatAd = []() -> std::shared_ptr<AdWrapperView> {
    std::shared_ptr<OMXWebDatabaseManager> databases = OMXWebDatabaseManager::sharedInstance();
    if (!databases || databases->featureVisible(u"chatads") == 0) return nullptr;
    return clientServices().adView();
  };
  chatController_->setOwner(std::move(owner));
  // A rule that arrives (92) is offered in the chat window.
  displayRule_ = [this](ChatRoomCard& room) {
    chatController_->displayRuleOfChatRoom(findChatRoom(room.roomId()));
  };
  if (avatars) avatars->addDelegate(this);
  ombrixClient().addConnectionDelegate(this);
}

IMController::~IMController() {
  if (contactJob_.joinable()) contactJob_.join();
  ombrixClient().removeConnectionDelegate(this);
  if (auto avatars = avatars_.lock()) avatars->removeDelegate(this);
  // The table may outlive the messenger in a view tree.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
  // The timer cancels itself once the messenger is gone.
}

// --- Hopping to the main thread

void IMController::handleServerResponse(const Value& packet) {
  platform::runOnMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInternal(packet); }));
}

void IMController::safeReload() {
  platform::runOnMainThread(platform::whileAlive(this, [this] { reloadInternal(); }));
}

void IMController::connectionLost() {
  platform::runOnMainThread(platform::whileAlive(this, [this] { connectionLostInMainThread(); }));
}

void IMController::connectionLostInMainThread() {
  OMBRIX_CHECK_MAIN_THREAD();
  chatController_->clear();
  contacts_.setFriendsOffline();
  accounts_.connectionLost();
  rooms_.connectionLost();
  safePopToRootViewController();
}

void IMController::sessionKeyUpdated() {
  if (ombrixClient().sessionKey().empty()) return;
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdChatGroupList)}));
  safeReload();
}

// --- The list and navigation

void IMController::showChatWithCard(const CardPtr& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  chatController_->activateChatWithCard(card);
  if (chatController_->navigationController()) return;
  if (platform::NavigationController* nav = navigationController())
    nav->pushViewController(chatController_, true);
}

void IMController::setTableEditing(platform::View& view) {
  if (auto* table = dynamic_cast<platform::TableView*>(&view)) {
    table->setEditing(true, false);
    return;
  }
  for (const auto& subview : view.subviews()) setTableEditing(*subview);
}

void IMController::safePopToRootViewController() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (inTransition_) {
    platform::RunLoop::main().addTimer(
        0.1, platform::whileAlive(this, [this] { safePopToRootViewController(); }));
    return;
  }
  if (platform::NavigationController* nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}

void IMController::navigationControllerWillShowViewController(platform::NavigationController&,
                                                              platform::ViewController&, bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  inTransition_ = true;
}

void IMController::navigationControllerDidShowViewController(platform::NavigationController&,
                                                             platform::ViewController&, bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  inTransition_ = false;
}

// --- View lifecycle

void IMController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  if (!tableView_) {
    const OmbrixStyle& style = OmbrixStyle::sharedInstance();
    tableView_ = std::make_shared<platform::TableView>(widgetGetMainFrame(),
                                                       platform::TableViewStyle::Plain);
    tableView_->setSeparatorColor(style.tableViewSeparatorColor());
    tableView_->setBackgroundColor(style.viewBackgroundColor());
    tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::SingleLine);
    tableView_->setRowHeight(60.0f);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
  }
  view->addSubview(tableView_);
  setView(view);
  reloadRightBarButton();
}

void IMController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (miniblogTimer_) return;
  for (int32_t userId : contacts_.friendUserIds()) addMiniblogRequest(userId);
  fireTimerEvent();
  auto timerId = std::make_shared<platform::RunLoop::TimerId>(0);
  *timerId = platform::RunLoop::main().addTimer(
      kMiniblogInterval,
      // Hand-written: once the controller is gone the timer cancels itself.
      [weak = weakFactory_.weak(), timerId] {
        if (IMController* self = weak.get())
          self->fireTimerEvent();
        else
          platform::RunLoop::main().cancelTimer(*timerId);
      },
      kMiniblogInterval);
  miniblogTimer_ = *timerId;
}

void IMController::viewWillAppear(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  forceReload();
  appeared_ = true;
}

void IMController::viewDidAppear(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::shared_ptr<OMXWebDatabaseManager> databases = OMXWebDatabaseManager::sharedInstance();
  if (!databases || databases->featureVisible(u"imads") == 0) return;
  // The application's banner floats at the bottom of the list.
  std::shared_ptr<AdWrapperView> ad = clientServices().adView();
  if (!ad) return;
  ad->setDisplayMode(AdWrapperView::kDisplayFloat);
  if (std::shared_ptr<platform::View> banner = ad->view()) view()->addSubview(banner);
}

void IMController::viewWillDisappear(bool) {
  OMBRIX_CHECK_MAIN_THREAD();
  appeared_ = false;
}

// --- What the core asks of the messenger

std::vector<int32_t> IMController::friendUserIds() const {
  return contacts_.friendUserIds();
}

String IMController::chatUserName(int32_t imTargetId, const Value& caller) {
  IMChatPtr chat = getchat(imTargetId, caller);
  return chat && chat->card() ? chat->card()->getname() : String();
}

void IMController::addSystemMessage(int32_t imTargetId, const Value& caller, const String& text) {
  if (IMChatPtr chat = getchat(imTargetId, caller)) chat->addSystemMessage(text);
}

}  // namespace ombrix
