// The messenger's list on a real application delegate, shown as the messenger tab of a tab
// bar in a window: its sections and rows, selection, folding, the edit modes (signed in to
// the scripted game server over loopback), and its cells and bars with fixed text metrics.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Utilities.h"
#include "core/delegate/SendQueue.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/IMBaseBarCell.h"
#include "messaging/IMController.h"
#include "messaging/IMFriendCell.h"
#include "messaging/OMXGameInviteDialog.h"
#include "platform/gfx/TextMeasurer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/messaging/MessengerTab.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/ViewRender.h"
#include "tools/gamepeer/GamePeer.h"
#include "uikit/OmbrixWidget.h"
#include "web/pages/PAdvancedWebViewController.h"

namespace {

using messagingtest::packet;

using ombrix::IMController;
using platform::Dictionary;
using platform::IndexPath;
using platform::Rect;
using platform::String;
using platform::Value;

// Builds an opaque 40 x 40 picture of one colour, 1600 RGBA pixels. The size matters beyond looks:
// FriendRows expects the head view at Rect(10, 10, 40, 40), which is this size centred at (30,
// 30).
platform::ImagePtr solidImage(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 40 * 40; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return platform::Image::fromRGBA(40, 40, rgba.data());
}

// Pictures for cards: 40 x 40 heads, a different picture once a user's avatar "changes".
class ListAvatars : public ombrix::AvatarImageSource {
 public:
  // An id in `changed` wins over the grayscale flag, so a changed user gets the same picture
  // online or offline and a test can compare against the one `changedImage`.
  platform::ImagePtr newImageAvatarHead(int32_t userId, bool grayscale) override {
    if (changed.count(userId)) return changedImage;
    return grayscale ? grey : colour;
  }
  // Groups look in the same `changed` set as users. Marking id 12 therefore changes what both user
  // 12 and group 12 would be given, and only a refreshed row shows it.
  platform::ImagePtr newImageAvatarChatGroup(int32_t groupId) override {
    return changed.count(groupId) ? changedImage : colour;
  }
  platform::ImagePtr colour = solidImage(50, 100, 230);
  platform::ImagePtr grey = solidImage(150, 150, 150);
  platform::ImagePtr changedImage = solidImage(230, 30, 30);
  std::set<int32_t> changed;
};

// A friend record: contact id, user id, fields (name, type 1 and an optional phone).
Value friendBatch(std::initializer_list<std::tuple<int, int, const char16_t*>> friends) {
  // The batch is one flat array with three entries per friend, not an array of records. {1, 11,
  // u"Ann"} becomes 1, 11, {1: "Ann", -1: 1}; a user id of 0 gives -1 the value 0.
  platform::Array out;
  for (const auto& [contactId, userId, name] : friends) {
    out.emplace_back(contactId);
    out.emplace_back(userId);
    Dictionary fields{{Value(1), Value(name)}, {Value(-1), Value(userId > 0 ? 1 : 0)}};
    // Only an entry without a user id gets a phone number. Such an entry ends up among the
    // address-book contacts, whose row shows this number as its status line.
    if (userId <= 0) fields.set(Value(ombrix::kContactPhoneMain), Value(u"555-0101"));
    out.push_back(Value(std::move(fields)));
  }
  return Value(std::move(out));
}

// The fields are positional: id, administrator flag, name at index 3, description at index 6 and
// membership last. A membership of 1 is what OtherCards uses to get a group row with its state
// mark showing.
Value groupRecord(int id, bool admin, const char16_t* name, int membership = 0) {
  return Value::array({Value(id), Value(admin ? 1 : 0), Value(0), Value(name), Value(1), Value(3),
                       Value(u"about"), Value(membership)});
}

// Common ground for the tests below. Helpers that go through `im->list()` ask the list what it
// would show now, while `table()` answers from what it last loaded; comparing the two is how
// reloads are tested.
class MessengerListTest : public messagingtest::MessengerFixture {
 protected:
  // The avatar source is in place before the messenger draws its first row. `avatars` is a member
  // initialiser, so it already exists here, and derived fixtures may call this and then install
  // another source.
  void beforeMessenger() override {
    ombrix::OmbrixWidget::initResources();
    ombrix::OmbrixWidget::setAvatarImageSource(avatars);
  }
  // The base SetUp comes first because `im` is used straight after it. `nav` and `window` are
  // shared copies of the tab's own pointers. The final assertion matters to the whole class, since
  // the list reloads only while the messenger is visible.
  void SetUp() override {
    MessengerFixture::SetUp();
    im->setTabs(&otherTabs);
    tab = std::make_unique<messagingtest::MessengerTab>(im);
    nav = tab->nav;
    window = tab->window;
    ASSERT_TRUE(im->isVisible());
  }
  // The copies of the window and navigation controller are dropped before the tab, and all three
  // before the base fixture, so that none of them is still held by this fixture when the messenger
  // is torn down.
  void TearDown() override {
    window.reset();
    nav.reset();
    tab.reset();
    MessengerFixture::TearDown();
  }

  platform::TableView& table() { return *im->tableView(); }
  // Asks the data source, not the table. After a change without a reload this already gives the
  // new count, while `table().numberOfRowsInSection` still gives the loaded one.
  int rows(int section) { return im->list().tableViewNumberOfRowsInSection(table(), section); }
  // Section positions shift as accounts come and go, so tests look a section up by type. The first
  // match is returned, which for several accounts is the first account's section, and -1 when no
  // section has the type.
  int sectionOf(int type) {
    for (int s = 0; s < im->list().numberOfSectionsInTableView(table()); ++s)
      if (im->list().sectionType(s) == type) return s;
    return -1;
  }
  // Has the list fill a cell directly, so the row need not be on screen or even loaded by the
  // table. Tests that care about the displayed cell use `table().cellForRowAtIndexPath` instead.
  std::shared_ptr<platform::TableViewCell> cellAt(int section, int row) {
    return im->list().tableViewCellForRowAtIndexPath(table(), IndexPath{section, row});
  }
  // Calls the delegate method as a tap would, without the table's own touch handling or selection
  // state.
  void select(int section, int row) {
    im->list().tableViewDidSelectRowAtIndexPath(table(), IndexPath{section, row});
  }
  // Creates contacts c0, c1 and so on and marks the first `online` of them online; the rest keep
  // their initial state. With 2 and 3, c0 and c1 are online and c2 to c4 are not. Show-all is left
  // alone, so callers that need the contacts' rows set it themselves.
  std::shared_ptr<ombrix::imGroup> addAccount(const char16_t* user, int status, int online,
                                              int offline) {
    auto account = std::make_shared<ombrix::imGroup>();
    account->setUser(user);
    account->setProt(1);
    account->setConnectionStatus(status);
    for (int i = 0; i < online + offline; ++i) {
      auto contact = account->getuser(platform::format(u"c%d", i));
      contact->setDisp(platform::format(u"Contact %d", i));
      if (i < online) contact->setstate(ombrix::kPresenceOnline);
    }
    im->accounts().add(account);
    return account;
  }
  // Three friends (Ann online, Bob idle, Cy offline) and an address-book contact.
  void someFriends() {
    // Dee has user id 0, so she goes to the address book rather than the friends. The second
    // number of each entry is the user id, which the two presence packets below refer to.
    handle(
        packet({Value(2), Value(1), Value(platform::Array{}),
                friendBatch({{1, 11, u"Ann"}, {2, 12, u"Bob"}, {3, 13, u"Cy"}, {4, 0, u"Dee"}})}));
    // Packet 13 puts user 11 online and packet 28 makes user 12 idle. Cy gets neither and so stays
    // offline.
    handle(packet({Value(13), Value(11)}));
    handle(packet({Value(28), Value(12)}));
  }

  // Declared first in this class, so it is installed before the members below are built and
  // removed after they are destroyed. The exact frames in the tests depend on its fixed metrics.
  platform::ScopedTextMeasurer measurer{std::make_shared<platform::FixedTextMeasurer>()};
  std::shared_ptr<ListAvatars> avatars = std::make_shared<ListAvatars>();
  std::shared_ptr<platform::NavigationController> nav;
  std::unique_ptr<messagingtest::MessengerTab> tab;
  std::shared_ptr<platform::Window> window;
  messagingtest::RecordedTabs otherTabs;
  // A reference into `otherTabs`, so a test can read or clear the recorded pages directly. It has
  // to stay declared after `otherTabs`. GameInviteTest declares its own `pages`, which hides this
  // one.
  std::vector<String>& pages = otherTabs.pages;
};

// Checks the order of the sections by type, with and without accounts, and what the list answers
// for a section index outside its range.
TEST_F(MessengerListTest, SectionsFollowTheAccountsAndUnknownSectionsAreLogged) {
  const auto types = [&] {
    std::vector<int> out;
    for (int s = 0; s < im->list().numberOfSectionsInTableView(table()); ++s)
      out.push_back(im->list().sectionType(s));
    return out;
  };
  // Without accounts there are seven sections. Each account then adds one section of type 3
  // between the conversations and the private chats, which pushes the later sections down.
  EXPECT_EQ(types(), (std::vector<int>{1, 7, 5, 6, 2, 4, 8}));
  addAccount(u"one", ombrix::kImSignedOut, 0, 0);
  addAccount(u"two", ombrix::kImSignedOut, 0, 0);
  // Nine sections have the indices 0 to 8, so 9 is the first index past the end and -1 the first
  // before the start. Both give type 0, which is no section's type.
  EXPECT_EQ(types(), (std::vector<int>{1, 3, 3, 7, 5, 6, 2, 4, 8}));
  EXPECT_EQ(im->list().sectionType(9), 0);
  EXPECT_EQ(im->list().sectionType(-1), 0);

  // The row count and the cell log differently worded messages, so each expectation shows that its
  // own method reported the bad index. Neither call may fail hard: the count is 0 and the cell is
  // a plain one marked "tmp".
  testsupport::ConsoleCapture console;
  EXPECT_EQ(rows(9), 0);
  EXPECT_TRUE(console.contains("unkown section 9"));
  auto cell = cellAt(9, 0);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->reuseIdentifier(), u"tmp");
  EXPECT_TRUE(console.contains("unknown section 9"));
  EXPECT_EQ(cellAt(8, 0)->reuseIdentifier(), u"Ad");  // the advertisement row: a plain cell
}

// Each row count includes the section's bar. Conversations and private chats have no bar at all
// while they are empty, hence the zeros in the first expectation; the other sections keep at least
// one row.
TEST_F(MessengerListTest, RowsPerSection) {
  someFriends();
  auto account = addAccount(u"me@im", ombrix::kImSignedIn, 2, 3);
  handle(packet({Value(300), groupRecord(8, false, u"Club")}));
  auto ann = im->contacts().getuserid(11);
  auto bob = im->contacts().getuserid(12);

  // Section: 0 conversations, 1 the account, 2 private, 3 groups, 4 rooms, 5 friends,
  // 6 contacts, 7 ad.
  struct Case {
    const char* what;
    // Changes add up: a case starts from the state the one before it left, so cases can't be
    // reordered or removed alone.
    std::function<void()> change;
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"at first", [] {}, {0, 1, 0, 1, 1, 1, 1, 1}},
      {"a conversation", [&] { im->chat()->findChatWithCard(ann); }, {2, 1, 0, 1, 1, 1, 1, 1}},
      {"two, folded",
       [&] {
         // Conversations start unfolded, so the second one would make three rows, the bar and two
         // items. Folding leaves only the bar.
         im->chat()->findChatWithCard(bob);
         im->list().switchFold(ombrix::kSectionConversations);
       },
       {1, 1, 0, 1, 1, 1, 1, 1}},
      {"the account shows its online contacts",
       [&] { account->setShowall(true); },
       {1, 3, 0, 1, 1, 1, 1, 1}},
      {"and all of them", [&] { account->setShowoffline(true); }, {1, 6, 0, 1, 1, 1, 1, 1}},
      {"a private chat, folded then not",
       [&] {
         // The first partner brings the private-chat section its bar. The section is still folded,
         // so the count goes from 0 to 1 and not to 2.
         auto partner = std::make_shared<ombrix::PrivateChatCard>();
         im->rooms().addPrivatePartner(partner);
       },
       {1, 6, 1, 1, 1, 1, 1, 1}},
      {"everything unfolded",
       [&] {
         // Unfolding gives the bar plus the items: one private chat 2, one group 2, no rooms 1,
         // three friends 4, one address-book contact 2. Types 1 and 3 are left out because the
         // cases above have already set their state.
         for (int type : {2, 4, 5, 6, 7}) im->list().switchFold(type);
       },
       {1, 6, 2, 2, 1, 4, 2, 1}},
      {"no chat group: the hint row",
       [&] {
         // The pointer is copied before the removal, because a reference to the front entry would
         // not outlive it. The group section's count stays at 2, as the hint row takes the place
         // of the removed group.
         while (!im->rooms().chatGroups().empty()) {
           const ombrix::ChatGroupCardPtr group = im->rooms().chatGroups().front();
           im->rooms().removeChatGroup(group);
         }
       },
       {1, 6, 2, 2, 1, 4, 2, 1}},
  };
  // The counts come straight from the data source, so no reload is needed between the changes.
  for (const Case& c : cases) {
    c.change();
    std::vector<int> got;
    for (int s = 0; s < 8; ++s) got.push_back(rows(s));
    EXPECT_EQ(got, c.rows) << c.what;
  }
  EXPECT_EQ(cellAt(3, 1)->reuseIdentifier(), u"ImInfo");
  EXPECT_EQ(static_cast<ombrix::IMInfoCell&>(*cellAt(3, 1)).infoLabel()->text(),
            ombrix::PLS(u"im-chatgroup-empty-info"));
}

// Taps one row of each kind and follows the result: bars fold, an address-book contact opens a
// page, other items open the chat window. The navigation stack is popped to its root after each
// opening, so a size of 2 means exactly one push.
TEST_F(MessengerListTest, SelectingRows) {
  someFriends();
  addAccount(u"me@im", ombrix::kImSignedIn, 1, 0);
  handle(packet({Value(300), groupRecord(8, false, u"Club")}));
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(3);
  room->setName(u"Lounge");
  im->rooms().addChatRoom(room);
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setName(u"Pat");
  im->rooms().addPrivatePartner(partner);
  // This index stays valid for the whole test because no account is added or removed after it is
  // taken.
  const int friends = sectionOf(ombrix::kSectionFriends);

  // Bars fold and unfold, and their row is scrolled into view.
  select(friends, 0);
  EXPECT_TRUE(im->list().isUnfolded(ombrix::kSectionFriends));
  // The bar and Ann, Bob and Cy. The table itself is asked here, so this also shows that the tap
  // updated the loaded rows and not just the fold state.
  EXPECT_EQ(table().numberOfRowsInSection(friends), 4);
  EXPECT_GT(table().contentOffset().y, 0);
  EXPECT_EQ(table().indexPathForSelectedRow(), std::nullopt);
  select(friends, 0);
  EXPECT_FALSE(im->list().isUnfolded(ombrix::kSectionFriends));
  // An account's bar flips its showall.
  select(1, 0);
  // Section 1 is the account, right after the conversations. Its bar changes the account's own
  // flag, and the table then has the bar and the one online contact.
  EXPECT_TRUE(im->accounts().ims()[0]->showall());
  EXPECT_EQ(table().numberOfRowsInSection(1), 2);
  // The item rows tapped below exist only while their sections are unfolded. One reload after the
  // loop brings the table in line with all five.
  for (int type : {2, 4, 5, 6, 7}) im->list().unfold(type, false);
  im->list().forceReload();

  // An address-book contact opens its page.
  select(sectionOf(ombrix::kSectionContacts), 1);
  // The page is addressed by Dee's contact id, 4, since her user id is 0. Comparing the whole
  // vector also shows that the bar taps before it opened no page.
  EXPECT_EQ(
      pages,
      (std::vector<String>{platform::format(u"%@?cid=4", ombrix::PLS(u"static_contactinfo"))}));
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  nav->popToRootViewControllerAnimated(false);

  // The other items open their conversation in the chat window.
  struct Case {
    int section, row;
    ombrix::CardPtr card;
  };
  // Row 0 is the bar, so row 2 of the friends is the second friend, Bob. The cards are compared by
  // pointer: the conversation must hold the very card that the messenger's lists hold.
  const Case cases[] = {
      {friends, 2, im->contacts().getuserid(12)},
      {1, 1, im->accounts().ims()[0]->onlines()[0]},
      {sectionOf(ombrix::kSectionChatGroups), 1, im->rooms().findChatGroup(8)},
      {sectionOf(ombrix::kSectionChatRooms), 1, room},
      {sectionOf(ombrix::kSectionPrivateChats), 1, partner},
  };
  // Without the pop at the end of the loop the chat window would still be on the stack and the
  // next size check would prove nothing.
  for (const Case& c : cases) {
    select(c.section, c.row);
    ASSERT_EQ(nav->viewControllers().size(), 2u) << c.section;
    EXPECT_EQ(nav->viewControllers().back(), im->chat());
    ASSERT_TRUE(im->chat()->currentChat());
    EXPECT_EQ(im->chat()->currentChat()->card(), c.card) << c.section;
    nav->popToRootViewControllerAnimated(false);
  }
  // A conversation row activates the conversation at its index.
  const auto& chats = im->chat()->chats();
  // The taps above opened the conversations. With the bar at row 0, row 2 stands for index 1 of
  // the chat window's list.
  ASSERT_GE(chats.size(), 3u);
  im->list().forceReload();
  select(0, 2);
  EXPECT_EQ(im->chat()->currentChat(), chats[1]);
  nav->popToRootViewControllerAnimated(false);
  // The advertisement row and rows past a list do nothing.
  select(sectionOf(ombrix::kSectionAd), 0);
  // Row 99 lies far past the three friends. The call has to return without opening anything, so
  // the stack still holds just the root.
  im->list().showChat(friends, 99);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Every kind of section: its bar folded and unfolded, its first item row, and what a tap on
// the bar and on that row does.
TEST_F(MessengerListTest, EachKindsBarItemRowAndTaps) {
  someFriends();
  auto account = addAccount(u"me@im", ombrix::kImSignedIn, 1, 1);
  handle(packet({Value(300), groupRecord(8, false, u"Club")}));
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(3);
  room->setName(u"Lounge");
  room->setCurrent(2);
  room->setCapacity(9);
  im->rooms().addChatRoom(room);
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setName(u"Pat");
  im->rooms().addPrivatePartner(partner);
  auto ann = im->contacts().getuserid(11);
  im->chat()->findChatWithCard(ann);
  // An account's fold state is its own `showall`, because several accounts share type 3 and a flag
  // per type could not tell them apart. The other sections are asked by type.
  const auto unfolded = [&](int type) {
    return type == ombrix::kSectionIMAccount ? account->showall() : im->list().isUnfolded(type);
  };
  // A cell that is not a bar gives a readable text instead of a null access, so a wrong cell shows
  // up as a plain mismatch.
  const auto titleOf = [](const std::shared_ptr<platform::TableViewCell>& cell) {
    auto bar = std::dynamic_pointer_cast<ombrix::IMBaseBarCell>(cell);
    return bar && bar->titleLabel() ? bar->titleLabel()->text() : String(u"(no bar)");
  };

  // Sections with one account: 0 conversations, 1 the account, 2 private chats, 3 groups,
  // 4 rooms, 5 friends, 6 address book.
  struct Case {
    // `section` is the position with exactly one account present; the loop checks it against
    // `type` first, so a changed section order fails there and not in a confusing later check.
    int type, section;
    const char16_t *foldedBar, *unfoldedBar, *title;
    const char16_t* item;   // the first item's name
    ombrix::CardPtr opens;  // the conversation a tap on the item opens
    String page;            // else the page it pushes
  };
  // The conversations come first on purpose of the count: their title expects one conversation,
  // and the taps of the later cases open more. The account title counts online and all contacts, 1
  // of 2, and the room's name carries its current number and capacity, "Lounge(2/9)".
  const Case cases[] = {
      {1, 0, u"ImControlChat", u"ImControlChat", u"Chatting now (1)", u"Ann", ann, u""},
      {3, 1, u"ImControlMinimized", u"ImControlMessenger", u"me@im (1/2)", u"Contact 0",
       account->onlines()[0], u""},
      {7, 2, u"ImControlMinimized", u"ImControlPrivateChat", u"Private chats (1)", u"Pat", partner,
       u""},
      {5, 3, u"ImControlMinimized", u"ImControlChatGroup", u"Chat groups (1)", u"Club",
       im->rooms().findChatGroup(8), u""},
      {6, 4, u"ImControlMinimized", u"ImControlChatroom", u"Chat rooms (1)", u"Lounge(2/9)", room,
       u""},
      {2, 5, u"ImControlMinimized", u"ImControlOmbrix", u"Ombrix friends (3)", u"Ann", ann, u""},
      {4, 6, u"ImControlMinimized", u"ImControlAB", u"Non-Ombrix Contacts (1)", u"Dee", nullptr,
       platform::format(u"%@?cid=4", ombrix::PLS(u"static_contactinfo"))},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(im->list().sectionType(c.section), c.type);
    // Conversations start unfolded and the others folded. Folding where needed gives each case the
    // same start, so the next tap is known to unfold.
    if (unfolded(c.type)) select(c.section, 0);
    ASSERT_FALSE(unfolded(c.type)) << c.type;
    EXPECT_EQ(rows(c.section), 1) << c.type;
    EXPECT_EQ(cellAt(c.section, 0)->reuseIdentifier(), c.foldedBar) << c.type;
    EXPECT_EQ(titleOf(cellAt(c.section, 0)), c.title) << c.type;

    // A tap on the bar unfolds the section.
    select(c.section, 0);
    EXPECT_TRUE(unfolded(c.type)) << c.type;
    EXPECT_EQ(cellAt(c.section, 0)->reuseIdentifier(), c.unfoldedBar) << c.type;
    EXPECT_EQ(titleOf(cellAt(c.section, 0)), c.title) << c.type;
    // The item is looked up only after the unfolding tap, since row 1 does not exist in a folded
    // section.
    auto item = std::dynamic_pointer_cast<ombrix::IMFriendCell>(cellAt(c.section, 1));
    ASSERT_TRUE(item) << c.type;
    EXPECT_EQ(item->reuseIdentifier(), u"ImFriend");
    EXPECT_EQ(item->nameLabel()->text(), c.item) << c.type;
    EXPECT_EQ(im->list().tableViewHeightForRowAtIndexPath(table(), {c.section, 1}), 60);

    // Clearing the record lets the page branch below compare the whole vector, so one extra page
    // would fail it too.
    pages.clear();
    select(c.section, 1);
    // A null card marks the one kind, the address book, that leads to a page and has no
    // conversation.
    if (c.opens) {
      ASSERT_EQ(nav->viewControllers().size(), 2u) << c.type;
      EXPECT_EQ(nav->viewControllers().back(), im->chat());
      ASSERT_TRUE(im->chat()->currentChat());
      EXPECT_EQ(im->chat()->currentChat()->card(), c.opens) << c.type;
    } else {
      EXPECT_EQ(pages, std::vector<String>{c.page}) << c.type;
    }
    nav->popToRootViewControllerAnimated(false);
  }

  // The advertisement row is a plain cell that does nothing; so is the hint of an empty
  // chat-group section.
  const int ad = sectionOf(ombrix::kSectionAd);
  EXPECT_EQ(rows(ad), 1);
  EXPECT_EQ(cellAt(ad, 0)->reuseIdentifier(), u"Ad");
  // The loop left the group section unfolded, which row 1 needs. Removing its only group turns
  // that row into the hint.
  im->rooms().removeChatGroup(im->rooms().findChatGroup(8));
  im->list().forceReload();
  EXPECT_EQ(cellAt(3, 1)->reuseIdentifier(), u"ImInfo");
  pages.clear();
  for (IndexPath ip : {IndexPath{ad, 0}, IndexPath{3, 1}}) {
    select(ip.section, ip.row);
    EXPECT_EQ(nav->viewControllers().size(), 1u) << ip.section;
    EXPECT_TRUE(pages.empty());
  }
}

// A change that arrives while another tab is shown must not touch the table, yet must be there
// when the user comes back. Rows are counted through the table, since the data source would show
// the change at once.
TEST_F(MessengerListTest, TheListReloadsOnlyWhileItsTabIsShown) {
  someFriends();
  im->list().unfold(ombrix::kSectionFriends, false);
  im->list().forceReload();
  const int friends = sectionOf(ombrix::kSectionFriends);
  ASSERT_EQ(table().numberOfRowsInSection(friends), 4);
  tab->tabs->setSelectedIndex(0);
  EXPECT_FALSE(im->isVisible());
  // This packet adds Zed to the friends already known instead of replacing them: the count is 5
  // after the return, the bar and four friends.
  handle(packet({Value(2), Value(2), Value(platform::Array{}), friendBatch({{9, 19, u"Zed"}})}));
  EXPECT_EQ(table().numberOfRowsInSection(friends), 4);  // not shown: not reloaded
  tab->tabs->setSelectedIndex(2);
  EXPECT_TRUE(im->isVisible());
  // Only showing the tab again was needed to catch up; no further packet or explicit reload comes
  // in between.
  EXPECT_EQ(table().numberOfRowsInSection(friends), 5);

  // With the home tab turned off the messenger is the second tab.
  auto controllers = tab->tabs->viewControllers();
  // Erasing the second controller moves the messenger from index 2 to index 1. Visibility must
  // hold there too, so it can't be tied to one fixed index.
  controllers.erase(controllers.begin() + 1);
  tab->tabs->setViewControllers(controllers);
  tab->tabs->setSelectedIndex(1);
  im->viewWillAppear(false);
  EXPECT_TRUE(im->isVisible());
  // The real proof of visibility at the new index: Ava's arrival reaches the table without a tab
  // change, raising it from 5 to 6 rows.
  handle(packet({Value(2), Value(3), Value(platform::Array{}), friendBatch({{10, 20, u"Ava"}})}));
  EXPECT_EQ(table().numberOfRowsInSection(friends), 6);
}

// Presses the real buttons on displayed cells, so the whole path from the button's action through
// the list to the new screen is covered.
TEST_F(MessengerListTest, ChatGroupButtonsOpenTheirScreens) {
  handle(packet({Value(300), groupRecord(8, true, u"Mine")}));
  im->list().unfold(ombrix::kSectionChatGroups, false);
  im->list().forceReload();
  const int groups = sectionOf(ombrix::kSectionChatGroups);
  auto bar = std::dynamic_pointer_cast<ombrix::IMChatGroupBarCell>(
      table().cellForRowAtIndexPath({groups, 0}));
  ASSERT_TRUE(bar);
  // A failed ASSERT in this lambda leaves only the lambda, not the test; the checks after each
  // press then report what is missing.
  const auto press = [](platform::Button* button) {
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  };
  press(bar->createButton());
  press(bar->searchButton());
  EXPECT_EQ(pages, (std::vector<String>{ombrix::PLS(u"static_newchatgroup"),
                                        ombrix::PLS(u"static_searchchatgroup")}));
  nav->popToRootViewControllerAnimated(false);
  // The manage button of a group the user administers.
  auto row =
      std::dynamic_pointer_cast<ombrix::IMFriendCell>(table().cellForRowAtIndexPath({groups, 1}));
  ASSERT_TRUE(row);
  // The manage button takes the accessory place only for a group the user administers, which is
  // why the record was built with the administrator flag set.
  ASSERT_EQ(row->accessoryView().get(), row->editButton());
  press(row->editButton());
  // The new screen is the last controller on the stack. The pop above removed the two pages first,
  // so this can't pick up one of them.
  auto screen = std::dynamic_pointer_cast<ombrix::ChatGroupConfigSelectController>(
      nav->viewControllers().back());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->group(), im->rooms().findChatGroup(8));
}

TEST_F(MessengerListTest, AvatarChangesRefreshOnlyVisibleFriendAndGroupRows) {
  someFriends();
  // The group has the same id as Bob's user id. An update that ignored the kind of picture would
  // refresh both rows, and this test would notice.
  handle(packet({Value(300), groupRecord(12, false, u"Twelve")}));
  im->list().unfold(ombrix::kSectionFriends, false);
  im->list().unfold(ombrix::kSectionChatGroups, false);
  im->list().forceReload();
  const int friends = sectionOf(ombrix::kSectionFriends);
  const int groups = sectionOf(ombrix::kSectionChatGroups);
  // Reads the picture from the table's own cell. Going through `cellAt` would refill the cell from
  // the avatar source and hide whether `avatarUpdated` had refreshed it.
  const auto head = [&](int section, int row) {
    auto cell = std::dynamic_pointer_cast<ombrix::IMFriendCell>(
        table().cellForRowAtIndexPath(IndexPath{section, row}));
    return cell ? cell->headView()->image() : nullptr;
  };
  ASSERT_TRUE(head(friends, 2));  // Bob, user id 12
  ASSERT_TRUE(head(groups, 1));   // group 12
  // From here on the source would hand out the new picture for 12, but the drawn rows keep the old
  // one. Each check below therefore tells which rows were really refreshed.
  avatars->changed.insert(12);
  im->avatarUpdated(12, ombrix::kAvatarFull, 1);  // another kind of picture: nothing
  EXPECT_NE(head(friends, 2), avatars->changedImage);
  im->avatarUpdated(12, ombrix::kAvatarHead, 1);
  EXPECT_EQ(head(friends, 2), avatars->changedImage);
  EXPECT_NE(head(groups, 1), avatars->changedImage);  // a user's picture, not the group's
  EXPECT_NE(head(friends, 1), avatars->changedImage);
  im->avatarUpdated(12, ombrix::kAvatarChatGroup, 1);
  EXPECT_EQ(head(groups, 1), avatars->changedImage);
}

// The list's pictures come from the avatar manager, as the chat window's do: a head that
// arrives after a row was drawn replaces the unknown head on that row, at its own size,
// whichever section shows the user.
class MessengerListAvatarTest : public MessengerListTest {
 protected:
  // The base version still runs first, since it loads the widget resources; its fixed pictures are
  // then replaced by a real avatar manager whose cache lies in the storage directory.
  void beforeMessenger() override {
    MessengerListTest::beforeMessenger();
    avatarManager =
        std::make_shared<ombrix::OmbrixAvatarManager>(app(), ombrix::storagePath(u"avatar_cache"));
    ASSERT_TRUE(avatarManager->initCache());
    ombrix::OmbrixWidget::setAvatarImageSource(avatarManager);
  }
};

TEST_F(MessengerListAvatarTest, ARowShowsTheUsersPictureOnceItArrives) {
  someFriends();
  im->chat()->findChatWithCard(im->contacts().getuserid(11));  // Ann's conversation
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  // User 21 is not in the friend list. The picture has to find the private-chat row by the
  // partner's user id alone.
  partner->setUserId(21);
  partner->setName(u"Pat");
  im->rooms().addPrivatePartner(partner);
  // Only friends and private chats need unfolding; the conversations are open from the start.
  for (int type : {2, 7}) im->list().unfold(type, false);
  im->list().forceReload();
  const platform::ImagePtr unknown =
      ombrix::OmbrixWidget::imageFromResource(u"avatar_unknown", true);
  ASSERT_TRUE(unknown);

  struct Case {
    const char* what;
    IndexPath row;
    int userId;
  };
  const Case cases[] = {
      {"a conversation", {0, 1}, 11},
      {"a private chat", {sectionOf(ombrix::kSectionPrivateChats), 1}, 21},
      {"a friend", {sectionOf(ombrix::kSectionFriends), 2}, 12},
  };
  int shade = 40;
  for (const Case& c : cases) {
    // The head is read from the table's displayed cell, so the row is scrolled to the middle of
    // the table first.
    table().scrollToRowAtIndexPath(c.row, platform::TableViewScrollPosition::Middle, false);
    // Looked up again at each use, because refreshing a row may put a different cell there.
    const auto head = [&] {
      auto cell =
          std::dynamic_pointer_cast<ombrix::IMFriendCell>(table().cellForRowAtIndexPath(c.row));
      return cell ? cell->headView() : nullptr;
    };
    ASSERT_TRUE(head()) << c.what;
    EXPECT_EQ(head()->image(), unknown) << c.what;

    // Gives the three cases the red values 100, 160 and 220, so a picture from an earlier case
    // can't pass for the current one. A fourth case would reach 280, which wraps to 24 in a
    // uint8_t.
    shade += 60;
    const platform::RGBA colour{uint8_t(shade), 20, 20, 255};
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4 * 4; ++i) rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, 255});
    // PNG is lossless, so the pixel read back from the row can be compared exactly.
    const platform::Data png = *platform::Image::fromRGBA(4, 4, rgba.data())->pngData();
    // The answer is handed to the manager directly, without a network round trip: user id, kind of
    // picture, version 1 and the image bytes.
    avatarManager->handleServerResponseInternal(
        packet({Value(17), Value(c.userId), Value(ombrix::kAvatarHead), Value(1), Value(png)}));
    ASSERT_TRUE(head() && head()->image()) << c.what;
    EXPECT_EQ(head()->image()->pixelAt(1, 1), colour) << c.what;
    // Centred where the unknown head was, at the picture's size, as a fresh row draws it.
    EXPECT_EQ(head()->frame(), Rect(28, 28, 4, 4)) << c.what;
  }
}

// Drawing a friend's row queues a request for the status line. Rows are redrawn often, so a second
// drawing must not queue the same user again.
TEST_F(MessengerListTest, AFriendRowAsksForItsStatusLineOnce) {
  someFriends();
  im->list().unfold(ombrix::kSectionFriends, false);
  const int friends = sectionOf(ombrix::kSectionFriends);
  const auto queued = [&] {
    const auto& q = im->miniblogRequests().queue();
    return std::vector<int>(q.begin(), q.end());
  };
  cellAt(friends, 1);
  cellAt(friends, 1);
  EXPECT_EQ(queued(), (std::vector<int>{11}));
  // Bob's status is stored before his row is first drawn, so drawing it leaves the queue with
  // Ann's id alone.
  im->commands().updateMiniblog(12, u"busy day", 0);
  cellAt(friends, 2);  // Bob has his status line already
  EXPECT_EQ(queued(), (std::vector<int>{11}));
}

// ---- Edit modes, signed in to the scripted server

class MessengerEditTest : public MessengerListTest {
 protected:
  // Signs in for real against the scripted server. The order is fixed: endpoints before the
  // connection, the login answer registered before the login is sent, and a session key before any
  // test starts.
  void SetUp() override {
    MessengerListTest::SetUp();
    ASSERT_TRUE(peer.listening());
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(peer.port());
    // Answers the login. "sess" stands in the place of the session key and the last value, 100,
    // becomes the account's user id, which the invite tests rely on.
    peer.onCommand(0, [](ombrix::gamepeer::GamePeer& p, const Value&) {
      p.sendPacket(Value::array({Value(0), Value(u"sess"), Value::array({}), Value(u"Me"),
                                 Value(u""), Value(platform::kNull), Value(platform::kNull),
                                 Value(platform::kNull), Value(platform::kNull), Value(100)}));
    });
    app().openConnection();
    // The login is sent only after the connection has reached this state; otherwise the test stops
    // here.
    ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
    app().trylogin(u"15550100001", ombrix::md5(u"pw"));
    ASSERT_TRUE(stepNetworkUntil([&] { return !app().sessionKey().empty(); }));
  }
  // The next packet of the command that reaches the server (others are kept in `got`).
  std::optional<Value> received(int cmd) {
    // Steps the network until a packet with this command shows up, and takes it out of `got`, so
    // repeated calls walk through packets of one command in order of arrival. If none comes within
    // the limit the result is empty, and a comparison with the expected packet fails instead of
    // hanging.
    std::optional<Value> found;
    stepNetworkUntil(
        [&] {
          // Packets of other commands stay in the member `got` for later calls. Tests also search
          // it to show that something was not sent.
          for (Value& p : peer.takeReceived()) got.push_back(std::move(p));
          for (auto it = got.begin(); it != got.end(); ++it)
            if ((*it)[0].intValue() == cmd) {
              // Copied before the erase, which invalidates the iterator; the immediate return
              // keeps the loop from using it again.
              found = *it;
              got.erase(it);
              return true;
            }
          return false;
        },
        5);
    return found;
  }
  // Keeps the last match, which is the alert added most recently, since an earlier one may still
  // be among the subviews. The pointer belongs to the view; null means there is no alert.
  ombrix::PSimpleAlertView* lastAlert() {
    ombrix::PSimpleAlertView* found = nullptr;
    for (const auto& v : im->view()->subviews())
      if (auto* alert = dynamic_cast<ombrix::PSimpleAlertView*>(v.get())) found = alert;
    return found;
  }
  // The title sits on a button inside the bar item, not on the item itself. Without an item or a
  // button the result is "(none)", so a test fails with a clear text.
  String rightItemTitle() {
    auto item = im->navigationItem().rightBarButtonItem();
    auto* button = item ? dynamic_cast<platform::Button*>(item->customView().get()) : nullptr;
    return button ? button->title() : String(u"(none)");
  }
  std::filesystem::path contactFile() { return ombrix::storagePath(IMController::kContactFile); }

  // Listens on a loopback port that SetUp reads from `port()`, so no fixed port number is needed.
  ombrix::gamepeer::GamePeer peer;
  platform::Array got;
};

// Follows the delete mode from start to finish: what entering it folds and disables, what each
// deletion sends and removes, and that the contact file is written once at the end.
TEST_F(MessengerEditTest, DeletingFriendsSendsEachAndWritesTheFileWhenDone) {
  someFriends();
  auto account = addAccount(u"me@im", ombrix::kImSignedIn, 1, 0);
  account->setShowall(true);
  // Unfolded beforehand, as is the account above, so that the checks after entering the mode show
  // these sections being folded by it.
  im->list().unfold(ombrix::kSectionChatRooms, false);
  im->chat()->findChatWithCard(im->contacts().getuserid(11));  // Ann's is the only conversation
  im->list().forceReload();
  EXPECT_EQ(rightItemTitle(), ombrix::PLS(u"addIM"));
  // With the file gone, its absence during the deletions and its presence after Done each say
  // something.
  std::filesystem::remove(contactFile());

  im->list().actionDeleteOmbrix();
  EXPECT_EQ(im->list().editType(), ombrix::kEditDeleteFriends);
  EXPECT_TRUE(table().isEditing());
  EXPECT_TRUE(im->list().isUnfolded(ombrix::kSectionFriends));
  // The friends, type 2, are the section being edited, and accounts, type 3, are covered by the
  // `showall` check after the loop.
  for (int type : {1, 4, 5, 6, 7}) EXPECT_FALSE(im->list().isUnfolded(type)) << type;
  EXPECT_FALSE(account->showall());
  EXPECT_EQ(rightItemTitle(), ombrix::PLS(u"Done"));
  const int friends = sectionOf(ombrix::kSectionFriends);
  auto bar = std::dynamic_pointer_cast<ombrix::IMOmbrixBarCell>(cellAt(friends, 0));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->deleteButton()->title(), ombrix::PLS(u"Done"));
  // In this mode the delete button serves as the way out, so it has to stay enabled while the
  // state button is off.
  EXPECT_TRUE(bar->deleteButton()->isEnabled());
  EXPECT_FALSE(bar->stateButton()->isEnabled());
  EXPECT_EQ(im->list().tableViewEditingStyleForRowAtIndexPath(table(), {friends, 0}),
            platform::TableViewCellEditingStyle::None);
  EXPECT_EQ(im->list().tableViewEditingStyleForRowAtIndexPath(table(), {friends, 1}),
            platform::TableViewCellEditingStyle::Delete);
  EXPECT_EQ(im->list().tableViewEditingStyleForRowAtIndexPath(table(), {0, 0}),
            platform::TableViewCellEditingStyle::None);
  EXPECT_FALSE(im->list().tableViewShouldIndentWhileEditingRowAtIndexPath(table(), {friends, 0}));

  // Ann goes, and with her the only conversation: two rows leave at once.
  const int rev = im->rev();
  // Entering the mode folded the conversations, so of the bar and Ann's row only the bar is
  // loaded.
  ASSERT_EQ(table().numberOfRowsInSection(0), 1);
  // The packet carries the contact id, 1, not the user id, 11. The table loses Ann's row and the
  // conversations' bar in a single update; if the list removed only one of them, the table's
  // counts would no longer match the data.
  table().commitEditingForRowAtIndexPath({friends, 1});
  EXPECT_EQ(received(19), packet({Value(19), Value(1)}));
  EXPECT_EQ(im->rev(), rev + 1);
  EXPECT_EQ(table().numberOfRowsInSection(0), 0);
  EXPECT_EQ(table().numberOfRowsInSection(friends), 3);
  EXPECT_EQ(table().lastRowAnimation(), platform::TableViewRowAnimation::Right);
  // Bob goes alone.
  table().commitEditingForRowAtIndexPath({friends, 1});
  EXPECT_EQ(received(19), packet({Value(19), Value(2)}));
  EXPECT_EQ(table().numberOfRowsInSection(friends), 2);
  EXPECT_FALSE(std::filesystem::exists(contactFile()));

  im->list().actionDone();
  EXPECT_EQ(im->list().editType(), ombrix::kEditNone);
  EXPECT_FALSE(table().isEditing());
  EXPECT_EQ(rightItemTitle(), ombrix::PLS(u"addIM"));
  ASSERT_TRUE(std::filesystem::exists(contactFile()));
  // A fresh controller reads just what was stored. Cy is the one friend left; Dee was stored as a
  // contact without a user id, so she isn't in this list.
  auto next = std::make_shared<IMController>();  // the next run
  next->loadContactStorage();
  EXPECT_EQ(next->friendUserIds(), (std::vector<int>{13}));
}

TEST_F(MessengerEditTest, DeletingAddressBookContacts) {
  someFriends();
  // Unfolded so that the mode can be seen folding it, the mirror image of the friends' delete
  // mode.
  im->list().unfold(ombrix::kSectionFriends, false);
  std::filesystem::remove(contactFile());
  im->list().actionDeleteContacts();
  EXPECT_EQ(im->list().editType(), ombrix::kEditDeleteContacts);
  EXPECT_TRUE(im->list().isUnfolded(ombrix::kSectionContacts));
  EXPECT_FALSE(im->list().isUnfolded(ombrix::kSectionFriends));
  const int contacts = sectionOf(ombrix::kSectionContacts);
  const int friends = sectionOf(ombrix::kSectionFriends);
  // Only the section being edited offers deletion, so friends get no editing style here even
  // though they do in their own mode.
  EXPECT_EQ(im->list().tableViewEditingStyleForRowAtIndexPath(table(), {friends, 1}),
            platform::TableViewCellEditingStyle::None);
  table().commitEditingForRowAtIndexPath({contacts, 1});
  // Dee's contact id again, as she has no user id. Only the section's bar remains afterwards.
  EXPECT_EQ(received(19), packet({Value(19), Value(4)}));
  EXPECT_TRUE(im->contacts().abContacts().empty());
  EXPECT_EQ(table().numberOfRowsInSection(contacts), 1);
  im->list().actionDone();
  EXPECT_EQ(im->list().editType(), ombrix::kEditNone);
  EXPECT_TRUE(std::filesystem::exists(contactFile()));
}

// Leaving and disbanding take different paths: a member's row sends 303 at once, while an
// administrator's row asks first and sends 306 only after the second button.
TEST_F(MessengerEditTest, LeavingGroupsRowByRowAndDisbandingOnlyOnYes) {
  someFriends();
  im->list().actionLeaveChatGroup();  // no group and no mode: nothing
  EXPECT_EQ(im->list().editType(), ombrix::kEditNone);
  handle(packet({Value(300), groupRecord(8, false, u"Club"), groupRecord(9, true, u"Mine")}));
  // A conversation with group 9 exists so that disbanding has to clean it up as well.
  im->chat()->findChatWithCard(im->rooms().findChatGroup(9));
  im->list().forceReload();
  std::filesystem::remove(contactFile());
  im->list().actionLeaveChatGroup();
  EXPECT_EQ(im->list().editType(), ombrix::kEditLeaveChatGroups);
  const int groups = sectionOf(ombrix::kSectionChatGroups);
  EXPECT_EQ(table().numberOfRowsInSection(groups), 3);

  // A member leaves at once.
  table().commitEditingForRowAtIndexPath({groups, 1});
  EXPECT_EQ(received(303), packet({Value(303), Value(8)}));
  EXPECT_EQ(table().numberOfRowsInSection(groups), 2);
  // The administrator is asked first; "No" keeps the group.
  table().commitEditingForRowAtIndexPath({groups, 1});
  ombrix::PSimpleAlertView* alert = lastAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->tag(), ombrix::kAlertDisbandGroup);
  // The first button is "No". Both the group and its row must survive it, and the mode goes on, so
  // the same row can be tried again.
  alert->buttonClicked(*alert->buttons()[0]);
  EXPECT_TRUE(im->rooms().findChatGroup(9));
  EXPECT_EQ(table().numberOfRowsInSection(groups), 2);
  table().commitEditingForRowAtIndexPath({groups, 1});
  alert = lastAlert();
  ASSERT_TRUE(alert);
  // The second button is the "Yes", and it alone leads to the disband packet.
  alert->buttonClicked(*alert->buttons()[1]);
  EXPECT_EQ(received(306), packet({Value(306), Value(9)}));
  EXPECT_FALSE(im->rooms().findChatGroup(9));
  // The group's row and, with its conversation gone, the conversations' bar; no hint row
  // while leaving.
  EXPECT_EQ(table().numberOfRowsInSection(groups), 1);
  EXPECT_EQ(table().numberOfRowsInSection(0), 0);
  // `got` holds the packets that `received` passed over on the way to 306. None of them may be a
  // plain leave for group 9.
  for (const Value& p : got) EXPECT_NE(p, packet({Value(303), Value(9)}));

  // Done ends the mode without writing the contact file.
  auto bar = std::dynamic_pointer_cast<ombrix::IMChatGroupBarCell>(cellAt(groups, 0));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->leaveButton()->title(), ombrix::PLS(u"Done"));
  EXPECT_FALSE(bar->createButton()->isEnabled());
  // Ends the mode through the bar's own button, not `actionDone`, so the button's action is
  // covered too.
  bar->leaveButton()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(im->list().editType(), ombrix::kEditNone);
  EXPECT_FALSE(std::filesystem::exists(contactFile()));
  EXPECT_EQ(table().numberOfRowsInSection(groups), 2);  // the hint row is back
}

// ---- Pictures (written to OMBRIX_RENDER_DIR when it is set)

class MessengerPicturesTest : public MessengerEditTest {
 protected:
  // The window point of a point in a view.
  std::pair<int, int> at(platform::View& view, float x, float y) {
    // A null target view means window coordinates. The values are cut to whole numbers and used as
    // pixel positions in the picture of the window.
    const platform::Point p = view.convertPointToView(platform::Point{x, y}, nullptr);
    return {int(p.x), int(p.y)};
  }
  // The list: an account, a conversation with three unread messages, friends unfolded.
  void fillList() {
    someFriends();
    auto account = addAccount(u"me@im", ombrix::kImSignedIn, 1, 1);
    account->setShowall(true);
    im->chat()->findChatWithCard(im->contacts().getuserid(11))->setUnread(3);
    im->list().unfold(ombrix::kSectionFriends, false);
    im->list().forceReload();
    // The pictures read pixels and frames, so pending layout has to be done before anything is
    // drawn or measured.
    window->layoutIfNeeded();
  }
};

TEST_F(MessengerPicturesTest, TheListAndItsEditingMode) {
  fillList();
  auto image = testsupport::renderView(*window);
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(*window, "messenger-list");
  // The conversations' bar: its background's first row, and the badge's red next to the
  // conversation.
  auto bar = table().cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(bar);
  // Sampled near the right end of the bar's top row. The tolerance of 3 per channel allows for
  // rounding in drawing.
  auto [bx, by] = at(*bar, 300, 0);
  EXPECT_TRUE(testsupport::pixelIs(*image, bx, by, platform::RGBA{104, 64, 150, 255}, 3));
  auto chat =
      std::dynamic_pointer_cast<ombrix::IMFriendCell>(table().cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(chat);
  // The badge belongs to the cell; the frame check makes sure it sits at the right of the row and
  // not merely that it exists.
  ombrix::PSimpleBadgeView* badge = chat->badgeView();
  ASSERT_EQ(chat->accessoryView().get(), badge);
  EXPECT_GT(badge->frame().origin.x, 250);
  auto [rx, ry] = at(*badge, 4, badge->bounds().size.height / 2);
  EXPECT_TRUE(testsupport::pixelIs(*image, rx, ry, platform::RGBA{255, 0, 0, 255}, 40));
  // The friends' bar shows its three buttons at y 32.
  auto friends = std::dynamic_pointer_cast<ombrix::IMOmbrixBarCell>(
      table().cellForRowAtIndexPath({sectionOf(ombrix::kSectionFriends), 0}));
  ASSERT_TRUE(friends);
  EXPECT_FALSE(friends->deleteButton()->isHidden());

  im->list().actionDeleteOmbrix();
  // Entering the mode changes the cells' layout, so it has to be laid out and rendered again. The
  // first picture still shows the normal list.
  window->layoutIfNeeded();
  auto editing = testsupport::renderView(*window);
  ASSERT_TRUE(editing);
  testsupport::saveRenderForInspection(*window, "messenger-list-editing");
  const int section = sectionOf(ombrix::kSectionFriends);
  auto row = table().cellForRowAtIndexPath({section, 1});
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->isEditing());
  EXPECT_EQ(row->contentView().frame().origin.x, platform::TableViewCell::kEditingIndent);
  // The red delete mark at the row's left.
  auto [dx, dy] = at(*row, 19, 30);
  EXPECT_TRUE(testsupport::pixelIs(*editing, dx - 5, dy - 6, platform::RGBA{217, 38, 38, 255}, 6));
  EXPECT_TRUE(testsupport::pixelIs(*editing, dx, dy, platform::RGBA{255, 255, 255, 255}, 6));
  auto barRow = table().cellForRowAtIndexPath({section, 0});
  ASSERT_TRUE(barRow);
  EXPECT_EQ(barRow->contentView().frame().origin.x, 0);  // the bar does not indent
}

// ---- Cells

class MessengerCellsTest : public MessengerListTest {
 protected:
  // Fills a new cell at row height 60 without the list or the table, so the checks see only what
  // the card and the edit mode put into it.
  std::shared_ptr<ombrix::IMFriendCell> friendCell(const ombrix::CardPtr& card, int edit = 0) {
    auto cell = std::make_shared<ombrix::IMFriendCell>(u"ImFriend");
    cell->reloadWithCard(card, 60, edit);
    return cell;
  }
};

TEST_F(MessengerCellsTest, FriendRows) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}),
                 friendBatch({{1, 11, u"On"},
                              {2, 12, u"Idle"},
                              {3, 13, u"Off"},
                              {4, 14, u"Note"},
                              {5, 0, u"Book"},
                              {6, 16, u""}})}));
  handle(packet({Value(13), Value(11)}));
  handle(packet({Value(28), Value(12)}));
  // User 14 is offline but takes offline messages, which gives the row the notification picture
  // instead of a presence mark.
  im->contacts().getuserid(14)->setOption(ombrix::kFriendOptionOffline,
                                          Value(ombrix::kOptionOfflineMessage));
  // Only user 11 gets a status with a time, so it is the one case below that expects text in the
  // time label.
  im->commands().updateMiniblog(11, u"hello", 120);
  const auto headFrame = Rect(10, 10, 40, 40);  // 40 x 40, centred at (30, 30)
  const auto corner = Rect(34, 34, 16, 16);     // the head's lower right corner

  struct Case {
    int userId;
    const char16_t* name;
    String status;
    std::optional<Rect> mark;  // the state view's frame when shown
    bool time;
  };
  auto note = ombrix::OmbrixWidget::imageFromResource(u"im-notification", true);
  ASSERT_TRUE(note);
  // The mark's frame is worked out from the resource's real size, so the expectation survives a
  // picture of another size.
  const float nw = note->size().width, nh = note->size().height;
  const Case cases[] = {
      {11, u"On", u"hello", std::nullopt, true},
      {12, u"Idle", u"", corner, false},
      {13, u"Off", u"", std::nullopt, false},
      // Centred at half the picture's width and half its own height above its height.
      {14, u"Note", u"", Rect(20 - nw / 2, 40 - nh, nw, nh), false},
      {16, u"", u"", std::nullopt, false},  // an empty name stays empty
  };
  for (const Case& c : cases) {
    auto cell = friendCell(im->contacts().getuserid(c.userId));
    EXPECT_EQ(cell->headView()->frame(), headFrame) << c.userId;
    EXPECT_EQ(cell->nameLabel()->text(), c.name);
    EXPECT_EQ(cell->miniblogLabel()->text(), c.status) << c.userId;
    EXPECT_EQ(!cell->stateView()->isHidden(), c.mark.has_value()) << c.userId;
    if (c.mark) {
      EXPECT_EQ(cell->stateView()->frame(), *c.mark) << c.userId;
    }
    // The label is visible even when it has nothing to show; an empty text, not hiding, stands for
    // a missing time.
    EXPECT_FALSE(cell->timeLabel()->isHidden());
    EXPECT_EQ(!cell->timeLabel()->text().empty(), c.time) << c.userId;
    EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(cell->accessoryView(), nullptr);
  }
  auto on = friendCell(im->contacts().getuserid(11));
  EXPECT_EQ(on->timeLabel()->text(),
            ombrix::timetostr(*im->contacts().getuserid(11)->miniblogTime()));
  EXPECT_EQ(on->stateView()->image(), nullptr);
  EXPECT_EQ(on->timeLabel()->frame(), Rect(210, 0, 110, 25));
  // Editing hides the time and leaving the mode brings it back, without the card being loaded
  // again.
  on->setEditing(true);
  EXPECT_TRUE(on->timeLabel()->isHidden());
  on->setEditing(false);
  EXPECT_FALSE(on->timeLabel()->isHidden());

  // An address-book contact shows its first phone number.
  EXPECT_EQ(friendCell(im->contacts().abContacts()[0])->miniblogLabel()->text(), u"555-0101");
}

TEST_F(MessengerCellsTest, OtherCards) {
  auto account = addAccount(u"me@im", ombrix::kImSignedIn, 2, 0);
  auto tall = account->onlines()[0];
  // A status height of 40 makes the label 40 high and moves it to the icon's width, x 21. The
  // contact with height 20 further down gets x 60 and a height of 25.
  tall->setStatus(u"a long status");
  tall->setStatusHeight(40);
  tall->setstate(ombrix::kPresenceBusy);
  auto cell = friendCell(tall);
  EXPECT_EQ(cell->nameLabel()->text(), tall->getname());
  EXPECT_EQ(cell->miniblogLabel()->text(), u"a long status");
  // An IM contact's picture is its network's 21 x 21 icon.
  EXPECT_EQ(cell->miniblogLabel()->frame(), Rect(21, 25, 200, 40));
  // The 21 x 21 icon is centred at (30, 30), so its lower right corner is at 30 + 10.5 = 40.5. The
  // 16 x 16 mark ends there and so starts at 24.5.
  EXPECT_EQ(cell->stateView()->frame(), Rect(40.5f - 16, 40.5f - 16, 16, 16));
  EXPECT_TRUE(cell->timeLabel()->isHidden());
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::None);
  account->onlines()[1]->setStatusHeight(20);
  EXPECT_EQ(friendCell(account->onlines()[1])->miniblogLabel()->frame(), Rect(60, 25, 200, 25));

  handle(packet({Value(300), groupRecord(8, true, u"Mine"), groupRecord(9, false, u"Theirs", 1)}));
  struct GroupCase {
    int id, edit;
    String status;
    bool editButton, blocked;
  };
  // With edit value 4 the status line tells the user's role; with 0 it shows the group's
  // description. The manage button follows the administrator flag in both, and the state mark
  // follows the membership value of 1.
  for (const GroupCase& c : {GroupCase{8, 4, ombrix::PLS(u"Administrator"), true, false},
                             GroupCase{9, 4, ombrix::PLS(u"Member"), false, true},
                             GroupCase{8, 0, u"about", true, false}}) {
    auto group = friendCell(im->rooms().findChatGroup(c.id), c.edit);
    EXPECT_EQ(group->miniblogLabel()->text(), c.status) << c.id;
    EXPECT_EQ(group->accessoryView().get() == group->editButton(), c.editButton) << c.id;
    EXPECT_EQ(group->accessoryType(),
              c.editButton ? platform::TableViewCellAccessoryType::None
                           : platform::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(!group->stateView()->isHidden(), c.blocked) << c.id;
  }

  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setName(u"Lounge");
  room->setCurrent(3);
  room->setCapacity(50);
  room->setRoomDescription(u"chat");
  auto roomCell = friendCell(room);
  EXPECT_EQ(roomCell->nameLabel()->text(), u"Lounge(3/50)");
  EXPECT_EQ(roomCell->miniblogLabel()->text(), u"chat");

  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setName(u"Pat");
  auto partnerCell = friendCell(partner);
  EXPECT_EQ(partnerCell->nameLabel()->text(), u"Pat");
  EXPECT_EQ(partnerCell->miniblogLabel()->text(), u"");
  EXPECT_TRUE(partnerCell->stateView()->isHidden());

  // A card of another kind empties the row; a missing card too.
  auto other = std::make_shared<ombrix::BasicCard>();
  other->setName(u"Somebody");
  // Reuses the cell that still shows Pat, as a table reuses cells, so anything not cleared would
  // remain visible.
  partnerCell->reloadWithCard(other, 60, 0);
  EXPECT_EQ(partnerCell->nameLabel()->text(), u"");
  EXPECT_EQ(partnerCell->headView()->image(), nullptr);
  partnerCell->reloadWithCard(nullptr, 60, 0);
  EXPECT_EQ(partnerCell->nameLabel()->text(), u"");
}

TEST_F(MessengerCellsTest, UnreadMessagesShowABadgeInPlaceOfTheDisclosure) {
  someFriends();
  auto chat = im->chat()->findChatWithCard(im->contacts().getuserid(11));
  // One cell is loaded twice, so the second load has to take back the badge that the first put in
  // the accessory place.
  auto cell = std::make_shared<ombrix::IMFriendCell>(u"ImFriend");
  chat->setUnread(3);
  cell->reloadWithChat(chat, 60, 0);
  ASSERT_EQ(cell->accessoryView().get(), cell->badgeView());
  EXPECT_EQ(cell->badgeView()->label().text(), u"3");
  EXPECT_FALSE(cell->badgeView()->isHidden());
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::None);
  chat->setUnread(0);
  cell->reloadWithChat(chat, 60, 0);
  EXPECT_EQ(cell->accessoryView(), nullptr);
  EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_TRUE(cell->badgeView()->isHidden());
}

TEST_F(MessengerCellsTest, BarsTitlesIconsAndButtons) {
  someFriends();
  for (int type : {2, 4, 5, 6, 7}) im->list().unfold(type, false);
  im->chat()->findChatWithCard(im->contacts().getuserid(11));
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  im->rooms().addPrivatePartner(partner);
  // Has the list fill the bar afresh each time, so a change of fold or presence state shows
  // without reloading the table.
  const auto bar = [&](int type) {
    return std::dynamic_pointer_cast<ombrix::IMBaseBarCell>(cellAt(sectionOf(type), 0));
  };
  struct Case {
    int type;
    const char* cls;
    String title;
    platform::ImagePtr icon;
  };
  using W = ombrix::OmbrixWidget;
  // The counts come from the fixture: one conversation, one partner, three friends, one
  // address-book contact, and no groups or rooms. Icons are compared as the same picture object
  // the widget hands out.
  const Case expanded[] = {
      {1, "IMChattingBarCell", u"Chatting now (1)", W::imageFromResource(u"icon_chatting", true)},
      {7, "IMPrivateChatBarCell", u"Private chats (1)", W::iconForIM(-3, false)},
      {5, "IMChatGroupBarCell", u"Chat groups (0)", W::iconForIM(-2, false)},
      {6, "IMChatRoomBarCell", u"Chat rooms (0)", W::iconForIM(-3, false)},
      {2, "IMOmbrixBarCell", u"Ombrix friends (3)", W::iconForIM(-1, false)},
      {4, "IMABBarCell", u"Non-Ombrix Contacts (1)", W::imageFromResource(u"icon_contacts", true)},
  };
  for (const Case& c : expanded) {
    auto cell = bar(c.type);
    ASSERT_TRUE(cell) << c.type;
    EXPECT_STREQ(cell->className(), c.cls);
    EXPECT_FALSE(cell->minimized());
    EXPECT_EQ(cell->titleLabel()->text(), c.title);
    ASSERT_TRUE(c.icon) << c.type;
    EXPECT_EQ(cell->iconView()->image(), c.icon) << c.type;
    EXPECT_EQ(cell->barBackgroundView()->frame(), Rect(0, 0, 320, 59));
  }
  // Type 1 is in this list but not in the unfolding one above, because conversations are open from
  // the start. One switch therefore folds all six.
  for (int type : {1, 2, 4, 5, 6, 7}) im->list().switchFold(type);
  auto folded = bar(7);
  EXPECT_STREQ(folded->className(), "IMMinimizedBarCell");
  EXPECT_EQ(folded->iconView()->image(), W::iconForIM(-2, false));
  // A folded bar is 50 high against 59 for an unfolded one.
  EXPECT_EQ(folded->barBackgroundView()->frame(), Rect(0, 0, 320, 50));
  EXPECT_EQ(folded->foldIndicator()->image(), W::imageFromResource(u"im_minimize", true));
  auto chatting = bar(1);  // the conversations fold in their own cell
  EXPECT_STREQ(chatting->className(), "IMChattingBarCell");
  EXPECT_TRUE(chatting->minimized());

  // The friends' bar: the state button follows the user's presence.
  im->list().unfold(ombrix::kSectionFriends, false);
  for (int state : {1, 3, 2, 0}) {
    im->setOmbrixState(state);
    auto friends = std::dynamic_pointer_cast<ombrix::IMOmbrixBarCell>(bar(2));
    ASSERT_TRUE(friends);
    // Indexed by the state number, so state 1 is "Online" and 3 is "Busy". The button's tag
    // carries the same number.
    const char16_t* titles[] = {u"Offline", u"Online", u"Idle", u"Busy"};
    EXPECT_EQ(friends->stateButton()->title(), ombrix::PLS(titles[state]));
    EXPECT_EQ(friends->stateButton()->tag(), state);
    EXPECT_EQ(friends->stateButton()->image(), W::stateIcon(state));
    // The buttons are 70 wide and sit side by side: 175 + 70 = 245 is where the delete button
    // starts.
    EXPECT_EQ(friends->stateButton()->frame(), Rect(175, 32, 70, 24));
    EXPECT_EQ(friends->deleteButton()->frame(), Rect(245, 32, 70, 24));
  }
  im->list().unfold(ombrix::kSectionChatGroups, false);
  auto groups = std::dynamic_pointer_cast<ombrix::IMChatGroupBarCell>(bar(5));
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->createButton()->frame(), Rect(105, 32, 70, 24));
  EXPECT_EQ(groups->searchButton()->frame().origin.x, 175);
}

// Walks one account through its connection states and checks what the bar's buttons allow in each.
// Show-all is on because the buttons belong to the unfolded bar.
TEST_F(MessengerCellsTest, AccountBarsFollowTheAccountsStatus) {
  auto account = addAccount(u"me@im", ombrix::kImSignedOut, 1, 2);
  account->setShowall(true);
  struct Case {
    int status;
    const char16_t* title;
    size_t actions;
    bool stateEnabled, showOfflineEnabled, deleteEnabled;
    bool grey;
  };
  // While signing in there is nothing to press. Deleting is allowed only when signed out and
  // listing offline contacts only when signed in. The last case returns to signed out, so state
  // left from signed in would show, and the checks after the loop start from there.
  const Case cases[] = {
      {ombrix::kImSignedOut, u"Sign in", 1, true, false, true, true},
      {ombrix::kImSigningIn, u"Signing in", 0, false, false, false, true},
      {ombrix::kImSignedIn, u"Sign out", 1, true, true, false, false},
      {ombrix::kImSignedOut, u"Sign in", 1, true, false, true, true},
  };
  std::shared_ptr<ombrix::IMMessengerBarCell> cell;
  for (const Case& c : cases) {
    account->setConnectionStatus(c.status);
    cell = std::dynamic_pointer_cast<ombrix::IMMessengerBarCell>(cellAt(1, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), u"me@im (1/3)");
    EXPECT_EQ(cell->iconView()->image(), ombrix::OmbrixWidget::iconForIM(1, c.grey));
    EXPECT_EQ(cell->stateButton()->title(), ombrix::PLS(c.title));
    // Counting the actions catches a refilled button that collects a second action, which would
    // make one press act twice.
    EXPECT_EQ(cell->stateButton()->actionCount(), c.actions) << c.status;
    EXPECT_EQ(cell->stateButton()->isEnabled(), c.stateEnabled) << c.status;
    EXPECT_EQ(cell->showOfflineButton()->isEnabled(), c.showOfflineEnabled) << c.status;
    EXPECT_EQ(cell->deleteButton()->isEnabled(), c.deleteEnabled) << c.status;
    EXPECT_EQ(cell->state(), c.status);
    for (platform::Button* b :
         {cell->stateButton(), cell->showOfflineButton(), cell->deleteButton()})
      EXPECT_EQ(b->tag(), 0);
  }
  EXPECT_EQ(cell->stateButton()->frame(), Rect(105, 32, 70, 24));
  EXPECT_EQ(cell->showOfflineButton()->title(), ombrix::PLS(u"Show all"));
  // Signing in from the bar reaches the messenger through the application.
  cell->stateButton()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_EQ(account->connectionStatus(), ombrix::kImSigningIn);
  account->setShowoffline(true);
  // The title changes only when the cell is filled again, so the cell is fetched anew after the
  // flag is set.
  cell = std::dynamic_pointer_cast<ombrix::IMMessengerBarCell>(cellAt(1, 0));
  EXPECT_EQ(cell->showOfflineButton()->title(), ombrix::PLS(u"Online only"));
  // In an edit mode every account button is off.
  account->setConnectionStatus(ombrix::kImSignedIn);
  someFriends();
  im->list().actionDeleteOmbrix();
  // Entering the mode turned show-all off, which leaves the folded bar without these buttons. It
  // is set again to get the full bar.
  account->setShowall(true);
  cell = std::dynamic_pointer_cast<ombrix::IMMessengerBarCell>(cellAt(1, 0));
  EXPECT_FALSE(cell->stateButton()->isEnabled());
  EXPECT_FALSE(cell->showOfflineButton()->isEnabled());
}

// ---- The game-invite dialog

// The tab switch and the more tab's page that the last row opens.
class InvitePages : public ombrix::PageServices {
 public:
  // Records the address instead of loading it, so no web view content is needed.
  class MorePage : public ombrix::PAdvancedWebViewController {
   public:
    void openUrl(const String& page) override { opened.push_back(page); }
    std::vector<String> opened;
  };
  void switchTab(int32_t index, bool animated) override {
    // Packs both arguments into one number: tab 4 with animation is recorded as 41, without it as
    // 40.
    switches.push_back(index * 10 + (animated ? 1 : 0));
  }
  std::shared_ptr<ombrix::PAdvancedWebViewController> tabPageController(int32_t index) override {
    // Only the more tab, index 4, has a page here. A request for another tab gets null.
    return index == 4 ? more : nullptr;
  }
  std::vector<int> switches;
  std::shared_ptr<MorePage> more = std::make_shared<MorePage>();
};

class GameInviteTest : public MessengerEditTest {
 protected:
  void SetUp() override {
    MessengerEditTest::SetUp();
    // The environment is shared by all such controllers, so TearDown has to reset it or the next
    // test would see this fixture's pages.
    ombrix::PAdvancedWebViewController::setEnvironment({nullptr, pages});
  }
  void TearDown() override {
    // A dialog still shown holds its mask and the mask the dialog.
    for (const auto& d : shown) d->hide(false);
    shown.clear();
    ombrix::PAdvancedWebViewController::setEnvironment({});
    MessengerEditTest::TearDown();
  }
  std::shared_ptr<ombrix::OMXGameInviteDialog> dialog(const Value& ctx) {
    // The context is set before the dialog is shown. Draining the main queue and laying out the
    // table afterwards make its cells available to the test at once. The dialog is kept in `shown`
    // so that TearDown can hide it even if the test stops early.
    auto d = ombrix::OMXDialog::create<ombrix::OMXGameInviteDialog>();
    d->refreshWithCtx(ctx);
    d->showInView(window.get(), false);
    shown.push_back(d);
    drainMain();
    d->tableView()->layoutIfNeeded();
    return d;
  }
  // Friends 21 online, 22 offline taking game invitations, 23 offline, and the user's own
  // card (100, from the sign-in) online.
  void inviteFriends() {
    handle(packet(
        {Value(2), Value(1), Value(platform::Array{}),
         friendBatch({{1, 21, u"Gil"}, {2, 22, u"Hal"}, {3, 23, u"Ida"}, {4, 100, u"Me"}})}));
    handle(packet({Value(13), Value(21)}));
    handle(packet({Value(13), Value(100)}));
    // Hal never comes online; this option alone puts him into the notification section. Ida lacks
    // it and is offered nowhere.
    im->contacts().getuserid(22)->setOption(ombrix::kFriendOptionOffline,
                                            Value(ombrix::kOptionOfflineGame));
  }
  // Asks for the three sections in order: online friends, friends to notify, and the invite row,
  // which has no title.
  std::vector<String> headers(ombrix::OMXGameInviteDialog& d) {
    std::vector<String> out;
    for (int s = 0; s < 3; ++s)
      out.push_back(d.tableViewTitleForHeaderInSection(*d.tableView(), s));
    return out;
  }

  // Hides the base fixture's `pages`, the list of recorded page names; in the tests of this class
  // the name means the page services.
  std::shared_ptr<InvitePages> pages = std::make_shared<InvitePages>();
  std::vector<std::shared_ptr<ombrix::OMXGameInviteDialog>> shown;
};

TEST_F(GameInviteTest, NobodyToInviteLeavesTheInviteRow) {
  // Makes sure the sign-in gave the id that the friend batch uses for the user's own card;
  // otherwise the test would pass or fail for the wrong reason.
  ASSERT_EQ(app().account().userId(), 100);
  handle(packet({Value(2), Value(1), Value(platform::Array{}),
                 friendBatch({{3, 23, u"Ida"}, {4, 100, u"Me"}})}));
  handle(packet({Value(13), Value(100)}));  // only the user is online
  auto d = dialog(Value(Dictionary{{Value(u"game"), Value(5)}}));
  EXPECT_TRUE(d->onlineFriends().empty());
  EXPECT_TRUE(d->notificationFriends().empty());
  EXPECT_EQ(headers(*d), (std::vector<String>{u"No online friends", u"", u""}));
  EXPECT_EQ(d->tableView()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(d->tableView()->numberOfRowsInSection(2), 1);
  // The height follows the same sum as with friends present: (0 + 0 + 2) * 60 + 60 = 180.
  EXPECT_EQ(d->preferredContentSize().height, 180);
  auto cell = d->tableView()->cellForRowAtIndexPath({2, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel().text(), ombrix::PLS(u"Invite friends to join Ombrix"));
  EXPECT_EQ(d->tableView()->rectForRowAtIndexPath({2, 0}).size.height, 40);

  // The last row leads to the more tab's invitation page.
  d->tableViewDidSelectRowAtIndexPath(*d->tableView(), {2, 0});
  EXPECT_EQ(pages->switches, (std::vector<int>{41}));
  EXPECT_EQ(pages->more->opened,
            (std::vector<String>{platform::format(u"ombrix://slidenewpage?%@?method=3",
                                                  ombrix::PLS(u"static_invite"))}));
  // The dialog goes away over time, so the test clock is moved on and the queued work run before
  // visibility is checked.
  clock->advance(1);
  drainMain();
  EXPECT_FALSE(d->isVisible());
}

// Covers both friend sections and the forms the game value can take. The packet carries the
// friend's user id and the game number.
TEST_F(GameInviteTest, ChoosingAFriendSendsTheInvitation) {
  inviteFriends();
  struct Case {
    const char* what;
    Value ctx;
    platform::IndexPath row;
    Value expected;
  };
  // A number is sent as it is and the text "12" as 12. A missing game, a dictionary in its place
  // or no context at all gives 0, and the invitation still goes out.
  const Case cases[] = {
      {"online friend",
       Value(Dictionary{{Value(u"game"), Value(7)}}),
       {0, 0},
       packet({Value(43), Value(21), Value(7)})},
      {"notification friend, no game",
       Value(Dictionary{}),
       {1, 0},
       packet({Value(43), Value(22), Value(0)})},
      {"game as text",
       Value(Dictionary{{Value(u"game"), Value(u"12")}}),
       {0, 0},
       packet({Value(43), Value(21), Value(12)})},
      {"game as a dictionary",
       Value(Dictionary{{Value(u"game"), Value(Dictionary{})}}),
       {0, 0},
       packet({Value(43), Value(21), Value(0)})},
      {"no context at all", Value(), {0, 0}, packet({Value(43), Value(21), Value(0)})},
  };
  for (const Case& c : cases) {
    auto d = dialog(c.ctx);
    EXPECT_EQ(d->onlineFriends().size(), 1u) << c.what;  // never the user's own card
    EXPECT_EQ(headers(*d),
              (std::vector<String>{u"Play with friends", u"Send invite notification", u""}));
    // One online friend and one to notify: (1 + 1 + 2) * 60 + 60 = 300.
    EXPECT_EQ(d->preferredContentSize().height, (1 + 1 + 2) * 60 + 60);
    auto cell = d->tableView()->cellForRowAtIndexPath(c.row);
    ASSERT_TRUE(cell) << c.what;
    EXPECT_EQ(cell->accessoryType(), platform::TableViewCellAccessoryType::DisclosureIndicator);
    d->tableViewDidSelectRowAtIndexPath(*d->tableView(), c.row);
    EXPECT_EQ(received(43), c.expected) << c.what;
    // Choosing a friend also closes the dialog, after the same step of the clock. The next case
    // then opens a new one.
    clock->advance(1);
    drainMain();
    EXPECT_FALSE(d->isVisible()) << c.what;
  }
  EXPECT_TRUE(pages->switches.empty());
}

TEST_F(GameInviteTest, CardsWithEmptyNamesAndAvatarChanges) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}), friendBatch({{1, 31, u""}})}));
  // Puts the friend online, so the nameless card lands in the first section, where row 0 is read
  // below.
  handle(packet({Value(13), Value(31)}));
  auto d = dialog(Value(Dictionary{{Value(u"game"), Value(2)}}));
  auto cell = d->tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel().text(), u"");
  // A new head picture refills the rows: a row changed behind the list's back is redrawn.
  cell->textLabel().setText(u"stale");
  // The text set by hand disappears only if the row is really filled again. The cell is fetched
  // anew because the refresh may have replaced it.
  d->avatarUpdated(31, ombrix::kAvatarHead, 2);
  cell = d->tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->textLabel().text(), u"");
  // There is one friend, so row 5 is out of range. The dialog must neither send nor close.
  d->tableViewDidSelectRowAtIndexPath(*d->tableView(), {0, 5});  // no such friend: nothing
  EXPECT_TRUE(d->isVisible());
}

TEST_F(GameInviteTest, Picture) {
  inviteFriends();
  auto d = dialog(Value(Dictionary{{Value(u"game"), Value(1)}}));
  window->layoutIfNeeded();
  auto image = testsupport::renderView(*window);
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(*window, "game-invite");
  // Brings the table's bounds into window coordinates, so the size checked is the one it takes up
  // on screen.
  const Rect table = d->tableView()->convertRectToView(d->tableView()->bounds(), nullptr);
  EXPECT_GT(table.size.width, 200);
  EXPECT_GE(table.size.height, 200);
  // The mask darkens what is outside the dialog; the first friend's row is white.
  const platform::RGBA corner = image->pixelAt(2, 470);
  EXPECT_LT(int(corner.r) + corner.g + corner.b, 3 * 128);
  auto cell = d->tableView()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  // Sampled 40 points in from the right and 4 down from the row's top.
  const platform::Point p =
      cell->convertPointToView(platform::Point{cell->bounds().size.width - 40, 4}, nullptr);
  EXPECT_TRUE(
      testsupport::pixelIs(*image, int(p.x), int(p.y), platform::RGBA{255, 255, 255, 255}, 3));
}

}  // namespace
