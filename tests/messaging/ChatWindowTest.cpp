// The chat window on a real application delegate: the send table by card kind and state,
// room entry with the room's rule, closing conversations, the badge and the message sound,
// the page indicator and typing layout, emoticons, and the swipe between conversations.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/NetworkingSupport/StorageFiles.h"
#include "core/delegate/SendQueue.h"
#include "messaging/BasicCard.h"
#include "messaging/ChatGroupCard.h"
#include "messaging/ChatRoomCard.h"
#include "messaging/IMChatController.h"
#include "messaging/IMController.h"
#include "messaging/imCard.h"
#include "messaging/unknownCard.h"
#include "messaging/vCard.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SavedPhotosAlbum.h"
#include "platform/ui/Window.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/messaging/MessengerTab.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/ViewRender.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleAlertView.h"

namespace {

using messagingtest::packet;

using ombrix::CardPtr;
using ombrix::IMChatController;
using ombrix::IMController;
using platform::String;
using platform::Value;

std::string messageText(const ombrix::IMMessage& m) {
  String out;
  for (const auto& t : m.tokens())
    if (const auto* s = std::get_if<String>(&t)) out += *s;
  return platform::toUtf8(out);
}

struct CountingSound : ombrix::AudioPlayerService {
  int plays = 0;
  bool play() override { return ++plays, true; }
};

class ChatWindowTest : public messagingtest::MessengerFixture {
 protected:
  std::shared_ptr<CountingSound> sound;
  void beforeMessenger() override {
    ombrix::OmbrixWidget::initResources();
    // The application's message sound, counted.
    sound = std::make_shared<CountingSound>();
    app().services().setMsgPlayerFactory(
        [sound = sound]() -> std::shared_ptr<ombrix::AudioPlayerService> { return sound; });
  }
  void SetUp() override {
    MessengerFixture::SetUp();
    window->makeKeyAndVisible();
    window->addSubview(chat().view());
  }
  void TearDown() override {
    tab.reset();
    chat().view()->removeFromSuperview();
    app().services().setMsgPlayerFactory(nullptr);
    MessengerFixture::TearDown();
  }
  IMChatController& chat() { return *im->chat(); }
  // The window on screen: pushed over the messenger, whose tab is selected.
  void showInMessengerTab() {
    tab = std::make_unique<messagingtest::MessengerTab>(im);
    tab->nav->pushViewController(im->chat(), false);
    ASSERT_TRUE(chat().visible());
  }
  std::unique_ptr<messagingtest::MessengerTab> tab;
  // The button that the right bar item shows.
  platform::Button* barButton() {
    const auto item = chat().navigationItem().rightBarButtonItem();
    return item ? dynamic_cast<platform::Button*>(item->customView().get()) : nullptr;
  }
  void answerAlert(size_t button) {
    const std::shared_ptr<ombrix::PSimpleAlertView> alert = chat().alerts().open();
    ASSERT_TRUE(alert && button < alert->buttons().size());
    alert->buttonClicked(*alert->buttons()[button]);
  }
  std::string lastNotice(const ombrix::IMChatPtr& c) { return messageText(*c->messages().back()); }
  std::shared_ptr<ombrix::vCard> friendCard(int32_t userId, int32_t state, bool offlineMessages) {
    auto card = std::make_shared<ombrix::vCard>();
    card->setUserid(userId);
    card->setField(ombrix::kContactName0, Value(String(u"Ann")));
    card->setState(state);
    if (offlineMessages)
      card->setOption(ombrix::kFriendOptionOffline, Value(ombrix::kOptionOfflineMessage));
    return card;
  }
  // Types the text and presses return in the card's conversation.
  void say(const CardPtr& card, const char16_t* words) {
    chat().activateChatWithCard(card);
    chat().input().field()->setText(words);
    chat().input().field()->returnKey();
  }

  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
};

TEST_F(ChatWindowTest, SendTableByCardKindAndState) {
  auto account = std::make_shared<ombrix::imGroup>();
  account->setIm_id(4);
  auto contact = std::make_shared<ombrix::imCard>();
  contact->setUser(u"bob@im");
  contact->setGroup(account.get());
  contact->setState(ombrix::kPresenceOnline);
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setGroupId(55);
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(70);
  room->setRule(u"be nice");
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setSid(900);

  struct Case {
    const char* what;
    CardPtr card;
    platform::Array packets;
    std::string notice;  // the last line of the conversation
    bool textKept;
  };
  const Case cases[] = {
      {"online friend",
       friendCard(11, ombrix::kPresenceOnline, false),
       {packet({Value(6), Value(-1), Value(11), Value(String(u"hi"))})},
       "hi",
       false},
      {"offline friend taking offline messages",
       friendCard(12, ombrix::kPresenceOffline, true),
       {packet({Value(6), Value(-1), Value(12), Value(String(u"hi"))})},
       "hi",
       false},
      {"offline friend",
       friendCard(13, ombrix::kPresenceOffline, false),
       {},
       "Ann is offline and cannot receive messages now.",
       true},
      {"IM contact",
       contact,
       {packet({Value(6), Value(4), Value(String(u"bob@im")), Value(String(u"hi"))})},
       "hi",
       false},
      {"offline room", room, {}, "You are not in this room.", true},
      {"private chat", partner, {}, "hi", false},  // waits for sign-in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent();
    say(c.card, u"hi");
    EXPECT_EQ(sent(), c.packets);
    EXPECT_EQ(lastNotice(chat().currentChat()), c.notice);
    EXPECT_EQ(chat().input().field()->text(), c.textKept ? u"hi" : u"");
  }
  EXPECT_EQ(app().sessionGate().waitingCount(), 1);

  // A blocked group refuses until "Unblock", then the same text goes out.
  group->setMembershipAttr(ombrix::kChatGroupBlocked, true);
  say(group, u"hello");
  EXPECT_EQ(lastNotice(chat().currentChat()),
            "You blocked this group's messages; unblock it to send.");
  EXPECT_TRUE(sent().empty());
  chat().unblockGroup();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(315), Value(55), Value(0)})}));
  chat().input().field()->returnKey();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(308), Value(55), Value(String(u"hello"))})}));
  // An empty text sends nothing.
  chat().input().field()->returnKey();
  EXPECT_TRUE(sent().empty());
}

// The photo button: no camera here, so the library (the saved-photos album) opens at once; a
// picked picture goes out as JPEG; with a camera the sheet asks first; with no source nothing
// opens.
TEST_F(ChatWindowTest, APastePastWhatAMessageHoldsIsCutAndALongerLineIsNeverSent) {
  const CardPtr ann = friendCard(12, ombrix::kPresenceOnline, false);
  const ombrix::IMChatPtr conversation = chat().activateChatWithCard(ann);
  const auto ownLines = [&] {
    size_t n = 0;
    for (const auto& m : conversation->messages())
      n += !m->card() && m->type() == ombrix::kIMMessageChat;
    return n;
  };
  const std::shared_ptr<ombrix::PSimpleChatInputField> field = chat().input().field();
  field->setText(String());
  sent();
  // 70,000 characters pasted, with a character of two units where the cut falls: the field
  // keeps what a message holds, without half of that character, and a notice says so.
  const String pasted = String(ombrix::kMaxMessageLength - 1, u'x') + u"\U0001F600" +
                        String(70000 - ombrix::kMaxMessageLength - 1, u'y');
  field->insertText(pasted);
  EXPECT_EQ(field->text(), String(ombrix::kMaxMessageLength - 1, u'x'));
  EXPECT_EQ(lastNotice(conversation),
            "A message holds at most 65535 characters: the pasted text was cut there.");
  EXPECT_EQ(conversation->messages().back()->type(), ombrix::kIMMessageSystem);
  EXPECT_EQ(ownLines(), 0u);
  EXPECT_TRUE(sent().empty());
  // What the field kept goes out whole and is the user's line.
  field->returnKey();
  EXPECT_EQ(sent(),
            (platform::Array{packet({Value(6), Value(-1), Value(12),
                                     Value(String(ombrix::kMaxMessageLength - 1, u'x'))})}));
  EXPECT_EQ(ownLines(), 1u);
  // A longer line that did not come through typing (the emoticon button sets the text) is
  // refused in words: no packet, no line of the user's, the text kept for a shorter try.
  field->setText(String(ombrix::kMaxMessageLength + 1, u'z'));
  field->returnKey();
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ownLines(), 1u);
  EXPECT_EQ(lastNotice(conversation),
            "A message holds at most 65535 characters: this one was not sent.");
  EXPECT_EQ(field->text().size(), ombrix::kMaxMessageLength + 1);
}

TEST_F(ChatWindowTest, ThePhotoButtonPicksFromTheAlbumAndSendsThePicture) {
  using platform::ImagePickerController;
  using platform::ImagePickerSourceType;
  app().setSessionKey(u"key");
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setGroupId(55);
  chat().activateChatWithCard(group);
  sent();

  chat().uploadPicture();  // an empty album: no source
  EXPECT_FALSE(chat().modalViewController());

  std::vector<uint8_t> rgba(40 * 30 * 4, 90);
  ASSERT_TRUE(
      platform::SavedPhotosAlbum::saveImage(*platform::Image::fromRGBA(40, 30, rgba.data())));
  chat().uploadPicture();
  ASSERT_EQ(chat().modalViewController(), chat().pictures().picker());
  EXPECT_EQ(chat().pictures().picker()->sourceType(), ImagePickerSourceType::PhotoLibrary);
  EXPECT_TRUE(chat().pictures().picker()->allowsImageEditing());
  ASSERT_TRUE(chat().pictures().picker()->pickPhotoAtIndex(0));
  const platform::Array out = sent();
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].count(), 5u);
  EXPECT_EQ(out[0][0], Value(7));
  EXPECT_EQ(out[0][1], Value(-2));
  EXPECT_EQ(out[0][2], Value(55));
  ASSERT_TRUE(out[0][3].isData());
  EXPECT_TRUE(platform::Image::decode(out[0][3].data()));
  EXPECT_EQ(out[0][4], Value(String(u"jpg")));
  EXPECT_EQ(lastNotice(chat().currentChat()), "Sending the picture...");
  EXPECT_FALSE(chat().modalViewController());

  ImagePickerController::setSourceTypeAvailableForTesting(ImagePickerSourceType::Camera, true);
  chat().uploadPicture();
  ASSERT_TRUE(chat().pictures().sheet());
  EXPECT_EQ(chat().pictures().sheet()->title(), u"Send a photo");
  chat().pictures().sheet()->clickButtonAtIndex(0);  // the camera
  ASSERT_TRUE(chat().modalViewController());
  EXPECT_EQ(chat().pictures().picker()->sourceType(), ImagePickerSourceType::Camera);
  chat().pictures().picker()->cancel();
  EXPECT_FALSE(chat().modalViewController());
  chat().uploadPicture();
  chat().pictures().sheet()->clickButtonAtIndex(1);  // the library
  ASSERT_TRUE(chat().modalViewController());
  EXPECT_EQ(chat().pictures().picker()->sourceType(), ImagePickerSourceType::PhotoLibrary);
  chat().pictures().picker()->cancel();
  ImagePickerController::resetForTesting();
  EXPECT_TRUE(sent().empty());
}

// A banner that the window shows as its delegate.
struct FakeBanner : ombrix::AdWrapperView {
  int32_t contentType() const override { return 0; }
  int32_t displayMode() const override { return 1; }
  void setDisplayMode(int32_t) override {}
  bool isAdViewAvailable() const override { return available; }
  void sizeThatFitsAdView(float& w, float& h) const override { w = 320, h = height; }
  ombrix::AdWrapperViewDelegate* delegate() const override { return delegate_; }
  void setDelegate(ombrix::AdWrapperViewDelegate* d) override { delegate_ = d; }
  std::shared_ptr<platform::View> view() override { return banner; }
  bool available = false;
  float height = 50;
  ombrix::AdWrapperViewDelegate* delegate_ = nullptr;
  std::shared_ptr<platform::View> banner = std::make_shared<platform::View>();
};

// The banner under the input bar: shown with the window, the bar moved onto it once an ad
// arrives (not while typing), a typing raise that leaves room for it, gone with the window.
TEST_F(ChatWindowTest, TheChatBannerSitsUnderTheInputBar) {
  auto ad = std::make_shared<FakeBanner>();
  bool chatAds = true;
  IMChatController::Owner owner;
  owner.chatAd = [&]() -> std::shared_ptr<ombrix::AdWrapperView> { return chatAds ? ad : nullptr; };
  chat().setOwner(owner);
  const float height = chat().view()->bounds().size.height;
  const auto barTop = [&] { return chat().input().bar()->frame().origin.y; };
  const float bottom = height - ombrix::ChatInputBar::kHeight;

  chat().viewWillAppear(false);
  EXPECT_EQ(ad->banner->superview(), chat().view().get());
  EXPECT_EQ(ad->delegate(), &chat());
  EXPECT_EQ(barTop(), bottom);  // no ad yet
  ad->available = true;
  ad->delegate()->adViewAvailable(*ad);
  EXPECT_EQ(barTop(), bottom - 50);
  EXPECT_EQ(chat().chatView()->frame().origin.y + chat().chatView()->frame().size.height,
            barTop());  // one conversation: no page indicator between them

  chat().input().field()->becomeFirstResponder();
  EXPECT_EQ(barTop(), bottom - ombrix::ChatInputBar::kTypingRaise);
  ad->height = 30;
  ad->delegate()->adViewAvailable(*ad);  // not while typing
  EXPECT_EQ(barTop(), bottom - ombrix::ChatInputBar::kTypingRaise);
  chat().input().field()->resignFirstResponder();
  chat().relocateInputView();
  EXPECT_EQ(barTop(), bottom - 30);

  // A size no banner can have takes what the lists can give at most; another owner of the
  // banner is left alone.
  ad->height = 1e9f;
  chat().relocateInputView();
  EXPECT_GE(chat().chatView()->frame().size.height, 0);
  ad->setDelegate(nullptr);
  ad->height = 40;
  chat().relocateInputView();
  EXPECT_NE(barTop(), bottom - 40);
  ad->setDelegate(&chat());

  chat().viewWillDisappear(false);
  EXPECT_EQ(ad->banner->superview(), nullptr);
  EXPECT_EQ(ad->delegate(), nullptr);
  chatAds = false;  // the feature off: the bar goes back down
  chat().viewWillAppear(false);
  EXPECT_EQ(barTop(), bottom);
}

// In the messenger's tab the window gets the height between the navigation bar and the tab
// bar: its input bar sits right on the tab bar (on the banner when there is one), a tap
// there starts typing, and it follows every height the window is given.
TEST_F(ChatWindowTest, TheInputBarSitsAtTheBottomOfTheVisibleArea) {
  auto ad = std::make_shared<FakeBanner>();
  IMChatController::Owner owner;
  owner.chatAd = [&]() -> std::shared_ptr<ombrix::AdWrapperView> { return ad; };
  chat().setOwner(owner);
  chat().view()->removeFromSuperview();
  showInMessengerTab();
  chat().activateChatWithCard(friendCard(61, ombrix::kPresenceOnline, false));
  platform::RunLoop::main().runFor(0);
  const auto inWindow = [&](const platform::View& v) {
    return v.convertRectToView(v.bounds(), nullptr);
  };
  const platform::Rect tabBar = inWindow(tab->tabs->tabBar());
  const auto barRect = [&] { return inWindow(*chat().input().bar()); };
  EXPECT_EQ(barRect().maxY(), tabBar.minY());
  EXPECT_EQ(inWindow(*chat().chatView()).maxY(), barRect().minY());

  ad->available = true;
  ad->delegate()->adViewAvailable(*ad);
  EXPECT_EQ(barRect().maxY(), tabBar.minY() - 50);

  // Another height (a bar hidden, a container that gives less): the bar follows.
  const platform::Rect frame = chat().view()->frame();
  chat().view()->setFrame(platform::Rect(frame.origin.x, frame.origin.y, frame.size.width, 300));
  EXPECT_EQ(chat().input().bar()->frame().maxY(), 300 - 50);
  chat().view()->setFrame(frame);
  EXPECT_EQ(barRect().maxY(), tabBar.minY() - 50);

  const platform::Rect field = inWindow(*chat().input().field());
  tab->window->tap(platform::Point{field.midX(), field.midY()});
  EXPECT_TRUE(chat().input().field()->isFirstResponder());
  EXPECT_EQ(barRect().maxY(), tabBar.minY() - ombrix::ChatInputBar::kTypingRaise);
  chat().input().field()->resignFirstResponder();

  // Where no keyboard comes up on the screen (a desktop window), typing leaves the bar above
  // the banner and the tab bar, and the list keeps its height.
  struct NoScreenKeyboard {
    NoScreenKeyboard() { platform::Keyboard::setHeight(0); }
    ~NoScreenKeyboard() { platform::Keyboard::setHeight(platform::Keyboard::kHeight); }
  } noScreenKeyboard;
  const float listHeight = chat().chatView()->frame().size.height;
  tab->window->tap(platform::Point{field.midX(), field.midY()});
  EXPECT_TRUE(chat().input().field()->isFirstResponder());
  EXPECT_EQ(barRect().maxY(), tabBar.minY() - 50);
  EXPECT_EQ(chat().chatView()->frame().size.height, listHeight);
  chat().input().field()->resignFirstResponder();
  EXPECT_EQ(barRect().maxY(), tabBar.minY() - 50);
}

TEST_F(ChatWindowTest, RoomsAskForTheRuleAndEnterOnAgreement) {
  sent();
  auto unknown = std::make_shared<ombrix::ChatRoomCard>();
  unknown->setRoomId(1);
  chat().activateChatWithCard(unknown);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(81), Value(1)})}));
  EXPECT_FALSE(chat().alerts().open());

  auto fresh = std::make_shared<ombrix::ChatRoomCard>();
  fresh->setRoomId(2);
  fresh->setRule(u"no spam");
  chat().activateChatWithCard(fresh);
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(chat().alerts().open());
  EXPECT_EQ(chat().alerts().open()->tag(), ombrix::kChatAlertRoomRule);
  clock->set(978307200.0 + 1000.5);
  answerAlert(1);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(21), Value(2)})}));
  EXPECT_EQ(lastNotice(chat().currentChat()), "You agreed to the room's rule.");
  EXPECT_EQ(ombrix::readfile(u"ombrix_chatroom_rulelog")[Value(2)], Value(int64_t(1000)));

  // Known now: a later opening enters at once.
  auto again = std::make_shared<ombrix::ChatRoomCard>();
  again->setRoomId(2);
  again->setRule(u"no spam");
  chat().activateChatWithCard(again);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(21), Value(2)})}));
  EXPECT_EQ(lastNotice(chat().currentChat()), "Entering the room...");

  // Disagreeing closes the conversation.
  auto other = std::make_shared<ombrix::ChatRoomCard>();
  other->setRoomId(3);
  other->setRule(u"rules");
  chat().activateChatWithCard(other);
  const size_t open = chat().chats().size();
  answerAlert(0);
  EXPECT_EQ(chat().chats().size(), open - 1);
  EXPECT_EQ(other->chat(), nullptr);
  EXPECT_TRUE(sent().empty());
}

// A room's private-chat switches reach its occupants on the white list and closing its
// conversation leaves it; stopping a partner's private chats takes the partner off the list
// and closes the conversation.
TEST_F(ChatWindowTest, PrivateChatSwitchesAndLeavingTheRoom) {
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(70);
  room->setRule(u"be nice");
  room->setState(ombrix::kPresenceOnline);
  for (int32_t id : {31, 32}) {
    auto user = std::make_shared<ombrix::ChatRoomUser>();
    user->setUserId(id);
    room->userLogin(user);
  }
  const auto listed = [&] {
    std::vector<int32_t> ids;
    for (int32_t id : {31, 32, 33})
      if (im->rooms().privateChatAllowed(id)) ids.push_back(id);
    return ids;
  };
  chat().activateChatWithCard(room);
  chat().turnOnPrivateChat();
  EXPECT_TRUE(room->allowPrivateChat());
  EXPECT_EQ(listed(), (std::vector<int32_t>{31, 32}));
  EXPECT_EQ(lastNotice(chat().currentChat()), "Private chat is on.");
  chat().turnOffPrivateChat();
  EXPECT_FALSE(room->allowPrivateChat());
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(lastNotice(chat().currentChat()), "Private chat is off.");
  sent();
  chat().removeCurrentChat();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(23), Value(70)})}));
  EXPECT_EQ(room->state(), ombrix::kPresenceOffline);
  EXPECT_TRUE(room->users().empty());

  // Not a room: the switches do nothing.
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setUserId(33);
  partner->setName(u"Cy");
  im->rooms().addPrivatePartner(partner);
  im->rooms().allowPrivateChat(33);
  chat().activateChatWithCard(partner);
  const size_t lines = chat().currentChat()->messages().size();
  chat().turnOnPrivateChat();
  EXPECT_EQ(chat().currentChat()->messages().size(), lines);
  chat().disallowPrivateChat();
  EXPECT_EQ(chat().alerts().open()->text(), u"Stop the private chat with Cy?");
  answerAlert(1);
  EXPECT_TRUE(listed().empty());
  EXPECT_TRUE(im->rooms().privateChatUsers().empty());
  EXPECT_EQ(partner->chat(), nullptr);
}

TEST_F(ChatWindowTest, QuestionsAreTheKitsAlertsEachWhereItBelongs) {
  showInMessengerTab();
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setName(u"Crew");
  auto room = std::make_shared<ombrix::ChatRoomCard>();
  room->setRoomId(4);
  room->setRule(u"be kind");
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setName(u"Pat");
  struct Case {
    std::function<void()> ask;
    int32_t tag, icon;
    bool dimmed, overTheTabBar;
  };
  const Case cases[] = {
      {[&] { chat().activateChatWithCard(group), chat().blockGroup(); },
       ombrix::kChatAlertBlockGroup, ombrix::kAlertIconCheck, true, true},
      {[&] { chat().activateChatWithCard(room); }, ombrix::kChatAlertRoomRule,
       ombrix::kAlertIconNone, false, false},
      {[&] { chat().activateChatWithCard(partner), chat().disallowPrivateChat(); },
       ombrix::kChatAlertDisallowPrivateChat, ombrix::kAlertIconWarning, false, false},
  };
  for (const Case& c : cases) {
    c.ask();
    const std::shared_ptr<ombrix::PSimpleAlertView> alert = chat().alerts().open();
    ASSERT_TRUE(alert) << c.tag;
    EXPECT_EQ(alert->tag(), c.tag);
    EXPECT_EQ(alert->icon(), c.icon) << c.tag;
    EXPECT_EQ(alert->buttons().size(), 2u) << c.tag;
    EXPECT_EQ(alert->backgroundColor() == platform::Color::grey(0, 0.3f), c.dimmed) << c.tag;
    EXPECT_EQ(alert->superview(), c.overTheTabBar ? tab->tabs->view().get()
                                                  : static_cast<platform::View*>(tab->window.get()))
        << c.tag;
    answerAlert(0);
    EXPECT_FALSE(alert->superview()) << c.tag;
  }
}

TEST_F(ChatWindowTest, ClosingBadgeAndSound) {
  std::vector<CardPtr> cards;
  for (int32_t id : {21, 22, 23}) cards.push_back(friendCard(id, ombrix::kPresenceOnline, false));
  for (const CardPtr& card : cards) chat().findChatWithCard(card);
  chat().activateChatWithCard(cards[1]);
  const ombrix::IMChatPtr third = chat().chats()[2];
  chat().removeCurrentChat();
  EXPECT_EQ(chat().currentChat(), third);
  EXPECT_EQ(chat().pageControl()->currentPage(), 1);

  // One-to-one: every message not on screen sounds; a group only for its first unread one.
  chat().chats()[0]->addChatMessage(u"a", cards[0]);
  chat().chats()[0]->addChatMessage(u"b", cards[0]);
  EXPECT_EQ(sound->plays, 2);
  // The opening notice counts too.
  EXPECT_EQ(im->tabBarItem().badgeValue(), std::optional<String>(u"3"));
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  const auto groupChat = chat().findChatWithCard(group);
  groupChat->addChatMessage(u"c", nullptr);
  groupChat->addChatMessage(u"d", nullptr);
  EXPECT_EQ(sound->plays, 3);
  EXPECT_EQ(im->tabBarItem().badgeValue(), std::optional<String>(u"5"));

  // The current conversation on screen: read at once, no sound.
  showInMessengerTab();
  chat().activateChatWithCard(cards[0]);
  chat().chats()[0]->addChatMessage(u"e", cards[0]);
  EXPECT_EQ(sound->plays, 3);
  EXPECT_EQ(im->tabBarItem().badgeValue(), std::optional<String>(u"2"));

  // Closing the last returns to the root.
  while (!chat().chats().empty()) chat().removeCurrentChat();
  EXPECT_FALSE(im->tabBarItem().badgeValue());
}

// A lost connection takes the conversations, and with them the messenger tab's count of
// their unread messages: the badge never counts conversations that are gone.
TEST_F(ChatWindowTest, ALostConnectionTakesTheConversationsAndTheirBadge) {
  const CardPtr card = friendCard(21, ombrix::kPresenceOnline, false);
  chat().findChatWithCard(card)->addChatMessage(u"a", card);
  ASSERT_TRUE(im->tabBarItem().badgeValue());
  im->connectionLost();
  EXPECT_TRUE(chat().chats().empty());
  EXPECT_FALSE(im->tabBarItem().badgeValue());
}

TEST_F(ChatWindowTest, TheWindowIsOnScreenOnlyOnTheSelectedShownTabsStack) {
  auto card = friendCard(61, ombrix::kPresenceOnline, false);
  const auto talk = chat().activateChatWithCard(card);
  EXPECT_FALSE(chat().visible());  // in a window, but on no navigation stack
  showInMessengerTab();
  struct Case {
    const char* what;
    std::function<void()> leave, back;
  };
  const Case cases[] = {
      {"another tab", [&] { tab->tabs->setSelectedIndex(0); },
       [&] { tab->tabs->setSelectedIndex(2); }},
      {"tab bar hidden", [&] { tab->tabs->view()->setHidden(true); },
       [&] { tab->tabs->view()->setHidden(false); }},
      {"off the stack", [&] { tab->nav->popViewControllerAnimated(false); },
       [&] { tab->nav->pushViewController(im->chat(), false); }},
  };
  for (const Case& c : cases) {
    c.leave();
    EXPECT_FALSE(chat().visible()) << c.what;
    talk->addChatMessage(u"unseen", card);
    EXPECT_EQ(talk->unread(), 1) << c.what;
    c.back();
    EXPECT_TRUE(chat().visible()) << c.what;
    talk->addChatMessage(u"seen", card);
    EXPECT_EQ(talk->unread(), 0) << c.what;
  }
}

TEST_F(ChatWindowTest, PageIndicatorTypingAndEmoticons) {
  chat().activateChatWithCard(friendCard(31, ombrix::kPresenceOnline, false));
  const float alone = chat().chatView()->frame().size.height;
  EXPECT_TRUE(chat().pageControl()->isHidden());
  chat().findChatWithCard(friendCard(32, ombrix::kPresenceOnline, false));
  EXPECT_FALSE(chat().pageControl()->isHidden());
  EXPECT_EQ(chat().chatView()->frame().size.height, alone - 15);
  EXPECT_EQ(chat().backChatView()->frame().size.height, alone - 15);
  EXPECT_EQ(chat().pageControl()->frame().maxY(), chat().input().bar()->frame().minY());

  const float barTop = chat().input().bar()->frame().minY();
  ASSERT_TRUE(chat().input().field()->becomeFirstResponder());
  EXPECT_EQ(chat().input().field()->text(), u"");  // the invitation goes
  EXPECT_EQ(chat().input().bar()->frame().minY(), barTop - 166);
  EXPECT_EQ(chat().chatView()->frame().size.height, alone - 15 - 166);
  // Typing: a bar button that fits its title, up to 120 wide and 33 high.
  const platform::Button* full = barButton();
  ASSERT_TRUE(full);
  EXPECT_EQ(full->title(), u"Fullscreen");
  EXPECT_EQ(full->bounds().size.height, 33);
  EXPECT_LE(full->bounds().size.width, 120);
  EXPECT_GT(full->bounds().size.width, 26);

  chat().input().emoticonSelectedEscapedText(17, u"[~2~]");
  EXPECT_EQ(chat().input().field()->text(), u"[~2~]");
  chat().input().emoticonSelectedEscapedText(0, u"[~0~]");
  EXPECT_EQ(chat().input().field()->text(), u"[~2~][~0~]");
  chat().input().field()->resignFirstResponder();
  EXPECT_EQ(chat().input().bar()->frame().minY(), barTop);
  ASSERT_TRUE(barButton());
  EXPECT_EQ(barButton()->title(), u"Close");
  EXPECT_EQ(barButton()->bounds(), ombrix::OmbrixWidget::newDorvBarButton()->bounds());

  // A refused draft survives the next edit; only the invitation is cleared.
  chat().input().field()->becomeFirstResponder();
  EXPECT_EQ(chat().input().field()->text(), u"[~2~][~0~]");
  chat().input().field()->setText(String());
  chat().input().field()->resignFirstResponder();
  EXPECT_EQ(chat().input().field()->text(), u"Tap here to chat");

  // The page indicator on the theme's colour 8; the name shrinks to fit.
  ASSERT_TRUE(ombrix::OmbrixWidget::colorForId(8));
  EXPECT_EQ(chat().pageControl()->backgroundColor(), ombrix::OmbrixWidget::colorForId(8));
  EXPECT_TRUE(chat().nameLabel()->adjustsFontSizeToFitWidth());
  // "Close" closes the current conversation.
  barButton()->sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_TRUE(chat().pageControl()->isHidden());
  EXPECT_EQ(chat().chatView()->frame().size.height, alone);
}

// A new conversation opens with its card's notice and shows its card's buttons (by tag, and
// whether each works: a room's users only while the room is entered).
TEST_F(ChatWindowTest, EachKindOpensWithItsNoticeAndButtons) {
  auto contact = std::make_shared<ombrix::imCard>();
  contact->setDisp(u"Bob");
  auto partner = std::make_shared<ombrix::PrivateChatCard>();
  partner->setName(u"Cy");
  auto entered = std::make_shared<ombrix::ChatRoomCard>();
  entered->setRule(u"be nice");
  entered->setState(ombrix::kPresenceOnline);
  auto left = std::make_shared<ombrix::ChatRoomCard>();
  left->setRoomId(71);
  left->setRule(u"be nice");
  left->setAllowPrivateChat(true);

  using Buttons = std::vector<std::pair<int32_t, bool>>;
  struct Case {
    const char* what;
    CardPtr card;
    std::string notice;  // the first line of the conversation, if any
    Buttons buttons;
  };
  const Case cases[] = {
      {"online friend",
       friendCard(21, ombrix::kPresenceOnline, false),
       "Ann is online.",
       {{3, true}}},
      {"offline friend taking offline messages",
       friendCard(22, ombrix::kPresenceOffline, true),
       "Ann is offline; messages will be delivered later.",
       {{3, true}}},
      {"address-book contact",
       friendCard(0, ombrix::kPresenceOffline, false),
       "Ann is offline and cannot receive messages now.",
       {}},
      {"IM contact", contact, "Bob is offline and cannot receive messages now.", {}},
      {"private chat", partner, "Private chat with Cy.", {{3, true}, {11, true}}},
      {"entered room", entered, "", {{8, true}, {9, true}}},
      {"room not entered", left, "", {{8, false}, {10, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ombrix::IMChatPtr opened = chat().activateChatWithCard(c.card);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->messages().empty() ? "" : messageText(*opened->messages().front()), c.notice);
    Buttons shown;
    for (const auto& b : chat().toolbarButtons()) shown.emplace_back(b->tag(), b->isEnabled());
    EXPECT_EQ(shown, c.buttons);
  }
}

TEST_F(ChatWindowTest, ToolbarFollowsTheCardKind) {
  auto group = std::make_shared<ombrix::ChatGroupCard>();
  group->setName(u"Crew");
  chat().activateChatWithCard(group);
  std::vector<int32_t> tags;
  for (const auto& b : chat().toolbarButtons()) tags.push_back(b->tag());
  EXPECT_EQ(tags, (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(chat().nameLabel()->text(), u"Crew");
  EXPECT_EQ(chat().buttonView()->frame().maxX(), 320);
  chat().blockGroup();
  ASSERT_TRUE(chat().alerts().open());
  answerAlert(1);
  EXPECT_TRUE(group->checkMembershipAttr(ombrix::kChatGroupBlocked));
  tags.clear();
  for (const auto& b : chat().toolbarButtons()) tags.push_back(b->tag());
  EXPECT_EQ(tags, (std::vector<int32_t>{5, 7}));
  EXPECT_THAT(sent(), testing::Contains(packet({Value(315), Value(0), Value(1)})));
}

TEST_F(ChatWindowTest, AKindWithoutAToolbarIsLoggedOncePerKind) {
  auto first = std::make_shared<ombrix::unknownCard>();
  first->setPhone(u"555-0101");
  auto second = std::make_shared<ombrix::unknownCard>();
  second->setPhone(u"555-0102");
  auto user = std::make_shared<ombrix::BasicCard>();
  user->setName(u"Dee");
  const auto warnings = [](const testsupport::ConsoleCapture& console) {
    std::vector<std::string> out;
    // The window's line, not the picture's ("unknown card type").
    for (const std::string& line : console.lines())
      if (line.find("unknown card ") != std::string::npos &&
          line.find("unknown card type") == std::string::npos)
        out.push_back(line);
    return out;
  };
  testsupport::ConsoleCapture console;
  chat().activateChatWithCard(first);
  chat().activateChatWithCard(second);
  chat().reloadToolbar();
  const std::vector<std::string> numbers = warnings(console);
  ASSERT_EQ(numbers.size(), 1u) << testing::PrintToString(numbers);
  EXPECT_THAT(numbers[0], testing::StartsWith("WARN "));
  EXPECT_THAT(numbers[0], testing::EndsWith("unknown card 555-0101"));
  EXPECT_TRUE(chat().toolbarButtons().empty());
  EXPECT_EQ(chat().nameLabel()->text(), u"555-0102");
  // Another kind is named once too.
  chat().activateChatWithCard(user);
  chat().reloadToolbar();
  EXPECT_EQ(warnings(console).size(), 2u);
}

TEST_F(ChatWindowTest, AFlickSlidesToTheNextConversationAfterTheAnimation) {
  showInMessengerTab();
  const auto first = chat().activateChatWithCard(friendCard(41, ombrix::kPresenceOnline, false));
  const auto second = chat().findChatWithCard(friendCard(42, ombrix::kPresenceOnline, false));
  const auto front = chat().chatView();
  chat().tableViewLeftFlicked(*front);
  EXPECT_EQ(chat().currentChat(), first);
  EXPECT_TRUE(chat().isScrolling());
  clock->advance(0.29);
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(chat().chatView(), front);
  clock->advance(0.02);
  for (int i = 0; i < 5; ++i) platform::RunLoop::main().runFor(0);
  EXPECT_NE(chat().chatView(), front);
  EXPECT_EQ(chat().currentChat(), second);
  EXPECT_EQ(chat().chatView()->chat(), second);
  EXPECT_FALSE(chat().isScrolling());
  // No conversation beyond the last.
  chat().tableViewLeftFlicked(*chat().chatView());
  EXPECT_FALSE(chat().isScrolling());
}

// A conversation closed while a swipe slides it in never becomes current: the one that was
// stays current and in front.
TEST_F(ChatWindowTest, ASwipeEndingAfterItsConversationClosedChangesNothing) {
  showInMessengerTab();
  const auto first = chat().activateChatWithCard(friendCard(41, ombrix::kPresenceOnline, false));
  const auto second = chat().findChatWithCard(friendCard(42, ombrix::kPresenceOnline, false));
  chat().findChatWithCard(friendCard(43, ombrix::kPresenceOnline, false));
  chat().tableViewLeftFlicked(*chat().chatView());
  ASSERT_TRUE(chat().isScrolling());
  const auto card = second->card();
  ASSERT_TRUE(card);
  chat().removeChatWithCard(*card);
  clock->advance(0.31);
  for (int i = 0; i < 5; ++i) platform::RunLoop::main().runFor(0);
  EXPECT_FALSE(chat().isScrolling());
  EXPECT_EQ(chat().currentChat(), first);
  EXPECT_EQ(chat().chatView()->chat(), first);
  EXPECT_EQ(std::count(chat().chats().begin(), chat().chats().end(), second), 0);
  // Once every animation has run out, the title shows the same conversation.
  clock->advance(2);
  for (int i = 0; i < 5; ++i) platform::RunLoop::main().runFor(0);
  EXPECT_EQ(chat().currentChat(), first);
  EXPECT_EQ(chat().titleView()->selectedChat(), first);
}

TEST_F(ChatWindowTest, RendersTheWindowAndTheEmoticonPanel) {
  showInMessengerTab();
  auto ann = friendCard(51, ombrix::kPresenceOnline, false);
  chat()
      .findChatWithCard(friendCard(52, ombrix::kPresenceOnline, false))
      ->addChatMessage(u"hey", nullptr);
  const auto talk = chat().activateChatWithCard(ann);
  talk->addChatMessage(u"Hello Ann [~2~]", nullptr);
  talk->addChatMessage(u"Hi! How are you today?", ann);
  talk->addChatMessage(u"Fine, thanks. A game later?", nullptr);
  chat().view()->layoutSubviews();
  chat().chatView()->layoutSubviews();
  const auto image = testsupport::renderView(*chat().view());
  ASSERT_TRUE(image);
  testsupport::saveRenderForInspection(*chat().view(), "chat-window");
  // The toolbar's strip at the top, the page indicator shown for two conversations.
  EXPECT_TRUE(testsupport::pixelIs(*image, 160, 0, platform::RGBA{70, 40, 110, 255}, 8));
  EXPECT_FALSE(chat().pageControl()->isHidden());

  chat().input().field()->becomeFirstResponder();
  chat().input().emoticonButton()->sendActionsForControlEvents(platform::ControlEvents::TouchDown);
  ASSERT_TRUE(chat().input().emoticonPanel());
  EXPECT_TRUE(chat().input().emoticonPanel()->isVisible());
  testsupport::saveRenderForInspection(*tab->window, "emoticon-panel");
  // The 18th icon inserts its code and closes the panel.
  platform::View* icon = chat().input().emoticonPanel()->viewWithTag(117);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->frame().origin, (platform::Point{145, 115}));
  tab->window->tap(icon->convertPointToView(icon->bounds().center(), nullptr));
  EXPECT_EQ(chat().input().field()->text(), u"[~2~]");
}

}  // namespace
