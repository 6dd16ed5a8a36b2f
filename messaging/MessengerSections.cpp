// The messenger list's sections: each kind's rows, cells and taps.
#include "messaging/MessengerSections.h"

#include <algorithm>

#include "core/LocalizedStrings.h"
#include "messaging/ContactBook.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMBaseBarCell.h"
#include "messaging/IMChatController.h"
#include "messaging/IMFriendCell.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/foundation/Format.h"

namespace ombrix {

using platform::IndexPath;
using platform::TableViewCell;

namespace {

// The clamp is done in size_t before the cast, so a size above INT32_MAX gives INT32_MAX and not a
// negative count.
int32_t rowCount(size_t n) {
  return int32_t(std::min<size_t>(n, INT32_MAX));
}

// Maps a table row to a list index: with three items, rows 1 to 3 give indices 0 to 2, while row 0
// (the bar), negative rows and row 4 give null. The row < 1 test must stay first, because a
// negative row cast to size_t would become a huge number.
template <class T>
std::shared_ptr<T> itemOf(const std::vector<std::shared_ptr<T>>& list, int32_t row) {
  if (row < 1 || size_t(row) > list.size()) return nullptr;
  return list[size_t(row - 1)];
}

}  // namespace

// ---- What the kinds share

std::shared_ptr<TableViewCell> MessengerSection::cell(int32_t row) {
  return row == 0 ? barCell() : itemCell(row);
}

// Fills the row from cardAt(), so a kind that overrides only cardAt() gets its item rows from
// here. For a row past the list the card handed over is null.
std::shared_ptr<TableViewCell> MessengerSection::itemCell(int32_t row) {
  std::shared_ptr<TableViewCell> holder;
  listCell<IMFriendCell>(u"ImFriend", holder).reloadWithCard(cardAt(row), rowHeight(row), edit());
  return holder;
}

// The fold state is kept by the list under the section's type, not in the section. Kinds that can
// occur more than once need a state of their own, as the IM accounts have.
bool MessengerSection::unfolded() const {
  return context_.list.isUnfolded(type());
}

void MessengerSection::toggleFold() {
  context_.list.switchFold(type());
}

void MessengerSection::selectItem(const IndexPath& indexPath) {
  if (hasChats()) context_.list.showChat(indexPath.section, indexPath.row);
}

// Goes through the virtual cardAt(), so the bar, a hint row and rows past the list answer false
// without touching the chat window.
bool MessengerSection::activateChat(int32_t row) {
  const CardPtr card = cardAt(row);
  if (!card) return false;
  context_.chat.activateChatWithCard(card);
  return true;
}

// The bar is counted even when folded: five items make 6 rows unfolded and 1 folded.
int32_t MessengerSection::foldingRows(size_t items) const {
  return unfolded() ? 1 + rowCount(items) : 1;
}

// ---- Conversations

int32_t ConversationsSection::rows() const {
  // Without chats the whole section goes, bar included, whatever its fold state.
  const size_t chats = context_.chat.chats().size();
  return chats == 0 ? 0 : foldingRows(chats);
}

// Only the picture card is overridden here: cardAt() stays null for conversations. Code that needs
// the card of a conversation row has to ask for this one.
CardPtr ConversationsSection::pictureCardAt(int32_t row) const {
  const IMChatPtr chat = itemOf(context_.chat.chats(), row);
  return chat ? chat->card() : nullptr;
}

// The base version would find no card and always answer false, so the chat is opened by its index:
// row 1 opens chat 0. The range test mirrors itemOf().
bool ConversationsSection::activateChat(int32_t row) {
  if (row < 1 || size_t(row) > context_.chat.chats().size()) return false;
  context_.chat.activateChat(row - 1);
  return true;
}

std::shared_ptr<TableViewCell> ConversationsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  // The conversations fold in their own bar.
  listCell<IMChattingBarCell>(u"ImControlChat", holder)
      .reloadChatting(rowCount(context_.chat.chats().size()), edit(), rowHeight(0), !unfolded());
  return holder;
}

// Built from the chat and not from a card, since cardAt() is null for this kind.
std::shared_ptr<TableViewCell> ConversationsSection::itemCell(int32_t row) {
  std::shared_ptr<TableViewCell> holder;
  const IMChatPtr chat = itemOf(context_.chat.chats(), row);
  // A row past the list is a blank one, as the table asked for it.
  if (!chat) return context_.list.tableViewCellForIdentifier(u"tmp");
  listCell<IMFriendCell>(u"ImFriend", holder).reloadWithChat(chat, rowHeight(row), edit());
  return holder;
}

// ---- An IM account

const imGroup& IMAccountSection::account() const {
  // Looked up by position on every call, so the section follows whatever account stands at index_.
  // The index must be below ims().size(), which means the sections have to be rebuilt when
  // accounts are removed.
  return *context_.accounts.ims()[index_];
}

bool IMAccountSection::unfolded() const {
  return account().showall();
}

// The context's accounts are const, but the list holds shared pointers, so the account itself can
// still be changed. account() returns a const reference and would not do here.
void IMAccountSection::toggleFold() {
  imGroup& shown = *context_.accounts.ims()[index_];
  shown.setShowall(!shown.showall());
}

// Counts the list that cardAt() reads: all contacts when offline ones are shown, else those
// online. Both methods must choose by the same flag, or rows would come out without cards. With 10
// contacts, 4 of them online and offline ones hidden, the unfolded section has 5 rows.
int32_t IMAccountSection::rows() const {
  const imGroup& shown = account();
  return foldingRows(shown.showoffline() ? shown.all().size() : shown.onlines().size());
}

CardPtr IMAccountSection::cardAt(int32_t row) const {
  const imGroup& shown = account();
  return itemOf(shown.showoffline() ? shown.all() : shown.onlines(), row);
}

// The folded and unfolded bars are different cell classes under different identifiers. listCell()
// casts without a check, so each identifier must stay paired with its class.
std::shared_ptr<TableViewCell> IMAccountSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  if (unfolded())
    listCell<IMMessengerBarCell>(u"ImControlMessenger", holder)
        .reloadWithIMGroup(account(), int32_t(index_), edit(), rowHeight(0));
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadWithIMGroup(account());
  return holder;
}

// ---- Private chats

int32_t PrivateChatsSection::rows() const {
  // Like the conversations, the section vanishes with its last partner instead of leaving an empty
  // bar.
  const size_t partners = context_.rooms.privateChatUsers().size();
  return partners == 0 ? 0 : foldingRows(partners);
}

CardPtr PrivateChatsSection::cardAt(int32_t row) const {
  return itemOf(context_.rooms.privateChatUsers(), row);
}

std::shared_ptr<TableViewCell> PrivateChatsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  const int32_t n = rowCount(context_.rooms.privateChatUsers().size());
  if (unfolded())
    listCell<IMPrivateChatBarCell>(u"ImControlPrivateChat", holder)
        .reloadPrivateChat(n, edit(), rowHeight(0));
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadPrivateChat(n);
  return holder;
}

// ---- Chat groups

int32_t ChatGroupsSection::rows() const {
  // Hidden comes first, then folded, then the groups. Unfolded with three groups gives 4 rows;
  // with none it gives 2, or 1 in the leaving mode, where a hint row would offer nothing to leave.
  if (!context_.owner.showChatGroup()) return 0;
  if (!unfolded()) return 1;
  const size_t groups = context_.rooms.chatGroups().size();
  if (groups > 0) return 1 + rowCount(groups);
  // The bar and a hint row, except while leaving groups.
  return edit() == kEditLeaveChatGroups ? 1 : 2;
}

// Keeps the group's own card type, which leaving and configuring need; cardAt() hands out the same
// card as a plain CardPtr. The hint row gives null, as the list is empty then.
ChatGroupCardPtr ChatGroupsSection::groupAt(int32_t row) const {
  return itemOf(context_.rooms.chatGroups(), row);
}

CardPtr ChatGroupsSection::cardAt(int32_t row) const {
  return groupAt(row);
}

MessengerSection::Removal ChatGroupsSection::removeItem(int32_t row) {
  const ChatGroupCardPtr group = groupAt(row);
  if (!group) return Removal::Nothing;
  // Read before the call, so the answer rests on the user's role as it was before leaving. An
  // administrator's group is still in the list when this returns, hence Asked; the caller must not
  // drop the row yet.
  const bool leaves = !group->isAdmin();
  context_.owner.leaveChatGroup(group);
  return leaves ? Removal::Removed : Removal::Asked;
}

platform::ViewControllerPtr ChatGroupsSection::manageScreen(int32_t row) {
  const ChatGroupCardPtr group = groupAt(row);
  return group ? context_.owner.newChatGroupConfigScreen(group) : nullptr;
}

std::shared_ptr<TableViewCell> ChatGroupsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  const int32_t n = rowCount(context_.rooms.chatGroups().size());
  if (unfolded())
    listCell<IMChatGroupBarCell>(u"ImControlChatGroup", holder)
        .reloadChatGroup(n, edit(), rowHeight(0));
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadChatGroup(n);
  return holder;
}

// With an empty list the only item row that rows() counts is the hint, so the row number need not
// be looked at. Otherwise the shared card row is used.
std::shared_ptr<TableViewCell> ChatGroupsSection::itemCell(int32_t row) {
  if (!context_.rooms.chatGroups().empty()) return MessengerSection::itemCell(row);
  std::shared_ptr<TableViewCell> holder;
  listCell<IMInfoCell>(u"ImInfo", holder)
      .reloadWithText(PLS(u"im-chatgroup-empty-info"), rowHeight(row));
  return holder;
}

// ---- Chat rooms

int32_t ChatRoomsSection::rows() const {
  // Unlike private chats, the bar stays when there are no rooms: an empty list still gives 1 row.
  return foldingRows(context_.rooms.chatRooms().size());
}

CardPtr ChatRoomsSection::cardAt(int32_t row) const {
  return itemOf(context_.rooms.chatRooms(), row);
}

std::shared_ptr<TableViewCell> ChatRoomsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  const int32_t n = rowCount(context_.rooms.chatRooms().size());
  if (unfolded())
    listCell<IMChatRoomBarCell>(u"ImControlChatroom", holder)
        .reloadChatRoom(n, edit(), rowHeight(0));
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadChatRoom(n);
  return holder;
}

// ---- Friends

int32_t FriendsSection::rows() const {
  return foldingRows(context_.contacts.friendCount());
}

// Row 0 has to be caught here, since row - 1 would turn into the largest size_t. The upper bound
// is left to the contact book.
vCardPtr FriendsSection::friendAt(int32_t row) const {
  return row < 1 ? nullptr : context_.contacts.friendAt(size_t(row - 1));
}

CardPtr FriendsSection::cardAt(int32_t row) const {
  return friendAt(row);
}

// The local pointer keeps the card alive while the messenger takes it out of its lists.
MessengerSection::Removal FriendsSection::removeItem(int32_t row) {
  const vCardPtr person = friendAt(row);
  if (!person) return Removal::Nothing;
  context_.owner.deleteContactCard(person);
  return Removal::Removed;
}

std::shared_ptr<TableViewCell> FriendsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  const int32_t n = rowCount(context_.contacts.friendCount());
  if (unfolded())
    listCell<IMOmbrixBarCell>(u"ImControlOmbrix", holder)
        .reloadOmbrixGroup(n, edit(), rowHeight(0), context_.owner.ombrixState());
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadOmbrixGroup(n);
  return holder;
}

// Building the cell is what triggers the request, so only friends whose rows are actually shown
// are asked about. A status line is stored along with the request so that hasMiniblog() holds the
// next time the row is built and the request isn't repeated.
std::shared_ptr<TableViewCell> FriendsSection::itemCell(int32_t row) {
  const vCardPtr friendCard = friendAt(row);
  if (friendCard && !friendCard->hasMiniblog()) {
    context_.owner.addMiniblogRequest(friendCard->userid());
    friendCard->setMiniblog(platform::String());
  }
  return MessengerSection::itemCell(row);
}

// ---- Address-book contacts

int32_t ContactsSection::rows() const {
  // Hiding the address book removes the bar too, not just the items.
  if (!context_.owner.showContact()) return 0;
  return foldingRows(context_.contacts.contactCount());
}

vCardPtr ContactsSection::contactAt(int32_t row) const {
  return row < 1 ? nullptr : context_.contacts.contactAt(size_t(row - 1));
}

CardPtr ContactsSection::cardAt(int32_t row) const {
  return contactAt(row);
}

// Contacts have no conversations, so the tap opens a page instead: the localized address with the
// id added, for example "?cid=12" for contact 12. The bar's row gives no contact and does nothing.
void ContactsSection::selectItem(const IndexPath& indexPath) {
  if (const vCardPtr contact = contactAt(indexPath.row))
    context_.list.pushPage(
        platform::format(u"%@?cid=%d", PLS(u"static_contactinfo"), contact->contactid()));
}

MessengerSection::Removal ContactsSection::removeItem(int32_t row) {
  const vCardPtr person = contactAt(row);
  if (!person) return Removal::Nothing;
  context_.owner.deleteContactCard(person);
  return Removal::Removed;
}

std::shared_ptr<TableViewCell> ContactsSection::barCell() {
  std::shared_ptr<TableViewCell> holder;
  const int32_t n = rowCount(context_.contacts.contactCount());
  if (unfolded())
    listCell<IMABBarCell>(u"ImControlAB", holder).reloadAB(n, edit(), rowHeight(0));
  else
    listCell<IMMinimizedBarCell>(u"ImControlMinimized", holder).reloadAB(n);
  return holder;
}

// ---- The advertisement

std::shared_ptr<TableViewCell> AdSection::cell(int32_t) {
  // The pooled cell is returned as it comes, whatever the row. This override is required:
  // barCell() calls cell(0), so with the base cell() the two would call each other without end.
  return context_.list.tableViewCellForIdentifier(u"Ad");
}

}  // namespace ombrix
