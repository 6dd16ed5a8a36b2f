#pragma once
// What the application wires into the shell before the launch: its neighbours
// (ShellServices: splash, alerts, screens, crash reporter, voice, pages, offer walls, ads),
// the receivers it installs (messenger, game room, tab badges, Orbis session, ad view) and
// the factories of the services made on first use (the caches, the message sound, the
// page-created views' registry). Later subsystems see it as ClientServices
// (clientServices()), without its setters.
//
// Threads: any, except tabBarController (main thread). Each slot has its own lock, the
// neighbours one lock, each held only to read or replace a value.
#include <functional>
#include <memory>
#include <vector>

#include "core/ClientShell.h"
#include "core/ShellServices.h"
#include "core/delegate/CommandRouter.h"
#include "core/delegate/ServiceSlot.h"
#include "platform/foundation/Mutex.h"

namespace ombrix {

class InstalledServices final : public ClientServices {
 public:
  template <class T>
  using Factory = std::function<std::shared_ptr<T>()>;

  // The receivers installed here get their built-in routes through the router.
  explicit InstalledServices(CommandRouter& router);
  InstalledServices(const InstalledServices&) = delete;
  InstalledServices& operator=(const InstalledServices&) = delete;

  // --- The neighbours

  // Installs them; an empty slot gets one that does nothing, so callers never test for
  // absence. The ones replaced go after the lock is released (they may call back in).
  void setShellServices(ShellServices services) EXCLUDES(mutex_);
  std::shared_ptr<SplashView> splash() const EXCLUDES(mutex_);
  std::shared_ptr<ShellAlerts> alerts() const EXCLUDES(mutex_);
  std::shared_ptr<MainScreens> screens() const EXCLUDES(mutex_);
  std::shared_ptr<CrashReporter> crashReporter() const EXCLUDES(mutex_);
  std::shared_ptr<VoiceClient> voip() const EXCLUDES(mutex_);
  std::shared_ptr<WebPageManager> webPageManager() const EXCLUDES(mutex_);
  std::shared_ptr<WebDatabaseManager> webDatabaseManager() const EXCLUDES(mutex_);
  std::shared_ptr<OfferWalls> offerWalls() const EXCLUDES(mutex_);
  std::shared_ptr<AdViews> adViews() const EXCLUDES(mutex_);
  std::shared_ptr<PageControllerDirectory> pageControllers() const EXCLUDES(mutex_);
  OrbisSessionFactory orbisSessionFactory() const EXCLUDES(mutex_);

  // --- Installed receivers

  // Installing a receiver after the routing table exists gives it its built-in routes (and
  // takes them from the one it replaces).
  std::shared_ptr<MessengerService> im() const override { return im_.get(); }
  void setIm(std::shared_ptr<MessengerService> im);
  std::shared_ptr<GameRoomService> newgamerooms() const override { return newgamerooms_.get(); }
  void setNewgamerooms(std::shared_ptr<GameRoomService> gameRoom);
  std::shared_ptr<TabBarBadges> tabBadges() const { return tabBadges_.get(); }
  void setTabBadges(std::shared_ptr<TabBarBadges> badges) { tabBadges_.set(std::move(badges)); }
  // The launch makes it with the installed factory; tests may set it.
  std::shared_ptr<OrbisSession> orbisSession() const { return orbisSession_.get(); }
  void setOrbisSession(std::shared_ptr<OrbisSession> session) {
    orbisSession_.set(std::move(session));
  }
  // The application's banner ad view, made with type 0 by the installed ad views on first
  // use unless one was set.
  std::shared_ptr<AdWrapperView> adView() override;
  void setAdView(std::shared_ptr<AdWrapperView> view) { adView_.set(std::move(view)); }
  // The installed screens' tab bar controller; null before the tab bar is built (main
  // thread).
  std::shared_ptr<platform::TabBarController> tabBarController() const override {
    return screens()->tabBarController();
  }

  // --- Services made on first use

  // The caches are made on first use by the installed factory; a factory answers nullptr
  // when the cache cannot start, and the getter then logs at ERROR and answers nullptr
  // (the next call tries again).
  std::shared_ptr<WebCacheService> ombrixWebCache() override { return ombrixWebCache_.get(); }
  // The web cache when it exists; never makes it.
  std::shared_ptr<WebCacheService> existingWebCache() const { return ombrixWebCache_.existing(); }
  void setWebCacheFactory(Factory<WebCacheService> factory);
  std::shared_ptr<AvatarService> avatarManager() override { return avatarManager_.get(); }
  void setAvatarManagerFactory(Factory<AvatarService> factory);
  std::shared_ptr<GameCacheService> gameCache() override { return gameCache_.get(); }
  void setGameCacheFactory(Factory<GameCacheService> factory);
  // The message sound, made on first use by the installed factory (the game runtime's player
  // of the bundle sound "msg.caf") and prepared to play; none when the sound cannot be
  // opened (the player says why; the next call tries again).
  static constexpr const char16_t* kMessageSoundResource = u"msg.caf";
  std::shared_ptr<AudioPlayerService> msgPlayer() override { return msgPlayer_.get(); }
  void setMsgPlayerFactory(Factory<AudioPlayerService> factory);
  // The application's registry of page-created views, made on first use by the installed
  // factory (the web layer's one for the process); a do-nothing one while none is installed.
  std::shared_ptr<PageViewRegistry> uiHelper();
  void setUiHelperFactory(Factory<PageViewRegistry> factory) {
    uiHelper_.setFactory(std::move(factory));
  }

  // The receivers of the built-in routes, for the router (called under its lock): the
  // first use of a cache makes it.
  std::vector<CommandRouter::BuiltInRoute> builtInRoutes();

 private:
  template <class T>
  void replaceRouted(ServiceSlot<T>& slot, std::shared_ptr<T> service);

  CommandRouter& router_;
  ServiceSlot<MessengerService> im_;
  ServiceSlot<GameRoomService> newgamerooms_;
  ServiceSlot<TabBarBadges> tabBadges_;
  ServiceSlot<OrbisSession> orbisSession_;
  ServiceSlot<AdWrapperView> adView_;
  LazyService<WebCacheService> ombrixWebCache_{"web cache init failed"};
  LazyService<AvatarService> avatarManager_{"avatar cache init failed"};
  LazyService<GameCacheService> gameCache_{"game cache init failed"};
  LazyService<AudioPlayerService> msgPlayer_{nullptr};
  LazyService<PageViewRegistry> uiHelper_{nullptr};

  mutable platform::Mutex mutex_;
  ShellServices shell_ GUARDED_BY(mutex_);
};

}  // namespace ombrix
