#pragma once
// Everything the application installs on the shell before the launch
// (InstalledServices::setShellServices), one slot per neighbour; a slot left empty gets an
// object that does nothing, so the shell never checks for absence. The interfaces are
// grouped by who implements them: ScreenServices.h (UI kit and screens), MessagingServices.h,
// GameServices.h, WebServices.h, SessionServices.h (crash reporter, Orbis),
// AnalyticsReporter.h, OfferWalls.h and AdViews.h.
#include <memory>

#include "core/AdViews.h"
#include "core/GameServices.h"
#include "core/MessagingServices.h"
#include "core/OfferWalls.h"
#include "core/ScreenServices.h"
#include "core/SessionServices.h"
#include "core/WebServices.h"
#include "platform/foundation/DeviceIdentity.h"
#include "platform/foundation/String.h"

namespace ombrix {

// What the device says about itself, sent with command 77: the platform's one identity.
using DeviceDescription = platform::DeviceIdentity;

// Everything the application installs on the shell before the launch.
struct ShellServices {
  std::shared_ptr<SplashView> splash;
  std::shared_ptr<ShellAlerts> alerts;
  std::shared_ptr<MainScreens> screens;
  std::shared_ptr<CrashReporter> crashReporter;
  OrbisSessionFactory orbisSessionFactory;
  std::shared_ptr<VoiceClient> voip;
  std::shared_ptr<WebPageManager> webPageManager;
  std::shared_ptr<WebDatabaseManager> webDatabaseManager;
  std::shared_ptr<PageControllerDirectory> pageControllers;
  std::shared_ptr<OfferWalls> offerWalls;
  std::shared_ptr<AdViews> adViews;
};

}  // namespace ombrix
