#pragma once
// The messenger: the root screen of the messenger tab and the owner of everything the user
// chats with: the contact list (friends and address-book contacts), the accounts on other IM
// networks, chat groups, chat rooms, private-chat partners and phone numbers, and the one
// chat window. It receives every IM command (handleServerResponse hands each to the main
// thread, where handleServerResponseInternal has MessengerCommands run it under the contact
// list's lock) and keeps the two storage files "ombrixcontact2" and "ombrixim".
//
// Threads: main thread, except handleServerResponse, safeReload and connectionLost (any
// thread; they hop to the main thread) and sessionKeyUpdated (the thread that set the key).
// The address-book jobs run on a thread of their own (ContactSyncJob), under the contact
// list's lock, and reach the messenger only on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/MessagingServices.h"
#include "core/PIntSet.h"
#include "core/delegate/KeptService.h"
#include "messaging/AddressBookQuestions.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/ContactBook.h"
#include "messaging/ContactSyncJob.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerAccountCallbacks.h"
#include "messaging/MessengerChatCallbacks.h"
#include "messaging/MessengerCommands.h"
#include "messaging/MessengerList.h"
#include "messaging/MessengerListCallbacks.h"
#include "messaging/MessengerNavigation.h"
#include "messaging/MessengerStorage.h"
#include "messaging/MessengerTabs.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/RoomsAndGroups.h"
#include "messaging/StatusLineRequests.h"
#include "messaging/imCard.h"
#include "messaging/unknownCard.h"
#include "messaging/vCard.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "uikit/PSimpleAlertView.h"
#include "uikit/PSimpleProgressView.h"

namespace ombrix {

// MessengerAlertTag: what a yes/no alert of the messenger is about.
enum MessengerAlertTag : int32_t {
  kAlertIMSignOut = 0,
  kAlertIMDelete = 1,
  kAlertMerge = 2,
  kAlertImport = 3,
  kAlertExport = 4,
  kAlertDisbandGroup = 5,
  kAlertWarning = 6,
};

// The messenger tab's screen and the application's messenger. What its list, its chat window
// and the screens it pushes, its account buttons, its navigation controller and the
// address-book questions ask of it are member objects (listCallbacks(), chatCallbacks(),
// accountCallbacks(), navigation(), bookQuestions()), each owning the flows those calls
// start. Its bases are what the core and its commands ask of it: the service, the commands'
// host, the connection's state and the avatar manager.
class IMController : public platform::ViewController,
                     public MessengerService,
                     public MessengerCommandsHost,
                     public OmbrixConnectionStateDelegate,
                     public AvatarUpdateDelegate {
 public:
  static constexpr double kMiniblogInterval = 10.0;
  static constexpr double kChatRoomQueryInterval = 60.0;
  static constexpr const char16_t* kContactFile = MessengerStorage::kContactFile;
  // The one the application makes, kept where it is made (the delegate holds it as a
  // MessengerService).
  static KeptService<IMController, MessengerService>& kept();
  static constexpr const char16_t* kIMFile = MessengerStorage::kIMFile;
  // From the switch to the home tab to its page opening a user's home.
  static constexpr double kShowHomeDelay = 0.4;

  // Registers with the avatar manager (when given) and as a connection observer.
  explicit IMController(std::shared_ptr<OmbrixAvatarManager> avatars = nullptr);
  ~IMController() override;
  const char* className() const override { return "IMController"; }
  // "<IMController: address>", also in the avatar manager's lines.
  platform::String description() const override { return ViewController::description(); }

  // --- Commands
  void handleServerResponse(const platform::Value& packet) override;
  // Runs the command in one guarded frame: a malformed packet ends it with one log line.
  void handleServerResponseInternal(const platform::Value& packet);
  MessengerCommands& commands() { return commands_; }

  // --- The list
  // The list of the messenger's screen (its sections, folding and edit modes).
  MessengerList& list() { return list_; }
  const MessengerList& list() const { return list_; }
  // Refreshes the list on the main thread (from any thread).
  void safeReload();
  // Opens the card's conversation, makes it current and shows the chat window.
  void showChatWithCard(const CardPtr& card);
  // Sets every table view in the tree editing.
  static void setTableEditing(platform::View& view);
  // The messenger's tab is the selected one and the list is on screen.
  bool isVisible() const;
  // What the list asks of the messenger, the chat window and the screens it pushes, and the
  // account buttons' flows.
  MessengerListCallbacks& listCallbacks() { return listCallbacks_; }
  MessengerChatCallbacks& chatCallbacks() { return chatCallbacks_; }
  MessengerAccountCallbacks& accountCallbacks() { return accountCallbacks_; }
  // The delegate of the messenger's navigation controller (whoever builds that controller sets
  // it), and going back to the list once a transition ends.
  MessengerNavigation& navigation() { return navigation_; }
  AddressBookQuestions& bookQuestions() { return bookQuestions_; }

  // --- Contact lists (the finders are the holders': contacts(), accounts(), rooms())
  // The conversation of a message or call target: a friend (imTargetId -1, user a user id)
  // or an IM contact (the account's im_id, user a user name); made when missing.
  IMChatPtr getchat(int32_t imTargetId, const platform::Value& user);

  // --- Address book
  // Merge, import or export. Import and export replace one side with the other, so they
  // are always confirmed first, whatever the caller asks.
  void syncContacts(ContactSyncKind kind, bool showAlert) override;
  // A job at once, unless one runs (the mask keeps the user from starting another meanwhile).
  void startContactJob(ContactSyncKind kind);
  // The jobs themselves (tests and benchmarks start them without the questions).
  ContactSyncJob& contactJob() { return contactJob_; }
  // Waits for a running job to end and runs what it handed to the main thread (tests).
  void waitForContactJob();
  // Sees every progress value as the main thread applies it (tests).
  void setProgressObserver(std::function<void(float)> observer) {
    progressObserver_ = std::move(observer);
  }
  PSimpleProgressView& syncView() const { return *syncView_; }

  // --- Alerts
  // A No/Yes alert (tag: MessengerAlertTag) in the list's own view, or in the given view;
  // the caller that asks answers it (sets its delegate).
  std::shared_ptr<PSimpleAlertView> showAlert(const platform::String& text, int32_t tag);
  std::shared_ptr<PSimpleAlertView> showAlert(const platform::String& text, int32_t tag,
                                              platform::View* view);
  // The same look without buttons (tag 6).
  std::shared_ptr<PSimpleAlertView> showWarning(const platform::String& text) override;

  // The avatar manager the messenger listens to (none in some tests).
  std::shared_ptr<OmbrixAvatarManager> avatars() const { return avatars_.lock(); }

  // --- Pages of the other tabs (whoever owns the tabs hands them over, and takes them back
  // before they go; none: the tab bar selects the tab, and nothing opens)
  void setTabs(MessengerTabs* tabs) { tabs_ = tabs; }
  MessengerTabs* tabs() const { return tabs_; }
  // A new page screen that opens the address, to push; null when no tabs are set.
  platform::ViewControllerPtr newPageController(const platform::String& url) const {
    return tabs_ ? tabs_->newPageController(url) : nullptr;
  }

  // --- Storage (the files are MessengerStorage's; nothing is saved once logged out)
  void loadStorage() override;
  void saveStorage() override;
  void loadContactStorage();
  void saveContactStorage() override;
  // The accounts' file (nothing once logged out).
  void saveIMStorage();
  void resetAllData() override;

  // --- Timer and connection
  void fireTimerEvent();
  void addMiniblogRequest(int32_t userId);
  void sessionKeyUpdated() override;
  void connectionLost() override;
  void connectionResumed() override {}

  // --- MessengerService
  // Any thread: the sign-in reads it on the network thread.
  int32_t rev() const override { return contacts_.rev(); }
  void setRev(int32_t rev) { contacts_.setRev(rev); }
  std::vector<int32_t> friendUserIds() const override;
  platform::String chatUserName(int32_t imTargetId, const platform::Value& caller) override;
  void addSystemMessage(int32_t imTargetId, const platform::Value& caller,
                        const platform::String& text) override;

  // --- Avatars
  void avatarUpdated(int32_t userId, int32_t type, int32_t version) override;

  // --- View lifecycle
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // --- Properties
  // The contact list, to read (what changes it goes through the messenger's commands).
  const ContactBook& contacts() const { return contacts_; }
  // The holders themselves: what changes them goes through their operations.
  ContactBook& contacts() { return contacts_; }
  IMAccounts& accounts() { return accounts_; }
  const IMAccounts& accounts() const { return accounts_; }
  RoomsAndGroups& rooms() { return rooms_; }
  const RoomsAndGroups& rooms() const { return rooms_; }
  const std::shared_ptr<IMChatController>& chat() const { return chatController_; }
  platform::AddressBook& addressBook() { return *addressBook_; }
  const std::shared_ptr<platform::AddressBook>& sharedAddressBook() const { return addressBook_; }
  int32_t ombrixState() const { return ombrixState_; }
  void setOmbrixState(int32_t state) { ombrixState_ = state; }
  const StatusLineRequests& miniblogRequests() const { return miniblogRequests_; }
  platform::TableView* tableView() const { return list_.tableView(); }
  // How many times the list was refreshed (reloadInternal ran, or a refresh by hand was
  // counted with countReload).
  int32_t reloadCount() const { return reloadCount_; }
  void countReload() { ++reloadCount_; }

 private:
  // Contact jobs.
  platform::View* maskHostView();
  void showMask();
  void updateProgress(float progress);
  void hideMaskInternal();

  void reloadInternal();
  void connectionLostInMainThread();

  // Its lock is held by every command and for the whole of a contact job.
  ContactBook contacts_;
  IMAccounts accounts_;   // main thread
  RoomsAndGroups rooms_;  // main thread
  MessengerStorage storage_{contacts_, accounts_};
  std::shared_ptr<platform::AddressBook> addressBook_;
  StatusLineRequests miniblogRequests_;
  int32_t ombrixState_ = kPresenceOnline;
  std::shared_ptr<IMChatController> chatController_;
  bool appeared_ = false;
  std::optional<platform::RunLoop::TimerId> miniblogTimer_;
  int32_t reloadCount_ = 0;
  std::shared_ptr<PSimpleProgressView> syncView_;
  std::function<void(float)> progressObserver_;
  MessengerTabs* tabs_ = nullptr;
  std::weak_ptr<OmbrixAvatarManager> avatars_;

  // What the list, the chat window and the account buttons ask of the messenger; before
  // the list that calls them.
  MessengerListCallbacks listCallbacks_{*this};
  MessengerChatCallbacks chatCallbacks_{*this};
  MessengerAccountCallbacks accountCallbacks_{*this};
  MessengerNavigation navigation_{*this};
  AddressBookQuestions bookQuestions_{*this};
  // After the holders and the chat window it works on.
  MessengerCommands commands_{contacts_,        accounts_,         rooms_,
                              *chatController_, miniblogRequests_, *this};
  MessengerList list_{contacts_, accounts_, rooms_, chatController_, listCallbacks_};
  // After what its job uses (the list, the book) and before the factory: its end waits for
  // a running job.
  ContactSyncJob contactJob_;

  friend struct platform::WeakAccess;
  platform::WeakFactory<IMController> weakFactory_{this};
};

}  // namespace ombrix
