/*
 * Runs the messenger's screen: it takes packets from the connection, has them applied to the
 * contacts, accounts and rooms, and refreshes the list. A packet goes from handleServerResponse to
 * the main thread and into commands_.run; when that returns true, safeReload leads to
 * reloadInternal, which redraws only a visible list. Calls deferred to the main thread are tied to
 * the messenger's lifetime, so one that comes too late does nothing. A repeating timer, started
 * when the view first loads, drives the periodic queries. The constructor's registrations and the
 * contact job are wound up in the destructor.
 */
#include "messaging/IMController.h"
#include "messaging/IMCommands.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/TabBarController.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/OMXWebDatabaseManager.h"

namespace ombrix {

using platform::String;
using platform::Value;

// The slot is a function-local static: it is built on the first call, and every caller gets the
// same one.
KeptService<IMController, MessengerService>& IMController::kept() {
  static KeptService<IMController, MessengerService> slot;
  return slot;
}

// Members are built in the order the header declares them, so addressBook_ already exists when
// contactJob_ copies it. The job's callbacks capture this, which holds only because the destructor
// waits for the job. The avatar manager is kept weakly and may go first.
IMController::IMController(std::shared_ptr<OmbrixAvatarManager> avatars)
    : addressBook_(std::make_shared<platform::AddressBook>()),
      chatController_(std::make_shared<IMChatController>()),
      syncView_(std::make_shared<PSimpleProgressView>()),
      avatars_(avatars),
      contactJob_(ContactSyncJob::Owner{
          &contacts_, addressBook_, [](const Value& packet) { ombrixClient().send(packet); },
          [this] { saveContactStorage(); },
          [this](const vCardPtr& card) { contacts_.remove(card); },
          [this](float progress) { updateProgress(progress); }, [this] { hideMaskInternal(); }}) {
  setTitle(PLS(u"imtitle"));
  tabBarItem().setImage(OmbrixWidget::newImageFromResource(u"friends", false));
  chatController_->setOwner(chatCallbacks_.chatOwner());
  if (avatars) avatars->addDelegate(this);
  ombrixClient().addConnectionDelegate(this);
}

IMController::~IMController() {
  // Waiting comes first, while all members the job's callbacks touch still exist.
  contactJob_.wait();
  ombrixClient().removeConnectionDelegate(this);
  if (auto avatars = avatars_.lock()) avatars->removeDelegate(this);
  // The timer cancels itself once the messenger is gone.
}

// --- Hopping to the main thread

void IMController::handleServerResponse(const Value& packet) {
  // The packet is captured by value, since the caller's reference may be gone when the main thread
  // gets to it.
  platform::runOnMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInternal(packet); }));
}

void IMController::handleServerResponseInternal(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto logException = [&packet](const platform::String& name,
                                      const platform::String& reason) {
    Tracer::sharedTracer().output(__FILE__, __LINE__, "handleServerResponseInternal", kTraceWarn,
                                  u"IMControlle exception %@ %@, %@", name, reason, packet);
  };
  // Whatever a command raises ends that command only: the messenger lives on.
  try {
    // A command that throws never reaches the reload; one that returns false asks for none.
    if (commands_.run(packet)) safeReload();
  } catch (const platform::Exception& e) {
    // A platform exception brings its own name. The other handlers supply a generic one, so each
    // log line has the same parts: name, reason, packet.
    logException(e.name(), e.reason());
  } catch (const std::exception& e) {
    logException(u"NSGenericException", platform::fromUtf8(e.what()));
  } catch (...) {
    logException(u"NSGenericException", u"unknown exception");
  }
}

void IMController::safeReload() {
  platform::runOnMainThread(platform::whileAlive(this, [this] { reloadInternal(); }));
}

void IMController::connectionLost() {
  platform::runOnMainThread(platform::whileAlive(this, [this] { connectionLostInMainThread(); }));
}

// Friends stay in the list and only turn offline, while the open conversations are cleared. Going
// back to the root comes last, after the holders have been brought up to date.
void IMController::connectionLostInMainThread() {
  OMBRIX_CHECK_MAIN_THREAD();
  chatController_->clear();
  contacts_.setFriendsOffline();
  accounts_.connectionLost();
  rooms_.connectionLost();
  navigation_.popToRoot();
}

void IMController::sessionKeyUpdated() {
  // Without a key nothing is requested. With one, the group list is asked for afresh, because
  // chatGroupsAdded only appends and the list was emptied when the connection went.
  if (ombrixClient().sessionKey().empty()) return;
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdChatGroupList)}));
  safeReload();
}

// --- The list and navigation

void IMController::showChatWithCard(const CardPtr& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  chatController_->activateChatWithCard(card);
  // There is one chat window for all cards. If it is already on a navigation stack, activating the
  // card has switched the conversation and a second push must not follow.
  if (chatController_->navigationController()) return;
  if (platform::NavigationController* nav = navigationController())
    nav->pushViewController(chatController_, true);
}

// The search goes depth first and stops at a table view, without looking inside it; its sibling
// views are still visited.
void IMController::setTableEditing(platform::View& view) {
  if (auto* table = dynamic_cast<platform::TableView*>(&view)) {
    table->setEditing(true, false);
    return;
  }
  for (const auto& subview : view.subviews()) setTableEditing(*subview);
}

// --- View lifecycle

void IMController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  // The table belongs to list_ and is made once. If the view is loaded again, the same table is
  // placed in the new view.
  if (!list_.tableView()) {
    const OmbrixStyle& style = OmbrixStyle::sharedInstance();
    auto table = std::make_shared<platform::TableView>(widgetGetMainFrame(),
                                                       platform::TableViewStyle::Plain);
    table->setSeparatorColor(style.tableViewSeparatorColor());
    table->setBackgroundColor(style.viewBackgroundColor());
    table->setSeparatorStyle(platform::TableViewCellSeparatorStyle::SingleLine);
    table->setRowHeight(60.0f);
    list_.setTableView(std::move(table));
  }
  view->addSubview(list_.sharedTableView());
  setView(view);
  list_.reloadRightBarButton();
}

void IMController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  // A second load of the view stops here, otherwise two timers would run side by side and the
  // friends would be queued again.
  if (miniblogTimer_) return;
  for (int32_t userId : contacts_.friendUserIds()) addMiniblogRequest(userId);
  // Fired once by hand, so the first requests go out now and not after the first 10-second
  // interval.
  fireTimerEvent();
  // The callback needs the timer's id to cancel it, but addTimer returns the id only after the
  // callback is made. Both share this box, which is filled in by the assignment.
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
  // Called directly and not through safeReload: appeared_ may still be false here, and
  // reloadInternal would then skip the redraw.
  list_.forceReload();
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
  // From here until the next viewWillAppear, reloads are counted but not drawn.
  appeared_ = false;
}

// --- What the core asks of the messenger

std::vector<int32_t> IMController::friendUserIds() const {
  return contacts_.friendUserIds();
}

// The name is empty when the target is unknown or its conversation has no card. As getchat makes a
// missing conversation, asking for a name can create one.
String IMController::chatUserName(int32_t imTargetId, const Value& caller) {
  IMChatPtr chat = getchat(imTargetId, caller);
  return chat && chat->card() ? chat->card()->getname() : String();
}

void IMController::addSystemMessage(int32_t imTargetId, const Value& caller, const String& text) {
  if (IMChatPtr chat = getchat(imTargetId, caller)) chat->addSystemMessage(text);
}

// ---- Visibility, reloading and pictures

bool IMController::isVisible() const {
  platform::TabBarController* tabs = tabBarController();
  if (!tabs || !appeared_) return false;
  // The messenger's tab, wherever it stands: the tab bar leaves out the tabs the server
  // turns off, so with the home tab off the messenger is the second one, not the third.
  const platform::ViewController* mine = navigationController();
  // Without a navigation controller the messenger itself is what the tab bar holds, so it is
  // compared directly.
  if (!mine) mine = this;
  return tabs->selectedViewController() == mine;
}

void IMController::reloadInternal() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Counted before the visibility check, so the number also includes refreshes that drew nothing.
  ++reloadCount_;
  if (isVisible()) list_.forceReload();
}

void IMController::avatarUpdated(int32_t userId, int32_t type, int32_t version) {
  OMBRIX_CHECK_MAIN_THREAD();
  chatController_->avatarUpdated(userId, type, version);
  // The chat window hears of every picture type; the list goes on only for heads and group
  // pictures.
  if (type != kAvatarHead && type != kAvatarChatGroup) return;
  list_.refreshPictures(userId, type);
}

}  // namespace ombrix
