// The messenger's list: its sections and rows, the cells of each row, folding, selection,
// the delete and leave modes with the right bar button, and picture refreshes.
#include <algorithm>

#include "core/LocalizedStrings.h"
#include "core/Tracer.h"
#include "messaging/ContactBook.h"
#include "messaging/IMAccounts.h"
#include "messaging/IMBaseBarCell.h"
#include "messaging/IMChatController.h"
#include "messaging/IMFriendCell.h"
#include "messaging/MessengerList.h"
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

constexpr float kListRowHeight = 60;
// The sections after the IM accounts, in order.
constexpr int32_t kSectionsAfterAccounts[] = {kSectionPrivateChats, kSectionChatGroups,
                                              kSectionChatRooms,    kSectionFriends,
                                              kSectionContacts,     kSectionAd};
constexpr int32_t kFixedSections = 7;

template <class T>
CardPtr itemOf(const std::vector<std::shared_ptr<T>>& list, int32_t row) {
  if (row < 1 || size_t(row) > list.size()) return nullptr;
  return list[size_t(row - 1)];
}

int32_t count(size_t n) {
  return int32_t(std::min<size_t>(n, INT32_MAX));
}

// The cell class an identifier names.
std::shared_ptr<TableViewCell> newListCell(const String& identifier) {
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
  return std::make_shared<TableViewCell>(platform::TableViewCellStyle::Default, identifier);
}

template <class Cell>
Cell& listCell(MessengerList& list, const String& identifier,
               std::shared_ptr<TableViewCell>& holder) {
  holder = list.tableViewCellForIdentifier(identifier);
  return static_cast<Cell&>(*holder);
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
  unfoldStates_.setIntValue(1, kSectionConversations);
  unfoldStates_.setIntValue(0, kSectionChatGroups);
  unfoldStates_.setIntValue(0, kSectionFriends);
  unfoldStates_.setIntValue(0, kSectionChatRooms);
  unfoldStates_.setIntValue(0, kSectionContacts);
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

int32_t MessengerList::sectionType(int32_t section) const {
  const int32_t accounts = count(accounts_.ims().size());
  if (section == 0) return kSectionConversations;
  if (section >= 1 && section <= accounts) return kSectionIMAccount;
  const int32_t after = section - accounts - 1;
  if (after >= 0 && after < int32_t(std::size(kSectionsAfterAccounts)))
    return kSectionsAfterAccounts[after];
  return kSectionNone;
}

int32_t MessengerList::sectionOfType(int32_t type) const {
  if (type == kSectionConversations) return 0;
  const auto* it =
      std::find(std::begin(kSectionsAfterAccounts), std::end(kSectionsAfterAccounts), type);
  if (it == std::end(kSectionsAfterAccounts)) return -1;
  return count(accounts_.ims().size()) + 1 + int32_t(it - std::begin(kSectionsAfterAccounts));
}

bool MessengerList::isUnfolded(int32_t type) const {
  return unfoldStates_.containsKey(type) && unfoldStates_.valueForKey(type) != 0;
}

int32_t MessengerList::numberOfSectionsInTableView(TableView&) {
  return count(accounts_.ims().size()) + kFixedSections;
}

int32_t MessengerList::tableViewNumberOfRowsInSection(TableView&, int32_t section) {
  return rowsInSection(section);
}

int32_t MessengerList::rowsInSection(int32_t section) const {
  const int32_t type = sectionType(section);
  switch (type) {
    case kSectionConversations: {
      const int32_t chats = count(chat_->chats().size());
      if (chats == 0) return 0;
      return isUnfolded(type) ? 1 + chats : 1;
    }
    case kSectionIMAccount: {
      const imGroup& account = *accounts_.ims()[size_t(section - 1)];
      if (!account.showall()) return 1;
      return 1 + count(account.showoffline() ? account.all().size() : account.onlines().size());
    }
    case kSectionPrivateChats:
      if (rooms_.privateChatUsers().empty()) return 0;
      return isUnfolded(type) ? 1 + count(rooms_.privateChatUsers().size()) : 1;
    case kSectionChatGroups:
      if (!owner_.showChatGroup()) return 0;
      if (!isUnfolded(type)) return 1;
      if (!rooms_.chatGroups().empty()) return 1 + count(rooms_.chatGroups().size());
      // The bar and a hint row, except while leaving groups.
      return editType_ == kEditLeaveChatGroups ? 1 : 2;
    case kSectionChatRooms:
      return isUnfolded(type) ? 1 + count(rooms_.chatRooms().size()) : 1;
    case kSectionFriends:
      return isUnfolded(type) ? 1 + count(contacts_.friendCount()) : 1;
    case kSectionContacts:
      if (!owner_.showContact()) return 0;
      return isUnfolded(type) ? 1 + count(contacts_.contactCount()) : 1;
    case kSectionAd:
      return 1;
    default:
      OMX_LOG_WARN("unkown section %d", section);
      return 0;
  }
}

CardPtr MessengerList::cardAt(int32_t section, int32_t row) const {
  switch (sectionType(section)) {
    case kSectionIMAccount: {
      const imGroup& account = *accounts_.ims()[size_t(section - 1)];
      return itemOf(account.showoffline() ? account.all() : account.onlines(), row);
    }
    case kSectionPrivateChats:
      return itemOf(rooms_.privateChatUsers(), row);
    case kSectionChatGroups:
      return groupAt(row);
    case kSectionChatRooms:
      return itemOf(rooms_.chatRooms(), row);
    case kSectionFriends:
    case kSectionContacts:
      return personAt(section, row);
    default:
      return nullptr;
  }
}

vCardPtr MessengerList::personAt(int32_t section, int32_t row) const {
  if (row < 1) return nullptr;
  switch (sectionType(section)) {
    case kSectionFriends:
      return contacts_.friendAt(size_t(row - 1));
    case kSectionContacts:
      return contacts_.contactAt(size_t(row - 1));
    default:
      return nullptr;
  }
}

ChatGroupCardPtr MessengerList::groupAt(int32_t row) const {
  const std::vector<ChatGroupCardPtr>& groups = rooms_.chatGroups();
  if (row < 1 || size_t(row) > groups.size()) return nullptr;
  return groups[size_t(row - 1)];
}

// ---- Cells

std::shared_ptr<TableViewCell> MessengerList::tableViewCellForIdentifier(const String& identifier) {
  std::shared_ptr<TableViewCell> cell =
      tableView_ ? tableView_->dequeueReusableCellWithIdentifier(identifier) : nullptr;
  if (!cell) {
    cell = newListCell(identifier);
    // The cells' buttons act on this list, while the messenger that owns it lives.
    const std::weak_ptr<MessengerList> list =
        std::shared_ptr<MessengerList>(owner_.keepAlive(), this);
    if (auto* bar = dynamic_cast<IMBaseBarCell*>(cell.get())) bar->setList(list);
    if (auto* item = dynamic_cast<IMFriendCell*>(cell.get())) item->setList(list);
  }
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  cell->textLabel().setTextColor(style.labelTextColor());
  cell->textLabel().setFont(style.tableCellFont());
  cell->imageView().setImage(nullptr);
  cell->setAccessoryView(nullptr);
  return cell;
}

float MessengerList::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
  return kListRowHeight;
}

std::shared_ptr<TableViewCell> MessengerList::tableViewCellForRowAtIndexPath(TableView&,
                                                                             const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t type = sectionType(ip.section);
  const bool unfolded = isUnfolded(type);
  const float height = kListRowHeight;
  std::shared_ptr<TableViewCell> cell;
  const auto item = [&]() -> IMFriendCell& {
    return listCell<IMFriendCell>(*this, u"ImFriend", cell);
  };
  const auto minimized = [&]() -> IMMinimizedBarCell& {
    return listCell<IMMinimizedBarCell>(*this, u"ImControlMinimized", cell);
  };
  switch (type) {
    case kSectionConversations: {
      const auto& chats = chat_->chats();
      if (ip.row == 0) {
        listCell<IMChattingBarCell>(*this, u"ImControlChat", cell)
            .reloadChatting(count(chats.size()), editType_, height, !unfolded);
      } else if (size_t(ip.row) <= chats.size()) {
        item().reloadWithChat(chats[size_t(ip.row - 1)], height, editType_);
      }
      break;
    }
    case kSectionIMAccount: {
      const imGroup& account = *accounts_.ims()[size_t(ip.section - 1)];
      if (ip.row == 0 && account.showall())
        listCell<IMMessengerBarCell>(*this, u"ImControlMessenger", cell)
            .reloadWithIMGroup(account, ip.section - 1, editType_, height);
      else if (ip.row == 0)
        minimized().reloadWithIMGroup(account);
      else
        item().reloadWithCard(cardAt(ip.section, ip.row), height, editType_);
      break;
    }
    case kSectionPrivateChats: {
      const int32_t n = count(rooms_.privateChatUsers().size());
      if (ip.row == 0 && unfolded)
        listCell<IMPrivateChatBarCell>(*this, u"ImControlPrivateChat", cell)
            .reloadPrivateChat(n, editType_, height);
      else if (ip.row == 0)
        minimized().reloadPrivateChat(n);
      else
        item().reloadWithCard(cardAt(ip.section, ip.row), height, editType_);
      break;
    }
    case kSectionChatGroups: {
      const int32_t n = count(rooms_.chatGroups().size());
      if (ip.row == 0 && unfolded)
        listCell<IMChatGroupBarCell>(*this, u"ImControlChatGroup", cell)
            .reloadChatGroup(n, editType_, height);
      else if (ip.row == 0)
        minimized().reloadChatGroup(n);
      else if (rooms_.chatGroups().empty())
        listCell<IMInfoCell>(*this, u"ImInfo", cell)
            .reloadWithText(PLS(u"im-chatgroup-empty-info"), height);
      else
        item().reloadWithCard(cardAt(ip.section, ip.row), height, editType_);
      break;
    }
    case kSectionChatRooms: {
      const int32_t n = count(rooms_.chatRooms().size());
      if (ip.row == 0 && unfolded)
        listCell<IMChatRoomBarCell>(*this, u"ImControlChatroom", cell)
            .reloadChatRoom(n, editType_, height);
      else if (ip.row == 0)
        minimized().reloadChatRoom(n);
      else
        item().reloadWithCard(cardAt(ip.section, ip.row), height, editType_);
      break;
    }
    case kSectionFriends: {
      const int32_t n = count(contacts_.friendCount());
      if (ip.row == 0 && unfolded) {
        listCell<IMOmbrixBarCell>(*this, u"ImControlOmbrix", cell)
            .reloadOmbrixGroup(n, editType_, height, owner_.ombrixState());
      } else if (ip.row == 0) {
        minimized().reloadOmbrixGroup(n);
      } else {
        const vCardPtr friendCard = personAt(ip.section, ip.row);
        // A friend's status line is asked for once, when the row first shows.
        if (friendCard && !friendCard->hasMiniblog()) {
          owner_.addMiniblogRequest(friendCard->userid());
          friendCard->setMiniblog(String());
        }
        item().reloadWithCard(friendCard, height, editType_);
      }
      break;
    }
    case kSectionContacts: {
      const int32_t n = count(contacts_.contactCount());
      if (ip.row == 0 && unfolded)
        listCell<IMABBarCell>(*this, u"ImControlAB", cell).reloadAB(n, editType_, height);
      else if (ip.row == 0)
        minimized().reloadAB(n);
      else
        item().reloadWithCard(cardAt(ip.section, ip.row), height, editType_);
      break;
    }
    case kSectionAd:
      cell = tableViewCellForIdentifier(u"Ad");
      break;
    default:
      OMX_LOG_WARN("unknown section %d", ip.section);
      cell = tableViewCellForIdentifier(u"tmp");
      break;
  }
  if (!cell) cell = tableViewCellForIdentifier(u"tmp");
  return cell;
}

// ---- Selection

void MessengerList::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<void> keep = owner_.keepAlive();
  const int32_t type = sectionType(ip.section);
  if (ip.row == 0 && type != kSectionAd && type != kSectionNone) {
    if (type == kSectionIMAccount) {
      imGroup& account = *accounts_.ims()[size_t(ip.section - 1)];
      account.setShowall(!account.showall());
    } else {
      switchFold(type);
    }
    forceReload();
    if (ip.row < table.numberOfRowsInSection(ip.section))
      table.scrollToRowAtIndexPath(ip, platform::TableViewScrollPosition::Middle, true);
  } else if (type == kSectionContacts) {
    if (const vCardPtr contact = personAt(ip.section, ip.row))
      pushPage(platform::format(u"%@?cid=%d", PLS(u"static_contactinfo"), contact->contactid()));
  } else if (type == kSectionConversations || type == kSectionFriends ||
             type == kSectionIMAccount || type == kSectionChatRooms ||
             type == kSectionPrivateChats ||
             (type == kSectionChatGroups && !rooms_.chatGroups().empty())) {
    showChat(ip.section, ip.row);
  }
  table.deselectRowAtIndexPath(ip, true);
}

void MessengerList::showChat(int32_t section, int32_t row) {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t type = sectionType(section);
  if (type == kSectionConversations) {
    if (row < 1 || size_t(row) > chat_->chats().size()) return;
    chat_->activateChat(row - 1);
  } else if (type == kSectionFriends || type == kSectionIMAccount || type == kSectionChatGroups ||
             type == kSectionChatRooms || type == kSectionPrivateChats) {
    const CardPtr card = cardAt(section, row);
    if (!card) return;
    chat_->activateChatWithCard(card);
  } else {
    OMX_LOG_WARN("unknown section %d", section);
    return;
  }
  if (chat_->navigationController()) return;
  if (platform::NavigationController* nav = owner_.listNavigationController())
    nav->pushViewController(chat_, true);
}

// ---- Folding

void MessengerList::switchFold(int32_t type) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (type == kSectionIMAccount) return;
  unfoldStates_.setIntValue(isUnfolded(type) ? 0 : 1, type);
}

void MessengerList::unfold(int32_t type, bool exclusive) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (type == kSectionIMAccount) return;
  unfoldStates_.setIntValue(1, type);
  if (!exclusive) return;
  for (int32_t other = kSectionNone; other <= kSectionAd; ++other)
    if (other != type && unfoldStates_.containsKey(other)) unfoldStates_.setIntValue(0, other);
  for (const imGroupPtr& account : accounts_.ims()) account->setShowall(false);
}

// ---- Edit modes

void MessengerList::toggleEditMode(int32_t mode, int32_t type, bool saveOnEnd) {
  OMBRIX_CHECK_MAIN_THREAD();
  const std::shared_ptr<void> keep = owner_.keepAlive();
  if (editType_ == mode) {
    editType_ = kEditNone;
    if (tableView_) tableView_->setEditing(false, true);
    if (saveOnEnd) owner_.saveContactStorage();
  } else {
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
  if (editType_ == kEditNone && rooms_.chatGroups().empty()) return;
  toggleEditMode(kEditLeaveChatGroups, kSectionChatGroups, false);
}

void MessengerList::actionDone() {
  OMBRIX_CHECK_MAIN_THREAD();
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
  const int32_t type = sectionType(ip.section);
  const bool deletes = (type == kSectionFriends && editType_ == kEditDeleteFriends) ||
                       (type == kSectionContacts && editType_ == kEditDeleteContacts) ||
                       (type == kSectionChatGroups && editType_ == kEditLeaveChatGroups);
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
  const int32_t type = sectionType(ip.section);
  const int32_t conversationRows = rowsInSection(0);
  const vCardPtr person = personAt(ip.section, ip.row);
  if (style == TableViewCellEditingStyle::Delete && person) {
    owner_.deleteContactCard(person);
    deleteListRows(ip, conversationRows);
    return;
  }
  const ChatGroupCardPtr group = type == kSectionChatGroups ? groupAt(ip.row) : nullptr;
  if (style == TableViewCellEditingStyle::Delete && group) {
    // A group the user administers is disbanded only once the alert is answered.
    const bool leaves = !group->isAdmin();
    owner_.leaveChatGroup(group);
    if (leaves) deleteListRows(ip, conversationRows);
    return;
  }
  forceReload();
}

void MessengerList::deleteListRows(const IndexPath& item, int32_t conversationRows) {
  if (!tableView_) return;
  std::vector<IndexPath> rows{item};
  const int32_t now = rowsInSection(0);
  if (conversationRows > 0 && now == 0) {
    for (int32_t row = 0; row < conversationRows; ++row) rows.push_back(IndexPath{0, row});
  } else if (now != conversationRows) {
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
  button->setTitle(PLS(titleKey));
  button->setBounds(platform::Rect(0, 0, widgetGetButtonSize(*button, 120).width, 33));
  button->addTarget(
      // The navigation item may keep the button longer than the list lives.
      this,
      platform::whileAlive(this,
                           [this, action](platform::Control&) {
                             const std::shared_ptr<void> keep = owner_.keepAlive();
                             action();
                           }),
      platform::ControlEvents::TouchUpInside);
  return platform::BarButtonItem::createWithCustomView(button);
}

void MessengerList::reloadRightBarButton() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::NavigationItem& item = owner_.listNavigationItem();
  if (editType_ != kEditNone) {
    if (!itemDone_) itemDone_ = newRightBarItem(u"Done", [this] { actionDone(); });
    item.setRightBarButtonItem(itemDone_, true);
  } else if (owner_.showIM()) {
    if (!itemAddIM_) itemAddIM_ = newRightBarItem(u"addIM", [this] { owner_.actionAddIM(); });
    item.setRightBarButtonItem(itemAddIM_, true);
  } else {
    item.setRightBarButtonItem(nullptr, true);
  }
}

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
  platform::View* view = &button;
  while (view && !dynamic_cast<TableViewCell*>(view)) view = view->superview();
  if (!view || !tableView_) return;
  const std::optional<IndexPath> ip =
      tableView_->indexPathForCell(static_cast<TableViewCell*>(view));
  if (!ip || sectionType(ip->section) != kSectionChatGroups) return;
  const ChatGroupCardPtr group = groupAt(ip->row);
  if (!group) return;
  platform::ViewControllerPtr screen = owner_.newChatGroupConfigScreen(group);
  if (platform::NavigationController* nav = owner_.listNavigationController())
    nav->pushViewController(screen, true);
}

// ---- Visibility and reloading

void MessengerList::forceReload() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (tableView_) tableView_->reloadData();
  reloadRightBarButton();
}

void MessengerList::refreshPictures(int32_t userId, int32_t type) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!tableView_) return;
  for (const IndexPath& ip : tableView_->indexPathsForVisibleRows()) {
    const int32_t section = sectionType(ip.section);
    CardPtr card;
    if (type == kAvatarHead && section == kSectionFriends) {
      const vCardPtr friendCard = personAt(ip.section, ip.row);
      if (!friendCard || friendCard->userid() != userId) continue;
      card = friendCard;
    } else if (type == kAvatarChatGroup && section == kSectionChatGroups) {
      const ChatGroupCardPtr group = groupAt(ip.row);
      if (!group || group->groupId() != userId) continue;
      card = group;
    } else {
      continue;
    }
    if (auto* cell = dynamic_cast<IMFriendCell*>(tableView_->cellForRowAtIndexPath(ip).get()))
      cell->refreshHeadImage(card);
  }
}

}  // namespace ombrix
