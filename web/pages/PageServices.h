#pragma once
// What page controllers need from outside the web layer: the application shell (alerts,
// tabs, logout, cache clearing, the offer list, the system's URL opener), the messenger
// (contact sync, chats, and the screens that read it: the people picker and the chat-group
// invitation), the store referral link and ad views. app/ installs one object
// (PAdvancedWebViewController::setEnvironment); tests install fakes. Every operation has a
// do-nothing default. The pickers and input views of web/pages/PageScreens.h that need
// nothing of the messenger are made by the controller itself.
//
// The people picker reports back to the replies of the controller it was given (held
// weakly): replies().personSelected / phoneSelected.
// Main thread.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/MessagingServices.h"
#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class PAdvancedWebViewController;
using PageControllerWeak = std::weak_ptr<PAdvancedWebViewController>;

// A banner ad view as a page places it.
class PageAdView {
 public:
  // Display modes: inside the page at the element's frame, or floating at the bottom of the
  // controller's view.
  enum : int32_t { kDisplayInline = 0, kDisplayFloat = 1 };
  virtual ~PageAdView() = default;
  // 0 Ardent, 1 Reziza, 2 Vantage, 3 Plexa: the order of the page elements searched.
  virtual int32_t contentType() const = 0;
  virtual int32_t displayMode() const = 0;
  virtual void setDisplayMode(int32_t mode) = 0;
  virtual platform::View& view() = 0;
};

// What a page's "showkeyboard" or "showmultiplelineinput" asks for.
struct PageInputRequest {
  bool multipleLine = false;
  platform::String title;  // single line: the title label
  platform::KeyboardType keyboardType = platform::KeyboardType::Default;
  platform::String text;                                                     // "initValue"
  platform::String placeholder;                                              // single line
  platform::ReturnKeyType returnKeyType = platform::ReturnKeyType::Default;  // single line
  bool secure = false;                                                       // single line
  int32_t capitalization = 0;                                                // single line
  platform::String doneTitle;  // multiple lines: "actionbtn"
  platform::Value data;        // the page's JSON; its "callback" and "id" come back
};

class PageServices {
 public:
  virtual ~PageServices() = default;

  // --- The application shell
  // The application's message box with the alert icon.
  virtual void showAlert(const platform::String& /*title*/, const platform::String& /*message*/) {}
  virtual void logout() {}
  virtual void clearCache() {}
  virtual int32_t selectedTab() const { return 0; }
  // Switches the main tab bar to the tab.
  virtual void switchTab(int32_t /*index*/, bool /*animated*/) {}
  // The page controller of a tab (games, home, circle, more); none for the messenger.
  virtual std::shared_ptr<PAdvancedWebViewController> tabPageController(int32_t /*index*/) {
    return nullptr;
  }
  // The tab bar controller's view, where action sheets go; none: the controller's view.
  virtual platform::View* tabBarView() { return nullptr; }
  // The controller that the window shows (input views go into its view, or into that of
  // the controller it presents).
  virtual platform::ViewController* contentController() { return nullptr; }
  // The offer list to push; none when the offer wall is not available.
  virtual platform::ViewControllerPtr newOfferListController() { return nullptr; }
  // Hands the address to the system, leaving the client.
  virtual void openExternalURL(const platform::URL& /*url*/) {}
  // The user's own phone number (normalising chosen numbers).
  virtual platform::String ownPhoneNumber() const { return {}; }

  // --- The messenger
  // Starts the address-book job, first asking the user when showAlert.
  virtual void syncContacts(ContactSyncKind /*kind*/, bool /*showAlert*/) {}
  // Whether the user id is a friend of the network.
  virtual bool hasFriend(int32_t /*userId*/) const { return false; }
  // Shows the friend's chat in the messenger.
  virtual void showChat(int32_t /*userId*/) {}
  // A chat group's member invitation screen, to push; it refreshes itself once shown.
  virtual platform::ViewControllerPtr newChatGroupInviteController(
      const platform::String& /*groupId*/, const platform::String& /*name*/) {
    return nullptr;
  }
  // The people picker over the messenger's address book, presented modally; it answers the
  // controller it is given.
  virtual platform::ViewControllerPtr newPeoplePicker(PageControllerWeak /*delegate*/) {
    return nullptr;
  }

  // --- The store
  // Follows the store link and hands the last redirect's address to the system.
  virtual void openReferralURL(const platform::URL& /*url*/) {}

  // --- Ads
  // A new ad view of the type (0 to 3); none for another type.
  virtual std::shared_ptr<PageAdView> newAdViewWithType(int32_t /*type*/) { return nullptr; }
};

}  // namespace ombrix
