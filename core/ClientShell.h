#pragma once
// What later subsystems need of the application shell beyond its messaging core
// (OmbrixClient.h): the signed-in account's fields, the shell's message box and the answers
// of its alert boxes, and the services the shell keeps. Include this instead of the
// application delegate; clientAccount(), clientNotices() and clientServices() answer the
// one instance's parts (the account, the application delegate itself, the installed
// services). None of them names a class of a later subsystem: each service is the core
// interface it is installed as.
#include <cstdint>
#include <memory>

#include "core/AdViews.h"
#include "core/GameServices.h"
#include "core/MessagingServices.h"
#include "core/ScreenServices.h"
#include "core/WebServices.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace platform {
class TabBarController;
}  // namespace platform

namespace ombrix {

// The account's fields and the client's own settings. Any thread.
class ClientAccount {
 public:
  // The client's version, sent with the sign-in and told to pages and games.
  static constexpr int32_t kClientVersion = 139;

  virtual int32_t userId() const = 0;
  virtual platform::String dispname() const = 0;
  virtual platform::String phone() const = 0;
  // After logout every incoming packet is ignored and nothing is saved.
  virtual bool loggedout() const = 0;
  // The IM networks the server offers (an array, or absent).
  virtual platform::Value protocol() const = 0;
  virtual int32_t gameAudioEnable() const = 0;
  // The room rules the user accepted (room id to 1), or absent; the chat window records one.
  virtual platform::Value chatRoomRuleLogs() const = 0;
  virtual void setChatRoomRuleLogs(const platform::Value& logs) = 0;

 protected:
  virtual ~ClientAccount() = default;
};

// The shell's message box and its alert boxes.
class ClientNotices {
 public:
  // The message box with icon 0 info or 1 alert; the titles are not used. Any thread: the
  // box is shown on the main thread.
  virtual void showInfo(const platform::String& title, const platform::String& text) = 0;
  virtual void showAlert(const platform::String& title, const platform::String& text) = 0;
  // Takes the message box off the screen. Any thread.
  virtual void hideInfo() = 0;
  // A button of one of the application's alert boxes (main thread).
  virtual void buttonClickedFromAlert(ShellAlert alert, const platform::String& buttonTitle,
                                      int32_t buttonIndex) = 0;
  // A button of the incoming voice call's alert (main thread).
  virtual void alertViewClickedButtonAtIndex(const VoipCallAlert& alert, int32_t buttonIndex) = 0;
  // The alert of an incoming voice call, set by the voice-call handler.
  virtual void setVoipAlertView(std::shared_ptr<VoipCallAlert> alert) = 0;
  virtual std::shared_ptr<VoipCallAlert> voipAlertView() const = 0;

 protected:
  virtual ~ClientNotices() = default;
};

// The services the shell keeps, as installed (the caches and the message sound are made on
// first use; each may be null).
class ClientServices {
 public:
  virtual std::shared_ptr<MessengerService> im() const = 0;
  virtual std::shared_ptr<GameRoomService> newgamerooms() const = 0;
  virtual std::shared_ptr<WebCacheService> ombrixWebCache() = 0;
  virtual std::shared_ptr<AvatarService> avatarManager() = 0;
  virtual std::shared_ptr<GameCacheService> gameCache() = 0;
  virtual std::shared_ptr<AudioPlayerService> msgPlayer() = 0;
  // The application's banner ad view, made on first use.
  virtual std::shared_ptr<AdWrapperView> adView() = 0;
  // The application's tab bar controller; null before the tab bar is built (main thread).
  virtual std::shared_ptr<platform::TabBarController> tabBarController() const = 0;

 protected:
  virtual ~ClientServices() = default;
};

// The shell's one instance behind each (made on first use). Any thread.
ClientAccount& clientAccount();
ClientNotices& clientNotices();
ClientServices& clientServices();

}  // namespace ombrix
