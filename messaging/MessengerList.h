#pragma once
// The messenger's list: the table's data source and delegate. It lays the messenger's
// conversations, IM accounts, private chats, chat groups, chat rooms, friends and
// address-book contacts out in sections, makes each row's cell, folds sections, runs the
// delete and leave modes with the right bar button, and refreshes the pictures of the rows
// on screen. The lists themselves are the messenger's holders (the contact list, the IM
// accounts, the rooms and groups, the chat window's conversations); the list only reads them
// and hands what the user asks for (open a conversation, delete a contact, leave a group)
// back to the messenger through MessengerListOwner.
//
// Threads: main thread. The messenger owns it and hands it the table view.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/PIntMap.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/baseCard.h"
#include "messaging/vCard.h"
#include "platform/foundation/String.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class ContactBook;
class IMAccounts;
class IMAccountSection;
class IMChatController;
class MessengerSection;
class RoomsAndGroups;

// What the list and its cells ask of the messenger that owns them, beyond the holders they
// read: the screen the list is on, the messenger's switches and the operations that rows and
// bar buttons start.
class MessengerListOwner {
 public:
  virtual ~MessengerListOwner() = default;
  // The list's screen: its right bar button, and the controller screens are pushed on.
  virtual platform::NavigationItem& listNavigationItem() = 0;
  virtual platform::NavigationController* listNavigationController() = 0;
  // Holds the messenger while an action runs; null when nothing owns it.
  virtual std::shared_ptr<void> keepAlive() = 0;
  virtual bool showIM() const = 0;
  virtual bool showContact() const = 0;
  virtual bool showChatGroup() const = 0;
  // The user's own presence (the friends' bar shows it).
  virtual int32_t ombrixState() const = 0;
  // A friend's status line, asked of the server.
  virtual void addMiniblogRequest(int32_t userId) = 0;
  virtual void saveContactStorage() = 0;
  virtual void deleteContactCard(const vCardPtr& card) = 0;
  virtual void leaveChatGroup(const ChatGroupCardPtr& group) = 0;
  // A page screen that opens the address, or null; a group's manage screen.
  virtual platform::ViewControllerPtr newPageController(const platform::String& url) const = 0;
  virtual platform::ViewControllerPtr newChatGroupConfigScreen(const ChatGroupCardPtr& group) = 0;
  // The bars' buttons (an account's by its index).
  virtual void actionAddIM() = 0;
  virtual void actionOmbrixStatus() = 0;
  virtual void actionNewProfile() = 0;
  virtual void actionIMLogin(int32_t index) = 0;
  virtual void actionIMLogout(int32_t index) = 0;
  virtual void actionIMShowOffline(int32_t index) = 0;
  virtual void actionIMDelete(int32_t index) = 0;
};

// MessengerSectionType.
enum MessengerSectionType : int32_t {
  kSectionNone = 0,
  kSectionConversations = 1,
  kSectionFriends = 2,
  kSectionIMAccount = 3,
  kSectionContacts = 4,
  kSectionChatGroups = 5,
  kSectionChatRooms = 6,
  kSectionPrivateChats = 7,
  kSectionAd = 8,
};

// MessengerEditMode: what the list's editing deletes (or leaves).
enum MessengerEditMode : int32_t {
  kEditNone = 0,
  kEditDeleteFriends = 2,
  kEditDeleteContacts = 3,
  kEditLeaveChatGroups = 4,
};

class MessengerList : public platform::TableViewDataSource, public platform::TableViewDelegate {
 public:
  // Conversations unfolded, the other sections folded. The holders and the owner outlive
  // the list.
  MessengerList(const ContactBook& contacts, const IMAccounts& accounts,
                const RoomsAndGroups& rooms, std::shared_ptr<IMChatController> chat,
                MessengerListOwner& owner);
  ~MessengerList() override;
  MessengerList(const MessengerList&) = delete;
  MessengerList& operator=(const MessengerList&) = delete;

  // The table the list fills (it becomes its data source and delegate).
  void setTableView(std::shared_ptr<platform::TableView> table);
  platform::TableView* tableView() const { return tableView_.get(); }
  const std::shared_ptr<platform::TableView>& sharedTableView() const { return tableView_; }
  // The messenger (the cells' buttons reach its operations through it).
  MessengerListOwner& owner() const { return owner_; }

  // --- Sections and rows
  // Section 0 the conversations, then one section per IM account, then private chats, chat
  // groups, chat rooms, friends, address-book contacts and the advertisement row; each
  // section's row 0 is its bar, row k + 1 the item at list index k.
  int32_t sectionType(int32_t section) const;
  // The section of a type other than an IM account; -1 when there is none.
  int32_t sectionOfType(int32_t type) const;
  int32_t rowsInSection(int32_t section) const;
  // The card of an item row; null for bars, hint rows and rows past the list.
  CardPtr cardAt(int32_t section, int32_t row) const;
  // A cell of the identifier from the table's pool, else a new one of the class it names.
  std::shared_ptr<platform::TableViewCell> tableViewCellForIdentifier(
      const platform::String& identifier);
  // Opens the row's conversation and pushes the chat window.
  void showChat(int32_t section, int32_t row);
  // Pushes a page screen that opens the address.
  void pushPage(const platform::String& url);

  // --- Folding by MessengerSectionType; IM accounts fold by their own showall flag.
  void switchFold(int32_t type);
  void unfold(int32_t type, bool exclusive);
  bool isUnfolded(int32_t type) const;

  // --- Edit modes and the bar buttons: each toggles its mode, unfolding its section alone.
  int32_t editType() const { return editType_; }
  void actionDeleteOmbrix();
  void actionDeleteContacts();
  void actionLeaveChatGroup();
  // The right bar item while a mode runs: ends it.
  void actionDone();
  void actionSearchChatGroup();
  void actionCreateChatGroup();
  // A chat-group row's manage button.
  void actionCellEdit(platform::View& button);
  // "Done" while a mode runs, "addIM" when IM accounts are offered, else nothing.
  void reloadRightBarButton();
  // Takes the item row out of the table after its card left the list; with it the
  // conversations' bar when the last conversation went (conversationRows: that section's rows
  // before the change). Reloads instead when the table does not match.
  void deleteListRows(const platform::IndexPath& item, int32_t conversationRows);
  // Reloads the table and the right bar button.
  void forceReload();
  // Redraws the picture of the visible rows that show the user's head (kAvatarHead) or the
  // group's picture (kAvatarChatGroup): friends, conversations and private chats alike.
  void refreshPictures(int32_t id, int32_t type);

  // --- Table data source and delegate
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  float tableViewHeightForRowAtIndexPath(platform::TableView& table,
                                         const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  platform::TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  bool tableViewShouldIndentWhileEditingRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewCommitEditingStyleForRowAtIndexPath(platform::TableView& table,
                                                    platform::TableViewCellEditingStyle style,
                                                    const platform::IndexPath& indexPath) override;

 private:
  // The section at a table index; null past the last one.
  MessengerSection* sectionAt(int32_t section) const;
  void toggleEditMode(int32_t mode, int32_t type, bool saveOnEnd);
  std::shared_ptr<platform::BarButtonItem> newRightBarItem(const char16_t* titleKey,
                                                           std::function<void()> action);

  const ContactBook& contacts_;
  const IMAccounts& accounts_;
  const RoomsAndGroups& rooms_;
  std::shared_ptr<IMChatController> chat_;
  MessengerListOwner& owner_;
  std::shared_ptr<platform::TableView> tableView_;
  PIntMap unfoldStates_;
  int32_t editType_ = kEditNone;
  std::shared_ptr<platform::BarButtonItem> itemDone_, itemAddIM_;
  // The sections in their order: the conversations, one per IM account (made as accounts
  // come), then private chats, chat groups, chat rooms, friends, address-book contacts and
  // the advertisement.
  std::unique_ptr<MessengerSection> conversations_;
  mutable std::vector<std::unique_ptr<IMAccountSection>> accountSections_;
  std::vector<std::unique_ptr<MessengerSection>> afterAccounts_;
  friend struct platform::WeakAccess;
  platform::WeakFactory<MessengerList> weakFactory_{this};
};

}  // namespace ombrix
