// The chat-room and chat-group screens on a real application delegate: kicking from the
// room's administrator screen, private chats from the occupant list, the group member list
// and the member editor with its invitations, deletions and replies.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/MainTab.h"
#include "core/NetworkingSupport/StorageFiles.h"
#include "core/delegate/SendQueue.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/ChatRoomUserController.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "messaging/vCard.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/messaging/MessengerTab.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/ViewRender.h"
#include "uikit/OmbrixWidget.h"
#include "web/OMXWebDatabaseManager.h"
#include "web/widgets/OmbrixCheckBox.h"

namespace {

using messagingtest::packet;

using ombrix::IMController;
using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

// Each test feeds server packets to the messenger, works a screen directly, then compares the
// packets that went out. Reading sent() also empties it, so a bare sent() call drops earlier
// traffic and the next comparison sees just the packets that followed.
class MessengerScreensTest : public messagingtest::MessengerFixture {
 protected:
  // The base runs first because im has to exist before nav is built around it as the bottom of the
  // stack. Tests that count the stack therefore start from one controller.
  void SetUp() override {
    MessengerFixture::SetUp();
    nav = platform::NavigationController::create(im);
    im->view();
  }
  // This is the reverse of SetUp: nav and the screens pushed on it go before the base takes down
  // what they were built on.
  void TearDown() override {
    nav.reset();
    MessengerFixture::TearDown();
  }
  // Without the status-line requests (70) the list sends on its own.
  platform::Array sent() { return MessengerFixture::sent({70}); }
  // Packs the list into one flat array with three entries a person: contact id, user id, and a
  // dictionary holding the name under 1 and, under -1, whether there is a user id. {3, 0, u"Cy"}
  // becomes 3, 0, {1: "Cy", -1: false}, and the member editor then lists Cy among the contacts and
  // not the friends.
  void friends(std::initializer_list<std::tuple<int, int, const char16_t*>> list) {
    Array batch;
    for (const auto& [contactId, userId, name] : list) {
      batch.emplace_back(contactId);
      batch.emplace_back(userId);
      batch.emplace_back(Dictionary{{Value(1), Value(name)}, {Value(-1), Value(userId > 0)}});
    }
    im->handleServerResponse(packet({Value(2), Value(1), Value(Array{}), Value(batch)}));
  }
  // Announces room 5, opens its conversation, then delivers five occupants to it. The returned
  // card is the one the messenger itself holds, so tests can read from it what later packets do to
  // the room.
  ombrix::ChatRoomCardPtr room() {
    im->handleServerResponse(
        packet({Value(90), Value::array({Value::array({Value(5), Value(u"Lobby"), Value(0),
                                                       Value(50), Value(0), Value(1)})})}));
    auto r = im->rooms().chatRooms().back();
    im->chat()->findChatWithCard(r);
    Array users;
    // Occupant 2 is sent as 2, 0, "U2", 0, 102, 0: the fifth value is the sid, 100 plus the id.
    // The last value is 1 just for id 5, which makes U5 the administrator and puts it in row 4.
    for (int id : {1, 2, 3, 4, 5})
      users.push_back(Value::array({Value(id), Value(0), Value(platform::format(u"U%d", id)),
                                    Value(0), Value(100 + id), Value(id == 5 ? 1 : 0)}));
    im->handleServerResponse(packet({Value(27), Value(5), Value(users)}));
    return r;
  }

  std::shared_ptr<platform::NavigationController> nav;
};

// Goes through btnKick twice: with no box checked it ends in a hint and opens no confirmation, and
// with three checked it sends nothing the test accepts beyond one packet a user after the
// confirming button.
TEST_F(MessengerScreensTest, AdministratorKicksCheckedOccupantsAtOnce) {
  const auto lobby = room();
  auto screen = std::make_shared<ombrix::ChatRoomAdminController>(im->chatCallbacks());
  screen->setRoom(lobby);
  nav->pushViewController(screen, false);
  screen->view();
  screen->refresh();
  EXPECT_EQ(screen->title(), u"Lobby");
  ASSERT_EQ(screen->users().size(), 5u);

  screen->btnKick();  // nothing checked: the hint
  // Work queued for the main thread has to run before the log is searched for the hint.
  drainMain();
  EXPECT_TRUE(log->has("alert.box:0:Check the users to kick first."));
  EXPECT_FALSE(lastAlertIn(*screen->view()));

  // The administrator's row has no box; three others are checked through their boxes.
  auto adminRow = std::dynamic_pointer_cast<ombrix::ChatRoomUserCheckCell>(
      screen->tableView()->cellForRowAtIndexPath({0, 4}));
  ASSERT_TRUE(adminRow);
  EXPECT_TRUE(adminRow->checkBox().isHidden());
  // Rows 0 to 2 are U1 to U3. U4 in row 3 stays unchecked, so U4 and the administrator are the two
  // users left on the screen after the kick.
  for (int row : {0, 1, 2}) {
    auto cell = std::dynamic_pointer_cast<ombrix::ChatRoomUserCheckCell>(
        screen->tableView()->cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    cell->checkBox().setSelected(true);
  }
  // The render must succeed with checked boxes and a hidden one in the table. The saved picture is
  // for looking at; nothing compares it.
  ASSERT_TRUE(testsupport::renderView(*screen->view()));
  testsupport::saveRenderForInspection(*screen->view(), "chatroom-admin");
  sent();  // what entering the room sent (its rule request) is not this test's
  screen->btnKick();
  auto* confirm = lastAlertIn(*screen->view());
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->text(), u"Kick \"U1\", \"U2\", \"U3\" (3 in all) out of Lobby?");
  confirm->buttonClicked(*confirm->buttons()[1]);
  // One packet goes out for each checked user, in row order, with the room id before the user id.
  EXPECT_EQ(sent(), (platform::Array{packet({Value(48), Value(5), Value(1)}),
                                     packet({Value(48), Value(5), Value(2)}),
                                     packet({Value(48), Value(5), Value(3)})}));
  EXPECT_EQ(screen->users().size(), 2u);  // gone before any reply
  EXPECT_EQ(lobby->users().size(), 5u);   // the room changes when the server says so
}

// showChat takes a row, not a user id, so row 0 is U1. The rows cover the three outcomes in turn:
// a partner card that exists, one that has to be made, and a friend who needs none.
TEST_F(MessengerScreensTest, ChattingWithANonFriendReusesItsPrivateCard) {
  // User id 1 is also the id of the first occupant that room() sends, which is what makes U1 a
  // friend here.
  friends({{1, 1, u"Pal"}});
  const auto lobby = room();
  // The card agrees with occupant U2 in both values: user id 2 and sid 100 + 2 = 102.
  auto existing = std::make_shared<ombrix::PrivateChatCard>();
  existing->setSid(102);
  existing->setUserId(2);
  im->rooms().addPrivatePartner(existing);
  auto screen = std::make_shared<ombrix::ChatRoomUserController>(im->chatCallbacks());
  screen->setRoom(lobby);
  screen->view();
  screen->refresh();

  screen->showChat(1);  // U2, not a friend, its card exists
  EXPECT_EQ(im->rooms().privateChatUsers().size(), 1u);
  // The comparison is by pointer, so a second card with the same sid and user id would fail it.
  // Together with the unchanged count this shows that the card was reused.
  EXPECT_EQ(im->chat()->currentChat()->card(), existing);
  EXPECT_TRUE(im->rooms().privateChatWhitelist().containsValue(2));
  screen->showChat(2);  // U3: a new partner card
  ASSERT_EQ(im->rooms().privateChatUsers().size(), 2u);
  EXPECT_EQ(im->rooms().privateChatUsers()[1]->sid(), 103);
  EXPECT_TRUE(im->rooms().privateChatWhitelist().containsValue(3));
  screen->showChat(0);  // a friend: the friend's own conversation, no whitelisting
  EXPECT_EQ(im->chat()->currentChat()->card(), im->contacts().getuserid(1));
  EXPECT_FALSE(im->rooms().privateChatWhitelist().containsValue(1));
  screen->showChat(99);  // past the list: nothing
}

TEST_F(MessengerScreensTest, MemberListAsksAndReadsTheRecords) {
  im->handleServerResponse(
      packet({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"), Value(1),
                                        Value(3), Value(u""), Value(0)})}));
  auto screen = std::make_shared<ombrix::ChatGroupUserController>(im->chatCallbacks());
  screen->setGroup(im->rooms().findChatGroup(8));
  screen->view();
  screen->refresh();
  // refresh() asks for the members of group 8, and the screen counts as waiting until a reply that
  // names this group arrives.
  EXPECT_EQ(sent(), (platform::Array{packet({Value(305), Value(8), Value(0)})}));
  EXPECT_TRUE(screen->waiting());
  screen->handleServerResponseInMainThread(packet({Value(305), Value(9), Value(0)}));
  EXPECT_TRUE(screen->waiting());  // another group's reply
  // Each record is id, name, presence, administrator. Of the five entries three survive: the bare
  // text is dropped, and so is the record whose id is the text "4" and not a number. Presence
  // counts as online above zero, so 0 and -3 are offline and 4 is online, and just the value 1
  // marks an administrator.
  screen->handleServerResponseInMainThread(packet(
      {Value(305), Value(8), Value(0), Value::array({Value(1), Value(u"A"), Value(0), Value(1)}),
       Value::array({Value(2), Value(u"B"), Value(-3), Value(2)}),
       Value::array({Value(3), Value(u"C"), Value(4), Value(0)}), Value(u"junk"),
       Value::array({Value(u"4"), Value(u"D"), Value(1), Value(0)})}));
  EXPECT_FALSE(screen->waiting());
  ASSERT_EQ(screen->users().size(), 3u);
  EXPECT_TRUE(screen->users()[0]->admin());
  EXPECT_FALSE(screen->users()[0]->online());  // presence 0
  EXPECT_FALSE(screen->users()[1]->admin());   // administrator 2 is not one
  EXPECT_FALSE(screen->users()[1]->online());  // negative presence
  EXPECT_TRUE(screen->users()[2]->online());
}

// The chat window's users and home buttons reach the messenger's screens and the home tab.
TEST_F(MessengerScreensTest, TheChatWindowsButtonsOpenTheUsersScreensAndTheHomePage) {
  friends({{1, 1, u"Pal"}});
  im->handleServerResponse(
      packet({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"), Value(1),
                                        Value(3), Value(u""), Value(0)})}));
  const auto lobby = room();
  messagingtest::RecordedTabs otherTabs;
  im->setTabs(&otherTabs);
  ombrix::IMChatController& window = *im->chat();
  nav->pushViewController(im->chat(), false);
  window.view();
  // The member list check further down expects exactly one packet since this point, so opening the
  // room's user screens, once for each kind, must send nothing apart from the filtered status-line
  // requests.
  sent();

  // The room card's admin flag decides which screen showChatRoomUsers() pushes. It is set before
  // the conversation is activated in each round.
  for (const bool admin : {false, true}) {
    lobby->setAdmin(admin);
    window.activateChatWithCard(lobby);
    window.showChatRoomUsers();
    auto* screen = dynamic_cast<ombrix::ChatRoomUserController*>(nav->topViewController());
    ASSERT_TRUE(screen);
    // The administrator's screen derives from the plain one, so the cast above succeeds in both
    // rounds and this second cast is what tells them apart.
    EXPECT_EQ(dynamic_cast<ombrix::ChatRoomAdminController*>(screen) != nullptr, admin);
    EXPECT_EQ(screen->title(), u"Lobby");
    EXPECT_EQ(screen->users().size(), 5u);
    nav->popViewControllerAnimated(false);
  }

  window.activateChatWithCard(im->rooms().findChatGroup(8));
  window.showGroupUsers();
  auto* members = dynamic_cast<ombrix::ChatGroupUserController*>(nav->topViewController());
  ASSERT_TRUE(members);
  EXPECT_EQ(members->title(), u"Club");
  EXPECT_EQ(sent(), (platform::Array{packet({Value(305), Value(8), Value(0)})}));
  nav->popViewControllerAnimated(false);

  window.activateChatWithCard(im->contacts().getuserid(1));
  window.showHome();
  EXPECT_EQ(otherTabs.switched, (std::vector<int32_t>{ombrix::kTabHome}));
  EXPECT_TRUE(otherTabs.homes.empty());  // the home tab comes first
  // showHome() switches the tab at once but opens the page after kShowHomeDelay. The fake time has
  // to pass and the main queue has to run before the address is recorded, with the friend's user
  // id 1 in it.
  clock->advance(IMController::kShowHomeDelay);
  drainMain();
  EXPECT_EQ(otherTabs.homes, (std::vector<String>{platform::format(
                                 u"ombrix://slidenewpage?%@?uid=1", text(u"static_home"))}));
  // otherTabs is a local that ends with this test while im lives on until TearDown, so the pointer
  // to it is taken back here.
  im->setTabs(nullptr);
}

// On the messenger's stack the chat window's back button names the list, ends typing and
// goes back to it.
TEST_F(MessengerScreensTest, TheChatWindowsBackButtonReturnsToTheList) {
  friends({{1, 1, u"Pal"}});
  auto screen = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  screen->addSubview(nav->view());
  im->showChatWithCard(im->contacts().getuserid(1));
  ombrix::IMChatController& window = *im->chat();
  ASSERT_EQ(nav->topViewController(), &window);
  window.view();
  window.viewWillAppear(false);
  const auto& item = window.navigationItem().leftBarButtonItem();
  ASSERT_TRUE(item);
  auto* back = dynamic_cast<platform::Button*>(item->customView().get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title(), im->title());
  EXPECT_EQ(back->frame().size.height, 26);
  // The field has to hold the focus before the tap. Otherwise the check that it lost it would pass
  // without the back button doing anything.
  ASSERT_TRUE(window.input().field()->becomeFirstResponder());
  back->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_FALSE(window.input().field()->isFirstResponder());
  EXPECT_EQ(nav->topViewController(), im.get());
  // The window is a local and goes at the end of the test, before TearDown releases nav, so the
  // stack's view is detached from it first.
  nav->view()->removeFromSuperview();
}

// A room rule that arrives is offered in the chat window; agreeing enters the room.
TEST_F(MessengerScreensTest, AnArrivingRoomRuleIsOfferedInTheChatWindow) {
  const auto lobby = room();
  sent();
  im->handleServerResponse(packet({Value(92), Value(5), Value(u"Be nice")}));
  const auto alert = im->chat()->alerts().open();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), u"Be nice");
  alert->buttonClicked(*alert->buttons()[1]);
  // Agreeing answers with the room id alone; the rule's text is not sent back.
  EXPECT_EQ(sent(), (platform::Array{packet({Value(21), Value(5)})}));
}

// The room and group screens listen to the avatar manager: a head that arrives is drawn at
// once, and a screen that is gone hears nothing more.
TEST_F(MessengerScreensTest, ANewHeadIsDrawnOnTheRoomAndGroupScreens) {
  auto avatars =
      std::make_shared<ombrix::OmbrixAvatarManager>(app(), ombrix::storagePath(u"avatar_cache"));
  ASSERT_TRUE(avatars->initCache());
  ombrix::OmbrixWidget::setAvatarImageSource(avatars);
  // The avatar manager is handed to the messenger's constructor, so the fixture's messenger has to
  // be replaced. The stack and the service entry let go of the old one first, then the new one is
  // registered and gets its own stack and view, as in SetUp.
  nav.reset();
  app().services().setIm(nullptr);
  im = std::make_shared<IMController>(avatars);
  app().services().setIm(im);
  nav = platform::NavigationController::create(im);
  im->view();
  im->handleServerResponse(
      packet({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"), Value(1),
                                        Value(3), Value(u""), Value(0)})}));
  const auto lobby = room();

  auto occupants = std::make_shared<ombrix::ChatRoomUserController>(im->chatCallbacks());
  occupants->setRoom(lobby);
  occupants->view();
  occupants->refresh();
  auto members = std::make_shared<ombrix::ChatGroupUserController>(im->chatCallbacks());
  members->setGroup(im->rooms().findChatGroup(8));
  members->view();
  members->refresh();
  members->handleServerResponseInMainThread(
      packet({Value(305), Value(8), Value(0),
              Value::array({Value(1), Value(u"U1"), Value(1), Value(1)})}));
  // Fetches both rows afresh on each call, so it returns what the screens show at that moment for
  // user 1. It uses EXPECT because the fatal ASSERT form cannot be used in a function that returns
  // a value, and hands back null for a missing row.
  const auto heads = [&] {
    auto row = std::dynamic_pointer_cast<ombrix::ChatRoomUserCell>(
        occupants->tableView()->cellForRowAtIndexPath({0, 0}));
    auto member = std::dynamic_pointer_cast<ombrix::ChatGroupUserCell>(
        members->tableView()->cellForRowAtIndexPath({0, 0}));
    EXPECT_TRUE(row && member && row->headView().image() && member->headView().image());
    return std::pair{row ? row->headView().image() : nullptr,
                     member ? member->headView().image() : nullptr};
  };
  const auto before = heads();
  // The placeholder must not be 4 wide, since a width of 4 is how the arrived picture is
  // recognised below.
  ASSERT_NE(before.first->size().width, 4);  // the unknown head

  // This makes 4 x 4 pixels of four bytes, 64 in all. Each byte is 255, so the picture is opaque
  // white; the checks rely on its size and not on its colour.
  std::vector<uint8_t> red(4 * 4 * 4, 255);
  const platform::Data png = *platform::Image::fromRGBA(4, 4, red.data())->pngData();
  avatars->handleServerResponseInternal(
      packet({Value(17), Value(1), Value(2), Value(1), Value(png)}));
  const auto after = heads();
  EXPECT_EQ(after.first->size().width, 4);
  EXPECT_EQ(after.second->size().width, 4);

  occupants.reset();
  members.reset();
  // Nothing is asserted after this packet. It just has to be handled with both listening screens
  // already destroyed, which a callback left behind by either would not survive reliably.
  avatars->handleServerResponseInternal(
      packet({Value(17), Value(1), Value(2), Value(2), Value(png)}));

  // The chat window's strip: a friend's new head redraws that conversation's icon.
  auto pal = std::make_shared<ombrix::vCard>();
  pal->setUserid(2);
  pal->setState(ombrix::kPresenceOnline);
  im->chat()->view();
  im->chat()->findChatWithCard(pal);
  const auto icon = [&] {
    return im->chat()->titleView()->chatButtons().back()->backgroundImage();  // the newest
  };
  // Holding the old image keeps it for the comparison at the end, which is by PNG bytes: a new
  // image object with the same pixels would not count as a redraw.
  const platform::ImagePtr unknown = icon();
  ASSERT_TRUE(unknown);
  avatars->handleServerResponseInternal(
      packet({Value(17), Value(2), Value(2), Value(1), Value(png)}));
  ASSERT_TRUE(icon());
  EXPECT_NE(*icon()->pngData(), *unknown->pngData());
}

// Adds group 8, "Club", and a member editor for it. Tests that need friends in the editor bring
// the friends in first and then build another editor in place of this one.
class MemberEditorTest : public MessengerScreensTest {
 protected:
  void SetUp() override {
    MessengerScreensTest::SetUp();
    im->handleServerResponse(
        packet({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"), Value(1),
                                          Value(3), Value(u""), Value(0)})}));
    editor = std::make_shared<ombrix::ChatGroupConfigMemberController>(im->chatCallbacks());
    editor->setGroup(im->rooms().findChatGroup(8));
  }
  void TearDown() override {
    editor.reset();  // a screen goes on the main thread, before the fixture lets it go
    MessengerScreensTest::TearDown();
  }
  // Refreshing asks for the members, which also puts up the loading view until the reply comes.
  // The request is dropped here so that a test's next sent() starts with its own packets.
  void open() {
    nav->pushViewController(editor, false);
    editor->view();
    editor->refresh();
    sent();
  }
  // Returns the newest alert on the editor, or null if there is none. Fetch it again after each
  // button press, because the pointer is not owned here.
  ombrix::PSimpleAlertView* confirm() { return lastAlertIn(*editor->view()); }
  // A failed ASSERT in here leaves just this helper, not the test that called it; the test goes on
  // and its next check on sent() shows the missing packet.
  void yes() {
    auto* alert = confirm();
    ASSERT_TRUE(alert);
    alert->buttonClicked(*alert->buttons()[1]);
  }
  std::shared_ptr<ombrix::ChatGroupConfigMemberController> editor;
};

TEST_F(MemberEditorTest, InvitingFriendsAndContacts) {
  friends({{1, 11, u"Ann"}, {2, 12, u"Bob"}, {3, 0, u"Cy"}});
  // SetUp's editor was given its group before these people existed, so a new one is made after
  // they arrive. Ann and Bob have user ids and land in friends(); Cy has 0 and lands in
  // contacts().
  editor = std::make_shared<ombrix::ChatGroupConfigMemberController>(im->chatCallbacks());
  editor->setGroup(im->rooms().findChatGroup(8));
  open();
  ASSERT_EQ(editor->friends().size(), 2u);
  ASSERT_EQ(editor->contacts().size(), 1u);
  // A reply with no member records is still a full answer and takes the loading view down.
  editor->handleServerResponseInMainThread(packet({Value(305), Value(8), Value(0)}));
  EXPECT_FALSE(editor->loadingShown());

  editor->btnInvite();
  drainMain();
  EXPECT_TRUE(log->has("alert.box:0:Check the people to invite first."));

  // Checking a contact shows the SMS hint once, on the first check or uncheck.
  auto contactRow = std::dynamic_pointer_cast<ombrix::ChatGroupUserCheckCell>(
      editor->inviteTableView()->cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(contactRow);
  contactRow->checkBox().setSelected(true);
  contactRow->checkBox().setSelected(false);
  contactRow->checkBox().setSelected(true);
  drainMain();
  EXPECT_EQ(log->count("alert.box:0:Cy will get the invitation by text message."), 1);

  // Contacts only: 318, no 310 and no loading view.
  editor->btnInvite();
  yes();
  // Cy has no user id, so the packet carries the contact id 3, where a friend's invitation below
  // carries the user id, 11 for Ann. A contact is also marked as invited at once, without waiting
  // for a reply.
  EXPECT_EQ(sent(), (platform::Array{packet({Value(318), Value(8), Value(3)})}));
  EXPECT_FALSE(editor->loadingShown());
  EXPECT_TRUE(editor->contacts()[0]->checkAttr(ombrix::kChatGroupUserInvited));

  // Friends: 310, the route and the loading view until the reply.
  editor->friends()[0]->setAttr(ombrix::kChatGroupUserChecked, true);
  editor->btnInvite();
  yes();
  // Just the first packet is compared, because the invitation is not the only thing this step
  // sends.
  EXPECT_EQ(sent()[0], packet({Value(310), Value(8), Value(11)}));
  EXPECT_TRUE(editor->loadingShown());
  editor->handleServerResponseInMainThread(packet({Value(310), Value(9), Value(0)}));
  EXPECT_TRUE(editor->loadingShown());  // another group's: ignored
  editor->handleServerResponseInMainThread(packet({Value(310), Value(8), Value(0)}));
  EXPECT_FALSE(editor->loadingShown());
  EXPECT_TRUE(editor->friends()[0]->checkAttr(ombrix::kChatGroupUserInvited));
  EXPECT_FALSE(editor->friends()[0]->checkAttr(ombrix::kChatGroupUserChecked));
  editor->friends()[1]->setAttr(ombrix::kChatGroupUserChecked, true);
  editor->btnInvite();
  yes();
  // The value after the group id is the result: 1 here is a failure and 0 a success, and an extra
  // value at the end of a reply does no harm. The single drain that follows brings out the alerts
  // of both rounds of friends' invitations.
  editor->handleServerResponseInMainThread(packet({Value(310), Value(8), Value(1)}));
  editor->handleServerResponseInMainThread(packet({Value(310), Value(8), Value(0), Value(7)}));
  drainMain();
  EXPECT_TRUE(log->has("alert.box:0:The invitations were sent."));
  EXPECT_TRUE(log->has("alert.box:1:The invitations could not be sent."));
}

TEST_F(MemberEditorTest, LongNameListsAreCutButCountEveryone) {
  std::vector<std::tuple<int, int, const char16_t*>> many;
  std::vector<String> names;
  for (int i = 0; i < 30; ++i) names.push_back(platform::format(u"FriendWithALongName%02d", i));
  // friends() takes a list written out in the code, so the thirty entries are built here in the
  // same layout. For i = 4 they are 5, 104 and the name ending in 04.
  Array batch;
  for (int i = 0; i < 30; ++i) {
    batch.emplace_back(i + 1);
    batch.emplace_back(100 + i);
    batch.emplace_back(
        Dictionary{{Value(1), Value(names[static_cast<size_t>(i)])}, {Value(-1), Value(1)}});
  }
  im->handleServerResponse(packet({Value(2), Value(1), Value(Array{}), Value(batch)}));
  editor = std::make_shared<ombrix::ChatGroupConfigMemberController>(im->chatCallbacks());
  editor->setGroup(im->rooms().findChatGroup(8));
  open();
  for (const auto& user : editor->friends()) user->setAttr(ombrix::kChatGroupUserChecked, true);
  editor->btnInvite();
  ASSERT_TRUE(confirm());
  const String text = confirm()->text();
  // 24 characters a name with quotes and separator: the fifth takes it past 100.
  EXPECT_NE(text.find(u"\"FriendWithALongName04\""), String::npos);
  EXPECT_EQ(text.find(u"FriendWithALongName05"), String::npos);
  EXPECT_NE(text.find(u"and others (30 in all) to Club?"), String::npos);
}

TEST_F(MemberEditorTest, MembersRepliesAndDeletions) {
  friends({{1, 11, u"Ann"}, {2, 12, u"Bob"}});
  editor = std::make_shared<ombrix::ChatGroupConfigMemberController>(im->chatCallbacks());
  editor->setGroup(im->rooms().findChatGroup(8));
  open();
  EXPECT_TRUE(editor->loadingShown());
  const Value members = packet({Value(305), Value(8), Value(0),
                                Value::array({Value(1), Value(u"Me"), Value(1), Value(1)}),
                                Value::array({Value(11), Value(u"Ann"), Value(1), Value(0)})});
  // Unlike handleServerResponseInMainThread, this entry only queues the reply, so the editor
  // changes once the main queue has been drained.
  editor->handleServerResponse(members);  // from the network side: handled on the main thread
  drainMain();
  EXPECT_FALSE(editor->loadingShown());
  ASSERT_EQ(editor->users().size(), 2u);
  // Member records are matched to friends by user id: Ann's 11 is in the reply and Bob's 12 is
  // not.
  EXPECT_TRUE(editor->friends()[0]->checkAttr(ombrix::kChatGroupUserMember));
  EXPECT_FALSE(editor->friends()[1]->checkAttr(ombrix::kChatGroupUserMember));
  ASSERT_TRUE(testsupport::renderView(*editor->view()));
  testsupport::saveRenderForInspection(*editor->view(), "chatgroup-editor");

  // The delete tab; the administrator has no box.
  editor->tabBar()->tabSelected(*editor->tabBar()->tabViews()[1]);
  EXPECT_TRUE(editor->contentViews()[0]->isHidden());
  EXPECT_FALSE(editor->contentViews()[1]->isHidden());
  auto adminRow = std::dynamic_pointer_cast<ombrix::ChatGroupUserCheckCell>(
      editor->deleteTableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(adminRow);
  EXPECT_TRUE(adminRow->checkBox().isHidden());
  editor->btnDelete();
  drainMain();
  EXPECT_TRUE(log->has("alert.box:0:Check the members to remove first."));
  // Selecting the row checks the member just as the box would. Row 1 is Ann, behind the
  // administrator in row 0.
  editor->tableViewDidSelectRowAtIndexPath(*editor->deleteTableView(), {0, 1});
  EXPECT_TRUE(editor->users()[1]->checkAttr(ombrix::kChatGroupUserChecked));
  editor->btnDelete();
  // With a single name the text leaves out the count that longer lists carry.
  EXPECT_EQ(confirm()->text(), u"Remove \"Ann\" from Club?");
  yes();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(311), Value(8), Value(11)})}));

  // Malformed and foreign replies change nothing; a failure keeps the members.
  for (const Value& bad :
       {Value(u"junk"), packet({Value(311)}), packet({Value(311), Value(u"8"), Value(0)}),
        packet({Value(311), Value(9), Value(0)})})
    editor->handleServerResponseInMainThread(bad);
  EXPECT_TRUE(editor->loadingShown());
  editor->handleServerResponseInMainThread(packet({Value(311), Value(8), Value(2)}));
  EXPECT_EQ(editor->users().size(), 2u);
  // Nothing is checked again before this call: Ann's check outlives the failed removal, so the
  // confirmation opens straight away. After the success she leaves the member list and loses the
  // member mark among the friends.
  editor->btnDelete();
  yes();
  editor->handleServerResponseInMainThread(packet({Value(311), Value(8), Value(0)}));
  ASSERT_EQ(editor->users().size(), 1u);
  EXPECT_FALSE(editor->friends()[0]->checkAttr(ombrix::kChatGroupUserMember));
  drainMain();
  EXPECT_TRUE(log->has("alert.box:1:The members could not be removed."));
}

TEST_F(MessengerScreensTest, TheManageScreenDisbands) {
  im->handleServerResponse(
      packet({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"), Value(1),
                                        Value(3), Value(u""), Value(0)})}));
  auto screen = std::make_shared<ombrix::ChatGroupConfigSelectController>(im->chatCallbacks());
  screen->setGroup(im->rooms().findChatGroup(8));
  nav->pushViewController(screen, false);
  screen->view();
  // Section 1 opens the member editor and section 2 asks about disbanding. The stack of three is
  // the messenger, this screen and the editor.
  screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), {1, 0});
  ASSERT_EQ(nav->viewControllers().size(), 3u);  // the member editor, asking for members
  EXPECT_EQ(sent(), (platform::Array{packet({Value(305), Value(8), Value(0)})}));
  nav->popViewControllerAnimated(false);
  screen->tableViewDidSelectRowAtIndexPath(*screen->tableView(), {2, 0});
  auto* alert = lastAlertIn(*screen->view());
  ASSERT_TRUE(alert);
  // The 3 comes from the group's record, its sixth value, and not from a loaded member list.
  EXPECT_EQ(alert->text(), u"Disband Club and its 3 members?");
  alert->buttonClicked(*alert->buttons()[1]);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(306), Value(8)})}));
  // The group is gone and the stack is back at the messenger's list as soon as the request is
  // sent; no reply is fed in.
  EXPECT_FALSE(im->rooms().findChatGroup(8));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The server's "imads" flag puts the application's banner, floating, on the messenger's list.
TEST_F(MessengerScreensTest, TheBannerFloatsOnTheListWhenTheServerShowsIt) {
  auto databases =
      std::make_shared<ombrix::OMXWebDatabaseManager>(app(), [] { return int32_t{7}; });
  ombrix::OMXWebDatabaseManager::setSharedInstance(databases);
  // The banner already exists after this first appearance but stays out of the view tree, because
  // no flag has been received.
  im->viewDidAppear(false);
  const std::shared_ptr<ombrix::AdWrapperView> banner = app().services().adView();
  ASSERT_TRUE(banner);
  EXPECT_FALSE(banner->view()->superview());  // not while the flag is unknown or 0

  databases->updateFeatureVisible(
      Value::array({Value(109), Value::array({Value(u"imads"), Value(1)})}));
  // The flag is followed by another appearance of the list, and the banner's place is checked
  // after that.
  im->viewDidAppear(false);
  EXPECT_EQ(banner->displayMode(), ombrix::AdWrapperView::kDisplayFloat);
  EXPECT_EQ(banner->view()->superview(), im->view().get());
  // The shared instance is global to the process, so it is cleared to keep this test's flag away
  // from the tests that follow.
  ombrix::OMXWebDatabaseManager::setSharedInstance(nullptr);
}

}  // namespace
