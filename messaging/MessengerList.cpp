// The messenger's list: its sections and rows, the cells of each row, folding, selection,
// the delete and leave modes with the right bar button, and picture refreshes.
#include <algorithm>
#include <variant>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/ContactBook.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMBaseBarCell.h"
#include "messaging/IMChatController.h"
#include "messaging/IMFriendCell.h"
#include "messaging/MessengerList.h"
#include "messaging/MessengerSections.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/RoomsAndGroups.h"
#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/ui/TabBarController.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"

namespace ombrix {

using platform::IndexPath;
using platform::String;
using platform::TableView;
using platform::TableViewCell;
using platform::TableViewCellEditingStyle;

namespace {

// Feeds the messenger's table by passing its questions to MessengerSection objects, which know
// their own rows, cells and cards. sectionAt() is the way in: section 0 is the conversations, then
// comes one section per account, then the fixed ones, so section numbers shift with the accounts
// while section types stay put. Fold states are kept by type, and a single edit mode applies to
// the whole list. User actions change that state first and then call forceReload(), which brings
// both the table and the right bar button in line. Sizes pass through count(), which caps them at
// INT32_MAX for the table's 32-bit numbers.
int32_t count(size_t n) {
  return int32_t(std::min<size_t>(n, INT32_MAX));
}

// Whether the card shows the avatar manager's picture of that id and AvatarImageType.
bool showsAvatar(const baseCard& card, int32_t id, int32_t type) {
  const std::optional<WidgetCardPicture> picture = card.widgetPicture();
  if (!picture) return false;
  // The id alone is not enough, because a user and a chat group can have the same number: a head
  // picture of user 5 must not match a request for group 5. A picture from another source matches
  // nothing.
  if (const auto* head = std::get_if<WidgetCardPicture::Head>(&picture->source))
    return type == kAvatarHead && head->userId == id;
  if (const auto* group = std::get_if<WidgetCardPicture::ChatGroup>(&picture->source))
    return type == kAvatarChatGroup && group->groupId == id;
  return false;
}

// The cell class an identifier names.
std::shared_ptr<TableViewCell> newListCell(const String& identifier) {
  // The cell is built with the same identifier that chose its class, so a cell later dequeued
  // under that identifier is of the expected class.
  if (identifier == u"ImFriend") return std::make_shared<IMFriendCell>(identifier);
  if (identifier == u"ImControlMinimized") return std::make_shared<IMMinimizedBarCell>(identifier);
  if (identifier == u"ImControlChat") return std::make_shared<IMChattingBarCell>(identifier);
  if (identifier == u"ImControlPrivateChat")
    return std::make_shared<IMPrivateChatBarCell>(identifier);
  if (identifier == u"ImControlChatGroup") return std::make_shared<IMChatGroupBarCell>(identifier);
  if (identifier == u"ImControlChatroom") return std::make_shared<IMChatRoomBarCell>(identifier);
  if (identifier == u"ImControlOmbrix") return std::make_shared<IMOmbrixBarCell>(identifier);
  if (identifier == u"ImControlAB") return std::make_shared<IMABBarCell>(identifier);
  if (identifier == u"ImControlMessenger") return std::make_shared<IMMessengerBarCell>(identifier);
  if (identifier == u"ImInfo") return std::make_shared<IMInfoCell>(identifier);
  // Names not listed above, such as the "tmp" used for missing rows, get a plain cell.
  return std::make_shared<TableViewCell>(platform::TableViewCellStyle::Default, identifier);
}

}  // namespace

MessengerList::MessengerList(const ContactBook& contacts, const IMAccounts& accounts,
                             const RoomsAndGroups& rooms, std::shared_ptr<IMChatController> chat,
                             MessengerListOwner& owner)
    : contacts_(contacts),
      accounts_(accounts),
      rooms_(rooms),
      chat_(std::move(chat)),
      owner_(owner) {
  // An entry here also marks a type as foldable: unfold() folds other types only if they have one.
  // Conversations start open, the rest closed.
  unfoldStates_.setIntValue(1, kSectionConversations);
  unfoldStates_.setIntValue(0, kSectionChatGroups);
  unfoldStates_.setIntValue(0, kSectionFriends);
  unfoldStates_.setIntValue(0, kSectionChatRooms);
  unfoldStates_.setIntValue(0, kSectionContacts);
  // The context is built from chat_, not from the parameter, which has been moved from by now;
  // chat_ must not be null. The sections refer back to this list and its members, and the list
  // owns them.
  const MessengerSectionContext context{contacts_, accounts_, rooms_, *chat_, owner_, *this};
  conversations_ = std::make_unique<ConversationsSection>(context);
  // The order of these calls is the order on screen after the accounts. sectionAt() and
  // sectionOfType() both count by it.
  afterAccounts_.push_back(std::make_unique<PrivateChatsSection>(context));
  afterAccounts_.push_back(std::make_unique<ChatGroupsSection>(context));
  afterAccounts_.push_back(std::make_unique<ChatRoomsSection>(context));
  afterAccounts_.push_back(std::make_unique<FriendsSection>(context));
  afterAccounts_.push_back(std::make_unique<ContactsSection>(context));
  afterAccounts_.push_back(std::make_unique<AdSection>(context));
}

MessengerList::~MessengerList() {
  // The table may outlive the list in a view tree.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

void MessengerList::setTableView(std::shared_ptr<TableView> table) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The old table is let go first, so it stops asking this list. Setting the same table again
  // works, since it is attached anew below, and null only detaches.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
  tableView_ = std::move(table);
  if (!tableView_) return;
  tableView_->setDelegate(this);
  tableView_->setDataSource(this);
}

// ---- Sections and rows

MessengerSection* MessengerList::sectionAt(int32_t section) const {
  const size_t accounts = accounts_.ims().size();
  if (section < 0) return nullptr;
  if (section == 0) return conversations_.get();
  if (size_t(section) <= accounts) {
    // Account sections are made on demand and refer to an account by its index. When accounts go
    // away the surplus sections stay here, but the check above keeps them out of reach until there
    // are enough accounts again.
    if (accountSections_.size() < accounts) {
      for (size_t index = accountSections_.size(); index < accounts; ++index)
        accountSections_.push_back(
            std::make_unique<IMAccountSection>(conversations_->context(), index));
    }
    return accountSections_[size_t(section) - 1].get();
  }
  // With 2 accounts, section 4 gives 4 - 2 - 1 = 1, the second of the fixed sections, which is the
  // chat groups.
  const size_t after = size_t(section) - accounts - 1;
  return after < afterAccounts_.size() ? afterAccounts_[after].get() : nullptr;
}

int32_t MessengerList::sectionType(int32_t section) const {
  const MessengerSection* found = sectionAt(section);
  return found ? found->type() : kSectionNone;
}

// The reverse of sectionAt() for types that occur once: with 2 accounts the chat groups are at 2 +
// 1 + 1 = 4. Account sections share one type, so that type gives -1, as does a type not found.
int32_t MessengerList::sectionOfType(int32_t type) const {
  if (type == conversations_->type()) return 0;
  for (size_t i = 0; i < afterAccounts_.size(); ++i)
    if (afterAccounts_[i]->type() == type) return count(accounts_.ims().size()) + 1 + int32_t(i);
  return -1;
}

// A type without an entry counts as folded.
bool MessengerList::isUnfolded(int32_t type) const {
  return unfoldStates_.containsKey(type) && unfoldStates_.valueForKey(type) != 0;
}

int32_t MessengerList::numberOfSectionsInTableView(TableView&) {
  // With 2 accounts this is 2 + 1 + 6 = 9 sections. It must agree with what sectionAt() can
  // resolve.
  return count(accounts_.ims().size()) + 1 + count(afterAccounts_.size());
}

int32_t MessengerList::tableViewNumberOfRowsInSection(TableView&, int32_t section) {
  return rowsInSection(section);
}

int32_t MessengerList::rowsInSection(int32_t section) const {
  if (const MessengerSection* found = sectionAt(section)) return found->rows();
  OMX_LOG_WARN("unkown section %d", section);
  return 0;
}

CardPtr MessengerList::cardAt(int32_t section, int32_t row) const {
  const MessengerSection* found = sectionAt(section);
  return found ? found->cardAt(row) : nullptr;
}

// ---- Cells

std::shared_ptr<TableViewCell> MessengerList::tableViewCellForIdentifier(const String& identifier) {
  std::shared_ptr<TableViewCell> cell =
      tableView_ ? tableView_->dequeueReusableCellWithIdentifier(identifier) : nullptr;
  if (!cell) {
    // The weak pointer made below points at this list but shares the lifetime of the object from
    // keepAlive(). It therefore expires with the owner, although the list itself is not held by a
    // shared pointer of its own.
    cell = newListCell(identifier);
    // The cells' buttons act on this list, while the messenger that owns it lives.
    const std::weak_ptr<MessengerList> list =
        std::shared_ptr<MessengerList>(owner_.keepAlive(), this);
    if (auto* bar = dynamic_cast<IMBaseBarCell*>(cell.get())) bar->setList(list);
    if (auto* item = dynamic_cast<IMFriendCell*>(cell.get())) item->setList(list);
  }
  // Done for reused cells too: a dequeued cell still carries the colours, image and accessory of
  // the row it last showed.
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  cell->textLabel().setTextColor(style.labelTextColor());
  cell->textLabel().setFont(style.tableCellFont());
  cell->imageView().setImage(nullptr);
  cell->setAccessoryView(nullptr);
  return cell;
}

float MessengerList::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  const MessengerSection* found = sectionAt(ip.section);
  return found ? found->rowHeight(ip.row) : MessengerSection::kRowHeight;
}

std::shared_ptr<TableViewCell> MessengerList::tableViewCellForRowAtIndexPath(TableView&,
                                                                             const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  MessengerSection* found = sectionAt(ip.section);
  if (!found) {
    OMX_LOG_WARN("unknown section %d", ip.section);
    return tableViewCellForIdentifier(u"tmp");
  }
  std::shared_ptr<TableViewCell> cell = found->cell(ip.row);
  // A section may answer without a cell; the table still gets a plain one.
  return cell ? cell : tableViewCellForIdentifier(u"tmp");
}

// ---- Selection

void MessengerList::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Holds the owner, and this list with it, until the method ends, in case the selection makes
  // others let go of it.
  const std::shared_ptr<void> keep = owner_.keepAlive();
  if (MessengerSection* found = sectionAt(ip.section)) {
    // Row 0 is a fold bar only in sections that have one; elsewhere it is an ordinary item.
    if (ip.row == 0 && found->hasBar()) {
      found->toggleFold();
      forceReload();
      // Folding can change the number of rows, so the row is checked against the reloaded table
      // before scrolling to it.
      if (ip.row < table.numberOfRowsInSection(ip.section))
        table.scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Middle, true);
    } else {
      found->selectItem(ip);
    }
  }
  table.deselectRowAtIndexPath(ip, true);
}

void MessengerList::showChat(int32_t section, int32_t row) {
  OMBRIX_CHECK_MAIN_THREAD();
  MessengerSection* found = sectionAt(section);
  if (!found || !found->hasChats()) {
    OMX_LOG_WARN("unknown section %d", section);
    return;
  }
  if (!found->activateChat(row)) return;
  // The chat controller is one shared screen. If it is already in a navigation stack, activating
  // the chat was enough, and it is not pushed a second time.
  if (chat_->navigationController()) return;
  if (platform::NavigationController* nav = owner_.listNavigationController())
    nav->pushViewController(chat_, true);
}

// ---- Folding

void MessengerList::switchFold(int32_t type) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Accounts share this one type, so a state kept by type could not tell them apart; each carries
  // its own flag instead.
  if (type == kSectionIMAccount) return;
  unfoldStates_.setIntValue(isUnfolded(type) ? 0 : 1, type);
}

void MessengerList::unfold(int32_t type, bool exclusive) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (type == kSectionIMAccount) return;
  unfoldStates_.setIntValue(1, type);
  if (!exclusive) return;
  // Relies on the type constants running without a break from kSectionNone to kSectionAd. The
  // containsKey() test keeps types that have no fold state from gaining one.
  for (int32_t other = kSectionNone; other <= kSectionAd; ++other)
    if (other != type && unfoldStates_.containsKey(other)) unfoldStates_.setIntValue(0, other);
  for (const imGroupPtr& account : accounts_.ims()) account->setShowall(false);
}

// ---- Edit modes

void MessengerList::toggleEditMode(int32_t mode, int32_t type, bool saveOnEnd) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<void> keep = owner_.keepAlive();
  // Asking for the mode that is already on ends it. Asking for another one switches straight over,
  // and nothing is saved at that point.
  if (editType_ == mode) {
    editType_ = kEditNone;
    if (tableView_) tableView_->setEditing(false, true);
    if (saveOnEnd) owner_.saveContactStorage();
  } else {
    // The mode is set before the table starts editing, since
    // tableViewEditingStyleForRowAtIndexPath() depends on it. The section is unfolded alone so
    // that its rows are there to be deleted.
    editType_ = mode;
    unfold(type, true);
    if (tableView_) tableView_->setEditing(true, true);
  }
  forceReload();
}

void MessengerList::actionDeleteOmbrix() {
  OMBRIX_CHECK_MAIN_THREAD();
  toggleEditMode(kEditDeleteFriends, kSectionFriends, true);
}

void MessengerList::actionDeleteContacts() {
  OMBRIX_CHECK_MAIN_THREAD();
  toggleEditMode(kEditDeleteContacts, kSectionContacts, true);
}

void MessengerList::actionLeaveChatGroup() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without groups the mode cannot be started, but it can still be ended: after the last group is
  // left, Done must get through to the toggle.
  if (editType_ == kEditNone && rooms_.chatGroups().empty()) return;
  toggleEditMode(kEditLeaveChatGroups, kSectionChatGroups, false);
}

void MessengerList::actionDone() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Each action toggles, so calling the one that belongs to the current mode a second time
  // switches that mode off, with the saving that goes with it.
  switch (editType_) {
    case kEditDeleteFriends:
      actionDeleteOmbrix();
      break;
    case kEditDeleteContacts:
      actionDeleteContacts();
      break;
    case kEditLeaveChatGroups:
      actionLeaveChatGroup();
      break;
    default:
      break;
  }
}

TableViewCellEditingStyle MessengerList::tableViewEditingStyleForRowAtIndexPath(
    TableView&, const IndexPath& ip) {
  const MessengerSection* found = sectionAt(ip.section);
  // kEditNone is ruled out by itself, so a section whose deleteMode() is kEditNone does not become
  // deletable while no mode is on.
  const bool deletes = found && editType_ != kEditNone && found->deleteMode() == editType_;
  // Row 0 never offers deletion, so a section's bar stays in place.
  return deletes && ip.row > 0 ? TableViewCellEditingStyle::Delete
                               : TableViewCellEditingStyle::None;
}

bool MessengerList::tableViewShouldIndentWhileEditingRowAtIndexPath(TableView&,
                                                                    const IndexPath& ip) {
  return ip.row != 0;
}

void MessengerList::tableViewCommitEditingStyleForRowAtIndexPath(TableView&,
                                                                 TableViewCellEditingStyle style,
                                                                 const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<void> keep = owner_.keepAlive();
  // Counted before the removal, because removing a friend or a group can also take a conversation
  // out of section 0. deleteListRows() compares this with the count afterwards.
  const int32_t conversationRows = rowsInSection(0);
  MessengerSection* found = sectionAt(ip.section);
  if (style == TableViewCellEditingStyle::Delete && found) {
    // Removed means the item is gone from the data and its row must follow. Asked leaves the table
    // as it is. Nothing falls through to the reload, which puts the row back as the data has it.
    switch (found->removeItem(ip.row)) {
      case MessengerSection::Removal::Removed:
        deleteListRows(ip, conversationRows);
        return;
      case MessengerSection::Removal::Asked:
        return;
      case MessengerSection::Removal::Nothing:
        break;
    }
  }
  forceReload();
}

void MessengerList::deleteListRows(const IndexPath& item, int32_t conversationRows) {
  if (!tableView_) return;
  std::vector<IndexPath> rows{item};
  const int32_t now = rowsInSection(0);
  // Section 0 has emptied, so its former rows go in the same call as the item. If it had 2 rows,
  // rows 0 and 1 of section 0 are deleted along with it.
  if (conversationRows > 0 && now == 0) {
    for (int32_t row = 0; row < conversationRows; ++row) rows.push_back(IndexPath{0, row});
  } else if (now != conversationRows) {
    // Going from 3 rows to 2, say, does not tell which conversation went, so the whole table is
    // reloaded without animation.
    tableView_->reloadData();
    return;
  }
  try {
    tableView_->deleteRowsAtIndexPaths(rows, platform::TableViewRowAnimation::Right);
  } catch (const platform::Exception& e) {
    // The table had not seen an earlier change; it shows the lists as they are now.
    OMX_LOG_WARN("list rows out of step: %@", e.reason());
  }
}

// ---- Bar buttons

std::shared_ptr<platform::BarButtonItem> MessengerList::newRightBarItem(
    const char16_t* titleKey, std::function<void()> action) {
  platform::ButtonPtr button = OmbrixWidget::newDorvBarButton();
  // The title is set before the bounds, because the width is measured from the button with its
  // title.
  button->setTitle(PLS(titleKey));
  button->setBounds(platform::Rect(0, 0, widgetGetButtonSize(*button, 120).width, 33));
  button->addTarget(
      // The navigation item may keep the button longer than the list lives.
      this,
      platform::whileAlive(this,
                           [this, action](platform::Control&) {
                             // The action may lead to the owner being released; this keeps it
                             // until the action has returned.
                             const std::shared_ptr<void> keep = owner_.keepAlive();
                             action();
                           }),
      platform::ControlEvents::TouchUpInside);
  return platform::BarButtonItem::createWithCustomView(button);
}

void MessengerList::reloadRightBarButton() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::NavigationItem& item = owner_.listNavigationItem();
  // Edit mode comes first: while it lasts, Done takes the place of the add button even when
  // showIM() is true.
  if (editType_ != kEditNone) {
    // Each button is made when first needed and kept for later calls, since this method runs at
    // every forceReload().
    if (!itemDone_) itemDone_ = newRightBarItem(u"Done", [this] { actionDone(); });
    item.setRightBarButtonItem(itemDone_, true);
  } else if (owner_.showIM()) {
    if (!itemAddIM_) itemAddIM_ = newRightBarItem(u"addIM", [this] { owner_.actionAddIM(); });
    item.setRightBarButtonItem(itemAddIM_, true);
  } else {
    item.setRightBarButtonItem(nullptr, true);
  }
}

// Does nothing when the owner makes no page for the address or the list has no navigation
// controller.
void MessengerList::pushPage(const String& url) {
  platform::ViewControllerPtr page = owner_.newPageController(url);
  platform::NavigationController* nav = owner_.listNavigationController();
  if (page && nav) nav->pushViewController(page, true);
}

void MessengerList::actionSearchChatGroup() {
  OMBRIX_CHECK_MAIN_THREAD();
  pushPage(PLS(u"static_searchchatgroup"));
}

void MessengerList::actionCreateChatGroup() {
  OMBRIX_CHECK_MAIN_THREAD();
  pushPage(PLS(u"static_newchatgroup"));
}

void MessengerList::actionCellEdit(platform::View& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The button knows nothing of its row, so the view tree is climbed to the enclosing cell and the
  // table is asked where that cell is now. A row number stored in the cell could be stale after
  // rows were deleted.
  platform::View* view = &button;
  while (view && !dynamic_cast<TableViewCell*>(view)) view = view->superview();
  if (!view || !tableView_) return;
  const std::optional<IndexPath> ip =
      tableView_->indexPathForCell(static_cast<TableViewCell*>(view));
  // An empty index path, when the table cannot place the cell, ends in the same quiet return as a
  // section with no screen to offer.
  MessengerSection* found = ip ? sectionAt(ip->section) : nullptr;
  platform::ViewControllerPtr screen = found ? found->manageScreen(ip->row) : nullptr;
  if (!screen) return;
  if (platform::NavigationController* nav = owner_.listNavigationController())
    nav->pushViewController(screen, true);
}

// ---- Visibility and reloading

void MessengerList::forceReload() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (tableView_) tableView_->reloadData();
  reloadRightBarButton();
}

void MessengerList::refreshPictures(int32_t id, int32_t type) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!tableView_) return;
  // Only visible rows are looked at. The loop does not stop at a match, since one user can appear
  // in several sections, for instance as a friend and in a conversation.
  for (const IndexPath& ip : tableView_->indexPathsForVisibleRows()) {
    const MessengerSection* found = sectionAt(ip.section);
    const CardPtr card = found ? found->pictureCardAt(ip.row) : nullptr;
    if (!card || !showsAvatar(*card, id, type)) continue;
    // A missing cell and a cell of another class both give null here and are passed over.
    if (auto* cell = dynamic_cast<IMFriendCell*>(tableView_->cellForRowAtIndexPath(ip).get()))
      cell->refreshHeadImage(card);
  }
}

}  // namespace ombrix
