#pragma once
// The messenger: the root screen of the messenger tab and the owner of everything the user
// chats with: the contact list (friends and address-book contacts), the accounts on other IM
// networks, chat groups, chat rooms, private-chat partners and phone numbers, and the one
// chat window. It receives every IM command (handleServerResponse hands each to the main
// thread, where handleServerResponseInternal runs it under the contact list's lock) and
// keeps the two storage files "ombrixcontact2" and "ombrixim".
//
// Threads: main thread, except handleServerResponse, safeReload and connectionLost (any
// thread; they hop to the main thread) and sessionKeyUpdated (the thread that set the key).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/MessagingServices.h"
#include "core/PIntMap.h"
#include "core/PIntSet.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/IMChatController.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/imCard.h"
#include "messaging/unknownCard.h"
#include "messaging/vCard.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace ombrix {

// MessengerSectionType.
enum MessengerSectionType : int32_t {
  kSectionConversations = 1,
  kSectionFriends = 2,
  kSectionContacts = 4,
  kSectionChatGroups = 5,
  kSectionChatRooms = 6,
  kSectionPrivateChats = 7,
};

class IMController : public platform::ViewController,
                     public MessengerService,
                     public AvatarUpdateDelegate,
                     public OmbrixConnectionStateDelegate,
                     public platform::NavigationControllerDelegate {
 public:
  static constexpr double kMiniblogInterval = 10.0;
  static constexpr int32_t kMaxMiniblogRequests = 50;
  static constexpr double kChatRoomQueryInterval = 60.0;
  static constexpr const char16_t* kContactFile = u"ombrixcontact2";
  static constexpr const char16_t* kIMFile = u"ombrixim";

  // Registers with the avatar manager (when given) and as a connection observer.
  explicit IMController(std::shared_ptr<OmbrixAvatarManager> avatars = nullptr);
  ~IMController() override;
  const char* className() const override { return "IMController"; }

  // --- Commands
  void handleServerResponse(const platform::Value& packet) override;
  void handleServerResponseInternal(const platform::Value& packet);

  // --- The list
  // Refreshes the list on the main thread (from any thread).
  void safeReload();
  // Opens the card's conversation, makes it current and shows the chat window.
  void showChatWithCard(const CardPtr& card);
  // Sets every table view in the tree editing.
  static void setTableEditing(platform::View& view);
  // Retries after 0.1 s while a navigation transition runs; else pops to the list.
  void safePopToRootViewController();

  // --- Contact lists
  void insertContact(const vCardPtr& card);
  void removeContact(const vCardPtr& card);
  void resortVCard(const vCardPtr& card);
  void updateMiniblog(int32_t userId, const platform::String& content, int32_t timeDelta);
  void deleteChatGroup(int32_t groupId);

  imGroupPtr findIMWithID(int32_t imId) const;
  imGroupPtr findIM(int32_t prot, const platform::String& user) const;
  ChatRoomCardPtr findChatRoom(int32_t roomId) const;
  PrivateChatCardPtr findPrivateChatCard(int32_t sid) const;
  ChatGroupCardPtr findChatGroup(int32_t groupId) const;
  vCardPtr getuserid(int32_t userId) const;
  vCardPtr getcontactid(int32_t contactId) const;
  vCardPtr existvcard(const vCard& card) const;
  unknownCardPtr getunknown(const platform::String& phone);
  // The conversation of a message or call target: a friend (imTargetId -1, user a user id)
  // or an IM contact (the account's im_id, user a user name); made when missing.
  IMChatPtr getchat(int32_t imTargetId, const platform::Value& user);

  // --- Storage
  void loadStorage() override;
  void saveStorage() override;
  void loadContactStorage();
  void loadIMStorage();
  void saveContactStorage();
  void saveIMStorage();
  void resetAllData() override;

  // --- Timer and connection
  void fireTimerEvent();
  void addMiniblogRequest(int32_t userId);
  void sessionKeyUpdated() override;
  void connectionLost() override;
  void connectionResumed() override {}

  // --- MessengerService
  int32_t rev() const override { return rev_; }
  void setRev(int32_t rev) { rev_ = rev; }
  std::vector<int32_t> friendUserIds() const override;
  platform::String chatUserName(int32_t imTargetId, const platform::Value& caller) override;
  void addSystemMessage(int32_t imTargetId, const platform::Value& caller,
                        const platform::String& text) override;

  // --- Avatars and navigation
  void avatarUpdated(int32_t userId, int32_t type, int32_t version) override;
  void navigationControllerWillShowViewController(platform::NavigationController& nav,
                                                  platform::ViewController& controller,
                                                  bool animated) override;
  void navigationControllerDidShowViewController(platform::NavigationController& nav,
                                                 platform::ViewController& controller,
                                                 bool animated) override;

  // --- View lifecycle
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- Properties
  const std::vector<vCardPtr>& all() const { return all_; }
  const std::vector<vCardPtr>& ombrixFriends() const { return ombrixFriends_; }
  const std::vector<vCardPtr>& abContacts() const { return abContacts_; }
  std::vector<vCardPtr>& waitadd() { return waitadd_; }
  const std::vector<platform::Value>& updates() const { return updates_; }
  std::vector<imGroupPtr>& ims() { return ims_; }
  std::vector<ChatGroupCardPtr>& chatGroups() { return chatGroups_; }
  std::vector<ChatRoomCardPtr>& chatRooms() { return chatRooms_; }
  std::vector<PrivateChatCardPtr>& privateChatUsers() { return privateChatUsers_; }
  const std::vector<unknownCardPtr>& unknowns() const { return unknowns_; }
  PIntSet& privateChatWhitelist() { return privateChatWhitelist_; }
  const std::shared_ptr<IMChatController>& chat() const { return chatController_; }
  platform::AddressBook& addressBook() { return *addressBook_; }
  int32_t ombrixState() const { return ombrixState_; }
  void setOmbrixState(int32_t state) { ombrixState_ = state; }
  bool showIM() const { return showIM_; }
  bool showContact() const { return showContact_; }
  bool showChatGroup() const { return showChatGroup_; }
  const std::deque<int32_t>& miniblogRequestQueue() const { return miniblogRequestQueue_; }
  const std::deque<int32_t>& miniblogRequestCounts() const { return miniblogRequestCounts_; }
  int32_t miniblogRequestCount() const { return miniblogRequestCount_; }
  // Monotonic seconds of the last chat-room list or occupancy answer.
  void setLastChatRoomQuery(double time) { lastChatRoomQuery_ = time; }
  platform::TableView* tableView() const { return tableView_.get(); }
  // How many times the list was refreshed (reloadInternal ran).
  int32_t reloadCount() const { return reloadCount_; }

 private:
  // One command's work; answers whether the list is refreshed after it (the conditional
  // commands of the table refresh only when what they name is known).
  bool runCommand(int32_t cmd, const platform::Value& packet);
  void contactIds(const platform::Value& packet);
  void contactList(const platform::Value& packet);
  void friendLogin(const platform::Value& packet);
  void friendLogoff(const platform::Value& packet);
  void friendPresence(const platform::Value& packet, int32_t state, bool resort);
  void miniblogChanged(const platform::Value& packet);
  void miniblogList(const platform::Value& packet);
  void miniblogReply(const platform::Value& packet);
  void userOptions(const platform::Value& packet);
  void applyBatch(const platform::Value& batch);

  void insertSorted(std::vector<vCardPtr>& list, const vCardPtr& card);
  void reloadInternal();
  void connectionLostInMainThread();

  platform::RecursiveMutex allLock_;  // the contact list's lock: commands and contact jobs
  std::vector<vCardPtr> all_, ombrixFriends_, abContacts_, waitadd_, deletedContacts_;
  // First-match index of getcontactid: cards of _all by contact id, in _all order.
  std::unordered_map<int32_t, std::vector<vCardPtr>> byContactId_;
  std::vector<platform::Value> updates_;
  std::vector<imGroupPtr> ims_;
  std::vector<ChatGroupCardPtr> chatGroups_;
  std::vector<ChatRoomCardPtr> chatRooms_;
  std::vector<PrivateChatCardPtr> privateChatUsers_;
  std::vector<unknownCardPtr> unknowns_;
  PIntSet privateChatWhitelist_;
  int32_t rev_ = 0;
  std::shared_ptr<platform::AddressBook> addressBook_;
  std::deque<int32_t> miniblogRequestQueue_;
  std::deque<int32_t> miniblogRequestCounts_;
  int32_t miniblogRequestCount_ = 0;
  bool syncing_ = false;
  double lastChatRoomQuery_;
  platform::Color disabledRowColor_;
  int32_t lasthit_ = 0;
  std::shared_ptr<platform::TableView> tableView_;
  bool inTransition_ = false;
  bool showIM_ = true, showContact_ = true, showChatGroup_ = true;
  PIntMap unfoldStates_;
  int32_t editType_ = 0;
  int32_t ombrixState_ = kPresenceOnline;
  std::shared_ptr<IMChatController> chatController_;
  bool appeared_ = false;
  std::optional<platform::RunLoop::TimerId> miniblogTimer_;
  int32_t reloadCount_ = 0;
  std::weak_ptr<OmbrixAvatarManager> avatars_;

  platform::WeakFactory<IMController> weakFactory_{this};
};

}  // namespace ombrix
