/*
 * Shows a room's occupants in a table and acts on them by chat, home page or kick. setRoom() and
 * then refresh() fill users_, the table asks for cells by row, and each cell sends its taps back
 * to the controller that last loaded it. Row numbers index users_, so the table is reloaded
 * whenever that list is replaced. The administrator's variant keeps its selection as a mark on the
 * occupant objects, which the check boxes write and the kick button reads.
 */
#include "messaging/ChatRoomUserController.h"

#include <tuple>
#include <utility>

#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "messaging/BackBarButton.h"
#include "messaging/ContactBook.h"
#include "messaging/IMChatController.h"
#include "messaging/IMCommands.h"
#include "messaging/MessengerScreensHost.h"
#include "messaging/OmbrixAvatarManager.h"
#include "messaging/RoomsAndGroups.h"
#include "messaging/TwoButtonAlert.h"
#include "platform/foundation/ThreadChecker.h"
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

// Equals the height of the 60 x 60 head; the 28-point check box at y 16 is centred in it.
constexpr float kRoomRowHeight = 60;

// A temporary card carrying just the user id is enough to ask for the head. It is gone on return,
// so its address must not be kept.
platform::ImagePtr roomHeadImage(int32_t userId) {
  BasicCard card;
  card.setUserId(userId);
  return OmbrixWidget::newImageForCard(&card, false);
}

std::shared_ptr<platform::Label> roomLabel(const platform::Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setBackgroundColor(platform::Color::clear());
  return label;
}

// A white 60 x 30 button with an image and a bold 12 title.
std::shared_ptr<platform::Button> roomWhiteButton(const char16_t* image, const char16_t* title) {
  platform::ButtonPtr button = OmbrixWidget::newWhiteButton();
  button->setFrame({0, 0, 60, 30});
  button->setImage(OmbrixWidget::newImageFromResource(image, true));
  button->setTitle(PLS(title));
  button->titleLabel().setFont(platform::Font::boldSystemFont(12));
  return button;
}

// A row's chat button (its tag the row) and home button (its tag the user id), at the row's
// right; they reach the controller `controller` points to once the row is loaded.
std::pair<platform::ButtonPtr, platform::ButtonPtr> roomChatAndHomeButtons(
    const void* target, ChatRoomUserController* const& controller) {
  platform::ButtonPtr chat = roomWhiteButton(u"btn_chat", u"chat");
  chat->setFrame({190, 25, 60, 30});
  platform::ButtonPtr home = roomWhiteButton(u"btn_home", u"home");
  home->setFrame({250, 25, 60, 30});
  // The handlers capture the cell's controller_ member by reference, not its value: it is still
  // null when the cell is constructed and is read at the time of the tap. A caller must therefore
  // pass a variable that lives as long as the buttons, never a local or a temporary.
  chat->addTarget(
      target,
      [&controller](platform::Control& sender) {
        if (controller) controller->showChat(sender.tag());
      },
      platform::ControlEvents::TouchUpInside);
  home->addTarget(
      target,
      [&controller](platform::Control& sender) {
        if (controller) controller->showHome(sender.tag());
      },
      platform::ControlEvents::TouchUpInside);
  // Chat first, then home: both cells unpack the pair in this order, and two buttons of the same
  // type would swap without a compile error.
  return {chat, home};
}

}  // namespace

// The limit is tested before a name is added, so the text may pass it by one name. With limit 10,
// "Ann" makes 5 characters with its quotes, "Robert" brings the text to 15, and a third name only
// raises count to 3 and sets cut.
void CheckedNames::add(const String& name, size_t limit) {
  ++count;
  if (text.size() > limit) {
    cut = true;
    return;
  }
  if (!text.empty()) text += u", ";
  text += u"\"" + name + u"\"";
}

// --- Cells

ChatRoomUserCell::ChatRoomUserCell(const String& identifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, identifier) {
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  headView_ = std::make_shared<platform::ImageView>(platform::Rect{0, 0, 60, 60});
  nameLabel_ = roomLabel({60, 0, 150, 25});
  friendLabel_ = roomLabel({60, 25, 150, 25});
  friendLabel_->setTextColor(platform::Color::grey(0.5f));
  std::tie(btnChat_, btnHome_) = roomChatAndHomeButtons(this, controller_);
  for (const platform::ViewPtr& v :
       {platform::ViewPtr(headView_), platform::ViewPtr(nameLabel_),
        platform::ViewPtr(friendLabel_), platform::ViewPtr(btnChat_), platform::ViewPtr(btnHome_)})
    contentView().addSubview(v);
}

// Cells are reused, so each property that depends on the occupant is set on every load, including
// the plain values (black name, empty label, visible chat button); a skipped one would keep the
// previous occupant's look. The third argument is not used.
void ChatRoomUserCell::reloadWithUser(const ChatRoomUserPtr& user, int32_t row, int32_t,
                                      ChatRoomUserController& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  controller_ = &controller;
  headView_->setImage(roomHeadImage(user->userId()));
  nameLabel_->setText(user->name());
  nameLabel_->setTextColor(user->admin() ? platform::Color::red() : platform::Color::black());
  const bool own = user->userId() == clientAccount().userId();
  friendLabel_->setText(own ? PLS(u"You") : user->myfriend() ? PLS(u"Friend") : String());
  // The chat tag is a position in the controller's users_ and is good only until that list
  // changes; the home tag is a user id and does not depend on the row.
  btnChat_->setTag(row);
  btnChat_->setHidden(own);
  btnHome_->setTag(user->userId());
}

ChatRoomUserCheckCell::ChatRoomUserCheckCell(const String& identifier)
    : platform::TableViewCell(platform::TableViewCellStyle::Default, identifier) {
  setSelectionStyle(platform::TableViewCellSelectionStyle::None);
  checkBox_ = std::make_shared<OmbrixCheckBox>(platform::Rect{10, 16, 28, 28}, std::nullopt,
                                               OmbrixCheckBox::kStyleRed);
  checkBox_->addTarget(
      this, [this](platform::Control&) { checkBoxChanged(); },
      platform::ControlEvents::ValueChanged);
  headView_ = std::make_shared<platform::ImageView>(platform::Rect{48, 0, 60, 60});
  nameLabel_ = roomLabel({108, 0, 150, 25});
  adminView_ = roomLabel({108, 25, 150, 25});
  adminView_->setTextColor(platform::Color::grey(0.5f));
  adminView_->setText(PLS(u"Administrator"));
  std::tie(btnChat_, btnHome_) = roomChatAndHomeButtons(this, controller_);
  for (const platform::ViewPtr& v :
       {platform::ViewPtr(checkBox_), platform::ViewPtr(headView_), platform::ViewPtr(nameLabel_),
        platform::ViewPtr(adminView_), platform::ViewPtr(btnChat_), platform::ViewPtr(btnHome_)})
    contentView().addSubview(v);
}

// The check mark lives on the occupant, not in the cell, so a row scrolled away and loaded into
// another cell shows the same state again.
void ChatRoomUserCheckCell::reloadWithUser(const ChatRoomUserPtr& user, int32_t row,
                                           ChatRoomUserController& controller) {
  OMBRIX_CHECK_MAIN_THREAD();
  controller_ = &controller;
  // While the box follows the occupant's mark it has no occupant, so the change is not
  // reported back.
  user_ = nullptr;
  checkBox_->setData(Value());
  checkBox_->setSelected(user->checkAttr(kChatRoomUserChecked));
  user_ = user;
  checkBox_->setData(Value(user->userId()));
  checkBox_->setTag(user->userId());
  checkBox_->setHidden(user->admin());
  headView_->setImage(roomHeadImage(user->userId()));
  nameLabel_->setText(user->name());
  adminView_->setHidden(!user->admin());
  btnChat_->setTag(row);
  btnChat_->setHidden(user->userId() == clientAccount().userId());
  btnHome_->setTag(user->userId());
}

void ChatRoomUserCheckCell::checkBoxChanged() {
  OMBRIX_CHECK_MAIN_THREAD();
  // user_ is null before the first load and while reloadWithUser() sets the box; a change then is
  // not written to anyone.
  if (user_) user_->setAttr(kChatRoomUserChecked, checkBox_->isSelected());
}

// --- The occupant list

ChatRoomUserController::ChatRoomUserController(MessengerScreensHost& im)
    : im_(&im), heads_(im.avatars(), [this] {
        // A head may arrive before loadView() has made the table; rows built later ask for their
        // image anyway.
        if (tableView_) tableView_->reloadData();
      }) {}

// The table is shared with the view and may outlive the controller, so its raw pointers back are
// cleared.
ChatRoomUserController::~ChatRoomUserController() {
  if (tableView_) {
    tableView_->setDataSource(nullptr);
    tableView_->setDelegate(nullptr);
  }
}

// Shared by both screens: bottomInset is the strip left free under the table. The view is set at
// the end, so a subclass can use view() only after this returns.
void ChatRoomUserController::buildTable(float bottomInset) {
  platform::ViewPtr view = OmbrixWidget::newContentViewForViewController();
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  platform::Rect frame = widgetGetMainFrame();
  frame.size.height -= bottomInset;
  tableView_ = std::make_shared<platform::TableView>(frame, platform::TableViewStyle::Plain);
  tableView_->setRowHeight(kRoomRowHeight);
  tableView_->setSeparatorColor(style.tableViewSeparatorColor());
  tableView_->setBackgroundColor(style.viewBackgroundColor());
  tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::SingleLine);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view->addSubview(tableView_);
  // Built for the look of the other member screens; nothing here waits for the server.
  loadingView_ = std::make_shared<PSimpleLoadingView>();
  if (waiting_) loadingView_->showInView(view.get());
  setView(view);
}

void ChatRoomUserController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  buildTable(0);
  reloadLeftBarButton();
}

void ChatRoomUserController::refresh() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Without a room the earlier rows and title stay as they are.
  if (!room_) return;
  // Copies the list but shares the occupant objects: later logins and logouts do not move rows
  // here until the next refresh, while check marks survive a refresh as long as the room keeps the
  // same objects.
  users_ = room_->users();
  if (tableView_) tableView_->reloadData();
  setTitle(room_->name());
}

void ChatRoomUserController::reloadLeftBarButton() {
  OMBRIX_CHECK_MAIN_THREAD();
  setBackBarButton(*this);
}

void ChatRoomUserController::showChat(int32_t row) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The row comes from a button's tag, so it is checked against the present list: with 5
  // occupants, rows 0 to 4 pass.
  if (row < 0 || static_cast<size_t>(row) >= users_.size()) return;
  const ChatRoomUserPtr& user = users_[static_cast<size_t>(row)];
  // A card in the contact book wins, and then no private chat card is looked up or made and
  // nothing is white-listed.
  CardPtr card = im_->contacts().getuserid(user->userId());
  if (!card) {
    // Looked up by session id, not user id, so the same occupant under a new session gets a new
    // card.
    PrivateChatCardPtr partner = im_->rooms().findPrivateChatCard(user->sid());
    if (!partner) {
      partner = std::make_shared<PrivateChatCard>();
      partner->setUserId(user->userId());
      partner->setSid(user->sid());
      partner->setName(user->name());
      im_->rooms().addPrivatePartner(partner);
    }
    // Done for a reused card as well as for a new one.
    im_->rooms().allowPrivateChat(user->userId());
    card = partner;
  }
  // The conversation is switched before the pop, so the chat window already has the right card
  // when it comes back into view. Without a navigation controller only the switch happens.
  im_->chat()->activateChatWithCard(card);
  if (platform::NavigationController* nav = navigationController())
    nav->popToViewController(im_->chat().get(), true);
}

void ChatRoomUserController::showHome(int32_t userId) {
  OMBRIX_CHECK_MAIN_THREAD();
  im_->showHome(userId);
}

int32_t ChatRoomUserController::tableViewNumberOfRowsInSection(platform::TableView&, int32_t) {
  return static_cast<int32_t>(users_.size());
}

std::shared_ptr<platform::TableViewCell> ChatRoomUserController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::shared_ptr<platform::TableViewCell> reused =
      table.dequeueReusableCellWithIdentifier(u"user");
  auto cell = std::dynamic_pointer_cast<ChatRoomUserCell>(reused);
  // Covers both an empty reuse queue and a cell of another class, since the cast gives null for
  // either.
  if (!cell) cell = std::make_shared<ChatRoomUserCell>(u"user");
  // A row outside the list still returns a cell, only not loaded with an occupant.
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < users_.size())
    cell->reloadWithUser(users_[static_cast<size_t>(indexPath.row)], indexPath.row, 0, *this);
  return cell;
}

// --- The administrator's list

void ChatRoomAdminController::loadView() {
  OMBRIX_CHECK_MAIN_THREAD();
  // Keeps 60 points free for the kick button, which is placed from the view's height: it starts 50
  // above the bottom and is 42 high, leaving 8 under it.
  buildTable(60);
  kickBtn_ = OmbrixWidget::newInputBarRedButton();
  const float height = view()->bounds().size.height;
  kickBtn_->setFrame({10, height - 50, 300, 42});
  kickBtn_->setTitle(PLS(u"chatroom.kick"));
  kickBtn_->addTarget(
      this, [this](platform::Control&) { btnKick(); }, platform::ControlEvents::TouchUpInside);
  view()->addSubview(kickBtn_);
  reloadLeftBarButton();
}

std::shared_ptr<platform::TableViewCell> ChatRoomAdminController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, const platform::IndexPath& indexPath) {
  OMBRIX_CHECK_MAIN_THREAD();
  std::shared_ptr<platform::TableViewCell> reused =
      table.dequeueReusableCellWithIdentifier(u"user");
  // The identifier is the same as in the plain list, but the class differs; the cast accepts only
  // cells with a check box.
  auto cell = std::dynamic_pointer_cast<ChatRoomUserCheckCell>(reused);
  if (!cell) cell = std::make_shared<ChatRoomUserCheckCell>(u"user");
  if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < users_.size())
    cell->reloadWithUser(users_[static_cast<size_t>(indexPath.row)], indexPath.row, *this);
  return cell;
}

// Only asks: no packet goes out and no row changes until buttonClickedFromAlert() gets the answer.
// The names are collected in row order.
void ChatRoomAdminController::btnKick() {
  OMBRIX_CHECK_MAIN_THREAD();
  CheckedNames names;
  for (const ChatRoomUserPtr& user : users_)
    if (user->checkAttr(kChatRoomUserChecked)) names.add(user->name(), 150);
  if (names.count == 0) {
    clientNotices().showInfo(String(), PLS(u"chatroom.kickTip4"));
    return;
  }
  const String roomName = room_ ? room_->name() : String();
  String text;
  // A single name is never cut, because the limit is tested while the text is still empty. From
  // two names on, the message also gets the full count, which includes names left out of the text.
  if (names.count == 1) {
    text = platform::format(PLS(u"chatroom.kickTip1%@%@"), names.text, roomName);
  } else {
    text = platform::format(PLS(names.cut ? u"chatroom.kickTip2%@%@" : u"chatroom.kickTip3%@%@"),
                            names.text, names.count, roomName);
  }
  showTwoButtonAlert(
      {.text = text, .icon = kAlertIconWarning, .cancel = PLS(u"No"), .confirm = PLS(u"Yes")}, this,
      view().get());
}

// The kicked rows go at once; the room's own list changes when the server reports it.
void ChatRoomAdminController::buttonClickedFromAlert(PSimpleAlertView&, const String&,
                                                     int32_t buttonIndex) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Only button index 1 goes on to kick. Any other answer leaves the marks, so the same boxes are
  // still checked for another try.
  if (buttonIndex != 1 || !room_) return;
  std::vector<ChatRoomUserPtr> kept;
  for (const ChatRoomUserPtr& user : users_) {
    // The marks are read again now, not remembered from btnKick(), so the kick follows the list
    // and marks as they stand when the alert is answered.
    if (!user->checkAttr(kChatRoomUserChecked)) {
      kept.push_back(user);
      continue;
    }
    // One packet for each occupant: users 12 and 15 checked in room 7 send two, with 7 and 12,
    // then 7 and 15.
    ombrixClient().send(Value::array(
        {Value(ClientCmd::kCmdChatRoomKick), Value(room_->roomId()), Value(user->userId())}));
  }
  // Only this screen's copy shrinks. A refresh() before the room card has changed brings the rows
  // back, still marked.
  users_ = std::move(kept);
  if (tableView_) tableView_->reloadData();
}

}  // namespace ombrix
