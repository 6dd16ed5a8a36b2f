// What the user starts from the messenger: other-network accounts end to end against the
// scripted game server over loopback, the address-book jobs on the stand-in book, new and
// deleted contacts, the presence sheet and leaving or disbanding groups.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/Utilities.h"
#include "core/delegate/SendQueue.h"
#include "messaging/IMCommands.h"
#include "messaging/IMConfigController.h"
#include "messaging/IMController.h"
#include "platform/addressbookui/NewPersonViewController.h"
#include "platform/ui/NavigationController.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/ViewRender.h"
#include "tools/gamepeer/GamePeer.h"
#include "uikit/OmbrixWidget.h"

namespace {

using messagingtest::packet;

using ombrix::IMController;
using platform::Array;
using platform::Dictionary;
using platform::String;
using platform::Value;

// With an empty mobile the Phone property is not set at all, so the person has no number instead
// of a list holding one empty string. The import test builds its 250 people this way.
platform::PersonPtr accPerson(const String& first, const String& last, const String& mobile) {
  auto person = platform::AddressBook::createPerson();
  person->setValue(platform::PersonProperty::FirstName, first);
  person->setValue(platform::PersonProperty::LastName, last);
  if (!mobile.empty())
    person->setMultiValue(platform::PersonMultiProperty::Phone,
                          {{platform::kPersonPhoneMobileLabel, mobile}});
  return person;
}

// The messenger im and the scripted app come from the base fixture. This class puts im at the root
// of a navigation stack, so a stack of 1 means the messenger alone and 2 means a screen was pushed
// over it.
class MessengerAccountsTest : public messagingtest::MessengerFixture {
 protected:
  void SetUp() override {
    MessengerFixture::SetUp();
    nav = platform::NavigationController::create(im);
    nav->setDelegate(&im->navigation());
    // The returned view is dropped here; lastAlert() and the presence-sheet test later look for
    // alerts and sheets among this view's subviews.
    im->view();
  }
  void TearDown() override {
    // The stack was created from im and has im's navigation object as its delegate, so it is let
    // go before the base fixture takes its own state down.
    nav.reset();
    MessengerFixture::TearDown();
  }
  // Without the status-line requests (70) the list sends on its own.
  platform::Array sent() { return MessengerFixture::sent({70}); }
  ombrix::PSimpleAlertView* lastAlert() { return lastAlertIn(*im->view()); }
  // Button 1 confirms and button 0 declines in the alerts answered here. A failed ASSERT_TRUE
  // returns from this helper alone: the failure is recorded, but the calling test runs on.
  void answer(ombrix::PSimpleAlertView* alert, int index) {
    ASSERT_TRUE(alert);
    alert->buttonClicked(*alert->buttons()[static_cast<size_t>(index)]);
  }
  // A contact made from the book (type 0).
  ombrix::vCardPtr bookContact(int contactId, const String& first, const String& last,
                               const String& mobile) {
    // The card is built through the same person-to-card conversion as a real address-book entry,
    // and gets its contact id before it enters the list.
    auto card = ombrix::vCard::initWithPerson(*accPerson(first, last, mobile));
    card->setContactid(contactId);
    im->contacts().insert(card);
    return card;
  }

  std::shared_ptr<platform::NavigationController> nav;
};

// One account is followed through its whole life: entered on the screen, signed in by the server,
// given a contact and a message, signed out, read back from storage and deleted. Each stage relies
// on the state left by the one before, so the blocks can't be reordered.
TEST_F(MessengerAccountsTest, TheAccountScreenSignsInAnAccountOverTheServer) {
  ombrix::gamepeer::GamePeer peer;
  ASSERT_TRUE(peer.listening());
  // Host and port must be set before openConnection(), since the port is whatever the peer is
  // listening on.
  app().endpoints().setOmbrixHost(u"127.0.0.1");
  app().endpoints().setOmbrixPort(peer.port());
  app().openConnection();
  ASSERT_TRUE(stepNetworkUntil([&] { return app().network().state() == 1; }));
  ASSERT_TRUE(peer.waitForConnection());
  // The networks come with the sign-in.
  peer.onCommand(0, [](ombrix::gamepeer::GamePeer& p, const Value&) {
    // The reply's second element becomes the session key awaited below. Its third is the list of
    // network names, which the account screen later shows in this same order.
    p.sendPacket(Value::array({Value(0), Value(u"sess"),
                               Value::array({Value(u"Chirpline"), Value(u"Parleo")}), Value(u"Me"),
                               Value(u""), Value(platform::kNull), Value(platform::kNull),
                               Value(platform::kNull), Value(platform::kNull), Value(100)}));
  });
  app().trylogin(u"15550100001", ombrix::md5(u"pw"));
  // The wait drains the main queue itself, so that work the network side leaves for the main
  // thread can run between steps; without it the session key might not appear.
  ASSERT_TRUE(stepNetworkUntil([&] {
    drainMain();
    return !app().sessionKey().empty();
  }));
  // The sign-in traffic is thrown away here, so later calls to takeReceived() start from what the
  // account screen causes.
  peer.takeReceived();

  im->accountCallbacks().actionAddIM();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto screen =
      std::dynamic_pointer_cast<ombrix::IMConfigController>(nav->viewControllers().back());
  ASSERT_TRUE(screen);
  screen->view();
  EXPECT_EQ(screen->title(), u"Add IM");
  EXPECT_EQ(screen->segmentedControl().selectedSegmentIndex(), 0);

  // Go with an empty name: one alert, a second Go while it shows adds none.
  screen->pwField().insertText(u"pw");
  screen->pwField().returnKey();
  screen->pwField().returnKey();
  int alerts = 0;
  for (const auto& v : screen->view()->subviews())
    alerts += dynamic_cast<ombrix::PSimpleAlertView*>(v.get()) != nullptr;
  EXPECT_EQ(alerts, 1);
  EXPECT_TRUE(im->accounts().ims().empty());
  // The loop walks a copy of the subviews because a clicked alert may take itself out of the live
  // list, which would invalidate the iterator.
  for (const auto& v : std::vector<platform::ViewPtr>(screen->view()->subviews()))
    if (auto* alert = dynamic_cast<ombrix::PSimpleAlertView*>(v.get()))
      alert->buttonClicked(*alert->buttons().at(0));
  EXPECT_FALSE(screen->hasAlert());

  // Done follows one keystroke late: the check sees the text before the change.
  screen->nameField().insertText(u"m");
  EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
  screen->nameField().insertText(u"e");
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
  screen->pwField().deleteBackward();
  screen->pwField().deleteBackward();  // empty now, Done still shown
  EXPECT_TRUE(screen->navigationItem().rightBarButtonItem());
  screen->pwField().insertText(u"x");  // sees the empty field
  EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
  screen->pwField().insertText(u"2");
  ASSERT_TRUE(screen->navigationItem().rightBarButtonItem());
  EXPECT_EQ(screen->imNames(), (std::vector<String>{u"Chirpline", u"Parleo"}));
  screen->tableView().reloadData();
  ASSERT_TRUE(testsupport::renderView(*screen->view()));
  testsupport::saveRenderForInspection(*screen->view(), "im-account");
  // Done adds the account and leaves the screen at once. The status is already "signing in" before
  // the server has answered, which is why it is checked ahead of the network wait.
  screen->navigationItem().rightBarButtonItem()->sendAction();

  ASSERT_EQ(im->accounts().ims().size(), 1u);
  const auto account = im->accounts().ims()[0];
  EXPECT_EQ(account->connectionStatus(), ombrix::kImSigningIn);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  platform::Array got;
  // The condition can run many times, and takeReceived() empties the peer's record on each run, so
  // matches are gathered in got and packets with other commands are dropped.
  ASSERT_TRUE(stepNetworkUntil([&] {
    for (Value& p : peer.takeReceived())
      if (p[0].intValue() == 4) got.push_back(std::move(p));
    return !got.empty();
  }));
  // The 0 agrees with the selected segment, the first network; the name and password are the text
  // as it stood when Done was pressed.
  EXPECT_EQ(got[0], packet({Value(4), Value(0), Value(u"me"), Value(u"x2")}));

  // The server signs it in; a contact's info and message arrive under its im_id.
  peer.sendPacket(packet({Value(5), Value(12), Value(0), Value(u"me")}));
  peer.sendPacket(packet({Value(6), Value(12), Value(u"pal"), Value(u"Pal"), Value(1)}));
  peer.sendPacket(packet({Value(8), Value(12), Value(u"pal"), Value(u"hi")}));
  ASSERT_TRUE(stepNetworkUntil([&] {
    drainMain();
    // The contact, its chat and its first message may each still be absent while packets arrive,
    // so each is tested before it is used. The last comparison proves that the message is credited
    // to the contact's own card.
    const auto pal = account->all().empty() ? nullptr : account->all()[0];
    return pal && pal->chat() && !pal->chat()->messages().empty() &&
           pal->chat()->messages().back()->card() == pal;
  }));
  EXPECT_EQ(account->connectionStatus(), ombrix::kImSignedIn);

  // A second account with the same network and name is dropped.
  auto same = std::make_shared<ombrix::imGroup>();
  same->setUser(u"me");
  // A different password does not make it a different account, nor does it replace the stored one:
  // the restart below still reads "x2".
  same->setPass(u"other");
  im->accountCallbacks().imAccountConfigured(same, *screen);
  EXPECT_EQ(im->accounts().ims().size(), 1u);

  // Sign-out after the confirmation, then delete.
  im->accountCallbacks().actionIMLogout(0);
  ASSERT_EQ(lastAlert()->text(), u"Sign out of \"me\" ?");
  answer(lastAlert(), 1);
  EXPECT_EQ(account->connectionStatus(), ombrix::kImSignedOut);
  EXPECT_TRUE(im->chat()->chats().empty());
  got.clear();
  ASSERT_TRUE(stepNetworkUntil([&] {
    for (Value& p : peer.takeReceived())
      if (p[0].intValue() == 5) got.push_back(std::move(p));
    return !got.empty();
  }));
  // From the client, command 5 with the id signs the account out, while the same number from the
  // server reported a sign-in above.
  EXPECT_EQ(got[0], packet({Value(5), Value(12)}));

  // The account file is read back after a restart, signed out.
  app().services().setIm(nullptr);
  auto next = std::make_shared<IMController>();
  next->loadStorage();
  ASSERT_EQ(next->accounts().ims().size(), 1u);
  EXPECT_EQ(next->accounts().ims()[0]->user(), u"me");
  EXPECT_EQ(next->accounts().ims()[0]->pass(), u"x2");
  EXPECT_EQ(next->accounts().ims()[0]->connectionStatus(), ombrix::kImSignedOut);
  app().services().setIm(im);

  im->accountCallbacks().actionIMDelete(0);
  answer(lastAlert(), 0);  // No
  EXPECT_EQ(im->accounts().ims().size(), 1u);
  im->accountCallbacks().actionIMDelete(0);
  answer(lastAlert(), 1);
  EXPECT_TRUE(im->accounts().ims().empty());
  // Deleting the last account rewrites the file with an empty list; the old entry would otherwise
  // return at the next start.
  EXPECT_EQ(ombrix::readfile(u"ombrixim"), Value(Array{}));
}

// The 250 people make packets of 100, 100 and 50, each led by its command number, hence the counts
// 101, 101 and 51. A fourth packet deletes contact 1, and the revision grows by one per packet, to
// 4.
TEST_F(MessengerAccountsTest, ImportOfManyNewPeopleSendsPacketsOfAHundredAndOne) {
  for (int i = 0; i < 250; ++i)
    im->addressBook().addRecord(accPerson(platform::format(u"P%d", i), u"New", u""));
  bookContact(1, u"Gone", u"Away", u"555");         // made from the book, no longer there
  auto server = std::make_shared<ombrix::vCard>();  // the server's own contact: type 1
  server->setContactid(2);
  server->setField(1, Value(u"Server"));
  server->setType(1);
  im->contacts().insert(server);
  // 1.7e9 seconds are 1.7e12 milliseconds, far over the 32-bit limit, so the stamp in the packet
  // is held at 2147483647. The clock must be set before the import starts.
  clock->set(1.7e9);  // a present-day time: its milliseconds pass 2^31
  std::vector<float> progress;
  im->setProgressObserver([&](float p) { progress.push_back(p); });

  im->syncContacts(ombrix::kContactSyncImport, false);  // always asked first
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->tag(), ombrix::kAlertImport);
  EXPECT_TRUE(sent().empty());
  answer(lastAlert(), 1);
  // The job runs on its own thread, so the packets, lists and progress values are read after this
  // wait.
  im->waitForContactJob();

  const platform::Array packets = sent();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].count(), 101u);
  EXPECT_EQ(packets[1].count(), 101u);
  EXPECT_EQ(packets[2].count(), 51u);
  EXPECT_EQ(packets[0][0], Value(17));
  EXPECT_EQ(packets[0][1][Value(200)], Value(2147483647));  // the saturated stamp
  EXPECT_EQ(packets[3], packet({Value(19), Value(1)}));
  EXPECT_EQ(im->rev(), 4);
  EXPECT_EQ(im->contacts().waitadd().size(), 250u);
  EXPECT_EQ(im->contacts().all().size(), 1u);  // the server's contact stays
  EXPECT_THAT(progress, testing::IsSupersetOf({0.7f, 0.9f, 1.0f}));
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_FALSE(im->syncView().superview());
}

// The import runs on its own thread while the main thread reads the lists without a lock
// (as the list's rows, calls and invitations do) and the network thread reads the revision
// for a sign-in: the cards leave the lists on the main thread (the thread checker's test).
TEST_F(MessengerAccountsTest, ImportLeavesTheListsToTheMainThread) {
  // None of these 40 cards has a person in the book, so the import removes them all. Ids start at
  // 1, which lets the reading loop count a card by its id being above 0.
  for (int i = 0; i < 40; ++i) bookContact(i + 1, platform::format(u"Gone%d", i), u"Away", u"5");
  std::atomic<bool> stop{false};
  std::thread network([&] {
    while (!stop.load()) (void)im->rev();
  });
  im->syncContacts(ombrix::kContactSyncImport, false);
  answer(lastAlert(), 1);
  size_t seen = 0;
  // The loop does not run the main queue, so the cards can't leave the list under the iterator;
  // the many passes give the import thread time to overlap with the reading.
  for (int i = 0; i < 2000; ++i)
    for (const ombrix::vCardPtr& card : im->contacts().all()) seen += card->contactid() > 0 ? 1 : 0;
  im->waitForContactJob();
  // The reader must be told to stop before the join, or the join would wait forever; a thread
  // still joinable when destroyed would end the program.
  stop.store(true);
  network.join();
  EXPECT_GT(seen, 0u);
  EXPECT_TRUE(im->contacts().all().empty());
  // Deletions are not grouped as additions are: 40 cards give 40 packets and 40 revisions.
  EXPECT_EQ(im->rev(), 40);
  EXPECT_EQ(sent().size(), 40u);
}

// Ann is on both sides and stays as she is. Bea, sent to the server by the merge, is not yet among
// all(), so the export that follows treats her as unmatched and removes her from the book.
TEST_F(MessengerAccountsTest, MergeAddsBothWaysAndExportDeletesUnmatchedPeople) {
  im->addressBook().addRecord(accPerson(u"Ann", u"Both", u"1"));
  im->addressBook().addRecord(accPerson(u"Bea", u"Book", u"2"));
  bookContact(1, u"Ann", u"Both", u"1");
  bookContact(2, u"Cy", u"List", u"3");
  im->syncContacts(ombrix::kContactSyncMerge, false);  // merge without asking
  im->waitForContactJob();
  // sent() also clears the record, so the empty result after the export covers the export alone
  // and shows that it changes the book without telling the server.
  platform::Array packets = sent();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].count(), 2u);                               // Bea goes to the server
  EXPECT_EQ(im->addressBook().copyArrayOfAllPeople().size(), 3u);  // Cy comes to the book
  EXPECT_EQ(im->contacts().all().size(), 2u);

  // Export: the book becomes the list; Bea, only in the book, goes.
  im->syncContacts(ombrix::kContactSyncExport, false);
  answer(lastAlert(), 1);
  im->waitForContactJob();
  std::vector<String> names;
  for (const auto& person : im->addressBook().copyArrayOfAllPeople())
    names.push_back(*person->value(platform::PersonProperty::FirstName));
  EXPECT_EQ(names, (std::vector<String>{u"Ann", u"Cy"}));
  EXPECT_TRUE(sent().empty());
}

TEST_F(MessengerAccountsTest, NewAndDeletedContactsAndThePresenceSheet) {
  im->accountCallbacks().actionNewProfile();
  auto screen =
      std::dynamic_pointer_cast<platform::NewPersonViewController>(nav->viewControllers().back());
  ASSERT_TRUE(screen);
  screen->complete(nullptr);  // cancelled
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(sent().empty());
  im->accountCallbacks().actionNewProfile();
  // A second call pushes a new screen, so the pointer to the cancelled one has to be replaced.
  screen =
      std::dynamic_pointer_cast<platform::NewPersonViewController>(nav->viewControllers().back());
  screen->complete(accPerson(u"Dee", u"New", u"9"));
  EXPECT_TRUE(im->addressBook().copyArrayOfAllPeople().empty());  // the list only
  ASSERT_EQ(im->contacts().waitadd().size(), 1u);
  platform::Array packets = sent();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][0], Value(17));
  EXPECT_EQ(packets[0][1], Value(im->contacts().waitadd()[0]->ui()));
  EXPECT_EQ(im->rev(), 1);

  auto friendCard = bookContact(5, u"Fay", u"Friend", u"");
  // The card is out of the list while its user id changes, so the list does not hold a card whose
  // identity shifts after insertion.
  im->contacts().remove(friendCard);
  friendCard->setUserid(42);
  im->contacts().insert(friendCard);
  // The result is not needed: the call gives the card a chat, without which the null check after
  // the deletion would prove nothing.
  im->chat()->findChatWithCard(friendCard);
  im->listCallbacks().deleteContactCard(friendCard);
  EXPECT_EQ(friendCard->chat(), nullptr);
  EXPECT_TRUE(im->contacts().all().empty());
  // The deletion names the contact id 5, not the user id 42. The revision goes from 1 to 2, the
  // cancelled screen having added nothing.
  EXPECT_EQ(sent(), (platform::Array{packet({Value(19), Value(5)})}));
  EXPECT_EQ(im->rev(), 2);

  struct Case {
    int button;
    int command;
    int state;
  };
  ombrix::OmbrixWidget::initResources();
  // The commands do not follow the button order: button 0 sends 29, button 1 sends 28 and button 2
  // sends 72, while the resulting state is the button's index plus one.
  for (const Case& c : {Case{0, 29, 1}, Case{1, 28, 2}, Case{2, 72, 3}}) {
    im->accountCallbacks().actionOmbrixStatus();
    // The search keeps the last match, so if a sheet from an earlier round were still among the
    // subviews, the newest would be used.
    platform::ActionSheet* sheet = nullptr;
    for (const auto& v : im->view()->subviews())
      if (auto* s = dynamic_cast<platform::ActionSheet*>(v.get())) sheet = s;
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_TRUE(sheet->buttonAtIndex(c.button)->image());
    sheet->clickButtonAtIndex(c.button);
    EXPECT_EQ(sent(), (platform::Array{packet({Value(24), Value(c.command)})}));
    EXPECT_EQ(im->ombrixState(), c.state);
  }
}

TEST_F(MessengerAccountsTest, LeavingAndDisbandingGroups) {
  // Apart from id and name the two groups differ in their second field, 0 for Club and 1 for Mine.
  // That 1 marks the user as administrator: Club is left at once with command 303, Mine asks first
  // and is then disbanded with 306.
  im->handleServerResponse(packet({Value(300),
                                   Value::array({Value(8), Value(0), Value(0), Value(u"Club"),
                                                 Value(1), Value(3), Value(u""), Value(0)}),
                                   Value::array({Value(9), Value(1), Value(0), Value(u"Mine"),
                                                 Value(1), Value(3), Value(u""), Value(0)})}));
  im->listCallbacks().leaveChatGroup(im->rooms().findChatGroup(8));
  EXPECT_FALSE(im->rooms().findChatGroup(8));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(303), Value(8)})}));

  im->listCallbacks().leaveChatGroup(im->rooms().findChatGroup(9));  // the administrator is asked
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->tag(), ombrix::kAlertDisbandGroup);
  answer(lastAlert(), 1);
  EXPECT_FALSE(im->rooms().findChatGroup(9));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(306), Value(9)})}));
}

}  // namespace
