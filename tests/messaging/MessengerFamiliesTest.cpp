// The messenger's message, other-network account, chat-room and chat-group commands, on a
// real application delegate (storage in a sandbox, the test thread as the main thread).
// The message table runs against the scripted game server over loopback.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/delegate/SendQueue.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "platform/gfx/TextMeasurer.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"

namespace {

using messagingtest::packet;

using ombrix::IMController;
using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;
using testing::ElementsAre;

// Friends as a contact list 2: (contact id, user id, name).
Value famFriends(std::initializer_list<std::tuple<int, int, const char16_t*>> friends) {
  // The batch is one flat list with three elements per friend, not a list of records. {1, 42,
  // u"Ann"} becomes 1, 42, {1: "Ann", -1: 1}, and a second friend would continue at the fourth
  // element.
  Array batch;
  for (const auto& [contactId, userId, name] : friends) {
    batch.emplace_back(contactId);
    batch.emplace_back(userId);
    batch.emplace_back(Dictionary{{Value(1), Value(name)}, {Value(-1), Value(1)}});
  }
  // The friends go in as the last element, after the number 1 and an empty list. That 1 is what
  // rev() gives at the end of EachCommandReadsItsElementsTheSameWay.
  return packet({Value(2), Value(1), Value(Array{}), Value(std::move(batch))});
}

// The tests feed packets to the messenger through handle() and read the outcome from three places:
// the cards and lists under im, the alerts on its view, and reloadCount(), which tells whether a
// command refreshed the list.
class MessengerFamiliesTest : public messagingtest::MessengerFixture {
 protected:
  // The base SetUp makes im, so it has to run before the view can be asked for.
  void SetUp() override {
    MessengerFixture::SetUp();
    im->view();
  }
  // Without the status-line requests (70) the list sends on its own.
  platform::Array sent() { return MessengerFixture::sent({70}); }
  // The alerts and warnings of the messenger's view, their texts.
  std::vector<std::string> alertTexts() {
    // Only direct subviews are looked at, in the view's own order. An alert stays in the result as
    // long as it is on the view, so a test that expects no new alert compares with the earlier
    // ones included.
    std::vector<std::string> out;
    for (const auto& v : im->view()->subviews())
      if (auto* alert = dynamic_cast<ombrix::PSimpleAlertView*>(v.get()))
        out.push_back(platform::toUtf8(alert->text()));
    return out;
  }
  ombrix::PSimpleAlertView* lastAlert() { return lastAlertIn(*im->view()); }
  // The account gets no im_id here. Commands 6 and 8 address an account by that id, so a test that
  // sends them must set it or let a successful command 5 assign it. The returned pointer is the
  // listed account itself, so later packets show their effect on it.
  ombrix::imGroupPtr addAccount(int prot, const char16_t* user, int status) {
    auto account = std::make_shared<ombrix::imGroup>();
    account->setProt(prot);
    account->setUser(user);
    account->setPass(u"pw");
    account->setConnectionStatus(status);
    im->accounts().add(account);
    return account;
  }
  // The room is made the way the server does it, with command 90, and not put into the list
  // directly. In the record, 3 is read back as current() and 50 as capacity().
  ombrix::ChatRoomCardPtr addRoom(int roomId, bool withChat) {
    handle(packet({Value(90), Value::array({Value::array({Value(roomId), Value(u"Lobby"), Value(3),
                                                          Value(50), Value(0), Value(0)})})}));
    // The new room is taken from the end of the list and not looked up by id, because an id may be
    // listed twice and a lookup could return the older card.
    ombrix::ChatRoomCardPtr room = im->rooms().chatRooms().back();
    // A room has no conversation until one is asked for. Both states are needed, since a room
    // message for a room without a conversation is dropped.
    if (withChat) im->chat()->findChatWithCard(room);
    return room;
  }
  // The record for commands 300, 312 and 313. Only an admin value of 1 makes isAdmin() true. The 3
  // is read back as allCount() and the text "about" as groupDescription().
  static Value groupRecord(int id, int admin, const char16_t* name) {
    return Value::array({Value(id), Value(admin), Value(0), Value(name), Value(1), Value(3),
                         Value(u"about"), Value(0)});
  }
};

// --- Messages and other-network accounts

// A case: the packets, then what the list refresh and the conversations show.
TEST_F(MessengerFamiliesTest, MessagesFileReportsAndNotices) {
  handle(famFriends({{1, 42, u"Ann"}}));
  // The same card is used through the whole test, so the conversation that the first message opens
  // is the one that later notices must reach.
  const auto ann = im->contacts().getuserid(42);
  int reloads = im->reloadCount();

  // Ann has no conversation yet, so this message has to open one as well as land in it.
  handle(packet({Value(3), Value(42), Value(u"hello")}));
  EXPECT_THAT(messageTexts(*ann), testing::Contains("hello"));
  EXPECT_GT(im->reloadCount(), reloads);

  reloads = im->reloadCount();
  handle(packet({Value(3), Value(77), Value(u"lost")}));  // not a friend: refresh only
  // The one conversation is Ann's. A message from an unlisted user id opens none.
  EXPECT_EQ(im->chat()->chats().size(), 1u);
  EXPECT_EQ(im->reloadCount(), reloads + 1);

  // A sender given as text and not as a number is kept as a card among the unknowns, keyed by that
  // text.
  handle(packet({Value(3), Value(u"+15550100"), Value(u"sms")}));
  ASSERT_EQ(im->rooms().unknowns().size(), 1u);
  EXPECT_THAT(messageTexts(*im->rooms().unknowns()[0]), testing::Contains("sms"));
  handle(packet({Value(3), Value(u"+15550100"), Value(u"again")}));
  EXPECT_EQ(im->rooms().unknowns().size(), 1u);  // the same number's card

  // 11: nothing without a conversation; with one, the notice and then the user's text.
  auto bob = im->rooms().getunknown(u"x");  // no conversation
  (void)bob;
  handle(famFriends({{2, 43, u"Bob"}}));
  // Bob is a friend but has no conversation, and unlike a message under command 3 this command
  // must not open one.
  handle(packet({Value(11), Value(-1), Value(43), Value(u"pic"), Value(0)}));
  EXPECT_EQ(im->contacts().getuserid(43)->chat(), nullptr);
  // Ann's conversation already holds messages, so its size is noted here and that many entries are
  // cut from the front later. Only what the next two packets add is then compared.
  const size_t before = ann->chat()->messages().size();
  handle(packet({Value(11), Value(-1), Value(42), Value(u"pic"), Value(0)}));
  // The last element picks the notice: 0 gives "Picture sent." and 2 gives "2 pictures sent.".
  // Each packet adds two messages, the notice first, so four are expected.
  handle(packet({Value(11), Value(-1), Value(42), Value(u"pic2"), Value(2)}));
  std::vector<std::string> got = messageTexts(*ann);
  got.erase(got.begin(), got.begin() + static_cast<long>(before));
  EXPECT_THAT(got, ElementsAre("Picture sent.", "pic", "2 pictures sent.", "pic2"));

  // 58: a notice for a friend with a conversation; refresh in every case.
  reloads = im->reloadCount();
  handle(packet({Value(58), Value(42), Value(u"note")}));
  handle(packet({Value(58), Value(43), Value(u"nobody sees")}));
  EXPECT_EQ(messageTexts(*ann).back(), "note");
  EXPECT_EQ(im->contacts().getuserid(43)->chat(), nullptr);
  // Both packets refresh, also the one for Bob that shows nothing. The check is a lower bound, so
  // more than one refresh per packet is allowed.
  EXPECT_GE(im->reloadCount(), reloads + 2);
}

TEST_F(MessengerFamiliesTest, PrivateChatsNeedTheWhitelist) {
  // User 5 has not been allowed yet. The packet makes no card, and the messenger answers with [62,
  // 900], which names the session and not the user.
  handle(packet(
      {Value(37), Value(900), Value(5), Value(u"Zed"), Value::array({Value(-1), Value(u"psst")})}));
  EXPECT_TRUE(im->rooms().privateChatUsers().empty());
  EXPECT_EQ(app().sessionGate().waitingCount(), 1);  // [62, 900] waits for the sign-in
  // The answer reaches the send queue only when the gate is flushed, so sent() has to come after
  // this call.
  app().sessionGate().flush();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(62), Value(900)})}));

  // The whitelist holds user ids, here 5, and not session ids. The same packet as before is now
  // accepted.
  im->rooms().allowPrivateChat(5);
  handle(packet(
      {Value(37), Value(900), Value(5), Value(u"Zed"), Value::array({Value(-1), Value(u"psst")})}));
  ASSERT_EQ(im->rooms().privateChatUsers().size(), 1u);
  const auto zed = im->rooms().privateChatUsers()[0];
  EXPECT_EQ(zed->sid(), 900);
  EXPECT_EQ(zed->getname(), u"Zed");
  // User 6 was never allowed, but session 900 already has a card, so the text is filed there. The
  // first element of the inner list decides how it shows: -1 is a message from the partner, 0 a
  // notice without a card.
  handle(packet({Value(37), Value(900), Value(6), Value(u"?"),
                 Value::array({Value(0), Value(u"Zed left the room")})}));
  EXPECT_EQ(im->rooms().privateChatUsers().size(), 1u);  // the session's card, whoever sends
  const auto& messages = zed->chat()->messages();
  // This has to stop the test when it fails, because size() - 2 on an unsigned size would wrap
  // around for fewer than two messages.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2]->card(), zed);  // the partner's message
  EXPECT_EQ(messages.back()->card(), nullptr);            // then a notice
  EXPECT_EQ(messageTexts(*zed).back(), "Zed left the room");
}

TEST_F(MessengerFamiliesTest, AccountStatusAndContactInfo) {
  const auto signingIn = addAccount(1, u"me", ombrix::kImSigningIn);
  const auto signedIn = addAccount(2, u"you", ombrix::kImSignedIn);
  signedIn->setIm_id(9);
  signedIn->getuser(u"pal");
  // The contact and its conversation exist beforehand so that the sign-out below has something to
  // remove.
  im->chat()->findChatWithCard(signedIn->getuser(u"pal"));

  // Refused while signing in: the warning; signed in: a quiet sign-out.
  handle(packet({Value(5), Value(0), Value(1), Value(u"me")}));
  // An id of 0 in command 5 means refused. The account is found by its protocol and user name, 1
  // and "me", as it has no id from the server yet.
  EXPECT_EQ(signingIn->connectionStatus(), ombrix::kImSignedOut);
  EXPECT_THAT(alertTexts(), ElementsAre("The account name or password of me is not correct."));
  EXPECT_EQ(lastAlert()->tag(), ombrix::kAlertWarning);
  handle(packet({Value(5), Value(0), Value(2), Value(u"you")}));
  // The one alert is still the warning from the first account, so the second refusal added none.
  EXPECT_EQ(alertTexts().size(), 1u);
  EXPECT_EQ(signedIn->connectionStatus(), ombrix::kImSignedOut);
  // Signing out empties the account's contact list and closes the conversations of those contacts
  // too.
  EXPECT_TRUE(signedIn->all().empty());
  EXPECT_TRUE(im->chat()->chats().empty());

  const int reloads = im->reloadCount();
  handle(packet({Value(5), Value(12), Value(1), Value(u"nobody")}));  // unknown: quiet
  EXPECT_EQ(im->reloadCount(), reloads);
  handle(packet({Value(5), Value(12), Value(1), Value(u"me")}));
  // The id 12 from the successful sign-in is stored on the account, and the packets with commands
  // 6 and 8 below find the account by it.
  EXPECT_EQ(signingIn->im_id(), 12);
  EXPECT_EQ(signingIn->connectionStatus(), ombrix::kImSignedIn);

  // 6 with five elements keeps the status; with six it measures the status text.
  platform::ScopedTextMeasurer fixed(std::make_shared<platform::FixedTextMeasurer>());
  // The fifth element is the online flag and the sixth the status text. Fifty letters at 7 points
  // make 350 points, more than one line of 200, so the height must cover two lines.
  handle(packet(
      {Value(6), Value(12), Value(u"pal"), Value(u"Pal"), Value(1), Value(String(50, u'w'))}));
  const auto pal = signingIn->getuser(u"pal");
  EXPECT_EQ(pal->getname(), u"Pal");
  EXPECT_EQ(signingIn->onlines().size(), 1u);
  // 50 characters of 7 points in 200 points: two lines of 16.8, rounded up.
  EXPECT_FLOAT_EQ(pal->statusHeight(), 34.0f);
  // Without a sixth element the old status text has to survive, while the name and the online flag
  // are still taken. The 0 moves the contact out of onlines().
  handle(packet({Value(6), Value(12), Value(u"pal"), Value(u"Pally"), Value(0)}));
  EXPECT_EQ(pal->status(), String(50, u'w'));
  EXPECT_TRUE(signingIn->onlines().empty());
  EXPECT_EQ(pal->getname(), u"Pally");

  // 8 lands in the contact's conversation under that account.
  handle(packet({Value(8), Value(12), Value(u"pal"), Value(u"hey")}));
  EXPECT_THAT(messageTexts(*pal), testing::Contains("hey"));
  EXPECT_EQ(pal->chat()->messages().back()->card(), pal);
  // No account has the id 77, so neither the message nor the contact update may refresh the list.
  const int quiet = im->reloadCount();
  handle(packet({Value(8), Value(77), Value(u"pal"), Value(u"lost")}));
  handle(packet({Value(6), Value(77), Value(u"pal"), Value(u"x"), Value(1)}));
  EXPECT_EQ(im->reloadCount(), quiet);
}

// --- Chat rooms

TEST_F(MessengerFamiliesTest, RoomListsOccupancyEntriesAndMessages) {
  // Ann must be a friend before the room's users arrive, because the user list below is expected
  // to mark 42 as a friend and 43 as not.
  handle(famFriends({{1, 42, u"Ann"}}));
  const auto room = addRoom(5, true);
  // Two cards now have the id 5, and only the first has a conversation. The packets below that
  // name room 5 take effect on the first one, which is the card held in room.
  addRoom(5, false);
  EXPECT_EQ(im->rooms().chatRooms().size(), 2u);  // 90 twice: duplicates, as the server sent them
  EXPECT_EQ(room->capacity(), 50);

  // Odd 91: the complete pair applies, the last room id without a count is skipped.
  auto six = addRoom(6, false);
  testsupport::ConsoleCapture console;
  int reloads = im->reloadCount();
  // After the command the elements are read in pairs of room id and count: 5 with 12 is applied,
  // and the 6 at the end has no partner. Room 6 keeps the 3 from its record.
  handle(packet({Value(91), Value(5), Value(12), Value(6)}));
  EXPECT_EQ(room->current(), 12);
  EXPECT_EQ(six->current(), 3);
  EXPECT_EQ(im->reloadCount(), reloads + 1);
  EXPECT_FALSE(console.contains("IMControlle exception"));

  // The user's own entry, then a login in a room that allows private chats.
  room->setAllowPrivateChat(true);
  handle(packet(
      {Value(27), Value(5),
       Value::array(
           {Value::array({Value(42), Value(0), Value(u"Ann"), Value(0), Value(70), Value(0)}),
            Value::array({Value(43), Value(0), Value(u"Cy"), Value(0), Value(71), Value(0)})})}));
  // Receiving the user list is what marks the room as entered. The number of users in it, 2, also
  // replaces the 12 set by command 91.
  EXPECT_EQ(room->state(), 1);
  EXPECT_EQ(room->current(), 2);
  EXPECT_TRUE(room->findUser(42)->myfriend());
  EXPECT_FALSE(room->findUser(43)->myfriend());
  // The record holds the action, the user id, an element not checked here, the name, the session
  // id and the administrator flag.
  handle(packet(
      {Value(25), Value(5),
       Value::array({Value(u"login"), Value(44), Value(0), Value(u"Dee"), Value(7), Value(1)})}));
  ASSERT_TRUE(room->findUser(44));
  EXPECT_TRUE(room->findUser(44)->admin());
  EXPECT_EQ(room->findUser(44)->sid(), 7);
  // A login in a room that allows private chats puts the user on the same whitelist that command
  // 37 is checked against.
  EXPECT_TRUE(im->rooms().privateChatWhitelist().containsValue(44));
  // This refers into the message list, so it is used before the next packet adds to that list.
  const auto& last = room->chat()->messages().back();
  EXPECT_EQ(messageTexts(*room).back(), "Dee entered the room.");
  const platform::Color highlight =
      ombrix::OmbrixStyle::sharedInstance().systemHighlightMessageColor();
  // The colour is a token of its own among the message's text tokens, so the highlight is found by
  // looking for a colour token with that value. messageTexts skips such tokens.
  EXPECT_TRUE(std::any_of(last->tokens().begin(), last->tokens().end(), [&](const auto& t) {
    const auto* color = std::get_if<platform::Color>(&t);
    return color && *color == highlight;
  }));
  handle(packet(
      {Value(25), Value(5),
       Value::array({Value(u"logout"), Value(44), Value(0), Value(u"Dee"), Value(7), Value(1)})}));
  EXPECT_FALSE(room->findUser(44));
  EXPECT_EQ(messageTexts(*room).back(), "Dee left the room.");

  // 26: the server's notice, a listed user, an unlisted one.
  handle(packet({Value(26), Value(5), Value(-1), Value(u"welcome"), Value(u"ignored")}));
  // With -1 as the sender the fourth element is the whole notice, and the fifth is not shown.
  EXPECT_EQ(messageTexts(*room).back(), "welcome");
  handle(packet({Value(26), Value(5), Value(99), Value(u"Stranger"), Value(u"hi all")}));
  // User 99 is not in the room's list, so the message gets a card with the name sent in the
  // packet, and the text is prefixed with that name.
  EXPECT_EQ(room->chat()->messages().back()->card()->getname(), u"Stranger");
  EXPECT_EQ(messageTexts(*room).back(), "Stranger: hi all");
  reloads = im->reloadCount();
  // Room 6 is known but has no conversation, so its message is dropped without a refresh, just
  // like the entry for unknown room 77.
  handle(packet({Value(26), Value(6), Value(1), Value(u"x"), Value(u"no chat")}));
  handle(packet({Value(25), Value(77), Value::array({Value(u"login")})}));  // unknown room
  EXPECT_EQ(im->reloadCount(), reloads);

  // 56: failure keeps the user; success removes it.
  handle(packet({Value(56), Value::array({Value(5), Value(u"Cy"), Value(0), Value(43)})}));
  EXPECT_TRUE(room->findUser(43));
  EXPECT_EQ(messageTexts(*room).back(), "Could not kick Cy.");
  // Only the third element of the record differs from the packet before. It is the result: 0 is a
  // failed kick and 1 a successful one.
  handle(packet({Value(56), Value::array({Value(5), Value(u"Cy"), Value(1), Value(43)})}));
  EXPECT_FALSE(room->findUser(43));
  EXPECT_EQ(messageTexts(*room).back(), "Cy was kicked out.");
}

TEST_F(MessengerFamiliesTest, RoomRulesKicksAndClosing) {
  const auto room = addRoom(5, true);
  const int reloads = im->reloadCount();
  handle(packet({Value(92), Value(5), Value(u"Be nice"), Value(8), Value(u"?")}));
  EXPECT_EQ(room->rule(), u"Be nice");
  // The chat window offers the rule of the known room (8 is none).
  const auto& offered = im->chat()->alerts().open();
  // The offer is dereferenced below, so the test has to end here when there is none.
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->tag(), ombrix::kChatAlertRoomRule);
  EXPECT_EQ(offered->text(), u"Be nice");
  EXPECT_EQ(im->reloadCount(), reloads);

  // Being kicked out closes the conversation and sets the state back to 0, undoing what entering
  // the room set.
  handle(packet({Value(59), Value(5)}));
  EXPECT_EQ(room->chat(), nullptr);
  EXPECT_EQ(room->state(), 0);
  // The box is shown from the main loop and not inside handle(), so the loop has to be drained
  // before the log is read.
  drainMain();
  EXPECT_TRUE(log->has("alert.box:1:You were kicked out of Lobby."));

  handle(packet({Value(34), Value(5), Value(0), Value(u"Room closed")}));
  handle(packet({Value(34), Value(77), Value(0), Value(u"")}));  // unknown, empty: nothing
  drainMain();
  EXPECT_TRUE(log->has("alert.box:1:Room closed"));
  // The entry of a box ends with its text, so an empty box would be logged as exactly this string.
  // The packet for room 77 must not have produced one.
  EXPECT_EQ(log->count("alert.box:1:"), 0);
}

// --- Chat groups

TEST_F(MessengerFamiliesTest, GroupListsUpdatesMessagesAndDepartures) {
  // Command 300 carries its records directly after the command, one element per group. Command 313
  // then appends without looking for the id, which leaves the order 8, 9, 8.
  handle(packet({Value(300), groupRecord(8, 1, u"Club"), groupRecord(9, 2, u"Team")}));
  handle(packet({Value(313), groupRecord(8, 1, u"Club")}));
  ASSERT_EQ(im->rooms().chatGroups().size(), 3u);  // 313 for a listed group: shown twice
  const auto club = im->rooms().chatGroups()[0];
  EXPECT_TRUE(club->isAdmin());
  EXPECT_FALSE(im->rooms().chatGroups()[1]->isAdmin());  // 2 is not an administrator
  EXPECT_EQ(club->allCount(), 3);
  EXPECT_EQ(club->groupDescription(), u"about");

  int reloads = im->reloadCount();
  // An update for an unlisted group adds nothing, and the one for group 9 changes the name on its
  // existing card. Neither refreshes the list.
  handle(packet({Value(312), groupRecord(77, 0, u"Ghost")}));
  handle(packet({Value(312), groupRecord(9, 0, u"Renamed")}));
  EXPECT_EQ(im->rooms().chatGroups()[1]->name(), u"Renamed");
  EXPECT_EQ(im->reloadCount(), reloads);

  // One packet can carry several messages. They are filed in packet order, Ann's before Bob's, and
  // the group's conversation is opened for them.
  handle(packet({Value(309), Value(8), Value::array({Value(42), Value(u"Ann"), Value(u"one")}),
                 Value::array({Value(43), Value(u"Bob"), Value(u"two")})}));
  ASSERT_TRUE(club->chat());
  const auto& messages = club->chat()->messages();
  EXPECT_EQ(messages[messages.size() - 2]->card()->getname(), u"Ann");
  EXPECT_EQ(messageTexts(*club).back(), "Bob: two");
  handle(packet({Value(317), Value(8), Value(u"notice")}));
  EXPECT_EQ(messageTexts(*club).back(), "notice");

  // 303: status 0 nothing; otherwise the warning, the group stays.
  handle(packet({Value(303), Value(8), Value(0)}));
  EXPECT_TRUE(alertTexts().empty());
  handle(packet({Value(303), Value(8), Value(1)}));
  EXPECT_THAT(alertTexts(), ElementsAre("You could not leave the group."));
  EXPECT_EQ(im->rooms().chatGroups().size(), 3u);

  // 307 without and with the server's text; an unknown group: no refresh.
  reloads = im->reloadCount();
  // Only the first card with the id 8 goes, and its conversation with it. The list is then 9, 8,
  // so the duplicate stands at index 1 and is found by the next lookup.
  handle(packet({Value(307), Value(8)}));
  EXPECT_EQ(club->chat(), nullptr);
  EXPECT_EQ(im->rooms().findChatGroup(8), im->rooms().chatGroups()[1]);  // the duplicate is next
  handle(packet({Value(307), Value(8), Value(u"gone")}));
  handle(packet({Value(314), Value(77)}));
  // The two packets with command 307 refresh once each, and the departure from unknown group 77
  // adds nothing.
  EXPECT_EQ(im->reloadCount(), reloads + 2);
  drainMain();
  EXPECT_TRUE(log->has("alert.box:1:The group Club was disbanded."));
  EXPECT_TRUE(log->has("alert.box:1:gone"));
  // The text uses the group's current name, which command 312 changed from Team to Renamed.
  handle(packet({Value(314), Value(9)}));
  drainMain();
  EXPECT_TRUE(log->has("alert.box:1:You were removed from the group Renamed."));
  EXPECT_TRUE(im->rooms().chatGroups().empty());
}

// Short records, text for numbers and unknown targets in every family: one log line or a
// quiet skip, never a crash.
TEST_F(MessengerFamiliesTest, BadPacketsInEveryFamily) {
  // The targets have to exist for the first table. A packet for an unknown target can be dropped
  // before its faulty element is read, and then nothing would be logged.
  handle(famFriends({{1, 42, u"Ann"}}));
  addRoom(5, true);
  handle(packet({Value(300), groupRecord(8, 0, u"Club")}));
  addAccount(1, u"me", ombrix::kImSignedIn)->setIm_id(12);
  // Each packet names a target that is present, or needs none, and fails on a later element. For
  // example, [3, 42] lacks the text, and [11, -1, "42", ...] has text where the user id belongs.
  const Value logged[] = {
      packet({Value(3), Value(42)}),
      packet({Value(8), Value(12), Value(5), Value(u"x")}),
      packet({Value(11), Value(-1), Value(u"42"), Value(u"p"), Value(0)}),
      packet({Value(37), Value(u"sid")}),
      packet({Value(5), Value(u"12"), Value(1), Value(u"me")}),
      packet({Value(6), Value(12), Value(u"pal")}),
      packet({Value(90), Value::array({Value::array({Value(1), Value(2)})})}),
      packet({Value(92), Value(5)}),
      packet({Value(27), Value(5), Value(u"users")}),
      packet({Value(25), Value(5), Value::array({Value(u"login"), Value(1)})}),
      packet({Value(56), Value(5)}),
      packet({Value(300), Value::array({Value(1), Value(0), Value(0)})}),
      packet({Value(309), Value(8), Value(u"not a record")}),
      packet({Value(303), Value(8), Value(1), Value(7)}),
  };
  for (const Value& p : logged) {
    // A new capture for each packet keeps the log lines of one from being counted for the next.
    testsupport::ConsoleCapture console;
    handle(p);
    int lines = 0;
    for (const std::string& line : console.lines())
      lines += line.find("IMControlle exception") != std::string::npos;
    EXPECT_EQ(lines, 1) << platform::toUtf8(platform::format(u"%@", p));
  }
  // These name targets that do not exist. [309, 99, "junk"] stays quiet although [309, 8, "not a
  // record"] is logged, because the group is looked up before the records are read.
  const Value quiet[] = {
      packet({Value(8), Value(99), Value(u"x"), Value(u"y")}),
      packet({Value(26), Value(99), Value(1), Value(u"x"), Value(u"y")}),
      packet({Value(59), Value(99)}),
      packet({Value(309), Value(99), Value(u"junk")}),
      packet({Value(317), Value(99), Value(u"x")}),
      packet({Value(312), groupRecord(99, 0, u"x")}),
      packet({Value(11), Value(5), Value(u"x"), Value(u"p"), Value(0)}),
  };
  for (const Value& p : quiet) {
    testsupport::ConsoleCapture console;
    handle(p);
    // Stricter than the check above: no console line of any kind is allowed, not only none with
    // the exception text.
    EXPECT_TRUE(console.lines().empty()) << platform::toUtf8(platform::format(u"%@", p));
  }
}

// What every command does with the elements it reads: an integer that is missing reads as
// 2147483647 and one sent as a double or beyond 32 bits as its truncated value; any other
// kind where an integer, text, list or map belongs, or a missing text, list or object, ends
// the command in one log line before the refresh.
TEST_F(MessengerFamiliesTest, EachCommandReadsItsElementsTheSameWay) {
  handle(famFriends({{1, 42, u"Ann"}}));
  addRoom(5, true);
  handle(packet({Value(300), groupRecord(8, 0, u"Club")}));
  im->chat()->findChatWithCard(im->rooms().findChatGroup(8));
  im->chat()->findChatWithCard(im->contacts().getuserid(42));
  addAccount(1, u"me", ombrix::kImSignedIn)->setIm_id(12);
  // User 41 has to be on the whitelist, otherwise the case with command 37 would end in a refusal
  // before its inner list is read.
  im->rooms().allowPrivateChat(41);
  const Value null(platform::kNull);
  // No case has both flags set, since a command that ends in a log line does not reach its
  // refresh. Both can be false when a command finds no target.
  struct Case {
    Value packet;
    bool logged;
    bool refreshed;
  };
  // The integer cases show the reading rules. 2^32 + 77 is cut to 77 and 42.0 is read as 42, so
  // both commands run to their refresh. [59] reads its room id as 2147483647, which is no room, so
  // nothing happens. [91, 5] has no complete pair but still refreshes, while [91, 5, "x"] fails on
  // the count.
  const Case cases[] = {
      {packet({Value(1), Value(u"55"), Value(9)}), true, false},
      {packet({Value(2), Value(7), Value::array({Value(u"x")}), Value(Array{})}), true, false},
      {packet({Value(3)}), true, false},
      {packet({Value(6), Value(12), Value(u"pal"), Value(u"Pal"), Value(u"on")}), true, false},
      {packet({Value(7)}), true, false},
      {packet({Value(11), Value(-2), Value(u"8"), Value(u"p"), Value(0)}), true, false},
      {packet({Value(13), Value((int64_t{1} << 32) + 77)}), false, true},
      {packet({Value(14), Value(u"42")}), true, false},
      {packet({Value(15), Value(42)}), true, false},
      {packet({Value(16), Value::array({Value(42), Value(0), Value(5), Value(0)})}), true, false},
      {packet({Value(25), Value(5), Value::array({Value(u"logout"), Value(1)})}), true, false},
      {packet({Value(26), Value(5), null}), true, false},
      {packet({Value(26), Value(5), Value(1), Value(u"x")}), true, false},
      {packet({Value(27), Value(5),
               Value::array({Value::array(
                   {Value(1), Value(0), Value(u"n"), Value(0), Value(u"sid"), Value(0)})})}),
       true, false},
      {packet({Value(28), null}), true, false},
      {packet({Value(29), Value(42.0)}), false, true},
      {packet({Value(34), Value(99)}), true, false},
      {packet(
           {Value(37), Value(1), Value(41), Value(u"n"), Value::array({Value(u"x"), Value(u"c")})}),
       true, false},
      {packet({Value(56), Value::array({Value(5), Value(u"n"), Value(u"x"), Value(1)})}), true,
       false},
      {packet({Value(58), Value(u"42")}), true, false},
      {packet({Value(59)}), false, false},
      {packet({Value(72), Value::array({Value(42)})}), true, false},
      {packet({Value(80), Value(u"list")}), true, false},
      {packet({Value(80), Value::array({Value(42), Value(7), Value(0)})}), true, false},
      {packet({Value(90), Value(u"x")}), true, false},
      {packet({Value(91), Value(5)}), false, true},
      {packet({Value(91), Value(5), Value(u"x")}), true, false},
      {packet({Value(300), Value::array({Value(9), null})}), true, false},
      {packet({Value(307), Value(8), Value(5)}), true, false},
      {packet({Value(312), Value(u"x")}), true, false},
      {packet({Value(314), Value(u"8")}), true, false},
      {packet({Value(317), Value(8)}), true, false},
      {packet({Value(403), Value(u"1")}), true, false},
  };
  for (const Case& c : cases) {
    testsupport::ConsoleCapture console;
    // The count is taken afresh for each case, because the cases share one messenger and earlier
    // ones have already raised it.
    const int reloads = im->reloadCount();
    handle(c.packet);
    int lines = 0;
    for (const std::string& line : console.lines())
      lines += line.find("IMControlle exception") != std::string::npos;
    const std::string what = platform::toUtf8(platform::format(u"%@", c.packet));
    EXPECT_EQ(lines, c.logged ? 1 : 0) << what;
    // Only whether a refresh happened is compared, not how many there were.
    EXPECT_EQ(im->reloadCount() > reloads, c.refreshed) << what;
  }
  // The number 5 where the text belongs ended command 307 before it removed the group.
  EXPECT_TRUE(im->rooms().findChatGroup(8));  // 307 failed before it acted
  EXPECT_EQ(im->contacts().getuserid(42)->state(), ombrix::kPresenceOnline);  // 29 with 42.0
  // The value is still the 1 that came with the friends. The failed [2, 7, ...] must not leave its
  // 7 behind.
  EXPECT_EQ(im->rev(), 1);

  // A failed leave whose status is missing reads it as 2147483647: a failure.
  handle(packet({Value(303), Value(8)}));
  // This is the only alert of the whole test, so none of the cases in the table raised one on the
  // view either.
  EXPECT_THAT(alertTexts(), ElementsAre("You could not leave the group."));
}

}  // namespace
