// The game screen's views: loading view, chat input, page dialog and user cards, tap
// highlights, a rendered frame of the turn game with labels and chat, and the game played at
// a keyboard.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "BuildPaths.h"
#include "game/room/GameLoadView.h"
#include "game/room/GameRoomWebController.h"
#include "game/room/GameUserInfoView.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/ViewRenderer.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tools/script/TurnGame.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleProgressView.h"
#include "web/pages/OMXWebDialog.h"

using namespace ombrix;
using platform::Rect;
using platform::String;
using platform::Value;

namespace gamescreentest {

// A page controller that keeps what it was asked to open.
class OpenedPages : public PageController {
 public:
  platform::View& pageView() override { return *view_; }
  void setTitle(const String&) override {}
  void setTabTitle(const String&) override {}
  void setTabImage(platform::ImagePtr) override {}
  void setStartPage(const String& p) override { opened.push_back(u"start:" + p); }
  void openUrl(const String& p) override { opened.push_back(u"open:" + p); }
  void setRequireSid(bool) override {}
  bool requireSid() const override { return true; }
  void setSupportReload(bool) override {}
  void setPortraitOnly(bool) override {}
  void setNavigationBarHidden(bool, bool) override {}
  int32_t historyCount() const override { return 1; }
  void webViewPostProcess(bool) override {}
  void evaluateScript(const String&) override {}
  String stringByEvaluatingScript(const String&) override { return u"200"; }
  void progressDlgHide() override {}
  void resizeWithFrame(const Rect& f, bool) override { resized = f; }
  void viewWillAppear(bool) override {}
  void viewDidAppear(bool) override {}
  void viewWillDisappear(bool) override {}
  void viewDidDisappear(bool) override {}
  void hideWebViews() override {}

  std::vector<String> opened;
  Rect resized;

 private:
  std::shared_ptr<platform::View> view_ = std::make_shared<platform::View>();
};

// A running turn game in room 7 with players 5 and 6, its packets recorded.
struct Screen {
  explicit Screen(int32_t bits) {
    OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    GameRoomHost host;
    host.send = [this](const Value& p) { sent.push_back(p); };
    host.screen.send = host.send;
    host.screen.pageFactory = [this] {
      page = std::make_shared<OpenedPages>();
      return page;
    };
    host.screen.tabBarView = [this] { return tabBar.get(); };
    controller = std::make_shared<GameRoomWebController>(std::move(host));
    controller->handleServerResponseInternal(
        Value::array({21, u"Demo game", 7, 5, Value::array({u"Ann", u"Bob"}),
                      Value::array({u"5", u"6"}), turnGameImage(), 42, 0, bits}));
    screen = controller->playingScreen();
  }
  void runFrames(int n) {
    for (int i = 0; i < n; ++i) controller->executeScript();
  }

  testsupport::UiTestEnvironment env;
  platform::Array sent;
  std::shared_ptr<OpenedPages> page;
  std::shared_ptr<platform::View> tabBar;  // none until a test gives one
  std::shared_ptr<GameRoomWebController> controller;
  std::shared_ptr<ScriptController> screen;
};

}  // namespace gamescreentest

using gamescreentest::Screen;

TEST(GameScreenTest, LoadingViewAnimatesAndFillsWithProgress) {
  testsupport::UiTestEnvironment env;
  OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
  for (const bool portrait : {true, false}) {
    auto view = std::make_shared<GameLoadView>(portrait);
    EXPECT_EQ(view->frame(), portrait ? Rect(0, 0, 320, 480) : Rect(0, 0, 480, 320));
    ASSERT_TRUE(view->backgroundView().image()) << portrait;
    ASSERT_TRUE(view->logoView().image());
    EXPECT_EQ(view->logoView().frame().origin.y, 50);
    // Percentage 40 below the logo's centre, "Loading" 30 below that, the track 10 below.
    EXPECT_EQ(view->percentLabel().center().y, view->logoView().center().y + 40);
    EXPECT_EQ(view->loadingLabel().center().y, view->percentLabel().center().y + 30);
    EXPECT_EQ(view->trackView().center().y, view->percentLabel().center().y + 10);
    EXPECT_EQ(view->fillView().frame(), Rect(view->trackView().frame().origin.x + 2,
                                             view->trackView().frame().origin.y + 2, 0, 5));
    view->startAnimation();
    const int32_t last = portrait ? GameLoadView::kPortraitImages : GameLoadView::kLandscapeImages;
    env.advance(0.41);
    EXPECT_EQ(view->currentImg(), 2);
    for (int32_t i = 2; i < last; ++i) env.advance(0.4);
    EXPECT_EQ(view->currentImg(), last);
    env.advance(0.4);
    EXPECT_EQ(view->currentImg(), 1);  // wraps past the last picture

    view->updateProgress(0.5f);  // 46 points: animated over 1 s
    EXPECT_EQ(view->percentLabel().text(), u"50%");
    env.advance(1.01);
    EXPECT_FLOAT_EQ(view->fillView().frame().size.width, 46);
    // Drawn: the fill's yellow inside the track, the dark groove beyond it.
    const std::shared_ptr<platform::Image> picture = platform::renderViewToImage(*view);
    ASSERT_TRUE(picture);
    const Rect fill = view->fillView().frame();
    EXPECT_GT(picture->pixelAt(int(fill.origin.x) + 20, int(fill.origin.y) + 2).r, 200);
    EXPECT_LT(picture->pixelAt(int(fill.origin.x) + 60, int(fill.origin.y) + 2).r, 60);
    if (portrait) {
      EXPECT_TRUE(
          picture->writePNG(std::filesystem::path(testing::TempDir()) / "ombrix_game_loading.png"));
    }
    view->updateProgress(0.55f);  // a small step is immediate
    EXPECT_FLOAT_EQ(view->fillView().frame().size.width, 0.55f * 92);
    EXPECT_EQ(view->percentLabel().text(), u"55%");
  }
  // A view that goes stops its timer.
  {
    auto view = std::make_shared<GameLoadView>(true);
    view->startAnimation();
  }
  env.advance(1);
}

TEST(GameScreenTest, ChatInputSitsByOrientationAndSendsTheLine) {
  for (const int32_t bits : {4, 4 | 8}) {
    Screen s(bits);
    ScriptController& screen = *s.screen;
    EXPECT_FALSE(screen.inputShown());
    // A tap on the chat list opens the input over the dimming layer.
    screen.displayChat(10, 20, 200, 100, 12, 0xffffff, 100, {});
    screen.chat().simulateTap();
    ASSERT_TRUE(screen.inputShown());
    EXPECT_EQ(screen.maskView().frame(), screen.screenView()->bounds());
    EXPECT_EQ(screen.maskView().backgroundColor(), platform::Color::grey(0, 0.5f));
    const bool landscape = bits & 8;
    EXPECT_EQ(screen.inputView().frame(), Rect(0, landscape ? 130 : 235, landscape ? 480 : 320, 32))
        << bits;
    EXPECT_EQ(screen.inputView().returnKeyType(), platform::ReturnKeyType::Send);
    screen.inputView().setText(u"hello");
    screen.inputView().delegate()->textFieldShouldReturn(screen.inputView());
    EXPECT_EQ(s.sent, platform::Array{Value::array({34, 7, u"hello"})});
    EXPECT_TRUE(screen.inputView().text().empty());
    EXPECT_FALSE(screen.inputShown());
    ASSERT_EQ(screen.chat().messages().size(), 1u);
    // An empty line sends nothing; a tap on the layer closes the input.
    screen.showInput();
    screen.inputView().delegate()->textFieldShouldReturn(screen.inputView());
    EXPECT_EQ(s.sent.size(), 1u);
    screen.showInput();
    screen.maskView().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
    EXPECT_FALSE(screen.inputShown());
    EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(landscape ? 3 : 1), true);
    EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(landscape ? 1 : 3), false);
  }
}

TEST(GameScreenTest, TheChatLineCutsAPasteWhereAMessageEndsAndNeverSendsMore) {
  Screen s(4);
  ScriptController& screen = *s.screen;
  screen.showInput();
  screen.inputView().insertText(String(70000, u'x'));
  EXPECT_EQ(screen.inputView().text().size(), ombrix::kMaxMessageLength);
  ASSERT_EQ(screen.chat().messages().size(), 1u);
  EXPECT_EQ(screen.chat().messages()[0]->type(), ombrix::kIMMessageSystem);
  EXPECT_TRUE(s.sent.empty());
  screen.inputView().delegate()->textFieldShouldReturn(screen.inputView());
  EXPECT_EQ(s.sent,
            platform::Array{Value::array({34, 7, String(ombrix::kMaxMessageLength, u'x')})});
  ASSERT_EQ(screen.chat().messages().size(), 2u);
  EXPECT_NE(screen.chat().messages()[1]->type(), ombrix::kIMMessageSystem);
  // A longer line, however it got there, is not sent and not shown as the user's.
  screen.sendChat(String(ombrix::kMaxMessageLength + 1, u'x'));
  EXPECT_EQ(s.sent.size(), 1u);
  ASSERT_EQ(screen.chat().messages().size(), 3u);
  EXPECT_EQ(screen.chat().messages()[2]->type(), ombrix::kIMMessageSystem);
}

TEST(GameScreenTest, ResultSheetGoesOverTheTabBarWhenThereIsOne) {
  Screen s(4);
  auto sheetIn = [](const platform::View& view) {
    return !view.subviews().empty() &&
           dynamic_cast<platform::ActionSheet*>(view.subviews().back().get()) != nullptr;
  };
  s.screen->showResult(u"You won");
  EXPECT_TRUE(sheetIn(*s.screen->screenView()));
  s.tabBar = std::make_shared<platform::View>(Rect(0, 0, 320, 480));
  s.screen->showResult(u"You won again");
  EXPECT_TRUE(sheetIn(*s.tabBar));
}

TEST(GameScreenTest, PageDialogAndUserCards) {
  Screen s(4);
  ScriptController& screen = *s.screen;
  EXPECT_EQ(screen.tabImage(), OmbrixWidget::imageFromResource(u"games", true));
  ASSERT_TRUE(screen.tabImage());
  screen.showUserInfo(2);  // only two players
  screen.showUserInfo(-1);
  EXPECT_FALSE(screen.webDialog());
  screen.showUserInfo(1);
  ASSERT_TRUE(screen.webDialog());
  ASSERT_TRUE(s.page);
  EXPECT_EQ(s.page->opened, std::vector<String>{u"start:static_userinfo?uid=6&gid=42"});
  EXPECT_TRUE(screen.webDialog()->isVisible());
  EXPECT_EQ(screen.webDialog()->maskView().superview(), screen.view().get());
  // The screen opened it: the dialog's pages reach the game through it while it runs.
  const std::shared_ptr<ombrix::WebDialogParent> opener =
      screen.webDialog()->controller()->parentController();
  EXPECT_EQ(opener.get(), static_cast<ombrix::WebDialogParent*>(&screen));
  ASSERT_TRUE(opener->runningGame());
  EXPECT_EQ(opener->runningGame(), screen.engine());
  // Visible: the next page opens in it.
  screen.webDlgShow(u"page2");
  EXPECT_EQ(s.page->opened.back(), u"open:page2");

  // One frame in four while the dialog shows; all again once it is closed.
  s.runFrames(8);
  const int32_t before = screen.repaintRequests();
  for (int i = 0; i < 8; ++i) screen.safeRefresh();
  EXPECT_EQ(screen.repaintRequests(), before + 2);
  screen.webDialog()->close();
  s.env.advance(1);
  for (int i = 0; i < 4; ++i) screen.safeRefresh();
  EXPECT_EQ(screen.repaintRequests(), before + 6);
  // Hidden: the page becomes its start page and it shows again.
  screen.webDlgShow(u"page3");
  EXPECT_EQ(s.page->opened.back(), u"start:page3");
  EXPECT_TRUE(screen.webDialog()->isVisible());
  // Closing the game drops the dialog; the screen runs no game any more.
  s.controller->connectionLost();
  EXPECT_FALSE(screen.webDialog());
  EXPECT_FALSE(opener->runningGame());

  // The user card: the page at 250 x 250 with the button under it, centred in the view.
  auto page = std::make_shared<gamescreentest::OpenedPages>();
  auto card = std::make_shared<GameUserInfoView>(page);
  auto parent = std::make_shared<platform::View>(Rect(0, 0, 320, 480));
  card->showInView(*parent, 6, u"Bob");
  EXPECT_EQ(page->opened, std::vector<String>{u"open:static_userinfo?uid=6"});
  EXPECT_EQ(page->resized, Rect(0, 0, 250, 250));
  EXPECT_EQ(card->frame(), parent->bounds());
  EXPECT_EQ(card->contentView().center().x, 160);
  EXPECT_NEAR(card->contentView().center().y, 240, 1);
  EXPECT_EQ(card->box().frame().size.width, 270);
  EXPECT_EQ(card->closeButton().frame().origin.y, 250);
  EXPECT_EQ(card->closeButton().frame().size.width, 150);
  card->closeButton().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_FALSE(card->superview());
}

TEST(GameScreenTest, TapHighlightFlashesOverTheDrawingView) {
  Screen s(4);
  s.screen->tapHighlight(Rect(10, 20, 30, 40));
  ASSERT_EQ(s.screen->view()->subviews().size(), 1u);
  auto* flash = dynamic_cast<PSimpleTapHighlightView*>(s.screen->view()->subviews()[0].get());
  ASSERT_TRUE(flash);
  EXPECT_EQ(flash->frame(), Rect(10, 20, 30, 40));
  s.env.advance(0.25);  // in, then out
  s.env.advance(0.35);
  EXPECT_TRUE(s.screen->view()->subviews().empty());
}

// The turn game's frame, two name labels and the chat list, rendered as a person would see
// them (the PNG is left in the test's temporary folder).
TEST(GameScreenTest, RenderedScreenShowsFrameLabelsAndChat) {
  Screen s(4);
  ScriptController& screen = *s.screen;
  ASSERT_TRUE(screen.loadingView());
  s.runFrames(4);  // loaded and started
  EXPECT_FALSE(screen.loadingView());
  screen.drawUserName(Value::array({u"Ann", 200, 20, 14, 100, 0xffff00, 1, 100, 20}));
  screen.displayChat(10, 300, 300, 120, 14, 0x00ff00, 100, {0xffffff, 0xff00ff});
  screen.handleMessage(u"Bob: good luck", -1);
  screen.sendChat(u"thanks");
  const std::filesystem::path png =
      std::filesystem::path(testing::TempDir()) / "ombrix_game_screen.png";
  ASSERT_TRUE(platform::renderToPNG(*screen.screenView(), png));
  auto image = platform::Image::decode(*platform::readFileContents(png), 1);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 320);
  EXPECT_EQ(image->pixelHeight(), 480);
  const auto at = [&](int x, int y) { return image->pixelAt(x, y); };
  EXPECT_EQ(at(200, 100), (platform::RGBA{0x20, 0x30, 0x40, 255}));  // the game's background
  EXPECT_EQ(at(60, 60), (platform::RGBA{255, 0, 0, 255}));           // its box
  EXPECT_EQ(at(8, 8), (platform::RGBA{0, 255, 0, 255}));             // its sprite at (0, 0)
  const auto count = [&](Rect r, auto wanted) {
    int n = 0;
    for (int y = int(r.origin.y); y < int(r.origin.y + r.size.height); ++y)
      for (int x = int(r.origin.x); x < int(r.origin.x + r.size.width); ++x) n += wanted(at(x, y));
    return n;
  };
  // The label's yellow text, and the chat lines: Bob's in the game's first sender colour
  // (magenta), the user's own in entry 0 (white).
  EXPECT_GT(
      count(Rect(200, 20, 100, 20), [](auto p) { return p.r > 200 && p.g > 200 && p.b < 80; }), 10);
  EXPECT_GT(
      count(Rect(10, 300, 300, 120), [](auto p) { return p.r > 200 && p.g < 80 && p.b > 200; }),
      10);
  EXPECT_GT(
      count(Rect(10, 300, 300, 120), [](auto p) { return p.r > 200 && p.g > 200 && p.b > 200; }),
      10);
}

// At a keyboard, through the keys' router as the desktop window hands them on: the first key
// shows the ring on the board, the arrows move it (held at the board's edges) and Return taps
// there, which is the turn game's move (its sprite drawn at the point). Tab reaches the chat
// line, whose Return opens the field; there the field keeps Return and Space and Escape closes
// it. Escape asks the game's own quit question, which then takes the keys (the ring stays
// still); the focus leaving for another area takes the ring away.
TEST(GameScreenTest, AKeyboardMovesTapsReachesTheChatAndAsksToQuit) {
  using platform::FocusKey;
  using Focus = GameKeyboard::Focus;
  Screen s(4);
  ScriptController& screen = *s.screen;
  s.runFrames(4);  // loaded and started
  auto window = std::make_shared<platform::Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  window->addSubview(screen.screenView());
  const std::vector<platform::Window*> windows{window.get()};
  platform::KeyboardFocusRouter router;
  const auto key = [&](FocusKey k) { return router.answer(windows, k); };
  GameKeyboard& keys = screen.keys();
  EXPECT_EQ(keys.focus(), Focus::None);
  EXPECT_TRUE(keys.ringRect().isEmpty());

  EXPECT_TRUE(key(FocusKey::Return));  // shows where the focus is, taps nothing
  EXPECT_EQ(keys.focus(), Focus::Board);
  EXPECT_EQ(keys.boardPoint(), platform::Point(160, 240));
  for (FocusKey k : {FocusKey::Right, FocusKey::Right, FocusKey::Down, FocusKey::Left,
                     FocusKey::Down, FocusKey::Down})
    EXPECT_TRUE(key(k));
  EXPECT_EQ(keys.boardPoint(), platform::Point(170, 270));
  EXPECT_EQ(keys.ringRect(), Rect(158, 258, 24, 24));
  EXPECT_TRUE(key(FocusKey::Return));
  {
    const std::shared_ptr<platform::Image> shot = platform::renderViewToImage(*screen.screenView());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->pixelAt(178, 278), (platform::RGBA{0, 255, 0, 255}));     // the move's sprite
    EXPECT_EQ(shot->pixelAt(8, 8), (platform::RGBA{0x20, 0x30, 0x40, 255}));  // not at (0, 0)
    EXPECT_EQ(shot->pixelAt(158, 262), (platform::RGBA{0x3d, 0x8b, 0xff, 255}));  // the ring
  }
  for (int i = 0; i < 40; ++i) key(FocusKey::Up);
  EXPECT_EQ(keys.boardPoint(), platform::Point(170, 0));

  EXPECT_TRUE(key(FocusKey::Tab));  // no chat line yet: the board is the only place
  EXPECT_EQ(keys.focus(), Focus::Board);
  screen.displayChat(0, 300, 320, 120, 12, 0xffffff, 80, {});
  EXPECT_TRUE(key(FocusKey::Tab));
  EXPECT_EQ(keys.focus(), Focus::ChatLine);
  EXPECT_EQ(keys.ringRect(), screen.chatFrame().insetBy(1, 1));
  EXPECT_TRUE(key(FocusKey::Return));
  ASSERT_TRUE(screen.inputShown());
  EXPECT_FALSE(key(FocusKey::Return));  // the field's: it sends
  EXPECT_FALSE(key(FocusKey::Space));
  EXPECT_FALSE(key(FocusKey::Left));
  EXPECT_TRUE(key(FocusKey::Escape));
  EXPECT_FALSE(screen.inputShown());
  EXPECT_EQ(keys.focus(), Focus::ChatLine);
  EXPECT_TRUE(key(FocusKey::BackTab));
  EXPECT_EQ(keys.focus(), Focus::Board);

  EXPECT_TRUE(key(FocusKey::Escape));
  PSimpleAlertView* question = s.controller->alerts().gameAlert();
  ASSERT_TRUE(question);
  EXPECT_EQ(question->superview(), screen.screenView().get());
  EXPECT_EQ(question->text(), u"Do you want to quit the game?");
  EXPECT_FALSE(key(FocusKey::Right));  // the alert's turn
  EXPECT_EQ(keys.boardPoint(), platform::Point(170, 0));
  EXPECT_TRUE(question->answerKey(platform::DialogKey::Escape));  // "No"
  s.env.advance(1);
  EXPECT_EQ(question->superview(), nullptr);
  EXPECT_FALSE(screen.closed());

  keys.keyboardFocusLeft();
  EXPECT_EQ(keys.focus(), Focus::None);
  EXPECT_TRUE(keys.ringRect().isEmpty());
  screen.screenView()->removeFromSuperview();
}
