#pragma once
// What the bridge's page operations need from outside the web layer: the signed-in user and
// the device, sign-in, the shell's notices, mail flags, tab badges, the game sound switch,
// the messenger's friends, the avatar cache and the game runtime. app/ installs one object
// (BridgeServices::install); tests install fakes. Every operation has a do-nothing default,
// so a bridge without an application answers as a fresh client would.
//
// Page controllers are passed as the web view's controller (may be null).
// Threads: the getters from any thread (direct operations run on the page's script thread);
// everything that shows or changes something on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

class OmbrixWebScript;
class OmbrixWebView;
class WebViewPageController;

class BridgeServices {
 public:
  virtual ~BridgeServices() = default;

  // The installed services; a do-nothing object when none is.
  static std::shared_ptr<BridgeServices> current();
  static void install(std::shared_ptr<BridgeServices> services);

  // --- Identity
  virtual platform::String deviceId() const { return {}; }
  virtual platform::String bundleIdentifier() const { return {}; }
  // The device orientation as the platform numbers it (1 portrait).
  virtual int32_t orientation() const { return 1; }
  // "host:port" of the web server.
  virtual platform::String webHost() const { return {}; }
  // "home", "games", "circle" or "more" for those tabs' page controllers; else empty.
  virtual platform::String tabName(const WebViewPageController* /*controller*/) const { return {}; }
  virtual platform::String sessionKey() const { return {}; }
  virtual int32_t userId() const { return 0; }
  virtual platform::String dispname() const { return {}; }
  virtual void setDispname(const platform::String& /*name*/) {}

  // --- Sign-in
  // Stores the phone number and the password digest (32 hexadecimal characters as bytes).
  virtual void saveCredentials(const platform::String& /*phone*/,
                               const platform::Data& /*digest*/) {}
  // Signs in with the stored credentials as a phone sign-in, first sign-in set, and shows the
  // signing-in splash.
  virtual void signIn(const platform::String& /*phone*/, const platform::Data& /*digest*/) {}
  // The Lattice sign-in, with the same splash.
  virtual void latticeSignIn(const platform::String& /*latticeId*/,
                             const platform::String& /*password*/) {}

  // --- Notices, without title, in the shell's alert box
  enum class Notice : uint8_t { kNoIcon, kInfo, kAlert, kHelp };
  virtual void showNotice(Notice /*kind*/, const platform::String& /*text*/) {}

  // --- Mail
  virtual bool newMail() const { return false; }
  virtual void setNewMail(bool /*on*/) {}
  virtual int32_t unreadMail() const { return 0; }

  // --- Tab badges: none for no text
  virtual void setTabBadge(int32_t /*index*/, const std::optional<platform::String>& /*text*/) {}
  virtual void setControllerBadge(WebViewPageController* /*controller*/,
                                  const std::optional<platform::String>& /*text*/) {}

  // --- Game sound: the switch, and storing it (kept over logout)
  virtual int32_t gameAudioEnable() const { return 0; }
  virtual void setGameAudioEnable(int32_t /*value*/) {}

  // --- The messenger's own-network friends, in its order
  struct Friend {
    int32_t userId = 0;
    platform::String name;  // empty: the messenger has none yet
    int32_t state = 0;      // presence; 0 offline
  };
  virtual std::vector<Friend> friends() const { return {}; }
  virtual bool isFriend(int32_t /*userId*/) const { return false; }

  // --- Avatars: the local file of the picture (a missing one is requested), and updates
  // reported to the bridge (OmbrixWebScript::avatarUpdated) once subscribed.
  virtual std::optional<platform::String> findAvatarPath(int32_t /*userId*/, int32_t /*type*/,
                                                         bool /*grayscale*/) {
    return std::nullopt;
  }
  virtual void subscribeAvatarUpdates(const std::shared_ptr<OmbrixWebScript>& /*script*/) {}

  // --- The game runtime
  virtual bool gameDownloadExists() const { return false; }
  virtual void gameDownloadShow() {}
  // True when started; false when another download runs.
  virtual bool gameDownload(const platform::String& /*gameId*/, const platform::String& /*lang*/,
                            const platform::String& /*name*/) {
    return false;
  }
  virtual int32_t gameVersion(const platform::String& /*gameId*/,
                              const platform::String& /*lang*/) const {
    return 0;
  }
  // Calls the running game's script when the controller is a web dialog's whose parent is
  // a game screen; otherwise nothing.
  virtual void callGameScript(WebViewPageController* /*controller*/,
                              const platform::String& /*name*/, const platform::Value& /*args*/) {}

  // --- Screens a page opens (main thread)
  // The Orbis login dialog, the page as sign-in origin.
  virtual void showOrbisLoginDialog() {}
  // An Orbis login button (style 1 with icon, else 0) at the point in the page's scrolling
  // content, the sign-in origin reset.
  virtual void placeOrbisLoginButton(OmbrixWebView& /*view*/, double /*x*/, double /*y*/,
                                     bool /*withIcon*/) {}
  virtual void showOrbisFeedDialog(int64_t /*templateId*/, const platform::String& /*json*/) {}
  // A web dialog opening the address, with the controller as its parent.
  virtual void showWebDialog(const platform::String& /*url*/, WebViewPageController* /*parent*/) {}
  // When the controller is a web dialog's: hides that dialog / calls its parent page.
  virtual void hideWebDialog(WebViewPageController* /*controller*/) {}
  virtual void callWebDialogParent(WebViewPageController* /*controller*/,
                                   const platform::String& /*script*/) {}
  // An action sheet with a Cancel button; `chosen` gets the chosen button's index: the
  // page's buttons 0 to n-1 in order, Cancel n.
  virtual void showActionSheet(const platform::String& /*title*/,
                               const std::vector<platform::String>& /*buttons*/,
                               std::function<void(int32_t)> /*chosen*/) {}
  virtual void showGameInvite(const platform::Value& /*ctx*/) {}
  // 0 the StarPoints offer list pushed on the controller's navigation, 1 the banner SDK's
  // offer wall, 2 the offer-wall SDK's payment window; other kinds nothing.
  virtual void showAdOffer(int32_t /*kind*/, WebViewPageController* /*controller*/) {}

  // --- The shell's alert box
  virtual void showAlert(const platform::String& /*title*/, const platform::String& /*message*/) {}
};

}  // namespace ombrix
