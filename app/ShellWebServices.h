#pragma once
// What the web layer's page controllers (PageServices) and page bridge (BridgeServices) reach
// outside it, wired to the application delegate, the main screens, the messenger, the game
// cache's downloads, the application's ad views and the offer walls (the StarPoints offer
// list, the offer SDK's wall, the payment window).
//
// Threads: as the interfaces say; what touches a screen runs on the main thread.
#include <functional>
#include <memory>
#include <vector>

#include "app/MadeServices.h"
#include "core/AdViews.h"
#include "core/OfferWalls.h"
#include "core/ScreenServices.h"
#include "core/WebServices.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/Mutex.h"
#include "platform/ui/TabBarController.h"
#include "web/BridgeServices.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageServices.h"

namespace ombrixapp {

class ShellScreens;

// The sign-in with a phone number that the welcome page starts, and the welcome screen with
// the command line's credentials: the number and the password's digest are kept for the
// account, then the sign-in goes out behind the splash. Any thread.
void savePhoneCredentials(const platform::String& phone, const platform::Data& digest);
void signInByPhone(const platform::String& phone, const platform::Data& digest);

// "showchatgroupinvite": the member editor of the group the page names; it asks for the
// members once its view is made, which pushing it does.
class PageChatGroupInvite final : public ombrix::ChatGroupConfigMemberController {
 public:
  using ombrix::ChatGroupConfigMemberController::ChatGroupConfigMemberController;
  void viewDidLoad() override;
};

// The main tab bar's badges, by position in the tab bar (main thread).
class ShellTabBadges final : public ombrix::TabBarBadges {
 public:
  explicit ShellTabBadges(std::function<platform::TabBarController*()> tabs)
      : tabs_(std::move(tabs)) {}
  void clearAllBadges() override;
  void setBadgeValue(int32_t tab, const platform::String& value) override;

 private:
  std::function<platform::TabBarController*()> tabs_;
};

// The live page controllers as the shell reaches them (uploads, the mail status), and the home
// tab's.
class ShellPageControllers final : public ombrix::PageControllerDirectory {
 public:
  explicit ShellPageControllers(std::weak_ptr<ShellScreens> screens)
      : screens_(std::move(screens)) {}
  std::vector<std::shared_ptr<ombrix::PageControllerHandle>> instances() override;
  std::shared_ptr<ombrix::PageControllerHandle> homes() override;

 private:
  std::weak_ptr<ShellScreens> screens_;
};

// The page controller of a game screen's page dialog (the screen, as the dialog's opener,
// lets its pages call the running game's script).
class GameDialogPage final : public ombrix::PAdvancedWebViewController {
 public:
  const char* className() const override { return "GameDialogPage"; }
};

// A web dialog over the key window opening the address (a page name or an address), with the
// page controller (may be null) as its parent. Main thread.
void showPageWebDialog(const platform::String& url, ombrix::PAdvancedWebViewController* parent);

// Hands the avatar manager's updates to the page bridges that looked avatars up. Any thread
// subscribes; updates arrive on the main thread.
class BridgeAvatarRelay final : public ombrix::AvatarUpdateDelegate {
 public:
  explicit BridgeAvatarRelay(std::shared_ptr<MadeServices> made) : made_(std::move(made)) {}
  ~BridgeAvatarRelay() override;
  void subscribe(const std::shared_ptr<ombrix::OmbrixWebScript>& script);
  void avatarUpdated(int32_t userId, int32_t type, int32_t version) override;

 private:
  const std::shared_ptr<MadeServices> made_;
  platform::Mutex mutex_;
  std::vector<std::weak_ptr<ombrix::OmbrixWebScript>> scripts_ GUARDED_BY(mutex_);
  std::weak_ptr<ombrix::OmbrixAvatarManager> manager_ GUARDED_BY(mutex_);
};

// What pages reach outside the web layer: the page controllers' services and the page
// bridge's, one object, so that each call the two share is made in one place.
class ShellWebServices final : public ombrix::PageServices, public ombrix::BridgeServices {
 public:
  // The ad views (banners, the offer SDK's offer wall) and the offer walls (the StarPoints
  // list, the payment window) may be null: those then show nothing.
  // The messenger, the avatar manager, the game cache and the Orbis session are those `made`
  // keeps.
  explicit ShellWebServices(std::weak_ptr<ShellScreens> screens,
                            std::shared_ptr<ombrix::AdViews> ads = nullptr,
                            std::shared_ptr<ombrix::OfferWalls> offers = nullptr,
                            std::shared_ptr<MadeServices> made = std::make_shared<MadeServices>())
      : screens_(std::move(screens)),
        ads_(std::move(ads)),
        offers_(std::move(offers)),
        made_(std::move(made)),
        avatarRelay_(std::make_shared<BridgeAvatarRelay>(made_)) {}

  // --- Page controllers

  void showAlert(const platform::String& title, const platform::String& message) override;
  void logout() override;
  void clearCache() override;
  int32_t selectedTab() const override;
  void switchTab(int32_t index, bool animated) override;
  std::shared_ptr<ombrix::PAdvancedWebViewController> tabPageController(int32_t index) override;
  platform::View* tabBarView() override;
  platform::ViewController* contentController() override;
  platform::ViewControllerPtr newOfferListController() override;
  void openExternalURL(const platform::URL& url) override;
  platform::String ownPhoneNumber() const override;
  void syncContacts(ombrix::ContactSyncKind kind, bool showAlert) override;
  bool hasFriend(int32_t userId) const override;
  void showChat(int32_t userId) override;
  // The member editor of the group (a decimal id); none for another id.
  platform::ViewControllerPtr newChatGroupInviteController(const platform::String& groupId,
                                                           const platform::String& name) override;
  // Over the messenger's address book; none without a messenger.
  platform::ViewControllerPtr newPeoplePicker(ombrix::PageControllerWeak delegate) override;
  void openReferralURL(const platform::URL& url) override;
  // The application's ad view of the type (Ads/), for the page to place; none when the ad
  // factory makes none (an unknown type: it warns).
  std::shared_ptr<ombrix::PageAdView> newAdViewWithType(int32_t type) override;

  // --- The page bridge
  void setDispname(const platform::String& name) override;
  void setControllerBadge(ombrix::WebViewPageController* controller,
                          const std::optional<platform::String>& text) override;
  void subscribeAvatarUpdates(const std::shared_ptr<ombrix::OmbrixWebScript>& script) override;
  // Orbis: the login dialog through a login button's tap (the page as sign-in origin), a
  // login button in the page, the feed dialog.
  void showOrbisLoginDialog() override;
  void placeOrbisLoginButton(ombrix::OmbrixWebView& view, double x, double y,
                             bool withIcon) override;
  void showOrbisFeedDialog(int64_t templateId, const platform::String& json) override;
  void showWebDialog(const platform::String& url, ombrix::WebViewPageController* parent) override;
  void hideWebDialog(ombrix::WebViewPageController* controller) override;
  void callWebDialogParent(ombrix::WebViewPageController* controller,
                           const platform::String& script) override;
  // Only from a web dialog whose opener runs a game (a game screen's page dialog), while it
  // runs.
  void callGameScript(ombrix::WebViewPageController* controller, const platform::String& name,
                      const platform::Value& args) override;
  // 0 the StarPoints offer list, pushed onto the page's navigation; 1 the offer SDK's offer
  // wall; 2 the payment window.
  void showAdOffer(int32_t kind, ombrix::WebViewPageController* controller) override;
  // In the key window.
  void showActionSheet(const platform::String& title, const std::vector<platform::String>& buttons,
                       std::function<void(int32_t)> chosen) override;

  platform::String deviceId() const override;
  platform::String bundleIdentifier() const override;
  int32_t orientation() const override;
  platform::String webHost() const override;
  platform::String tabName(const ombrix::WebViewPageController* controller) const override;
  platform::String sessionKey() const override;
  int32_t userId() const override;
  platform::String dispname() const override;

  void saveCredentials(const platform::String& phone, const platform::Data& digest) override;
  void signIn(const platform::String& phone, const platform::Data& digest) override;
  void latticeSignIn(const platform::String& latticeId, const platform::String& password) override;

  void showNotice(Notice kind, const platform::String& text) override;

  bool newMail() const override;
  void setNewMail(bool on) override;
  int32_t unreadMail() const override;
  void setTabBadge(int32_t index, const std::optional<platform::String>& text) override;
  int32_t gameAudioEnable() const override;
  void setGameAudioEnable(int32_t value) override;

  // The game runtime: its version map's download session, and the playing game's script.
  bool gameDownloadExists() const override;
  void gameDownloadShow() override;
  bool gameDownload(const platform::String& gameId, const platform::String& lang,
                    const platform::String& name) override;
  int32_t gameVersion(const platform::String& gameId, const platform::String& lang) const override;

  std::vector<Friend> friends() const override;
  bool isFriend(int32_t userId) const override;
  std::optional<platform::String> findAvatarPath(int32_t userId, int32_t type,
                                                 bool grayscale) override;
  // A new game-invite dialog with the page's context, shown animated in the key window.
  void showGameInvite(const platform::Value& ctx) override;

 private:
  std::weak_ptr<ShellScreens> screens_;
  std::shared_ptr<ombrix::AdViews> ads_;
  std::shared_ptr<ombrix::OfferWalls> offers_;
  std::shared_ptr<MadeServices> made_;
  std::shared_ptr<BridgeAvatarRelay> avatarRelay_;
  // The game cache's version map; none while the cache cannot start.
  ombrix::OMXGameVersion* gameVersions() const;
};

}  // namespace ombrixapp
