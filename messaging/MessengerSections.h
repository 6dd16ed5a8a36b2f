#pragma once
// The sections of the messenger's list, one class per kind: the open conversations, an IM
// account with its contacts, private chats, chat groups, chat rooms, friends, address-book
// contacts and the advertisement row. Each answers for its own rows: how many there are, the
// card of an item, the cell of each row, the height, what a tap does, which edit mode
// deletes its items and how, and the screen a row's manage button opens. The list keeps the
// order of the sections and what they share (fold states, the edit mode, the cell pool).
//
// Threads: main thread, as the list.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "messaging/MessengerList.h"
#include "messaging/baseCard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class ContactBook;
class IMAccounts;
class IMChatController;
class RoomsAndGroups;
class imGroup;

// What every section reads: the messenger's holders and chat window, the messenger, and the
// list that shows the section.
struct MessengerSectionContext {
  const ContactBook& contacts;
  const IMAccounts& accounts;
  const RoomsAndGroups& rooms;
  IMChatController& chat;
  MessengerListOwner& owner;
  MessengerList& list;
};

class MessengerSection {
 public:
  static constexpr float kRowHeight = 60;

  explicit MessengerSection(const MessengerSectionContext& context) : context_(context) {}
  virtual ~MessengerSection() = default;
  MessengerSection(const MessengerSection&) = delete;
  MessengerSection& operator=(const MessengerSection&) = delete;

  const MessengerSectionContext& context() const { return context_; }
  // Its MessengerSectionType.
  virtual int32_t type() const = 0;
  // Row 0 the bar, row k + 1 the item at list index k; 0 while the section is left out.
  virtual int32_t rows() const = 0;
  virtual float rowHeight(int32_t /*row*/) const { return kRowHeight; }
  // The card of an item row; null for the bar, a hint row and rows past the list.
  virtual CardPtr cardAt(int32_t /*row*/) const { return nullptr; }
  // The card whose picture the row shows (a conversation's row shows its card's).
  virtual CardPtr pictureCardAt(int32_t row) const { return cardAt(row); }
  // The row's cell, from the list's pool, filled.
  virtual std::shared_ptr<platform::TableViewCell> cell(int32_t row);

  // Whether the items show; the bar's tap flips it. The advertisement has no bar.
  virtual bool unfolded() const;
  virtual void toggleFold();
  virtual bool hasBar() const { return true; }
  // A tap on an item row (not the bar): opens the row's conversation where the kind has
  // conversations.
  virtual void selectItem(const platform::IndexPath& indexPath);
  // Whether its items open conversations, and opening the row's (false past the list).
  virtual bool hasChats() const { return false; }
  virtual bool activateChat(int32_t row);

  // The edit mode that deletes (or leaves) its items; kEditNone for a kind that has none.
  virtual int32_t deleteMode() const { return kEditNone; }
  // Deleting an item row: gone at once, asked first (an alert answers later), or nothing
  // there to delete.
  enum class Removal { Nothing, Removed, Asked };
  virtual Removal removeItem(int32_t /*row*/) { return Removal::Nothing; }
  // The screen a row's manage button opens; null when the row has none.
  virtual platform::ViewControllerPtr manageScreen(int32_t /*row*/) { return nullptr; }

 protected:
  // The bar of row 0, folded or not.
  virtual std::shared_ptr<platform::TableViewCell> barCell() = 0;
  // An item row: the card's row.
  virtual std::shared_ptr<platform::TableViewCell> itemCell(int32_t row);
  // A cell of the identifier from the list's pool, as the class the identifier names.
  template <class Cell>
  Cell& listCell(const char16_t* identifier, std::shared_ptr<platform::TableViewCell>& holder) {
    holder = context_.list.tableViewCellForIdentifier(identifier);
    return static_cast<Cell&>(*holder);
  }
  // Rows of a section that shows `items` after its bar, folded or not.
  int32_t foldingRows(size_t items) const;
  int32_t edit() const { return context_.list.editType(); }

  const MessengerSectionContext context_;
};

class ConversationsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionConversations; }
  int32_t rows() const override;
  CardPtr pictureCardAt(int32_t row) const override;
  bool hasChats() const override { return true; }
  bool activateChat(int32_t row) override;

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;
  std::shared_ptr<platform::TableViewCell> itemCell(int32_t row) override;
};

// The account at index `index` of the IM accounts; it folds by the account's showall flag.
class IMAccountSection final : public MessengerSection {
 public:
  IMAccountSection(const MessengerSectionContext& context, size_t index)
      : MessengerSection(context), index_(index) {}
  int32_t type() const override { return kSectionIMAccount; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  bool unfolded() const override;
  void toggleFold() override;
  bool hasChats() const override { return true; }

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;

 private:
  const imGroup& account() const;
  const size_t index_;
};

class PrivateChatsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionPrivateChats; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  bool hasChats() const override { return true; }

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;
};

// Left out while the messenger hides chat groups; an unfolded section without a group shows a
// hint row, except while the user is leaving groups.
class ChatGroupsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionChatGroups; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  bool hasChats() const override { return true; }
  int32_t deleteMode() const override { return kEditLeaveChatGroups; }
  // A group the user administers is disbanded only once the alert is answered.
  Removal removeItem(int32_t row) override;
  platform::ViewControllerPtr manageScreen(int32_t row) override;

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;
  std::shared_ptr<platform::TableViewCell> itemCell(int32_t row) override;

 private:
  ChatGroupCardPtr groupAt(int32_t row) const;
};

class ChatRoomsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionChatRooms; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  bool hasChats() const override { return true; }

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;
};

// A friend's status line is asked for once, when the friend's row first shows.
class FriendsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionFriends; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  bool hasChats() const override { return true; }
  int32_t deleteMode() const override { return kEditDeleteFriends; }
  Removal removeItem(int32_t row) override;

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;
  std::shared_ptr<platform::TableViewCell> itemCell(int32_t row) override;

 private:
  vCardPtr friendAt(int32_t row) const;
};

// Left out while the messenger hides the address book; a tap opens the contact's page.
class ContactsSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionContacts; }
  int32_t rows() const override;
  CardPtr cardAt(int32_t row) const override;
  void selectItem(const platform::IndexPath& indexPath) override;
  int32_t deleteMode() const override { return kEditDeleteContacts; }
  Removal removeItem(int32_t row) override;

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override;

 private:
  vCardPtr contactAt(int32_t row) const;
};

// One plain row that the messenger places its advertisement on.
class AdSection final : public MessengerSection {
 public:
  using MessengerSection::MessengerSection;
  int32_t type() const override { return kSectionAd; }
  int32_t rows() const override { return 1; }
  std::shared_ptr<platform::TableViewCell> cell(int32_t row) override;
  bool hasBar() const override { return false; }
  void selectItem(const platform::IndexPath&) override {}

 protected:
  std::shared_ptr<platform::TableViewCell> barCell() override { return cell(0); }
};

}  // namespace ombrix
