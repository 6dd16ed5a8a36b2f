/*
 * The row's views are built once, by the first reloadWithCard, and later reloads refill them. A
 * reload stores the row's height and places the picture first, because the mark is positioned from
 * the picture's frame; the text, time and accessory follow. A chat goes through the same card path
 * and then has its accessory replaced. The height, mark and time flag kept from the last reload
 * let a new picture or a change of editing state be applied without a full reload. A second,
 * simpler cell shows one wrapped text.
 */
#include "messaging/IMFriendCell.h"

#include "core/Utilities.h"
#include "messaging/MessengerList.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Rect;
using platform::String;
using platform::TableViewCellAccessoryType;

namespace {

// Serves as the height of the name line, the top of the status line under it, and the status
// height above which that label grows.
constexpr float kNameHeight = 25;
constexpr float kStatusWidth = 200;

std::shared_ptr<platform::Label> friendCellLabel(const Rect& frame, int32_t fontId) {
  auto label = std::make_shared<platform::Label>(frame);
  label->setFont(OmbrixStyle::sharedInstance().font(fontId));
  label->setBackgroundColor(platform::Color::clear());
  label->setLineBreakMode(platform::LineBreakMode::MiddleTruncation);
  return label;
}

}  // namespace

IMFriendCell::IMFriendCell(String reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  setUserInteractionEnabled(true);
  setSelectionStyle(platform::TableViewCellSelectionStyle::Blue);
}

// Runs when reloadWithCard finds no headView_. The picture and the mark get no frame here, since
// theirs depend on the image and the row's height. The badge and the manage button are not added
// as subviews: they appear only when setAccessoryWithView installs them.
void IMFriendCell::build() {
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  contentView().setBackgroundColor(platform::Color::clear());
  bgView_ = std::make_shared<platform::View>(bounds());
  bgView_->setBackgroundColor(style.imCellBackgroundColor());
  setBackgroundView(bgView_);
  headView_ = std::make_shared<platform::ImageView>();
  contentView().addSubview(headView_);
  // Added after the picture, so the mark is drawn over it.
  stateView_ = std::make_shared<platform::ImageView>();
  contentView().addSubview(stateView_);
  nameLabel_ = friendCellLabel(Rect(60, 0, 150, kNameHeight), 1);
  contentView().addSubview(nameLabel_);
  miniblogLabel_ = friendCellLabel(Rect(60, kNameHeight, kStatusWidth, kNameHeight), 2);
  miniblogLabel_->setTextColor(platform::Color::greyColor());
  miniblogLabel_->setNumberOfLines(0);
  contentView().addSubview(miniblogLabel_);
  // The time takes the room right of the name: 60 + 150 = 210, so a content view 320 wide leaves
  // 110. One narrower than 210 gives a width of 0 instead of a negative one.
  const float timeX = nameLabel_->frame().maxX();
  timeLabel_ = friendCellLabel(
      Rect(timeX, 0, std::max(0.0f, contentView().bounds().size.width - timeX), kNameHeight), 3);
  timeLabel_->setLineBreakMode(platform::LineBreakMode::TailTruncation);
  timeLabel_->setTextColor(OmbrixWidget::newColorFromWeb(kTimeColor, 1.0f));
  contentView().addSubview(timeLabel_);
  badgeView_ = std::make_shared<PSimpleBadgeView>();
  btnEdit_ = platform::Button::create(platform::ButtonType::Custom);
  btnEdit_->setFrame(Rect(0, 0, 40, 40));
  btnEdit_->setBackgroundColor(platform::Color::clear());
  btnEdit_->setFont(platform::Font::fontWithName(u"Helvetica-Bold", 12));
  btnEdit_->setImage(OmbrixWidget::imageFromResource(u"accessory-manage", true));
  // The list is locked only for the call, so a tap after the list is gone does nothing.
  btnEdit_->addTarget(
      this,
      [this](platform::Control& sender) {
        if (std::shared_ptr<MessengerList> list = list_.lock()) list->actionCellEdit(sender);
      },
      platform::ControlEvents::TouchUpInside);
}

// Reads the picture's frame, so placeHead must run first. A 40 by 40 picture at (10, 5) ends at
// (50, 45), which puts the 16-point icon at (34, 29).
void IMFriendCell::placeStateIcon(platform::ImagePtr image) {
  const Rect head = headView_->frame();
  stateView_->setImage(std::move(image));
  stateView_->setFrame(Rect(head.maxX() - kStateIconSize, head.maxY() - kStateIconSize,
                            kStateIconSize, kStateIconSize));
  stateView_->setHidden(false);
}

// Depends on height_ being current. In a row 50 high, a 40 by 40 picture gets the frame (10, 5,
// 40, 40). A null image leaves an empty frame at the centre point.
void IMFriendCell::placeHead(platform::ImagePtr head) {
  // The size has to be read before the image is moved into the view.
  const platform::Size size = head ? head->size() : platform::Size{};
  headView_->setImage(std::move(head));
  headView_->setFrame(
      Rect(30 - size.width / 2, height_ / 2 - size.height / 2, size.width, size.height));
}

// The kind of mark is the one from the last reload, but the presence is read from the card on each
// call, so refreshing the picture also picks up a changed state.
void IMFriendCell::placeMark(const baseCard& card) {
  const platform::Size headSize = headView_->frame().size;
  switch (mark_) {
    case CardRow::Mark::None:
      stateView_->setHidden(true);
      break;
    case CardRow::Mark::Presence:
      placeStateIcon(OmbrixWidget::stateIcon(card.state()));
      break;
    case CardRow::Mark::Blocked:
      placeStateIcon(OmbrixWidget::imageFromResource(u"btn_block", true));
      break;
    case CardRow::Mark::OfflineMessages: {
      platform::ImagePtr mark = OmbrixWidget::imageFromResource(u"im-notification", true);
      const platform::Size size = mark ? mark->size() : platform::Size{};
      stateView_->setImage(mark);
      // Centred at half the picture's width, and half its own height above the picture's
      // height.
      stateView_->setFrame(Rect(headSize.width / 2 - size.width / 2, headSize.height - size.height,
                                size.width, size.height));
      stateView_->setHidden(false);
      break;
    }
  }
}

void IMFriendCell::reloadWithCard(const CardPtr& card, float height, int32_t edit) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!headView_) build();
  // Must be set before placeHead, which centres the picture with it.
  height_ = height;
  placeHead(OmbrixWidget::newStatusImageForCard(card.get()));
  const platform::Size headSize = headView_->frame().size;
  // A reused cell may still have the taller frame and the visible time of its previous row, so
  // both are reset before the new row is known.
  miniblogLabel_->setFrame(Rect(60, kNameHeight, kStatusWidth, kNameHeight));
  showsTime_ = false;
  timeLabel_->setHidden(true);

  // A null card gives no row, so once the check below has passed, *card can be dereferenced.
  const std::optional<CardRow> row =
      card ? card->listRow(edit == kEditLeaveChatGroups) : std::nullopt;
  if (!row) {
    nameLabel_->setText(String());
    headView_->setImage(nullptr);
    miniblogLabel_->setText(String());
    timeLabel_->setText(String());
    return;
  }
  nameLabel_->setText(row->name);
  miniblogLabel_->setText(row->status);
  // A status of up to 25 keeps the frame set above; one of 40 gets a label 40 high and still 200
  // wide.
  if (row->statusHeight > kNameHeight)
    miniblogLabel_->setFrame(Rect(headSize.width, kNameHeight, kStatusWidth, row->statusHeight));
  mark_ = row->mark;
  placeMark(*card);
  if (row->showsTime) {
    timeLabel_->setText(row->time ? timetostr(*row->time) : String());
    // Kept apart from the label's hidden state, so that setEditing can bring the time back when
    // editing ends.
    showsTime_ = true;
    timeLabel_->setHidden(isEditing());
  }
  switch (row->accessory) {
    case CardRow::Accessory::Disclosure:
      setAccessoryWithView(nullptr, TableViewCellAccessoryType::DisclosureIndicator);
      break;
    case CardRow::Accessory::None:
      setAccessoryWithView(nullptr, TableViewCellAccessoryType::None);
      break;
    case CardRow::Accessory::Manage:
      setAccessoryWithView(btnEdit_);
      break;
  }
}

void IMFriendCell::reloadWithChat(const IMChatPtr& chat, float height, int32_t edit) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Comes first because it builds badgeView_ on first use and sets an accessory of its own, which
  // the code below then overrides. A null chat is passed on as a null card, which empties the row.
  reloadWithCard(chat ? chat->card() : nullptr, height, edit);
  if (!chat || chat->unread() < 1) {
    setAccessoryWithView(nullptr, TableViewCellAccessoryType::DisclosureIndicator);
    badgeView_->updateBadgeValue(std::nullopt);
    return;
  }
  badgeView_->updateBadgeValue(platform::format(u"%d", chat->unread()));
  setAccessoryWithView(badgeView_);
}

// Relies on the height and mark of the last reload, so it does nothing before the views exist.
void IMFriendCell::refreshHeadImage(const CardPtr& card) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!headView_ || !card) return;
  // The new picture sits where a reload would put it (its own size, centred), and the mark
  // follows its corner.
  placeHead(OmbrixWidget::newStatusImageForCard(card.get()));
  if (!stateView_->isHidden()) placeMark(*card);
}

// The type counts only when the view is null. Each branch also clears what the other one sets, so
// a reused cell does not keep its former accessory.
void IMFriendCell::setAccessoryWithView(std::shared_ptr<platform::View> view,
                                        TableViewCellAccessoryType type) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (view) {
    setAccessoryView(std::move(view));
    setAccessoryType(TableViewCellAccessoryType::None);
    return;
  }
  setAccessoryType(type);
  setAccessoryView(nullptr);
}

void IMFriendCell::setEditing(bool editing, bool animated) {
  OMBRIX_CHECK_MAIN_THREAD();
  TableViewCell::setEditing(editing, animated);
  // The label is null if editing changes before the first reload. A row without a time stays
  // without one when editing ends.
  if (timeLabel_) timeLabel_->setHidden(editing || !showsTime_);
}

// ---- IMInfoCell

IMInfoCell::IMInfoCell(String reuseIdentifier)
    : TableViewCell(platform::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// The label and colours are set up once; the frame and text are set on each call, since a reused
// cell may get another height.
void IMInfoCell::reloadWithText(const String& text, float height) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!infoLabel_) {
    const OmbrixStyle& style = OmbrixStyle::sharedInstance();
    setBackgroundColor(style.viewBackgroundColor());
    infoLabel_ = std::make_shared<platform::Label>();
    infoLabel_->setBackgroundColor(style.viewBackgroundColor());
    infoLabel_->setLineBreakMode(platform::LineBreakMode::WordWrap);
    infoLabel_->setNumberOfLines(0);
    infoLabel_->setFont(style.font(14));
    setSelectionStyle(platform::TableViewCellSelectionStyle::None);
    contentView().addSubview(infoLabel_);
  }
  infoLabel_->setFrame(Rect(0, 0, 320, height));
  infoLabel_->setText(text);
}

}  // namespace ombrix
