/*
 * Runs the group screens: a member list, a manage menu, and an editor with an invite tab and a
 * delete tab. The list and the editor send a request, register for its command, and take the reply
 * on the main thread, where replies about another group are dropped before the rows are rebuilt.
 * In the editor the checkboxes write marks into ChatGroupUser objects shared between cells and
 * lists; the buttons count the marks, ask for confirmation, and then gather the marked ids into a
 * request. The group must be set before refresh, which does nothing without one.
 */
#include "messaging/ChatGroupConfigMemberController.h"

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/PacketReader.h"
#include "messaging/ChatRoomUserController.h"
#include "messaging/ContactBook.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerScreensHost.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/RoomsAndGroups.h"
#include "messaging/TwoButtonAlert.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/WeakFactory.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/WidgetFunctions.h"
#include "web/widgets/OmbrixCheckBox.h"

namespace ombrix {

using platform::String;
using platform::Value;

namespace {

// Matches the 60-high head pictures in both kinds of cell, so a change here needs a change of
// their frames too.
constexpr float kGroupRowHeight = 60;
// Tags of the editor's two questions. showConfirm picks the icon by them, and ConfirmAnswer picks
// the action.
constexpr int32_t kConfirmInvite = 1, kConfirmDelete = 2;

// Pictures are looked up by card, so a temporary one is made. BasicCard::widgetPicture uses
// nothing but the user id, so the name can stay empty.
platform::ImagePtr groupHeadImage(int32_t userId, bool grayscale) {
  BasicCard card;
  card.setUserId(userId);
  return OmbrixWidget::newImageForCard(&card, grayscale);
}

std::shared_ptr<platform::Label> groupLabel(const platform::Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

std::shared_ptr<platform::TableView> groupTable(const platform::Rect& frame,
                                                platform::TableViewStyle style) {
  const OmbrixStyle& theme = OmbrixStyle::sharedInstance();
  auto table = std::make_shared<platform::TableView>(frame, style);
  table->setSeparatorColor(theme.tableViewSeparatorColor());
  return table;
}

// The reply's group id, or nothing when the reply is not an array with a number there.
std::optional<int32_t> groupReplyId(const PacketReader& reply) {
  if (!reply.objectAt(1).isNumber()) return std::nullopt;
  return reply.intAt(1);
}

// Element 3 of a reply when it is text.
std::optional<String> groupReplyText(const PacketReader& reply) {
  if (!reply.objectAt(3).isString()) return std::nullopt;
  return reply.stringAt(3);
}

// Status 0; a status that is missing or not a number is a failure.
bool groupReplySucceeded(const PacketReader& reply) {
  return reply.intAt(2, -1) == 0;
}

// Names no command, unlike the removals made when a single reply has arrived, so the destructors
// need not know which replies are still awaited.
void groupRemoveRoutes(OmbrixCmdDelegate* self) {
  ombrixClient().removeCmdDelegate(self);
}

}  // namespace

// Reads the member records, which start at element 2, after the command and the group id. A record
// is [id, name, online, admin]: [7, "Ann", 2, 1] gives user 7, online and administrator, while [7,
// "Ann", 0, 2] gives the same user offline and without the role. A malformed record is left out
// and the others are kept. The users are new objects with no marks, so boxes checked on an earlier
// list do not carry over.
std::vector<ChatGroupUserPtr> chatGroupMembersFromReply(const Value& packet) {
  std::vector<ChatGroupUserPtr> users;
  const PacketReader reply(packet);
  for (int32_t i = 2; i < reply.count(); ++i) {
    // A record that is not an array reads as an empty one, and is skipped as too short.
    const PacketReader record = reply.recordAt(i);
    if (record.count() < 4 || !record.objectAt(0).isNumber() || !record.objectAt(1).isString() ||
        !record.objectAt(2).isNumber() || !record.objectAt(3).isNumber())
      continue;
    auto user = std::make_shared<ChatGroupUser>();
    user->setUserId(record.intAt(0));
    user->setName(record.stringAt(1));
    user->setOnline(record.intAt(2) > 0);
    user->setAdmin(record.intAt(3) == 1);
    users.push_back(user);
  }
  return users;
}

// --- The member list

ChatGroupUserCell::ChatGroupUserCell(const String& identifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, identifier) {
  // Lays out the parts that stay the same for each user; reloadWithUser fills in the rest. The
  // head takes the left 60 points, with the name and the administrator line stacked to its right.
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  headView_ = std::make_shared<platform::ImageView>(platform::Rect{0, 0, 60, 60});
  nameLabel_ = groupLabel({60, 0, 150, 25});
  adminView_ = groupLabel({60, 25, 150, 25});
  adminView_->setTextColor(platform::Color::grey(0.5f));
  // The text is fixed here, and reloadWithUser only shows or hides the label.
  adminView_->setText(PLS(u"Administrator"));
  btn_ = OmbrixWidget::newWhiteButton();
  btn_->setFrame({0, 0, 60, 30});
  btn_->setImage(OmbrixWidget::newImageFromResource(u"btn_home", true));
  btn_->setTitle(PLS(u"home"));
  btn_->titleLabel().setFont(platform::Font::boldSystemFont(12));
  // The user's id travels in the button's tag, so the handler needs no row index and stays right
  // when the cell is reused for someone else. onShowHome may be empty.
  btn_->addTarget(
      this,
      [this](platform::Control& sender) {
        if (onShowHome) onShowHome(sender.tag());
      },
      platform::ControlEvents::TouchUpInside);
  setAccessoryView(btn_);
  contentView().addSubview(headView_);
  contentView().addSubview(nameLabel_);
  contentView().addSubview(adminView_);
}

// Sets every part that depends on the user, because a reused cell still shows the previous one.
// Users who are offline get a grey picture.
void ChatGroupUserCell::reloadWithUser(const ChatGroupUserPtr& user) {
  OMBRIX_CHECK_MAIN_THREAD();
  headView_->setImage(groupHeadImage(user->userId(), !user->online()));
  nameLabel_->setText(user->name());
  adminView_->setHidden(!user->admin());
  btn_->setTag(user->userId());
}

ChatGroupUserController::ChatGroupUserController(MessengerScreensHost& im)
    : im_(&im), heads_(im.avatars(), [this] {
        // The table does not exist until loadView, so a call before then does nothing.
        if (tableView_) tableView_->reloadData();
      }) {}

ChatGroupUserController::~ChatGroupUserController() {
  groupRemoveRoutes(this);
  // The table was given plain pointers to this controller and is shared, so it may outlive it.
  // Clearing them keeps it from calling a destroyed object.
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

void ChatGroupUserController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  const OmbrixStyle& theme = OmbrixStyle::sharedInstance();
  tableView_ = groupTable(widgetGetMainFrame(), platform::TableViewStyle::Plain);
  tableView_->setBackgroundColor(theme.viewBackgroundColor());
  tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::SingleLine);
  tableView_->setRowHeight(kGroupRowHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view->addSubview(tableView_);
  loadingView_ = std::make_shared<PSimpleLoadingView>();
  // Covers a refresh made before the view existed, when there was no loading view to show. The
  // local view is used because setView has not run yet.
  if (waiting_) loadingView_->showInView(view.get());
  setView(view);
}

// Asks for the group's members; the rows on screen stay until the reply replaces them.
// shared_from_this needs a controller already owned by a shared_ptr, so this cannot be called from
// the constructor.
void ChatGroupUserController::refresh() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group_) return;
  ombrixClient().addCmdDelegate(ClientCmd::kCmdChatGroupMembers,
                                std::dynamic_pointer_cast<OmbrixCmdDelegate>(shared_from_this()));
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdChatGroupMembers), Value(group_->groupId()), Value(0)}));
  // Records the wait for loadView in case the view is not loaded yet. If it is, the loading view
  // goes up at once, unless it is already in place.
  waiting_ = true;
  if (loadingView_ && !loadingView_->superview() && isViewLoaded())
    loadingView_->showInView(view().get());
}

void ChatGroupUserController::handleServerResponse(const Value& packet) {
  // The packet is copied into the task, since the reference is only good for this call. The task
  // is tied to this controller because the screen may be closed before it runs.
  platform::postToMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInMainThread(packet); }));
}

void ChatGroupUserController::handleServerResponseInMainThread(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  const PacketReader reply(packet);
  // groupReplyId gives an empty optional when the id is missing, and that differs from every
  // number, so such a reply is dropped too. The route stays in place for the right one.
  if (!group_ || reply.intAt(0) != ClientCmd::kCmdChatGroupMembers ||
      groupReplyId(reply) != group_->groupId())
    return;
  // The list is replaced whole, and the table reloads last because its data source methods read
  // users_.
  users_ = chatGroupMembersFromReply(packet);
  ombrixClient().removeCmdDelegate(ClientCmd::kCmdChatGroupMembers, this);
  waiting_ = false;
  if (loadingView_) loadingView_->hide();
  if (tableView_) tableView_->reloadData();
}

int32_t ChatGroupUserController::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return static_cast<int32_t>(users_.size());
}

std::shared_ptr<platform::TableViewCell> ChatGroupUserController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  auto cell = std::dynamic_pointer_cast<ChatGroupUserCell>(
      table.dequeueReusableCellWithIdentifier(u"user"));
  if (!cell) {
    cell = std::make_shared<ChatGroupUserCell>(u"user");
    // Set once, when the cell is made: the handler captures the host and takes the user id as an
    // argument, so it holds for whichever user the cell shows later.
    cell->onShowHome = [im = im_](int32_t userId) { im->showHome(userId); };
  }
  // An index outside the list still returns a cell, just not a filled one, so the table always
  // gets something to show.
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < users_.size())
    cell->reloadWithUser(users_[static_cast<size_t>(indexPath.row)]);
  return cell;
}

// --- The manage screen

namespace {
struct GroupManageRow {
  const char16_t* text;
  const char16_t* image;
};
// Indexed by section, with one row in each. tableViewDidSelectRowAtIndexPath branches on the same
// 0, 1 and 2, and numberOfSectionsInTableView returns 3, so a new or moved entry must be matched
// in both.
constexpr GroupManageRow kGroupManageRows[] = {
    {u"editGroupProfile", u"chatgroup-editprofile"},
    {u"manageGroupMembers", u"chatgroup-editmember"},
    {u"disbandGroup", u"chatgroup-disband"},
};
}  // namespace

ChatGroupConfigSelectController::ChatGroupConfigSelectController(MessengerScreensHost& im)
    : im_(&im) {}

ChatGroupConfigSelectController::~ChatGroupConfigSelectController() {
  // As in the member list, the table must not keep pointers to a controller that is gone; it is
  // null if the view was never loaded.
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

void ChatGroupConfigSelectController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  auto header = std::make_shared<platform::View>(platform::Rect{0, 0, 320, 60});
  header->setBackgroundColor(platform::Color::clear());
  groupImageView_ = std::make_shared<platform::ImageView>(platform::Rect{0, 0, 60, 60});
  if (group_) {
    // A temporary card with only the id set is enough, since the picture of a group depends on
    // nothing else.
    ChatGroupCard card;
    card.setGroupId(group_->groupId());
    groupImageView_->setImage(OmbrixWidget::newImageForCard(&card, false));
  }
  auto name = groupLabel({70, 0, 250, 60});
  name->setFont(platform::Font::boldSystemFont(20));
  name->setText(group_ ? group_->name() : String());
  header->addSubview(groupImageView_);
  header->addSubview(name);
  view->addSubview(header);
  tableView_ = groupTable({0, 60, 320, 200}, platform::TableViewStyle::Grouped);
  tableView_->setRowHeight(48);
  tableView_->setScrollEnabled(false);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view->addSubview(tableView_);
  setTitle(PLS(u"Manage"));
  setView(view);
}

int32_t ChatGroupConfigSelectController::numberOfSectionsInTableView(platform::TableView&) {
  return 3;
}

int32_t ChatGroupConfigSelectController::tableViewNumberOfRowsInSection(platform::TableView&,
                                                                        int32_t) {
  return 1;
}

std::shared_ptr<platform::TableViewCell>
ChatGroupConfigSelectController::tableViewCellForRowAtIndexPath(
    platform::TableView&, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Clamped because the section indexes a table of three entries.
  const size_t section = static_cast<size_t>(std::clamp(indexPath.section, 0, 2));
  auto cell = std::make_shared<platform::TableViewCell>();
  cell->textLabel().setFont(OmbrixStyle::sharedInstance().font(11));
  cell->textLabel().setText(PLS(kGroupManageRows[section].text));
  cell->imageView().setImage(
      OmbrixWidget::newImageFromResource(kGroupManageRows[section].image, true));
  cell->setSelectionStyle(platform::TableViewCellSelectionStyle::Gray);
  // The first two rows open another screen and get an arrow; disbanding cannot be browsed into, so
  // it gets a warning picture instead.
  if (section < 2) {
    cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  } else {
    cell->setAccessoryView(std::make_shared<platform::ImageView>(
        OmbrixWidget::newImageFromResource(u"warning", true)));
  }
  return cell;
}

void ChatGroupConfigSelectController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  table.deselectRowAtIndexPath(indexPath, true);
  if (!group_) return;
  platform::NavigationController* nav = navigationController();
  if (indexPath.section == 0) {
    // The localized string supplies the page's address and the group id is appended: group 42 ends
    // in ?cid=42.
    const String url =
        platform::format(u"%@?cid=%d", PLS(u"static_newchatgroup"), group_->groupId());
    if (platform::ViewControllerPtr page = im_->newPageController(url); page && nav)
      nav->pushViewController(page, true);
  } else if (indexPath.section == 1) {
    // The editor gets its group before refresh, which would otherwise return at once. refresh also
    // brings up the loading view, which loads the editor's view if the push has not.
    auto members = std::make_shared<ChatGroupConfigMemberController>(*im_);
    members->setGroup(group_);
    if (nav) nav->pushViewController(members, true);
    members->refresh();
  } else if (indexPath.section == 2) {
    // The wording depends on whether more than one person is counted in the group: a count of 5
    // takes tip 2, while 1 or 0 takes tip 1. Both strings are given the name and the count.
    const char16_t* key =
        group_->allCount() > 1 ? u"groupManageDisbandTip2" : u"groupManageDisbandTip1";
    showTwoButtonAlert({.text = platform::format(PLS(key), group_->name(), group_->allCount()),
                        .icon = kAlertIconWarning,
                        .cancel = PLS(u"Cancel"),
                        .confirm = PLS(u"Disband")},
                       this, view().get());
  }
}

// This screen asks one question only, so the tag is not checked.
void ChatGroupConfigSelectController::buttonClickedFromAlert(PSimpleAlertView&, const String&,
                                                             int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (buttonIndex != 1 || !group_) return;
  const int32_t groupId = group_->groupId();
  // No reply is awaited: the group is removed from the messenger and the stack is popped straight
  // after sending.
  ombrixClient().send(Value::array({Value(ClientCmd::kCmdChatGroupDisband), Value(groupId)}));
  im_->deleteChatGroup(groupId);
  if (platform::NavigationController* nav = navigationController())
    nav->popToRootViewControllerAnimated(true);
}

// --- The member editor's rows

ChatGroupUserCheckCell::ChatGroupUserCheckCell(const String& identifier, int32_t style)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, identifier),
      invite_(style == OmbrixCheckBox::kStyleGreen) {
  // invite_ comes from the box's style: green makes an invite row, which redraws itself and tells
  // the controller when its box changes; any other style makes a row that only stores the mark.
  setBackgroundColor(OmbrixStyle::sharedInstance().viewBackgroundColor());
  setSelectionStyle(platform::TableViewCellSelectionStyle::Gray);
  // Centred in the 60-high row: (60 - 28) / 2 = 16. The head starts at 48 and the labels at 108,
  // right where the head ends.
  checkBox_ = std::make_shared<OmbrixCheckBox>(platform::Rect{10, 16, 28, 28}, std::nullopt, style);
  checkBox_->addTarget(
      this, [this](platform::Control&) { checkBoxChanged(); },
      platform::ControlEvents::ValueChanged);
  headView_ = std::make_shared<platform::ImageView>(platform::Rect{48, 0, 60, 60});
  nameLabel_ = groupLabel({108, 0, 150, 25});
  nameLabel_->setAdjustsFontSizeToFitWidth(true);
  infoLabel_ = groupLabel({108, 25, 150, 25});
  infoLabel_->setTextColor(platform::Color::grey(0.5f));
  contentView().addSubview(checkBox_);
  contentView().addSubview(headView_);
  contentView().addSubview(nameLabel_);
  contentView().addSubview(infoLabel_);
}

// The box follows the user's mark while it has no user, so the change is not reported.
void ChatGroupUserCheckCell::bindBox(const ChatGroupUserPtr& user) {
  // checkBoxChanged returns early while user_ is null. Otherwise a reused cell would write the new
  // user's mark into the user it showed before.
  user_ = nullptr;
  checkBox_->setData(Value());
  checkBox_->setSelected(user->checkAttr(kChatGroupUserChecked));
  user_ = user;
  checkBox_->setData(Value(user->userId()));
  checkBox_->setTag(user->userId());
}

void ChatGroupUserCheckCell::reloadWithUserFriend(const ChatGroupUserPtr& user, bool isFriend,
                                                  ChatGroupConfigMemberController& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  controller_ = &controller;
  friend_ = isFriend;
  // Either bit hides the box: a checked and invited user has attribute 5, and 5 & 6 is 4. Someone
  // already in the group or already asked cannot be picked again.
  checkBox_->setHidden(user->checkAttr(kChatGroupUserMember | kChatGroupUserInvited));
  bindBox(user);
  // A contact's id belongs to the address book and does not name a network user, so contacts share
  // one general picture.
  headView_->setImage(isFriend ? groupHeadImage(user->userId(), false)
                               : OmbrixWidget::newImageFromResource(u"contacts", true));
  String info;
  // The first case that fits wins, so an administrator is not shown as a plain member. A contact
  // without any role shows the phone number, or the invitation text once checked; a friend without
  // one shows an empty line.
  if (user->admin()) {
    info = PLS(u"Administrator");
  } else if (user->checkAttr(kChatGroupUserMember)) {
    info = PLS(u"Member");
  } else if (user->checkAttr(kChatGroupUserInvited)) {
    info = PLS(u"Invited");
  } else if (!isFriend) {
    info = user->checkAttr(kChatGroupUserChecked) ? PLS(u"inviteToJoin") : user->phone();
  }
  infoLabel_->setText(info);
  nameLabel_->setText(user->name());
}

void ChatGroupUserCheckCell::reloadWithUser(const ChatGroupUserPtr& user,
                                            ChatGroupConfigMemberController& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  controller_ = &controller;
  // Administrators get no box, so they cannot be marked for deletion from their row.
  checkBox_->setHidden(user->admin());
  bindBox(user);
  headView_->setImage(groupHeadImage(user->userId(), false));
  infoLabel_->setText(user->admin() ? PLS(u"Administrator") : PLS(u"Member"));
  nameLabel_->setText(user->name());
}

void ChatGroupUserCheckCell::checkBoxChanged() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!user_) return;
  // A copy, not user_ itself: reloadWithUserFriend passes it by reference to bindBox, which sets
  // user_ to null before reading its argument.
  const ChatGroupUserPtr user = user_;
  // The object is shared with the controller's lists, so this is how the mark reaches btnInvite
  // and btnDelete.
  user->setAttr(kChatGroupUserChecked, checkBox_->isSelected());
  // A delete row shows the same text whether checked or not, so it has nothing more to do.
  if (!invite_ || !controller_) return;
  ChatGroupConfigMemberController& controller = *controller_;
  // Redrawn because a contact's info line changes between the phone number and the invitation text
  // with the mark.
  reloadWithUserFriend(user, friend_, controller);
  controller.inviteCheckChanged(*user, friend_);
}

// --- The member editor

ChatGroupConfigMemberController::ChatGroupConfigMemberController(MessengerScreensHost& im)
    : im_(&im), heads_(im.avatars(), [this] { reloadTables(); }) {
  // Friends and contacts are copied once, here, so later changes in the contact book do not reach
  // this screen. The copies also keep this screen's marks off the cards themselves.
  for (const vCardPtr& card : im.contacts().ombrixFriends()) {
    auto user = std::make_shared<ChatGroupUser>();
    user->setUserId(card->userid());
    user->setName(card->getname());
    friends_.push_back(user);
  }
  for (const vCardPtr& card : im.contacts().abContacts()) {
    auto user = std::make_shared<ChatGroupUser>();
    // The contact id goes into the user id field. It is sent back in the invitation letters and
    // must not be compared with the ids of group members.
    user->setUserId(card->contactid());
    user->setName(card->getname());
    user->setPhone(card->getFirstTel().value_or(String()));
    contacts_.push_back(user);
  }
}

ChatGroupConfigMemberController::~ChatGroupConfigMemberController() {
  groupRemoveRoutes(this);
  // Either table, and the tab bar, is null if the view was never loaded.
  for (const auto& table : {inviteTableView_, deleteTableView_})
    if (table) {
      table->setDataSource(nullptr);
      table->setDelegate(nullptr);
    }
  if (tabBar_) tabBar_->setDelegate(nullptr);
}

void ChatGroupConfigMemberController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  const float height = view->bounds().size.height;
  tabBar_ = OmbrixTabBarView::create(
      {0, 0, 320, 40}, {PLS(u"groupManageInviteFriends"), PLS(u"groupManageDeleteMembers")});
  tabBar_->setDelegate(this);
  view->addSubview(tabBar_);
  // The tab bar takes the top 40 points. With a view 416 high the content is 376, the table 316,
  // and the button runs from 326 to 368, leaving 8 points under it.
  const float contentHeight = height - 40;
  // Tab 0 invites and tab 1 deletes. The contents are stored in that order, because
  // tabSelectedOldIndex uses the tab's index to find them.
  for (int32_t tab = 0; tab < 2; ++tab) {
    auto content = std::make_shared<platform::View>(platform::Rect{0, 40, 320, contentHeight});
    auto table = groupTable({0, 0, 320, contentHeight - 60}, platform::TableViewStyle::Plain);
    table->setRowHeight(kGroupRowHeight);
    table->setDataSource(this);
    table->setDelegate(this);
    platform::ButtonPtr button = tab == 0 ? OmbrixWidget::newInputBarLightBlueButton()
                                          : OmbrixWidget::newInputBarRedButton();
    button->setFrame({10, contentHeight - 50, 300, 42});
    button->setTitle(PLS(tab == 0 ? u"Invite" : u"Delete"));
    button->addTarget(
        this,
        [this, tab](platform::Control&) {
          if (tab == 0) {
            btnInvite();
          } else {
            btnDelete();
          }
        },
        platform::ControlEvents::TouchUpInside);
    content->addSubview(table);
    content->addSubview(button);
    content->setHidden(tab == 1);
    view->addSubview(content);
    contentViews_.push_back(content);
    (tab == 0 ? inviteTableView_ : deleteTableView_) = table;
    (tab == 0 ? inviteBtn_ : deleteBtn_) = button;
  }
  // Created only here, which is why showLoading has to load the view first.
  loadingView_ = std::make_shared<PSimpleLoadingView>();
  setTitle(group_ ? group_->name() : String());
  setView(view);
}

// Hides the old content before showing the active one, so choosing the same tab again leaves it
// visible. Both indexes are checked, as either may name no tab.
void ChatGroupConfigMemberController::tabSelectedOldIndex(OmbrixTabBarView& tabBar,
                                                          int32_t oldIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (oldIndex >= 0 && static_cast<size_t>(oldIndex) < contentViews_.size())
    contentViews_[static_cast<size_t>(oldIndex)]->setHidden(true);
  const int32_t active = tabBar.activeIndex();
  if (active >= 0 && static_cast<size_t>(active) < contentViews_.size())
    contentViews_[static_cast<size_t>(active)]->setHidden(false);
}

// Registers this controller for the replies to one command. The handler calls stopWaiting with the
// same number when a reply about this group has been dealt with. The controller must already be
// owned by a shared_ptr.
void ChatGroupConfigMemberController::waitFor(int32_t cmd) {
  ombrixClient().addCmdDelegate(cmd,
                                std::dynamic_pointer_cast<OmbrixCmdDelegate>(shared_from_this()));
}

void ChatGroupConfigMemberController::stopWaiting(int32_t cmd) {
  ombrixClient().removeCmdDelegate(cmd, this);
}

void ChatGroupConfigMemberController::showLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  // view() is called for its effect: it runs loadView, which creates the loading view used on the
  // next line.
  if (!isViewLoaded()) view();
  if (!loadingView_->superview()) loadingView_->showInView(view().get());
}

void ChatGroupConfigMemberController::hideLoading() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (loadingView_) loadingView_->hide();
}

bool ChatGroupConfigMemberController::loadingShown() const {
  // False before the view is loaded as well, when there is no loading view.
  return loadingView_ && loadingView_->superview() != nullptr;
}

void ChatGroupConfigMemberController::reloadTables() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (inviteTableView_) inviteTableView_->reloadData();
  if (deleteTableView_) deleteTableView_->reloadData();
}

// Asks for the current members. The reply fills the delete list and also decides which friends
// lose their invite box, so both tabs depend on it.
void ChatGroupConfigMemberController::refresh() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group_) return;
  ombrixClient().send(
      Value::array({Value(ClientCmd::kCmdChatGroupMembers), Value(group_->groupId()), Value(0)}));
  waitFor(ClientCmd::kCmdChatGroupMembers);
  showLoading();
}

// Recomputes which friends are in the group. All marks are cleared first, so a friend who has been
// removed can be invited again. Each member is compared with each friend, so 30 members and 100
// friends take 3000 comparisons. Contacts are left out, since their ids are of another kind.
void ChatGroupConfigMemberController::refreshFriendMembership() {
  for (const ChatGroupUserPtr& user : friends_) user->setAttr(kChatGroupUserMember, false);
  for (const ChatGroupUserPtr& member : users_)
    for (const ChatGroupUserPtr& user : friends_)
      if (user->userId() == member->userId()) user->setAttr(kChatGroupUserMember, true);
}

// Tells the user about text-message invitations once for each editor, at the first change of a
// contact's box. Friends are invited over the network and need no hint.
void ChatGroupConfigMemberController::inviteCheckChanged(const ChatGroupUser& user, bool isFriend) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isFriend || smsHintShown_) return;
  smsHintShown_ = true;
  clientNotices().showInfo(String(), platform::format(PLS(u"SMSInviteTip"), user.name()));
}

// Builds the question from the checked friends and contacts, or shows a notice if there are none.
// Nothing is sent here; that waits for the answer to showConfirm.
void ChatGroupConfigMemberController::btnInvite() {
  OMBRIX_CHECK_MAIN_THREAD();
  CheckedNames friendNames, contactNames;
  for (const ChatGroupUserPtr& user : friends_)
    if (user->checkAttr(kChatGroupUserChecked)) friendNames.add(user->name(), kInviteNamesLimit);
  for (const ChatGroupUserPtr& user : contacts_)
    if (user->checkAttr(kChatGroupUserChecked)) contactNames.add(user->name(), kInviteNamesLimit);
  if (friendNames.count == 0 && contactNames.count == 0) {
    clientNotices().showInfo(String(), PLS(u"groupManageInviteTip9"));
    return;
  }
  const String groupName = group_ ? group_->name() : String();
  String text;
  // The number of friends chooses the sentence, and cut chooses between the two wordings for
  // several names. With no friends checked the text stays empty, which the contact part relies on.
  if (friendNames.count == 1) {
    text = platform::format(PLS(u"groupManageInviteTip1"), friendNames.text, groupName);
  } else if (friendNames.count > 1) {
    text =
        platform::format(PLS(friendNames.cut ? u"groupManageInviteTip2" : u"groupManageInviteTip3"),
                         friendNames.text, friendNames.count, groupName);
  }
  if (contactNames.count > 0) {
    // An empty text means contacts only, and tip 5 opens the sentence; after a friend part, tip 4
    // joins the two. One friend and one contact give tips 1, 4 and 6 in a row.
    text += PLS(text.empty() ? u"groupManageInviteTip5" : u"groupManageInviteTip4");
    if (contactNames.count == 1) {
      text += platform::format(PLS(u"groupManageInviteTip6"), contactNames.text);
    } else {
      text += platform::format(
          PLS(contactNames.cut ? u"groupManageInviteTip7" : u"groupManageInviteTip8"),
          contactNames.text, contactNames.count);
    }
  }
  showConfirm(text, kConfirmInvite);
}

void ChatGroupConfigMemberController::btnDelete() {
  OMBRIX_CHECK_MAIN_THREAD();
  CheckedNames names;
  // The marks are read from users_, the list behind the delete table, so boxes checked on the
  // invite tab have no effect here.
  for (const ChatGroupUserPtr& user : users_)
    if (user->checkAttr(kChatGroupUserChecked)) names.add(user->name(), kDeleteNamesLimit);
  // deleteChecked does not check for an empty selection itself and relies on this return.
  if (names.count == 0) {
    clientNotices().showInfo(String(), PLS(u"groupManageDeleteTip4"));
    return;
  }
  const String groupName = group_ ? group_->name() : String();
  const String text =
      names.count == 1
          ? platform::format(PLS(u"groupManageDeleteTip1"), names.text, groupName)
          : platform::format(PLS(names.cut ? u"groupManageDeleteTip2" : u"groupManageDeleteTip3"),
                             names.text, names.count, groupName);
  showConfirm(text, kConfirmDelete);
}

// The tag is stored in the alert and read back by ConfirmAnswer, so one delegate can serve both
// questions.
void ChatGroupConfigMemberController::showConfirm(const String& text, int32_t tag) {
  showTwoButtonAlert({.text = text,
                      .icon = tag == kConfirmInvite ? kAlertIconCheck : kAlertIconWarning,
                      .cancel = PLS(u"No"),
                      .confirm = PLS(u"Yes"),
                      .tag = tag},
                     &confirmAnswer_, view().get());
}

void ChatGroupConfigMemberController::ConfirmAnswer::buttonClickedFromAlert(PSimpleAlertView& alert,
                                                                            const String&,
                                                                            int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Any other button leaves the marks as they are, so the user can adjust the selection and ask
  // again.
  if (buttonIndex != TwoButtonAlert::kConfirmIndex) return;
  if (alert.tag() == kConfirmInvite)
    owner_.inviteChecked();
  else if (alert.tag() == kConfirmDelete)
    owner_.deleteChecked();
}

// Sends friends and contacts in separate requests, since one carries user ids and the other
// contact ids. Either may be skipped when nobody of its kind is checked.
void ChatGroupConfigMemberController::inviteChecked() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group_) return;
  const Value groupId(group_->groupId());
  platform::Array invite{Value(ClientCmd::kCmdChatGroupInvite), groupId};
  for (const ChatGroupUserPtr& user : friends_)
    if (user->checkAttr(kChatGroupUserChecked)) invite.emplace_back(user->userId());
  // The array starts with the command and the group id, so more than 2 elements means someone was
  // added: friends 11 and 12 in group 5 give [command, 5, 11, 12].
  if (invite.size() > 2) {
    ombrixClient().send(Value(std::move(invite)));
    waitFor(ClientCmd::kCmdChatGroupInvite);
    showLoading();
  }
  platform::Array letters{Value(ClientCmd::kCmdChatGroupInviteLetter), groupId};
  for (const ChatGroupUserPtr& user : contacts_) {
    if (!user->checkAttr(kChatGroupUserChecked)) continue;
    letters.emplace_back(user->userId());
    // Contacts are marked as invited at once because no reply to the letters is awaited; friends
    // get this mark only when their invitation succeeds.
    user->setAttr(kChatGroupUserInvited, true);
  }
  if (letters.size() > 2) {
    ombrixClient().send(Value(std::move(letters)));
    // Redraws the rows so that the new marks hide the boxes and show the invited text.
    if (inviteTableView_) inviteTableView_->reloadData();
  }
}

// Asks the server to remove the marked members. The rows stay until a successful reply arrives, so
// a refusal leaves the list as it was.
void ChatGroupConfigMemberController::deleteChecked() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!group_) return;
  const Value groupId(group_->groupId());
  platform::Array remove{Value(ClientCmd::kCmdChatGroupRemoveMembers), groupId};
  for (const ChatGroupUserPtr& user : users_)
    if (user->checkAttr(kChatGroupUserChecked)) remove.emplace_back(user->userId());
  ombrixClient().send(Value(std::move(remove)));
  waitFor(ClientCmd::kCmdChatGroupRemoveMembers);
  showLoading();
}

void ChatGroupConfigMemberController::handleServerResponse(const Value& packet) {
  platform::postToMainThread(
      platform::whileAlive(this, [this, packet] { handleServerResponseInMainThread(packet); }));
}

// A reply that names another group (or none) is left alone, and its route stays.
void ChatGroupConfigMemberController::handleServerResponseInMainThread(const Value& packet) {
  OMBRIX_CHECK_MAIN_THREAD();
  const PacketReader reply(packet);
  // An empty id differs from every number, so this one comparison also covers a reply without a
  // group id.
  if (!group_ || groupReplyId(reply) != group_->groupId()) return;
  // A command number that is not a number reads as 0, which names no reply.
  const int32_t cmd = reply.intAt(0);
  if (cmd == ClientCmd::kCmdChatGroupMembers) {
    users_ = chatGroupMembersFromReply(packet);
    // Must follow the new users_, which it reads, and come before reloadTables, which draws the
    // friends' marks.
    refreshFriendMembership();
    stopWaiting(cmd);
    hideLoading();
    reloadTables();
  } else if (cmd == ClientCmd::kCmdChatGroupInvite) {
    if (groupReplySucceeded(reply)) {
      clientNotices().showInfo(String(),
                               groupReplyText(reply).value_or(PLS(u"sendGroupInviteLetter")));
      // Moves the checked friends to invited, which hides their boxes. On failure the marks are
      // kept, so the same invitation can be tried again.
      for (const ChatGroupUserPtr& user : friends_) {
        if (!user->checkAttr(kChatGroupUserChecked)) continue;
        user->setAttr(kChatGroupUserInvited, true);
        user->setAttr(kChatGroupUserChecked, false);
      }
      if (inviteTableView_) inviteTableView_->reloadData();
    } else {
      clientNotices().showAlert(String(),
                                groupReplyText(reply).value_or(PLS(u"groupInviteFailed")));
    }
    hideLoading();
    stopWaiting(cmd);
  } else if (cmd == ClientCmd::kCmdChatGroupRemoveMembers) {
    if (groupReplySucceeded(reply)) {
      if (std::optional<String> text = groupReplyText(reply))
        clientNotices().showInfo(String(), *text);
      // The removed members must leave users_ before refreshFriendMembership runs, or friends
      // among them would still count as members and stay without an invite box.
      std::erase_if(users_, [](const ChatGroupUserPtr& user) {
        return user->checkAttr(kChatGroupUserChecked);
      });
      refreshFriendMembership();
      reloadTables();
    } else {
      clientNotices().showAlert(String(),
                                groupReplyText(reply).value_or(PLS(u"groupDeleteMemberFailed")));
    }
    // Runs after success and failure alike, so a refusal does not leave the screen covered.
    hideLoading();
    stopWaiting(cmd);
  }
}

int32_t ChatGroupConfigMemberController::numberOfSectionsInTableView(platform::TableView& table) {
  // The invite table has friends in section 0 and contacts in section 1; the delete table has a
  // single section.
  return &table == inviteTableView_.get() ? 2 : 1;
}

int32_t ChatGroupConfigMemberController::tableViewNumberOfRowsInSection(platform::TableView& table,
                                                                        int32_t section) {
  if (&table == deleteTableView_.get()) return static_cast<int32_t>(users_.size());
  return static_cast<int32_t>(section == 0 ? friends_.size() : contacts_.size());
}

std::shared_ptr<platform::TableViewCell>
ChatGroupConfigMemberController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  // This controller serves both tables, so the table's identity decides the list, the box's colour
  // and the way the cell is filled.
  const bool invite = &table == inviteTableView_.get();
  auto cell = std::dynamic_pointer_cast<ChatGroupUserCheckCell>(
      table.dequeueReusableCellWithIdentifier(u"friend"));
  // The style is fixed when a cell is made, though both tables use the same identifier. This
  // relies on each table handing back only its own cells.
  if (!cell)
    cell = std::make_shared<ChatGroupUserCheckCell>(
        u"friend", invite ? OmbrixCheckBox::kStyleGreen : OmbrixCheckBox::kStyleRed);
  const std::vector<ChatGroupUserPtr>& list = !invite                  ? users_
                                              : indexPath.section == 0 ? friends_
                                                                       : contacts_;
  // The unfilled cell is returned because the table still needs one.
  if (indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= list.size()) return cell;
  const ChatGroupUserPtr& user = list[static_cast<size_t>(indexPath.row)];
  if (invite) {
    cell->reloadWithUserFriend(user, indexPath.section == 0, *this);
  } else {
    cell->reloadWithUser(user, *this);
  }
  return cell;
}

void ChatGroupConfigMemberController::tableViewDidSelectRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  table.deselectRowAtIndexPath(indexPath, true);
  // A tap anywhere on the row works like a tap on its box: the change goes through
  // checkBoxChanged, which stores the mark. A hidden box is skipped, so members, invited people
  // and administrators cannot be marked this way.
  if (auto cell =
          std::dynamic_pointer_cast<ChatGroupUserCheckCell>(table.cellForRowAtIndexPath(indexPath)))
    if (!cell->checkBox().isHidden()) cell->checkBox().setSelected(!cell->checkBox().isSelected());
  if (&table == deleteTableView_.get()) table.reloadData();
}

}  // namespace ombrix
