// The messenger on a real application delegate (storage in a sandbox, the test thread as
// the main thread): the contact-list, presence, status-line and option commands, the
// storage files, the timer's requests, sign-in and connection loss, and bad packets. The
// sign-in runs against the scripted game server over loopback.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Utilities.h"
#include "core/delegate/CommandRouter.h"
#include "core/delegate/SendQueue.h"
#include "messaging/IMCommands.h"
#include "messaging/IMController.h"
#include "tests/core/AllocationProbe.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ShellFakes.h"
#include "tools/gamepeer/GamePeer.h"
#include "uikit/OmbrixWidget.h"

namespace {

using messagingtest::packet;

using ombrix::IMController;
using platform::Dictionary;
using platform::String;
using platform::Value;
using testing::ElementsAre;

// Key 1 holds the name, which decides a friend's place in the list and appears in the chat
// notices. Each map built here also has the entry under -1.
Value fields(const char16_t* name) {
  return Value(Dictionary{{Value(1), Value(name)}, {Value(-1), Value(1)}});
}

// A batch of friends: triples (contact id, user id, field map).
Value batch(std::initializer_list<std::tuple<int, int, const char16_t*>> friends) {
  // The triples are laid end to end with no nesting: {1, 11, Cleo} and {2, 0, Bea} become one list
  // of six values, which the command must step through three at a time.
  platform::Array out;
  for (const auto& [contactId, userId, name] : friends) {
    out.emplace_back(contactId);
    out.emplace_back(userId);
    out.push_back(fields(name));
  }
  return Value(std::move(out));
}

// Tests feed `im` through handle() and then read its lists, its files, or sent(), which gives the
// packets that went out since the previous call. Time moves through clock->advance().
class MessengerTest : public messagingtest::MessengerFixture {
 protected:
  // Comparing the whole vector checks the order of the list as well as its members. A contact
  // whose user id is 0 must not turn up in it.
  std::vector<int> friendIds() { return im->friendUserIds(); }
};

// Command 7 leaves a batch waiting; command 2 carries the revision, the deleted contact ids and a
// last batch, and applies whatever waits. Neither has an effect on the list without the other
// here, since the last batch is empty.
TEST_F(MessengerTest, ContactListAppliesWaitingBatchesSetsTheRevisionAndSaves) {
  handle(packet({Value(7), batch({{1, 11, u"Cleo"}})}));
  handle(packet({Value(7), batch({{2, 0, u"Bea"}, {3, 12, u"Abe"}})}));
  EXPECT_TRUE(im->contacts().all().empty());
  EXPECT_EQ(im->reloadCount(), 0);  // 7 waits quietly
  handle(packet({Value(2), Value(7), Value(platform::Array{}), Value(platform::Array{})}));
  EXPECT_EQ(im->rev(), 7);
  EXPECT_TRUE(im->contacts().updates().empty());
  EXPECT_EQ(im->reloadCount(), 1);
  EXPECT_EQ(friendIds(), (std::vector<int>{12, 11}));  // Abe, Cleo
  // Bea came with user id 0, so she is kept apart from the friends although she counts in all().
  ASSERT_EQ(im->contacts().abContacts().size(), 1u);
  const Value stored = ombrix::readfile(u"ombrixcontact2");
  // One revision followed by four values per contact (contact id, user id, a third value, field
  // map): 1 + 3 * 4 = 13. The file appears without a save call, so command 2 writes it.
  ASSERT_EQ(stored.count(), 13u);
  EXPECT_EQ(stored[0], Value(7));
  EXPECT_EQ(stored[1], Value(1));  // _all in insertion order
  EXPECT_EQ(stored[2], Value(11));

  // Deleted ids go first; an existing contact is updated and re-placed.
  handle(packet(
      {Value(2), Value(8), Value(platform::Array{Value(1), Value(99)}), batch({{2, 13, u"Bea"}})}));
  // Cleo (contact 1) is deleted and the unknown id 99 does no harm. Bea now has user id 13, so she
  // moves from the address-book contacts to the friends, after Abe.
  EXPECT_EQ(friendIds(), (std::vector<int>{12, 13}));
  EXPECT_TRUE(im->contacts().abContacts().empty());
  EXPECT_EQ(im->contacts().all().size(), 2u);
}

// Whatever fails inside a batch (here each allocation of the command in turn) costs that batch
// alone: once any batch has applied, the waiting list is cleared; and a failure in the first
// leaves the second applied.
TEST_F(MessengerTest, AFailureInsideABatchAbandonsThatBatchAlone) {
  if (!testsupport::AllocationProbe::kAvailable) GTEST_SKIP() << "no allocation probe here";
  testsupport::ConsoleCapture console;  // each failure is logged
  bool firstAloneLost = false;
  // Each round lets a later allocation fail, so the failure travels through the whole command. The
  // loop ends with the first round in which the command finishes before reaching allocation
  // failAt.
  for (size_t failAt = 1;; ++failAt) {
    for (const ombrix::vCardPtr& card : im->contacts().all()) im->contacts().remove(card);
    im->contacts().clearUpdates();
    // Both batches are queued before the probe exists, so the failure can hit the applying but not
    // the queueing.
    handle(packet({Value(7), batch({{1, 11, u"Cleo"}})}));
    handle(packet({Value(7), batch({{2, 12, u"Bea"}})}));
    bool failed = false;
    {
      // The probe lives in this inner block, so the checks below and the next round's set-up run
      // without it; that is why failed() is copied out before the block closes.
      testsupport::AllocationProbe probe(failAt);
      try {
        handle(packet({Value(2), Value(7), Value(platform::Array{}), Value(platform::Array{})}));
      } catch (const std::bad_alloc&) {
        // before the command's own frame (its hand-over to the main thread): not the matter here
      }
      failed = probe.failed();
    }
    const bool cleo = im->contacts().getcontactid(1) != nullptr;
    const bool bea = im->contacts().getcontactid(2) != nullptr;
    // With neither contact present the failure may have come before the command touched the
    // waiting list, so nothing is asked of the list in that case.
    if (cleo || bea) {
      EXPECT_TRUE(im->contacts().updates().empty()) << "failing allocation " << failAt;
    }
    // This is the case the test exists for: the first batch failed and the second was still
    // applied. It depends on where the failure falls, so it is remembered over the rounds and
    // checked after the loop.
    if (!cleo && bea) firstAloneLost = true;
    if (!failed) {
      EXPECT_TRUE(cleo && bea);
      break;
    }
    // Stops the test if the command would go on failing for ever, for instance by allocating in a
    // loop.
    ASSERT_LT(failAt, 100000u);
  }
  EXPECT_TRUE(firstAloneLost);
}

TEST_F(MessengerTest, ContactIdsSettleExistingContactsAndWaitingCards) {
  // Dan starts with user id 0, so he is a contact but not yet a friend.
  handle(packet({Value(2), Value(1), Value(platform::Array{}), batch({{5, 0, u"Dan"}})}));
  auto waiting = std::make_shared<ombrix::vCard>();
  waiting->setField(1, Value(u"New"));
  // A provisional id, there to show that the answer replaces it: the card ends with user id 9.
  waiting->setUserid(-3);
  im->contacts().addWaiting(waiting);
  auto second = std::make_shared<ombrix::vCard>();
  im->contacts().addWaiting(second);

  // After the command number come pairs of contact id and user id: (5, 21), (55, 9), (56, 0), (57,
  // 4). Contact 5 exists and takes its user id; an unknown contact id goes to the next waiting
  // card, in the order the cards were added.
  handle(packet({Value(1), Value(5), Value(21), Value(55), Value(9), Value(56), Value(0), Value(57),
                 Value(4)}));
  EXPECT_EQ(im->contacts().getcontactid(5)->userid(), 21);  // moved to the friends
  EXPECT_EQ(waiting->contactid(), 55);
  EXPECT_EQ(waiting->userid(), 9);
  EXPECT_EQ(second->contactid(), 56);
  EXPECT_EQ(second->userid(), 0);                 // user id 0 leaves it
  EXPECT_FALSE(im->contacts().getcontactid(57));  // no waiting card left: ignored
  // Dan stands before New by name, although 21 is the larger id. The second card has user id 0 and
  // is not a friend.
  EXPECT_EQ(friendIds(), (std::vector<int>{21, 9}));
}

TEST_F(MessengerTest, PresenceNoticesOnlyOnTransitionsAndOnlyBusyResorts) {
  handle(packet(
      {Value(2), Value(1), Value(platform::Array{}), batch({{1, 77, u"Ann"}, {2, 78, u"Bob"}})}));
  const auto ann = im->contacts().getuserid(77);
  // The conversation must be open before the presence commands, because the notices are read from
  // its messages. Opening it adds the first one, as Ann is not online yet.
  im->chat()->findChatWithCard(ann);
  // Each command is sent twice. Only the first 13 and the first 14 change anything, so two notices
  // join the opening one instead of four.
  for (int cmd : {13, 13, 14, 14}) handle(packet({Value(cmd), Value(77)}));
  EXPECT_THAT(messageTexts(*ann), ElementsAre("Ann is offline and cannot receive messages now.",
                                              "Ann is online.", "Ann went offline."));
  handle(packet({Value(14), Value(77)}));
  handle(packet({Value(13), Value(77)}));
  EXPECT_EQ(ann->online(), 0);
  EXPECT_EQ(ann->state(), 0);

  EXPECT_EQ(friendIds(), (std::vector<int>{77, 78}));
  // Being idle sets state 2 but leaves Bob where he is; the busy command that follows does move
  // him, so a changed state alone is no sign that the list was sorted again.
  handle(packet({Value(28), Value(78)}));
  EXPECT_EQ(im->contacts().getuserid(78)->state(), 2);
  EXPECT_EQ(friendIds(), (std::vector<int>{77, 78}));  // idle: not moved
  handle(packet({Value(72), Value(78)}));
  EXPECT_EQ(friendIds(), (std::vector<int>{78, 77}));  // busy: re-placed
  // One packet may name several users. The unknown 999 must not keep 78 from being updated.
  handle(packet({Value(29), Value(78), Value(999)}));  // an unknown id is skipped
  EXPECT_EQ(im->contacts().getuserid(78)->state(), 1);
}

TEST_F(MessengerTest, StatusLinesAndOptions) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}),
                 batch({{1, 1, u"A"}, {2, 2, u"B"}, {3, 42, u"C"}})}));
  // The test clock stands still between packets, so a time worked out from an age can be compared
  // exactly.
  const double now = platform::RunLoop::main().clock().now();
  handle(packet({Value(15), Value(1), Value(0), Value(u"hello")}));
  EXPECT_EQ(im->contacts().getuserid(1)->miniblog(), u"hello");
  // The list form holds groups of four, the last value being the line's age in seconds: 30 gives a
  // time of now - 30.
  handle(
      packet({Value(16), Value(platform::Array{Value(2), Value(0), Value(u"list"), Value(30)})}));
  EXPECT_EQ(im->contacts().getuserid(2)->miniblog(), u"list");
  EXPECT_DOUBLE_EQ(*im->contacts().getuserid(2)->miniblogTime(), now - 30);

  // Requests only queue up here; it is the timer event that sends them and counts them as
  // outstanding.
  for (int id : {1, 2, 42}) im->addMiniblogRequest(id);
  im->fireTimerEvent();
  EXPECT_EQ(im->miniblogRequests().outstanding(), 3);
  // Five values make one whole triple for user 1 and a remainder for user 2. The outstanding count
  // still falls from 3 to 0, so it does not follow the number of lines applied.
  handle(packet(
      {Value(80), Value(platform::Array{Value(1), Value(u"t"), Value(5), Value(2), Value(u"u")})}));
  EXPECT_EQ(im->contacts().getuserid(1)->miniblog(), u"t");
  EXPECT_EQ(im->contacts().getuserid(2)->miniblog(), u"list");  // the incomplete triple is left
  EXPECT_EQ(im->miniblogRequests().outstanding(), 0);
  // An answer nobody is waiting for must not push the count below zero, which would let more than
  // the permitted number out later.
  handle(packet({Value(80), Value(platform::Array{})}));  // nothing outstanding: unchanged
  EXPECT_EQ(im->miniblogRequests().outstanding(), 0);

  // After the option's key, here 1, come pairs of user id and value: 42 gets 3, and the pair for
  // the unknown user 500 is passed over.
  handle(packet({Value(403), Value(1), Value(42), Value(3), Value(500), Value(1)}));
  EXPECT_EQ(im->contacts().getuserid(42)->options().at(1), Value(3));
  EXPECT_TRUE(im->contacts().getuserid(42)->supportOfflineMessage());
}

TEST_F(MessengerTest, AtMostFiftyStatusLinesAreOutstanding) {
  for (int id = 1; id <= 49; ++id) im->addMiniblogRequest(id);
  im->addMiniblogRequest(1);  // no duplicates in the queue
  im->fireTimerEvent();
  // With 49 outstanding there is room for 50 - 49 = 1 more, so the next event sends only id 50.
  // The event after that finds no room and sends nothing; 51 and 52 stay queued.
  for (int id = 50; id <= 52; ++id) im->addMiniblogRequest(id);
  im->fireTimerEvent();
  im->fireTimerEvent();
  // Taken once into a variable, because a second sent() would no longer return these packets.
  const platform::Array packets = sent();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].count(), 50u);  // [70] and 49 ids
  EXPECT_EQ(packets[1], packet({Value(70), Value(50)}));
  EXPECT_EQ(im->miniblogRequests().outstanding(), 50);
  EXPECT_EQ(im->miniblogRequests().queue().size(), 2u);
}

TEST_F(MessengerTest, ChatRoomOccupancyIsAskedAfterAMinute) {
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(31);
  im->rooms().addChatRoom(room);
  // Counting from now makes the first timer event come too early to ask. The single packet
  // expected at the end covers both events: none at 0 seconds, one at 60.5.
  im->commands().setLastChatRoomAnswer(platform::RunLoop::main().clock().monotonic());
  im->fireTimerEvent();
  clock->advance(60.5);
  im->fireTimerEvent();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(80), Value(31)})}));
}

TEST_F(MessengerTest, ALostConnectionResetsPresenceAccountsGroupsAndRooms) {
  handle(packet(
      {Value(2), Value(1), Value(platform::Array{}), batch({{1, 1, u"Zed"}, {2, 2, u"Amy"}})}));
  handle(packet({Value(13), Value(1)}));
  // Zed is online and so stands before Amy in spite of his name. This gives the lost connection an
  // order to undo.
  EXPECT_EQ(friendIds(), (std::vector<int>{1, 2}));
  auto account = std::make_shared<ombrix::imGroup>();
  account->getuser(u"x")->setstate(1);
  account->setConnectionStatus(ombrix::kImSignedIn);
  im->accounts().add(account);
  im->rooms().addChatGroup(std::make_shared<ombrix::ChatGroupCard>());
  im->rooms().addChatRoom(std::make_shared<ombrix::ChatRoomCard>());
  im->chat()->findChatWithCard(im->contacts().getuserid(2));

  app().notifiyConnectionDelegates(ombrix::ConnectionSelector::ConnectionLost);
  // The reset is expected only after the main queue has been drained, not on return from the
  // notification.
  drainMain();
  EXPECT_EQ(im->contacts().getuserid(1)->state(), 0);
  EXPECT_EQ(im->contacts().getuserid(1)->online(), 0);
  EXPECT_EQ(friendIds(), (std::vector<int>{2, 1}));  // in order again
  EXPECT_TRUE(account->all().empty());
  EXPECT_EQ(account->connectionStatus(), ombrix::kImSignedOut);
  EXPECT_TRUE(im->rooms().chatGroups().empty());
  EXPECT_TRUE(im->rooms().chatRooms().empty());
  EXPECT_TRUE(im->chat()->chats().empty());
  // The card's own link to its conversation must go as well as the entry in chats(), or the card
  // would still point at a conversation that is no longer listed.
  EXPECT_EQ(im->contacts().getuserid(2)->chat(), nullptr);
}

TEST_F(MessengerTest, BadPacketsEndInOneLogLineAndKeepWhatWasDone) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}), batch({{1, 42, u"Ann"}})}));
  auto waiting = std::make_shared<ombrix::vCard>();
  im->contacts().addWaiting(waiting);
  struct Case {
    const char* what;
    Value packet;
  };
  // The cases share one messenger and the checks after the loop look at what they left together,
  // so a new case must not disturb contact 42 or the revision.
  const Case cases[] = {
      {"odd contact ids", packet({Value(1), Value(55), Value(9), Value(56)})},
      {"an option without its value", packet({Value(403), Value(1), Value(42)})},
      {"deleted ids that are not a list",
       packet({Value(2), Value(7), Value(u"x"), Value(platform::Array{})})},
      {"text for a user id", packet({Value(13), Value(u"42")})},
      {"a number for a status line", packet({Value(15), Value(42), Value(0), Value(5)})},
      {"a packet that is not a list", Value(u"junk")},
      {"a missing status list", packet({Value(16)})},
  };
  for (const Case& c : cases) {
    testsupport::ConsoleCapture console;
    // Read anew for each case, so that a reload caused by one bad packet is blamed on that packet.
    const int reloads = im->reloadCount();
    handle(c.packet);
    int logged = 0;
    for (const std::string& line : console.lines())
      logged += line.find("IMControlle exception") != std::string::npos;
    EXPECT_EQ(logged, 1) << c.what;
    EXPECT_EQ(im->reloadCount(), reloads) << c.what;
  }
  EXPECT_EQ(waiting->contactid(), 55);  // the complete pair was applied
  EXPECT_TRUE(im->contacts().getuserid(42)->options().empty());
  // The revision is still 1, not 7: bad deleted ids stop command 2 before it takes the new
  // revision.
  EXPECT_EQ(im->rev(), 1);
  EXPECT_EQ(im->contacts().getuserid(42)->online(), 0);

  // A batch that goes wrong is dropped from there, silently; the rest of the command runs.
  testsupport::ConsoleCapture console;
  // The first triple has text where its field map should be and the second breaks off after
  // contact id 8. Neither makes a contact, yet the revision goes to 3 without a log line.
  handle(packet({Value(2), Value(3), Value(platform::Array{}),
                 Value(platform::Array{Value(7), Value(70), Value(u"not a map"), Value(8)})}));
  EXPECT_FALSE(console.contains("IMControlle exception"));
  EXPECT_EQ(im->rev(), 3);
  EXPECT_FALSE(im->contacts().getcontactid(7));
  handle(packet({Value(999), Value(1)}));  // not a messenger command: nothing at all
  EXPECT_FALSE(console.contains("IMControlle exception"));
}

TEST_F(MessengerTest, DamagedStorageFilesKeepTheRecordsThatAreWhole) {
  // After revision 4 the records are four values each: Ann is whole, the second has text for its
  // contact id, Cy is whole, and the last ends after two values. Skipping the bad one by its full
  // length is what keeps Cy readable.
  ombrix::writefile(u"ombrixcontact2",
                    packet({Value(4), Value(1), Value(11), Value(0), fields(u"Ann"), Value(u"x"),
                            Value(12), Value(0), fields(u"Bad"), Value(3), Value(13), Value(0),
                            fields(u"Cy"), Value(9), Value(14)}));
  // Accounts are stored in threes. The second has text where a number belongs and the third lacks
  // its last value, so only the first survives.
  ombrix::writefile(u"ombrixim", packet({Value(1), Value(u"me"), Value(u"pw"), Value(u"2"),
                                         Value(u"you"), Value(u"pw"), Value(3), Value(u"x")}));
  testsupport::ConsoleCapture console;
  im->loadStorage();
  EXPECT_EQ(im->rev(), 4);
  EXPECT_EQ(friendIds(), (std::vector<int>{11, 13}));
  ASSERT_EQ(im->accounts().ims().size(), 1u);
  EXPECT_EQ(im->accounts().ims()[0]->user(), u"me");
  // Each file has two damaged records but gives one line, so the log does not grow with the
  // damage.
  EXPECT_EQ(console.lines().size(), 2u);  // once per file
  // A file that is not an encoded value at all.
  ASSERT_TRUE(platform::writeFileAtomically(ombrix::storagePath(u"ombrixcontact2"),
                                            platform::Data{0xff, 0x01}));
  // A fresh messenger is used because `im` still holds the two contacts loaded above, which would
  // hide what this file yields.
  IMController other;
  other.loadStorage();
  EXPECT_TRUE(other.contacts().all().empty());
}

TEST_F(MessengerTest, ResetAndTheAccountFile) {
  auto kept = std::make_shared<ombrix::imGroup>();
  kept->setProt(2);
  kept->setUser(u"me");
  kept->setPass(u"pw");
  // This account has a name but no password, and the file below shows that it is not stored: it
  // holds just the three values of the other one.
  auto nameOnly = std::make_shared<ombrix::imGroup>();
  nameOnly->setUser(u"x");
  im->accounts().clear();
  im->accounts().add(kept);
  im->accounts().add(nameOnly);
  im->saveStorage();
  EXPECT_EQ(ombrix::readfile(u"ombrixim"), packet({Value(2), Value(u"me"), Value(u"pw")}));
  im->resetAllData();
  EXPECT_FALSE(ombrix::existfile(u"ombrixim"));
  // With no contacts left the file is the revision alone, and the reset has put that back to 0.
  im->saveContactStorage();
  EXPECT_EQ(ombrix::readfile(u"ombrixcontact2"), packet({Value(0)}));
  app().account().setLoggedout(true);
  // A changed revision makes an unwanted save visible: had the logged-out messenger written, the
  // file would begin with 5.
  im->setRev(5);
  im->saveStorage();
  EXPECT_EQ(ombrix::readfile(u"ombrixcontact2"), packet({Value(0)}));  // nothing written
}

TEST_F(MessengerTest, ConversationsOpenWithANoticeAndCountUnread) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}), batch({{1, 5, u"Ann"}})}));
  // Option 1 is what turns Ann's notice from "cannot receive messages now" into "will be delivered
  // later", so it has to arrive before the conversation opens.
  handle(packet({Value(403), Value(1), Value(5), Value(1)}));
  const auto ann = im->contacts().getuserid(5);
  std::vector<ombrix::IMChatPtr> chats;
  for (int i = 0; i < 7; ++i) {
    auto card = std::make_shared<ombrix::PrivateChatCard>();
    card->setName(u"P");
    chats.push_back(im->chat()->findChatWithCard(card));
  }
  EXPECT_EQ(chats[6]->colorId(), 0);  // the seventh takes colour 0 again
  // Activating also makes the conversation current, so Ann's own notice does not count as unread
  // in the badge below.
  const auto annChat = im->chat()->activateChatWithCard(ann);
  EXPECT_THAT(messageTexts(*ann), ElementsAre("Ann is offline; messages will be delivered later."));
  EXPECT_EQ(im->chat()->findChatWithCard(ann), annChat);
  chats[0]->addChatMessage(u"hi", nullptr);
  EXPECT_EQ(im->tabBarItem().badgeValue(), std::optional<String>(u"8"));  // 7 notices + 1
  // With -1 as the first argument, the second is taken as a contact's user id.
  EXPECT_EQ(im->getchat(-1, Value(5)), annChat);
  EXPECT_EQ(im->chatUserName(-1, Value(5)), u"Ann");
  // Removing the current conversation must clear three things: the card's link, the current chat
  // and the entry in the list. The other seven stay.
  im->chat()->removeChatWithCard(*ann);
  EXPECT_EQ(ann->chat(), nullptr);
  EXPECT_EQ(im->chat()->currentChat(), nullptr);
  EXPECT_EQ(im->chat()->chats().size(), 7u);
}

TEST_F(MessengerTest, TheCommandTableIsWhatTheRouterGivesTheMessenger) {
  std::vector<int32_t> numbers;
  std::set<std::string> names;
  for (const ombrix::IMCommandEntry& entry : ombrix::MessengerCommands::kIMCommands) {
    numbers.push_back(entry.cmd);
    names.insert(entry.name);
    EXPECT_NE(entry.handler, nullptr) << entry.name;
  }
  // Vectors are compared, so the order of the commands must agree with the router's too, not just
  // the set of them.
  EXPECT_EQ(numbers, ombrix::CommandRouter::messengerCommands());
  // A set drops repeats, so equal sizes mean that no two commands share a name.
  EXPECT_EQ(names.size(), ombrix::MessengerCommands::kIMCommands.size());
}

TEST_F(MessengerTest, TheStatusLineTimerStartsOnceWithTheFriends) {
  handle(
      packet({Value(2), Value(1), Value(platform::Array{}), batch({{1, 5, u"A"}, {2, 6, u"B"}})}));
  im->view();         // loadView, then viewDidLoad: asks at once
  im->viewDidLoad();  // a second time changes nothing
  EXPECT_EQ(sent(), (platform::Array{packet({Value(70), Value(5), Value(6)})}));
  im->addMiniblogRequest(7);
  // Id 7 was queued after the first request and goes out when ten seconds have passed. Running the
  // loop for 0 seconds handles what is due on the moved clock without real waiting.
  clock->advance(10.0);
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(70), Value(7)})}));
  ASSERT_TRUE(im->tableView());
  EXPECT_FLOAT_EQ(im->tableView()->rowHeight(), 60.0f);
}

TEST_F(MessengerTest, ShowingAChatPushesTheWindowAndPoppingWaitsForTransitions) {
  handle(packet({Value(2), Value(1), Value(platform::Array{}), batch({{1, 5, u"Ann"}})}));
  // The messenger is the root controller, so a count of 2 means one chat window on top of it.
  auto nav = platform::NavigationController::create(im);
  nav->setDelegate(&im->navigation());
  im->showChatWithCard(im->contacts().getuserid(5));
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(im->chat()->currentChat()->card(), im->contacts().getuserid(5));
  im->showChatWithCard(im->contacts().getuserid(5));  // already shown: no second push
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // The delegate calls are made by hand to hold a transition open: between "will show" and "did
  // show" a pop must be put off, not dropped.
  im->navigation().navigationControllerWillShowViewController(*nav, *im, true);
  im->navigation().popToRoot();
  EXPECT_EQ(nav->viewControllers().size(), 2u);  // waits for the transition
  im->navigation().navigationControllerDidShowViewController(*nav, *im, true);
  // The postponed pop is checked only after the clock has moved and the run loop has handled what
  // fell due.
  clock->advance(0.1);
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  auto root = std::make_shared<platform::View>();
  auto inner = std::make_shared<platform::View>();
  auto table = std::make_shared<platform::TableView>();
  root->addSubview(inner);
  inner->addSubview(table);
  // The table sits two levels below the view passed in, so the search has to go down through
  // subviews.
  IMController::setTableEditing(*root);
  EXPECT_TRUE(table->isEditing());
}

// Sign-in against the scripted server: the stored revision goes with it, the friends'
// options and the chat-group list follow.
class MessengerSignInTest : public MessengerTest {
 protected:
  // The base set-up comes first because app() is used here. The peer picks the port, so it must be
  // listening before the port is read.
  void SetUp() override {
    MessengerTest::SetUp();
    ASSERT_TRUE(peer.listening());
    app().endpoints().setOmbrixHost(u"127.0.0.1");
    app().endpoints().setOmbrixPort(peer.port());
  }
  // The network is released while the application still exists. The peer is a member, destroyed
  // after TearDown, so it outlives the connection.
  void TearDown() override {
    app().network().release();
    MessengerTest::TearDown();
  }
  ombrix::gamepeer::GamePeer peer;
};

TEST_F(MessengerSignInTest, RestartReadsTheFilesBackAndSignsInWithTheirRevision) {
  handle(packet({Value(2), Value(7), Value(platform::Array{}),
                 batch({{1, 31, u"Cy"}, {2, 32, u"Al"}, {3, 0, u"Book"}})}));
  app().services().setIm(nullptr);
  // Nothing is carried over in memory, so whatever the new messenger knows must come from the
  // files that command 2 wrote.
  im = std::make_shared<IMController>();  // the next run
  app().services().setIm(im);
  im->loadStorage();
  EXPECT_EQ(im->rev(), 7);
  EXPECT_EQ(friendIds(), (std::vector<int>{32, 31}));
  EXPECT_EQ(im->contacts().abContacts().size(), 1u);

  // The answer is registered before connecting, so it is in place when the sign-in packet arrives.
  peer.onCommand(0, [](ombrix::gamepeer::GamePeer& p, const Value&) {
    p.sendPacket(Value::array({Value(0), Value(u"sess"), Value::array({}), Value(u"Me"), Value(u""),
                               Value(platform::kNull), Value(platform::kNull),
                               Value(platform::kNull), Value(platform::kNull), Value(100)}));
  });
  app().openConnection();
  // Sign-in has to wait until the network reports state 1; the steps drive the connection up to
  // that point.
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  app().trylogin(u"15550100001", ombrix::md5(u"pw"));
  platform::Array got;
  const auto has = [&](int cmd) {
    return std::any_of(got.begin(), got.end(),
                       [&](const Value& p) { return p[0].intValue() == cmd; });
  };
  // takeReceived() hands over what has arrived so far, so packets are gathered over the steps. The
  // wait ends when both requests are there, in whichever order they came.
  ASSERT_TRUE(stepNetworkUntil([&] {
    for (Value& p : peer.takeReceived()) got.push_back(std::move(p));
    return has(403) && has(300);
  }));
  // Packets are kept in order of arrival, so index 0 also proves that nothing was sent ahead of
  // the sign-in.
  EXPECT_EQ(got[0][0], Value(0));
  EXPECT_EQ(got[0][5], Value(7));  // the contact list's revision
  for (const Value& p : got) {
    if (p[0].intValue() == 403) {
      // The user ids follow the order of the friend list, Al (32) before Cy (31).
      EXPECT_EQ(p, packet({Value(403), Value(1), Value(0), Value(32), Value(31)}));
    } else if (p[0].intValue() == 300) {
      EXPECT_EQ(p, packet({Value(300)}));
    }
  }
}

TEST_F(MessengerSignInTest, RoutedPacketsReachTheMessengerOnTheMainThread) {
  app().openConnection();
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  ASSERT_TRUE(peer.waitForConnection());
  // Unlike the other contact tests this one does not call handle(): the packets cross the
  // connection and the router. The batch must go first, since the next packet applies what is
  // waiting.
  peer.sendPacket(packet({Value(7), batch({{1, 61, u"Routed"}})}));
  peer.sendPacket(packet({Value(2), Value(3), Value(platform::Array{}), Value(platform::Array{})}));
  // Packets are handed to the main thread, which is this one, so its queue must be drained in
  // every step or the revision would never change.
  ASSERT_TRUE(stepNetworkUntil([&] {
    drainMain();
    return im->rev() == 3;
  }));
  EXPECT_EQ(friendIds(), (std::vector<int>{61}));
}

}  // namespace
