/*
 * Carries out what web pages and their controllers ask of the client by passing it on to the
 * application delegate, the main screen, the messenger, the avatar manager, the game cache and the
 * ad objects. The screens are held weakly and the made services are fetched at each call, so a
 * request that finds one of them absent does nothing or answers with null, false, an empty value
 * or a stated default. Handles and badges give the shell the opposite direction, towards the page
 * controllers and the tab bar. Avatar news takes its own path: a relay registers with the manager
 * and passes each update to the scripts subscribed to it, under a mutex that guards its list.
 */
#include "app/ShellWebServices.h"

#include "app/Shell.h"
#include "core/LocalizedStrings.h"
#include "core/MainTab.h"
#include "core/OmbrixAppDelegate.h"
#include "core/Utilities.h"
#include "core/orbis/OBDialog.h"
#include "core/orbis/OrbisConnectSession.h"
#include "game/cache/OMXGameVersion.h"
#include "game/cache/OmbrixGameCache.h"
#include "game/room/GameRoomWebController.h"
#include "messaging/IMController.h"
#include "messaging/OMXGameInviteDialog.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "uikit/OpeniTunesLinkView.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebView.h"
#include "web/pages/OMXWebDialog.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageScreens.h"

namespace ombrixapp {

using platform::String;
using platform::Value;

namespace {

// The lock on the screens ends at the return, and ShellScreens owns the main screen, so the raw
// pointer holds only while someone else keeps the screens. Use it at once and do not store it.
ombrix::MainScreenController* shellMainScreen(const std::weak_ptr<ShellScreens>& screens) {
  const std::shared_ptr<ShellScreens> shown = screens.lock();
  return shown ? shown->mainScreen() : nullptr;
}

// A chat group's id as a page writes it: decimal digits, at most 9 of them, above 0.
std::optional<int32_t> decimalGroupId(const String& text) {
  // Nine digits reach at most 999999999, which fits an int32_t, so the sum below cannot overflow.
  // "407" grows as 4, 40, 407; "042" gives 42; "0", "-5" and "12a" give nothing.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t id = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    id = id * 10 + (c - u'0');
  }
  return id > 0 ? std::optional<int32_t>(id) : std::nullopt;
}

// Answers null for a null pointer as well as for another kind of controller, so callers can pass
// on what they were given and test only the result.
ombrix::PAdvancedWebViewController* pageControllerOf(ombrix::WebViewPageController* controller) {
  return dynamic_cast<ombrix::PAdvancedWebViewController*>(controller);
}

// The web dialog that shows the controller's page, or null.
ombrix::OMXWebDialogController* webDialogOf(ombrix::WebViewPageController* controller) {
  ombrix::PAdvancedWebViewController* page = pageControllerOf(controller);
  return page ? dynamic_cast<ombrix::OMXWebDialogController*>(page->extension()) : nullptr;
}

// A page's action sheet: tells the page which button was chosen.
class PageActionSheet final : public platform::ActionSheet, private platform::ActionSheetDelegate {
 public:
  PageActionSheet(const String& title, const std::vector<String>& buttons,
                  std::function<void(int32_t)> chosen)
      : ActionSheet(title, nullptr, ombrix::PLS(u"Cancel"), String(), buttons),
        chosen_(std::move(chosen)) {
    // The sheet is its own delegate. This is set in the body, as the delegate base is not yet
    // constructed while the ActionSheet base is being built, which is why that one gets nullptr.
    setDelegate(this);
  }

 private:
  // The index is handed on exactly as the sheet numbers its buttons.
  void actionSheetClickedButtonAtIndex(platform::ActionSheet&, int32_t buttonIndex) override {
    if (chosen_) chosen_(buttonIndex);
  }
  std::function<void(int32_t)> chosen_;
};

// The badge of the tab bar's item at the position; none for no text or out of range.
void setTabItemBadge(platform::TabBarController* tabs, int32_t index,
                     const std::optional<String>& text) {
  if (!tabs) return;
  const auto& items = tabs->viewControllers();
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
  // No text takes the badge away; a text, even an empty one, is passed on as it is.
  items[static_cast<size_t>(index)]->tabBarItem().setBadgeValue(text);
}

platform::TabBarController* shellTabs(const std::weak_ptr<ShellScreens>& screens) {
  ombrix::MainScreenController* main = shellMainScreen(screens);
  return main ? main->tabBarController().get() : nullptr;
}

// A page controller as the shell reaches it; nothing once the controller is gone.
class PageHandle final : public ombrix::PageControllerHandle {
 public:
  // Holds the page weakly, so a handle kept by the shell does not prolong the life of a closed
  // page.
  explicit PageHandle(std::weak_ptr<ombrix::PAdvancedWebViewController> page)
      : page_(std::move(page)) {}
  String uniqueId() const override {
    const auto page = page_.lock();
    return page ? page->uniqueId() : String();
  }
  void imageUploaded(int32_t target, int32_t pictureId) override {
    // The locked pointer keeps the page alive until the call returns, even if the upload's answer
    // leads the page's owner to drop it.
    if (auto page = page_.lock()) page->actions().sheets().imageUploaded(target, pictureId);
  }
  void callJS(const String& script) override {
    if (auto page = page_.lock()) page->callJS(script);
  }

 private:
  std::weak_ptr<ombrix::PAdvancedWebViewController> page_;
};

}  // namespace

// tabs_ is asked anew at each call and not remembered, so badges follow the tab bar of the moment;
// without one there is nothing to clear.
void ShellTabBadges::clearAllBadges() {
  platform::TabBarController* tabs = tabs_ ? tabs_() : nullptr;
  if (!tabs) return;
  for (const auto& item : tabs->viewControllers()) item->tabBarItem().setBadgeValue(std::nullopt);
}

// An empty value means "no badge" here and becomes nullopt; for example "3" shows a badge and ""
// removes it.
void ShellTabBadges::setBadgeValue(int32_t tab, const String& value) {
  setTabItemBadge(tabs_ ? tabs_() : nullptr, tab,
                  value.empty() ? std::nullopt : std::optional<String>(value));
}

// Returns a snapshot with new handles at each call. Two handles to one page are different objects,
// so compare uniqueId() and not pointers.
std::vector<std::shared_ptr<ombrix::PageControllerHandle>> ShellPageControllers::instances() {
  std::vector<std::shared_ptr<ombrix::PageControllerHandle>> all;
  for (ombrix::PAdvancedWebViewController* page : ombrix::PAdvancedWebViewController::instances()) {
    // A controller being made or destroyed has no owner to share.
    auto owned =
        std::static_pointer_cast<ombrix::PAdvancedWebViewController>(page->weak_from_this().lock());
    if (owned) all.push_back(std::make_shared<PageHandle>(owned));
  }
  return all;
}

// Null when the screens are gone or the home tab has no page yet, so callers must test the result.
std::shared_ptr<ombrix::PageControllerHandle> ShellPageControllers::homes() {
  const std::shared_ptr<ShellScreens> screens = screens_.lock();
  std::shared_ptr<ombrix::PAdvancedWebViewController> home =
      screens ? screens->tabPage(ombrix::kTabHome) : nullptr;
  return home ? std::make_shared<PageHandle>(home) : nullptr;
}

void showPageWebDialog(const String& url, ombrix::PAdvancedWebViewController* parent) {
  // The dialog's page takes over the parent's setting, and requires the sid when there is no
  // parent. The value is copied into the factory, which then does not need the parent.
  const bool requireSid = parent ? parent->requireSid() : true;
  auto dialog = ombrix::OMXDialog::create<ombrix::OMXWebDialog>(
      [url, requireSid]() -> ombrix::PageControllerPtr {
        auto page = std::make_shared<ombrix::PAdvancedWebViewController>(url);
        page->setRequireSid(requireSid);
        return page;
      });
  // The parent must already be owned by a shared_ptr, otherwise shared_from_this throws
  // std::bad_weak_ptr. This link is what callWebDialogParent and callGameScript follow later to
  // get from the dialog back to the page that opened it.
  if (parent && dialog->controller())
    dialog->controller()->setParentController(
        std::static_pointer_cast<ombrix::PAdvancedWebViewController>(parent->shared_from_this()));
  // The window keeps the dialog while it is shown.
  dialog->showInView(platform::Application::shared().keyWindow(), true);
}

// --- Avatars for pages

BridgeAvatarRelay::~BridgeAvatarRelay() {
  // The manager is copied out under the mutex but called after its release, so the relay never
  // holds its own lock while it enters the manager. If the manager is already gone, there is no
  // registration left to undo.
  std::shared_ptr<ombrix::OmbrixAvatarManager> manager;
  {
    platform::MutexLock lock(mutex_);
    manager = manager_.lock();
  }
  if (manager) manager->removeDelegate(this);
}

// Lists the script weakly, once, and registers the relay with the avatar manager when it is not
// yet registered with the present one. Without a manager the script is still listed, and a later
// subscribe that finds one does the registration for all of them.
void BridgeAvatarRelay::subscribe(const std::shared_ptr<ombrix::OmbrixWebScript>& script) {
  if (!script) return;
  const std::shared_ptr<ombrix::OmbrixAvatarManager> manager = made_->avatars();
  bool registering = false;
  {
    platform::MutexLock lock(mutex_);
    // Drops the scripts of closed pages here, so the list does not grow with each page ever
    // opened.
    std::erase_if(scripts_, [](const auto& weak) { return weak.expired(); });
    // A script listed twice would hear each update twice, so a repeated subscribe adds nothing.
    const bool listed = std::any_of(scripts_.begin(), scripts_.end(),
                                    [&](const auto& weak) { return weak.lock() == script; });
    if (!listed) scripts_.push_back(script);
    // True for the first manager and again when another has taken its place. manager_ is set
    // before the mutex is released, so of two threads subscribing at once only one registers.
    if (manager && manager_.lock() != manager) {
      manager_ = manager;
      registering = true;
    }
  }
  // Runs without the mutex, so that avatarUpdated, which needs it, can come in while the manager
  // adds the relay.
  if (registering) manager->addDelegate(this);
}

// Collects the live scripts under the mutex and calls them after its release. The strong
// references keep each script alive through its call, and a script may subscribe again from within
// it without meeting a held lock.
void BridgeAvatarRelay::avatarUpdated(int32_t userId, int32_t type, int32_t version) {
  std::vector<std::shared_ptr<ombrix::OmbrixWebScript>> live;
  {
    platform::MutexLock lock(mutex_);
    for (const auto& weak : scripts_)
      if (auto script = weak.lock()) live.push_back(std::move(script));
  }
  for (const auto& script : live) script->avatarUpdated(userId, type, version);
}

// --- Page controllers

void ShellWebServices::showAlert(const String& title, const String& message) {
  ombrix::ombrix().showAlert(title, message);
}

void ShellWebServices::logout() {
  ombrix::ombrix().logout();
}

void ShellWebServices::clearCache() {
  ombrix::ombrix().clearCache();
}

// Answers 0 when there is no main screen or tab bar, which is also the first tab's position, so 0
// alone does not prove that a tab is selected.
int32_t ShellWebServices::selectedTab() const {
  ombrix::MainScreenController* main = shellMainScreen(screens_);
  return main && main->tabBarController() ? main->tabBarController()->selectedIndex() : 0;
}

void ShellWebServices::switchTab(int32_t index, bool animated) {
  if (ombrix::MainScreenController* main = shellMainScreen(screens_))
    main->switchTab(index, animated);
}

std::shared_ptr<ombrix::PAdvancedWebViewController> ShellWebServices::tabPageController(
    int32_t index) {
  const std::shared_ptr<ShellScreens> screens = screens_.lock();
  return screens ? screens->tabPage(index) : nullptr;
}

// The view still belongs to the tab bar controller; the raw pointer is for use at once, not for
// keeping.
platform::View* ShellWebServices::tabBarView() {
  ombrix::MainScreenController* main = shellMainScreen(screens_);
  return main && main->tabBarController() ? main->tabBarController()->view().get() : nullptr;
}

platform::ViewController* ShellWebServices::contentController() {
  ombrix::MainScreenController* main = shellMainScreen(screens_);
  return main ? main->contentController().get() : nullptr;
}

// The offer list screen is destroyed when this returns, and only its view controller goes on to
// the caller. Null when the delegate makes no screen.
platform::ViewControllerPtr ShellWebServices::newOfferListController() {
  std::unique_ptr<ombrix::OfferListScreen> screen = ombrix::ombrix().newSPController();
  return screen ? screen->viewController() : nullptr;
}

void ShellWebServices::openExternalURL(const platform::URL& url) {
  platform::Application::shared().openURL(url.absoluteString(), platform::LinkSource::ClientPages);
}

String ShellWebServices::ownPhoneNumber() const {
  return ombrix::ombrix().account().phone();
}

void ShellWebServices::syncContacts(ombrix::ContactSyncKind kind, bool showAlert) {
  if (const std::shared_ptr<ombrix::IMController> im = made_->messenger())
    im->syncContacts(kind, showAlert);
}

// Opens a chat only with a user whose card is among the messenger's contacts; for another id
// nothing happens and the page is not told.
void ShellWebServices::showChat(int32_t userId) {
  const std::shared_ptr<ombrix::IMController> im = made_->messenger();
  if (!im) return;
  if (ombrix::vCardPtr card = im->contacts().getuserid(userId)) im->showChatWithCard(card);
}

// Needs both the messenger and a valid group id, and answers null otherwise, as for "0" or "12a".
// The group card is made fresh from the page's id and name, not looked up among the messenger's
// groups, so the editor starts with just these two.
platform::ViewControllerPtr ShellWebServices::newChatGroupInviteController(const String& groupId,
                                                                           const String& name) {
  const std::shared_ptr<ombrix::IMController> im = made_->messenger();
  const std::optional<int32_t> id = decimalGroupId(groupId);
  if (!im || !id) return nullptr;
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setGroupId(*id);
  group->setName(name);
  auto editor = std::make_shared<PageChatGroupInvite>(im->chatCallbacks());
  editor->setGroup(group);
  return editor;
}

// The base class loads its view first, so that refresh() finds it in place.
void PageChatGroupInvite::viewDidLoad() {
  ChatGroupConfigMemberController::viewDidLoad();
  refresh();
}

platform::ViewControllerPtr ShellWebServices::newPeoplePicker(ombrix::PageControllerWeak delegate) {
  const std::shared_ptr<ombrix::IMController> im = made_->messenger();
  if (!im) return nullptr;
  return std::make_shared<ombrix::PagePeoplePicker>(im->addressBook(), std::move(delegate));
}

void ShellWebServices::openReferralURL(const platform::URL& url) {
  // The link view keeps itself alive while it loads.
  std::make_shared<ombrix::OpeniTunesLinkView>()->openReferralURL(url);
}

// The same contact lookup as in showChat, so a user counted as a friend here is one whose chat can
// be opened.
bool ShellWebServices::hasFriend(int32_t userId) const {
  const std::shared_ptr<ombrix::IMController> im = made_->messenger();
  return im && im->contacts().getuserid(userId) != nullptr;
}

namespace {

// The application's ad view as a page places it.
class ShellPageAdView final : public ombrix::PageAdView {
 public:
  ShellPageAdView(std::shared_ptr<ombrix::AdWrapperView> ad, std::shared_ptr<platform::View> view)
      : ad_(std::move(ad)), view_(std::move(view)) {}
  int32_t contentType() const override { return ad_->contentType(); }
  int32_t displayMode() const override { return ad_->displayMode(); }
  void setDisplayMode(int32_t mode) override { ad_->setDisplayMode(mode); }
  // Dereferenced without a test: newAdViewWithType makes this object only once it has a view, and
  // any other maker must keep to that.
  platform::View& view() override { return *view_; }

 private:
  // Both are held, so the ad behind the view lives as long as the page keeps this object.
  std::shared_ptr<ombrix::AdWrapperView> ad_;
  std::shared_ptr<platform::View> view_;
};

}  // namespace

// Null in three cases: no ad source was given, it has no ad of this type, or the ad has no view.
std::shared_ptr<ombrix::PageAdView> ShellWebServices::newAdViewWithType(int32_t type) {
  std::shared_ptr<ombrix::AdWrapperView> ad = ads_ ? ads_->newAdViewWithType(type) : nullptr;
  std::shared_ptr<platform::View> view = ad ? ad->view() : nullptr;
  if (!view) return nullptr;
  return std::make_shared<ShellPageAdView>(std::move(ad), std::move(view));
}

// --- The page bridge

String ShellWebServices::deviceId() const {
  return platform::DeviceIdentity::current().uniqueIdentifier;
}

String ShellWebServices::bundleIdentifier() const {
  return platform::bundleIdentifier();
}

int32_t ShellWebServices::orientation() const {
  return static_cast<int32_t>(platform::Device::current().orientation());
}

// Asked of the delegate at each call, because a server redirect can move the web host during a
// run.
String ShellWebServices::webHost() const {
  return ombrix::ombrix().ombrixWebHost();
}

// Finds the tab by identity, comparing the controller's address with each tab's page. A position
// without a page, such as the messenger's, is skipped, and a page that is not a tab's own gets an
// empty name.
String ShellWebServices::tabName(const ombrix::WebViewPageController* controller) const {
  const std::shared_ptr<ShellScreens> screens = screens_.lock();
  if (!screens || controller == nullptr) return {};
  for (int32_t tab = 0; tab < ombrix::kTabCount; ++tab) {
    const std::shared_ptr<ombrix::PAdvancedWebViewController> page = screens->tabPage(tab);
    // The cast makes both sides pointers to the same base class, so the addresses compared are of
    // the same subobject.
    if (page && static_cast<const ombrix::WebViewPageController*>(page.get()) == controller)
      return ombrix::tabNameOf(tab);
  }
  return {};
}

String ShellWebServices::sessionKey() const {
  return ombrix::ombrix().sessionKey();
}

int32_t ShellWebServices::userId() const {
  return ombrix::ombrix().account().userId();
}

String ShellWebServices::dispname() const {
  return ombrix::ombrix().account().dispname();
}

// Only stores the phone and the digest in the account; no sign-in starts here.
void savePhoneCredentials(const String& phone, const platform::Data& digest) {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  app.account().setPhone(phone);
  app.account().setPass(digest);
}

// The login type and the first-signin flag are set before trylogin, so the attempt already finds
// them. The phone and digest go along as arguments and are not stored here; that is the separate
// job of savePhoneCredentials.
void signInByPhone(const String& phone, const platform::Data& digest) {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  app.account().setLoginType(ombrix::kLoginByPhone);
  app.account().setFirstSignin(true);
  app.trylogin(phone, digest);
  app.showSplash(ombrix::PLS(u"loggingsplash"), u"");
}

void ShellWebServices::saveCredentials(const String& phone, const platform::Data& digest) {
  savePhoneCredentials(phone, digest);
}

void ShellWebServices::signIn(const String& phone, const platform::Data& digest) {
  signInByPhone(phone, digest);
}

// Takes the password itself, not a digest, and leaves the account's login type and first-signin
// flag as they are, unlike signInByPhone.
void ShellWebServices::latticeSignIn(const String& latticeId, const String& password) {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  app.latticetrylogin(latticeId, password);
  app.showSplash(ombrix::PLS(u"loggingsplash"), u"");
}

// The four kinds differ only in the delegate's call; each passes an empty title. There is no
// default case, so a compiler that warns about unhandled enumerators points here when a kind is
// added.
void ShellWebServices::showNotice(Notice kind, const String& text) {
  ombrix::OmbrixAppDelegate& app = ombrix::ombrix();
  switch (kind) {
    case Notice::kNoIcon:
      app.showEmptyIconInfo(String(), text);
      break;
    case Notice::kInfo:
      app.showInfo(String(), text);
      break;
    case Notice::kAlert:
      app.showAlert(String(), text);
      break;
    case Notice::kHelp:
      app.showHelp(String(), text);
      break;
  }
}

bool ShellWebServices::newMail() const {
  return ombrix::ombrix().account().newMail();
}

void ShellWebServices::setNewMail(bool on) {
  ombrix::ombrix().account().setNewMail(on);
}

int32_t ShellWebServices::unreadMail() const {
  return ombrix::ombrix().account().unreadMail();
}

// Unlike ShellTabBadges::setBadgeValue, this takes the badge away only for nullopt; an empty text
// is not turned into one.
void ShellWebServices::setTabBadge(int32_t index, const std::optional<String>& text) {
  setTabItemBadge(shellTabs(screens_), index, text);
}

int32_t ShellWebServices::gameAudioEnable() const {
  return ombrix::ombrix().account().gameAudioEnable();
}

void ShellWebServices::setDispname(const String& name) {
  ombrix::ombrix().account().setDispname(name);
}

// Sets the badge on the page's own tab item and not by position, so it needs no tab bar; a
// controller of another kind is ignored.
void ShellWebServices::setControllerBadge(ombrix::WebViewPageController* controller,
                                          const std::optional<String>& text) {
  if (ombrix::PAdvancedWebViewController* page = pageControllerOf(controller))
    page->tabBarItem().setBadgeValue(text);
}

void ShellWebServices::subscribeAvatarUpdates(
    const std::shared_ptr<ombrix::OmbrixWebScript>& script) {
  avatarRelay_->subscribe(script);
}

// Starts the login by tapping a button that is never put on screen, which reuses the button's own
// login path. The login type is set first, so it is changed even when there is no session and
// nothing else happens.
void ShellWebServices::showOrbisLoginDialog() {
  ombrix::ombrix().account().setObLoginType(ombrix::kObLoginByPage);
  const std::shared_ptr<ombrix::OrbisConnectSession> connect = made_->orbisSession();
  // Shares the session itself, so it stays alive through the tap even if the connect session lets
  // go of it meanwhile.
  const std::shared_ptr<ombrix::OBSession> session =
      connect ? connect->session().shared_from_this() : nullptr;
  if (!session) return;
  auto button = std::make_shared<ombrix::OBLoginButton>();
  button->setSession(session.get());
  button->touchUpInside();
  // The button got only a raw pointer, which is cleared before the session's local reference ends.
  button->setSession(nullptr);
}

void ShellWebServices::placeOrbisLoginButton(ombrix::OmbrixWebView& view, double x, double y,
                                             bool withIcon) {
  ombrix::ombrix().account().setObLoginType(ombrix::kObLoginByClient);
  const std::shared_ptr<ombrix::OrbisConnectSession> connect = made_->orbisSession();
  const std::shared_ptr<ombrix::OBSession> session =
      connect ? connect->session().shared_from_this() : nullptr;
  if (!session) return;
  auto button = std::make_shared<ombrix::OBLoginButton>();
  // The style comes before sizeThatFits, so that the size asked for is that of the button as it
  // will be shown.
  button->setStyle(withIcon ? 1 : 0);
  button->setSession(session.get());
  const platform::Size size = button->sizeThatFits({});
  // The page chooses only the corner; width and height are the button's own. At x 10 and y 20, a
  // button of 90 by 30 covers 10 to 100 across and 20 to 50 down.
  button->setFrame(
      platform::Rect(static_cast<float>(x), static_cast<float>(y), size.width, size.height));
  view.addSubViewToScroller(button);
}

void ShellWebServices::showOrbisFeedDialog(int64_t templateId, const String& json) {
  ombrix::ombrix().showOBFeedDialog(templateId, Value(json));
}

// A parent that is not an advanced page controller becomes null, and the dialog then opens without
// a parent and requires the sid.
void ShellWebServices::showWebDialog(const String& url, ombrix::WebViewPageController* parent) {
  showPageWebDialog(url, pageControllerOf(parent));
}

// Does nothing for a page that is not in a web dialog, or whose dialog is already gone.
void ShellWebServices::hideWebDialog(ombrix::WebViewPageController* controller) {
  if (ombrix::OMXWebDialogController* dialog = webDialogOf(controller))
    if (dialog->dialog()) dialog->dialog()->hide(true);
}

void ShellWebServices::callWebDialogParent(ombrix::WebViewPageController* controller,
                                           const String& script) {
  if (ombrix::OMXWebDialogController* dialog = webDialogOf(controller))
    if (const std::shared_ptr<ombrix::WebDialogParent> parent = dialog->parentController())
      parent->evaluateScript(script);
}

// Walks from the page to its dialog, to the page that opened the dialog, to the game running
// there. If one link is missing the call is dropped without an answer.
void ShellWebServices::callGameScript(ombrix::WebViewPageController* controller, const String& name,
                                      const Value& args) {
  ombrix::OMXWebDialogController* dialog = webDialogOf(controller);
  const std::shared_ptr<ombrix::WebDialogParent> parent =
      dialog ? dialog->parentController() : nullptr;
  if (const std::shared_ptr<ombrix::PlayingGame> game = parent ? parent->runningGame() : nullptr)
    game->call(name, args);
}

// Kind 0 pushes the offer list onto the page's navigation, 1 opens the ad source's offers and 2
// the offer walls' payment window; other numbers do nothing. The navigation is checked first, so
// no list is made that could not be shown.
void ShellWebServices::showAdOffer(int32_t kind, ombrix::WebViewPageController* controller) {
  if (kind == 0) {
    ombrix::PAdvancedWebViewController* page = pageControllerOf(controller);
    platform::NavigationController* navigation = page ? page->navigationController() : nullptr;
    if (!navigation) return;
    if (platform::ViewControllerPtr list = newOfferListController())
      navigation->pushViewController(std::move(list), true);
  }
  if (kind == 1 && ads_) ads_->showOffers();
  if (kind == 2 && offers_) offers_->happyRewardsDisplayPaymentWindow();
}

void ShellWebServices::showActionSheet(const String& title, const std::vector<String>& buttons,
                                       std::function<void(int32_t)> chosen) {
  auto sheet = std::make_shared<PageActionSheet>(title, buttons, std::move(chosen));
  // The window keeps the sheet while it is shown.
  sheet->showInView(platform::Application::shared().keyWindow());
}

void ShellWebServices::setGameAudioEnable(int32_t value) {
  ombrix::ombrix().setGameAudioEnable(value);
}

// The pointer leads into the game cache, so it is good only while that cache lives; the callers
// below fetch it afresh each time.
ombrix::OMXGameVersion* ShellWebServices::gameVersions() const {
  const std::shared_ptr<ombrix::OmbrixGameCache> cache = made_->gameCache();
  return cache ? &cache->getVersion() : nullptr;
}

bool ShellWebServices::gameDownloadExists() const {
  ombrix::OMXGameVersion* versions = gameVersions();
  return versions && versions->hasDownloadView();
}

void ShellWebServices::gameDownloadShow() {
  if (ombrix::OMXGameVersion* versions = gameVersions()) versions->showDownloadView();
}

// False when there is no game cache, and otherwise what startDownload answers. The page sends the
// id as text, which is turned into a number here.
bool ShellWebServices::gameDownload(const String& gameId, const String& lang, const String& name) {
  ombrix::OMXGameVersion* versions = gameVersions();
  return versions && versions->startDownload(ombrix::gameTextIntValue(gameId), lang, name);
}

// -1 is the answer without a game cache; otherwise getLocaleVersion's result passes through
// unchanged.
int32_t ShellWebServices::gameVersion(const String& gameId, const String& lang) const {
  ombrix::OMXGameVersion* versions = gameVersions();
  return versions ? versions->getLocaleVersion(ombrix::gameTextIntValue(gameId), lang) : -1;
}

// A copy of the list at this moment, empty without the messenger. The braces fill Friend by
// position, so id, name and state must stay in the order of its fields.
std::vector<ombrix::BridgeServices::Friend> ShellWebServices::friends() const {
  std::vector<Friend> list;
  if (const std::shared_ptr<ombrix::IMController> im = made_->messenger()) {
    for (const ombrix::vCardPtr& card : im->contacts().ombrixFriends())
      list.push_back({card->userid(), card->getname(), card->state()});
  }
  return list;
}

bool ShellWebServices::isFriend(int32_t userId) const {
  return hasFriend(userId);
}

// Nothing is returned both when there is no avatar manager and when it finds no path, so the page
// cannot tell the two apart.
std::optional<String> ShellWebServices::findAvatarPath(int32_t userId, int32_t type,
                                                       bool grayscale) {
  const std::shared_ptr<ombrix::OmbrixAvatarManager> avatars = made_->avatars();
  if (!avatars) return std::nullopt;
  const std::optional<std::filesystem::path> path =
      avatars->findAvatarPath(userId, type, grayscale);
  return path ? std::optional<String>(platform::stringFromPath(*path)) : std::nullopt;
}

// The window is tested before the dialog is made, and the dialog gets its context before it is
// shown, so it does not appear unfilled.
void ShellWebServices::showGameInvite(const platform::Value& ctx) {
  platform::Window* window = platform::Application::shared().keyWindow();
  if (!window) return;
  auto dialog = ombrix::OMXDialog::create<ombrix::OMXGameInviteDialog>();
  dialog->refreshWithCtx(ctx);
  dialog->showInView(window, true);
}

}  // namespace ombrixapp
