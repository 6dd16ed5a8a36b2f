/*
 * Shows the invite popup as a table of three sections and sends the chosen friend's invitation
 * packet. loadContentView sorts the messenger's friends into two lists, and the table callbacks
 * answer from them through friendAt, so a row number is a position in its section's list. Head
 * images come from the avatar manager, which may first answer with a stand-by image; avatarUpdated
 * then reloads the table so that the cells ask again. The table and the avatar manager both hold
 * this dialog as a plain pointer, so the destructor has to take it out of each.
 */
#include "messaging/OMXGameInviteDialog.h"

#include "core/ClientShell.h"
#include "core/DictionaryCategories.h"
#include "core/LocalizedStrings.h"
#include "core/OmbrixPacket.h"
#include "messaging/IMController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/ThreadChecker.h"
#include "uikit/OmbrixStyle.h"
#include "web/pages/PAdvancedWebViewController.h"

namespace ombrix {

using platform::IndexPath;
using platform::String;
using platform::TableView;

namespace {

// These values are the table's section indices, so they must stay 0, 1, 2 and agree with the 3
// that numberOfSectionsInTableView returns.
enum GameInviteSection : int32_t {
  kOnlineSection = 0,
  kNotificationSection = 1,
  kInviteSection = 2
};

// The header texts stand as they are.
constexpr const char16_t* kNobodyOnline = u"No online friends";
constexpr const char16_t* kPlayWithFriends = u"Play with friends";
constexpr const char16_t* kSendNotification = u"Send invite notification";

}  // namespace

// The avatar manager may already be gone, hence the weak lock. The table is shared with the
// content view and can outlive this object, so its two pointers back here are cleared.
OMXGameInviteDialog::~OMXGameInviteDialog() {
  ctx_ = platform::Value();
  if (auto avatars = avatars_.lock()) avatars->removeDelegate(this);
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

int32_t OMXGameInviteDialog::gameId() const {
  // A number, or text by its leading integer; anything else (a dictionary, an array) is 0.
  return intForKey(ctx_, platform::Value(u"game"));
}

void OMXGameInviteDialog::loadContentView() {
  OMBRIX_CHECK_MAIN_THREAD();
  const int32_t me = clientAccount().userId();
  // Without a messenger both lists stay empty and the table still offers the invite row.
  if (auto messenger = IMController::kept().ifHeld(clientServices().im())) {
    for (const vCardPtr& card : messenger->contacts().ombrixFriends()) {
      if (card->userid() == me) continue;
      // An offline friend who does not support offline games goes into neither list. The lists are
      // only appended to, so building the content a second time would show each friend twice.
      if (card->state() != kPresenceOffline)
        onlineFriends_.push_back(card);
      else if (card->supportOfflineGame())
        notificationFriends_.push_back(card);
    }
  }
  const OmbrixStyle& style = OmbrixStyle::sharedInstance();
  tableView_ =
      std::make_shared<TableView>(contentView().bounds(), platform::TableViewStyle::Grouped);
  tableView_->setAutoresizingMask(platform::Autoresizing::FlexibleWidth |
                                  platform::Autoresizing::FlexibleHeight);
  tableView_->setRowHeight(kRowHeight);
  tableView_->setSeparatorColor(style.tableViewSeparatorColor());
  tableView_->setBackgroundColor(style.viewBackgroundColor());
  tableView_->setSeparatorStyle(platform::TableViewCellSeparatorStyle::SingleLine);
  tableView_->setDelegate(this);
  tableView_->setDataSource(this);
  contentView().addSubview(tableView_);
  if (auto avatars = OmbrixAvatarManager::kept().ifHeld(clientServices().avatarManager())) {
    avatars->addDelegate(this);
    // Kept weakly, so the dialog does not prolong the manager's life; every use locks it and copes
    // with null.
    avatars_ = avatars;
  }
  // Three friends online and two to notify give (3 + 2 + 2) * 60 + 60 = 480 points.
  const auto rows = float(onlineFriends_.size() + notificationFriends_.size() + 2);
  setPreferredContentSize(platform::Size{0, rows * kRowHeight + 60.0f});
}

void OMXGameInviteDialog::contentViewDidAppear() {
  OMBRIX_CHECK_MAIN_THREAD();
  if (tableView_) tableView_->flashScrollIndicators();
  OMXDialog::contentViewDidAppear();
}

void OMXGameInviteDialog::avatarUpdated(int32_t, int32_t, int32_t) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Reloads whichever user or picture kind changed. The friend lists are not rebuilt, so rows keep
  // their places.
  if (tableView_) tableView_->reloadData();
}

// Maps a table position to a card, or null for the invite section, an unknown section or a row out
// of range. The pointer leads into the vector itself, so it must not be kept across a change of
// the lists.
const vCardPtr* OMXGameInviteDialog::friendAt(const IndexPath& ip) const {
  const std::vector<vCardPtr>* list = ip.section == kOnlineSection         ? &onlineFriends_
                                      : ip.section == kNotificationSection ? &notificationFriends_
                                                                           : nullptr;
  if (!list || ip.row < 0 || size_t(ip.row) >= list->size()) return nullptr;
  return &(*list)[size_t(ip.row)];
}

int32_t OMXGameInviteDialog::numberOfSectionsInTableView(TableView&) {
  return 3;
}

int32_t OMXGameInviteDialog::tableViewNumberOfRowsInSection(TableView&, int32_t section) {
  switch (section) {
    case kOnlineSection:
      return int32_t(onlineFriends_.size());
    case kNotificationSection:
      return int32_t(notificationFriends_.size());
    case kInviteSection:
      return 1;
    default:
      return 0;
  }
}

String OMXGameInviteDialog::tableViewTitleForHeaderInSection(TableView&, int32_t section) {
  // The online section has a header even when it is empty; the notification section shows one only
  // when it has rows.
  if (section == kOnlineSection) return onlineFriends_.empty() ? kNobodyOnline : kPlayWithFriends;
  if (section == kNotificationSection && !notificationFriends_.empty()) return kSendNotification;
  return {};
}

float OMXGameInviteDialog::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  return ip.section == kInviteSection ? kInviteRowHeight : kRowHeight;
}

std::shared_ptr<platform::TableViewCell> OMXGameInviteDialog::tableViewCellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  const bool invite = ip.section == kInviteSection;
  // Two reuse identifiers keep the small centred text of the invite row from turning up on a
  // recycled friend cell.
  const String identifier = invite ? u"invite" : u"friend";
  std::shared_ptr<platform::TableViewCell> cell =
      table.dequeueReusableCellWithIdentifier(identifier);
  if (!cell)
    cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Default,
                                                     identifier);
  if (invite) {
    const OmbrixStyle& style = OmbrixStyle::sharedInstance();
    cell->textLabel().setText(PLS(u"Invite friends to join Ombrix"));
    cell->textLabel().setFont(style.font(11));
    cell->textLabel().setTextAlignment(platform::TextAlignment::Center);
    cell->textLabel().setTextColor(style.navigationBarTintColor());
    return cell;
  }
  const vCardPtr* card = friendAt(ip);
  if (!card) return cell;
  auto avatars = avatars_.lock();
  // Friends in the notification section get the grey head. A recycled cell may still hold another
  // friend's image, so it is set to null when there is no manager.
  cell->imageView().setImage(
      avatars ? avatars->newImageAvatarHead((*card)->userid(), ip.section == kNotificationSection)
              : nullptr);
  cell->textLabel().setTextColor(platform::Color::black());
  cell->textLabel().setText((*card)->getname());
  cell->setAccessoryType(platform::TableViewCellAccessoryType::DisclosureIndicator);
  return cell;
}

void OMXGameInviteDialog::tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Holds the dialog until the method returns, even if hide drops the last other reference. It
  // requires that the dialog is owned by a shared_ptr.
  auto keep = shared_from_this();
  if (ip.section == kInviteSection) {
    hide(true);
    std::shared_ptr<PageServices> services = PAdvancedWebViewController::environment().services;
    if (!services) return;
    services->switchTab(kInviteTabIndex, true);
    if (auto more = services->tabPageController(kInviteTabIndex))
      more->openUrl(platform::format(u"ombrix://slidenewpage?%@?method=3", PLS(u"static_invite")));
    return;
  }
  const vCardPtr* card = friendAt(ip);
  if (!card) return;
  OmbrixPacket packet(kCmdGameInvite);
  packet.addInt((*card)->userid());
  // The game id is read from the context at the tap, so a refreshWithCtx made after the table was
  // built still counts.
  packet.addInt(gameId());
  ombrixClient().sendPacket(packet);
  hide(true);
}

}  // namespace ombrix
