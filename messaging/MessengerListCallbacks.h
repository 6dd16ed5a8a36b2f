#pragma once
// The messenger's list callbacks: what its list (MessengerList) asks of the messenger. The
// screen the list is on, the messenger's switches, and the flows its rows start: deleting a
// contact, leaving a group (for its administrator, the question to disband it, answered
// here) and the group's manage screen. The account buttons go to the account callbacks.
//
// Main thread. A member of the messenger (IMController), which it never outlives.
#include <cstdint>
#include <memory>

#include "messaging/ChatGroupCard.h"
#include "messaging/MessengerList.h"
#include "messaging/vCard.h"
#include "uikit/PSimpleAlertView.h"

namespace ombrix {

class IMController;

class MessengerListCallbacks final : public MessengerListOwner, private PSimpleAlertViewDelegate {
 public:
  explicit MessengerListCallbacks(IMController& owner) : owner_(owner) {}
  MessengerListCallbacks(const MessengerListCallbacks&) = delete;
  MessengerListCallbacks& operator=(const MessengerListCallbacks&) = delete;

  platform::NavigationItem& listNavigationItem() override;
  platform::NavigationController* listNavigationController() override;
  std::shared_ptr<void> keepAlive() override;
  // Every section of the list shows.
  bool showIM() const override { return true; }
  bool showContact() const override { return true; }
  bool showChatGroup() const override { return true; }
  int32_t ombrixState() const override;
  void addMiniblogRequest(int32_t userId) override;
  void saveContactStorage() override;
  // Deletes a friend (closing its conversation) or an address-book contact: [19, contactid].
  void deleteContactCard(const vCardPtr& card) override;
  // Leaves a group the user does not administer ([303]); for its administrator, asks to
  // disband it (alert tag 5, then [306]).
  void leaveChatGroup(const ChatGroupCardPtr& group) override;
  platform::ViewControllerPtr newPageController(const platform::String& url) const override;
  platform::ViewControllerPtr newChatGroupConfigScreen(const ChatGroupCardPtr& group) override;
  void actionAddIM() override;
  void actionOmbrixStatus() override;
  void actionNewProfile() override;
  void actionIMLogin(int32_t index) override;
  void actionIMLogout(int32_t index) override;
  void actionIMShowOffline(int32_t index) override;
  void actionIMDelete(int32_t index) override;

 private:
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;
  void removeChatGroup(const ChatGroupCardPtr& group);

  IMController& owner_;
};

}  // namespace ombrix
