/*
 * Holds what the client shares in three ways: the neighbours sit in one struct under one lock,
 * installed receivers have a slot each, and services made on first use have a slot with a factory.
 * Changes to those that take commands also go through the router, for which builtInRoutes() pairs
 * each command table with its current receiver. The constructor installs an empty set of
 * neighbours, so that splash() or screens() can be called through even before the launch wires in
 * real ones.
 */
#include "core/delegate/InstalledServices.h"

#include <utility>

namespace ombrix {

namespace {

template <class T>
std::shared_ptr<T> orNothing(const std::shared_ptr<T>& service) {
  return service ? service : std::make_shared<T>();
}

}  // namespace

InstalledServices::InstalledServices(CommandRouter& router) : router_(router) {
  setShellServices(ShellServices());
}

// --- The neighbours

void InstalledServices::setShellServices(ShellServices services) {
  // The replacements are made before the lock is taken, so their constructors never run under it.
  // orbisSessionFactory gets none and is stored as given.
  services.splash = orNothing(services.splash);
  services.alerts = orNothing(services.alerts);
  services.screens = orNothing(services.screens);
  services.crashReporter = orNothing(services.crashReporter);
  services.voip = orNothing(services.voip);
  services.webPageManager = orNothing(services.webPageManager);
  services.webDatabaseManager = orNothing(services.webDatabaseManager);
  services.offerWalls = orNothing(services.offerWalls);
  services.adViews = orNothing(services.adViews);
  services.pageControllers = orNothing(services.pageControllers);
  {
    platform::MutexLock lock(mutex_);
    // The parameter now holds the old set, which keeps it alive past the end of the locked block.
    std::swap(shell_, services);
  }
}

#define OMX_SHELL_GETTER(Type, name)     \
  Type InstalledServices::name() const { \
    platform::MutexLock lock(mutex_);    \
    return shell_.name;                  \
  }
OMX_SHELL_GETTER(std::shared_ptr<SplashView>, splash)
OMX_SHELL_GETTER(std::shared_ptr<ShellAlerts>, alerts)
OMX_SHELL_GETTER(std::shared_ptr<MainScreens>, screens)
OMX_SHELL_GETTER(std::shared_ptr<CrashReporter>, crashReporter)
OMX_SHELL_GETTER(std::shared_ptr<VoiceClient>, voip)
OMX_SHELL_GETTER(std::shared_ptr<WebPageManager>, webPageManager)
OMX_SHELL_GETTER(std::shared_ptr<WebDatabaseManager>, webDatabaseManager)
OMX_SHELL_GETTER(std::shared_ptr<OfferWalls>, offerWalls)
OMX_SHELL_GETTER(std::shared_ptr<AdViews>, adViews)
OMX_SHELL_GETTER(std::shared_ptr<PageControllerDirectory>, pageControllers)
OMX_SHELL_GETTER(OrbisSessionFactory, orbisSessionFactory)
#undef OMX_SHELL_GETTER

// --- Installed receivers

template <class T>
void InstalledServices::replaceRouted(ServiceSlot<T>& slot, std::shared_ptr<T> service) {
  // The exchange runs inside the router's call and hands it the replaced receiver. It moves from
  // the argument, so a second run would store null.
  router_.replaceBuiltInReceiver(
      [&]() -> std::shared_ptr<OmbrixCmdDelegate> { return slot.exchange(std::move(service)); });
}

void InstalledServices::setIm(std::shared_ptr<MessengerService> im) {
  replaceRouted(im_, std::move(im));
}

void InstalledServices::setNewgamerooms(std::shared_ptr<GameRoomService> gameRoom) {
  replaceRouted(newgamerooms_, std::move(gameRoom));
}

// A null answer from newAdViewWithType leaves the slot empty, and the next call tries again.
std::shared_ptr<AdWrapperView> InstalledServices::adView() {
  if (std::shared_ptr<AdWrapperView> view = adView_.get()) return view;
  // Of two racing first uses, the view stored first is the one kept.
  return adView_.storeIfEmpty(adViews()->newAdViewWithType(0));
}

// A receiver not installed, or a cache that cannot start, is listed with a null receiver.
std::vector<CommandRouter::BuiltInRoute> InstalledServices::builtInRoutes() {
  return {
      {&CommandRouter::messengerCommands(), im()},
      {&CommandRouter::avatarCommands(), avatarManager()},
      {&CommandRouter::gameRoomCommands(), newgamerooms()},
      {&CommandRouter::gameCacheCommands(), gameCache()},
      {&CommandRouter::webCacheCommands(), ombrixWebCache()},
  };
}

// --- Services made on first use

void InstalledServices::setWebCacheFactory(Factory<WebCacheService> factory) {
  // Setting the factory drops the service already made, so it comes before the refresh, which
  // could otherwise find the old one.
  ombrixWebCache_.setFactory(std::move(factory));
  router_.refreshBuiltInRoutes();
}

void InstalledServices::setAvatarManagerFactory(Factory<AvatarService> factory) {
  avatarManager_.setFactory(std::move(factory));
  router_.refreshBuiltInRoutes();
}

void InstalledServices::setGameCacheFactory(Factory<GameCacheService> factory) {
  gameCache_.setFactory(std::move(factory));
  router_.refreshBuiltInRoutes();
}

void InstalledServices::setMsgPlayerFactory(Factory<AudioPlayerService> factory) {
  // The wrapper is never an empty function, even around an empty factory, so it tests make itself.
  // The player is prepared before the slot stores it.
  msgPlayer_.setFactory([make = std::move(factory)]() -> std::shared_ptr<AudioPlayerService> {
    std::shared_ptr<AudioPlayerService> player = make ? make() : nullptr;
    if (player) player->prepareToPlay();
    return player;
  });
}

std::shared_ptr<PageViewRegistry> InstalledServices::uiHelper() {
  if (std::shared_ptr<PageViewRegistry> registry = uiHelper_.get()) return registry;
  static const auto none = std::make_shared<PageViewRegistry>();
  return none;
}

}  // namespace ombrix
