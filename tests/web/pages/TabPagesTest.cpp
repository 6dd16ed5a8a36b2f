// The tab pages, the welcome screen, the root container and the web dialog, over a recording
// page controller.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"
#include "tests/support/UiTestEnvironment.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "web/pages/OMXWebDialog.h"
#include "web/pages/PViewController.h"
#include "web/pages/TabPageControllers.h"

namespace {

using platform::Rect;
using platform::String;
using ::testing::ElementsAre;

std::string utf8(const String& s) {
  return platform::toUtf8(s);
}

// Records every call as one line; answers the page's body size and the history length.
class RecordingPage : public ombrix::PageController {
 public:
  // The view lives as long as this page, so a dialog can take it in as a subview and the test can
  // still compare it.
  platform::View& pageView() override { return *view_; }
  void setTitle(const String& t) override { add("title:" + utf8(t)); }
  void setTabTitle(const String& t) override { add("tabTitle:" + utf8(t)); }
  void setTabImage(platform::ImagePtr) override { add("tabImage"); }
  void setStartPage(const String& p) override { add("start:" + utf8(p)); }
  void setRequireSid(bool r) override {
    // Kept as well as logged, because requireSid() must answer the latest setting.
    requireSid_ = r;
    add(std::string("requireSid:") + (r ? "1" : "0"));
  }
  bool requireSid() const override { return requireSid_; }
  void setSupportReload(bool s) override { add(std::string("reload:") + (s ? "1" : "0")); }
  void setPortraitOnly(bool p) override { add(std::string("portrait:") + (p ? "1" : "0")); }
  void setNavigationBarHidden(bool h, bool a) override {
    add(std::string("navHidden:") + (h ? "1" : "0") + (a ? ",animated" : ""));
  }
  int32_t historyCount() const override { return history; }
  // As the page controller does: its own steps, then the screen built on it.
  void webViewPostProcess(bool loadWeb) override {
    add("postProcess");
    // The extension runs after the page's own line is logged, so a test can check that order:
    // "postProcess" comes before what the screen does in response.
    if (extension) extension->pageLoaded(loadWeb);
  }
  // A plain pointer, not owned: whoever registers must still exist when webViewPostProcess runs.
  void setExtension(ombrix::PageControllerExtension* e) override { extension = e; }
  void evaluateScript(const String& s) override { add("script:" + utf8(s)); }
  String stringByEvaluatingScript(const String& s) override {
    add("eval:" + utf8(s));
    // Only the exact width script gets the width; any other script is answered with the height.
    return s == u"document.body.clientWidth" ? bodyWidth : bodyHeight;
  }
  void progressDlgHide() override { add("progressDlgHide"); }
  void resizeWithFrame(const Rect& f, bool b) override {
    // The frame is kept apart from the log line, so that a test can compare it as a rectangle.
    resized = f;
    add(std::string("resize") + (b ? ":bounces" : ""));
  }
  void viewWillAppear(bool a) override { add(std::string("willAppear:") + (a ? "1" : "0")); }
  void viewDidAppear(bool a) override { add(std::string("didAppear:") + (a ? "1" : "0")); }
  void viewWillDisappear(bool) override { add("willDisappear"); }
  void viewDidDisappear(bool) override { add("didDisappear"); }
  void hideWebViews() override { add("hideWebViews"); }

  void add(std::string line) { log.push_back(std::move(line)); }
  std::vector<std::string> log;
  ombrix::PageControllerExtension* extension = nullptr;
  int32_t history = 1;
  // Strings, because a script's result reaches the caller as text that it has to parse itself.
  String bodyWidth = u"280", bodyHeight = u"200";
  Rect resized;

 private:
  std::shared_ptr<platform::View> view_ = std::make_shared<platform::View>();
  bool requireSid_ = true;
};

// The widget, the style and the string table are shared by the whole process, so each test sets
// them up afresh and the destructor puts the widget and the table path back. Without that, one
// test's resources would carry over into the next.
class TabPagesTest : public ::testing::Test {
 protected:
  TabPagesTest() {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::OmbrixStyle::resetSharedInstanceForTesting();
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    ombrix::setStringTablePath(std::string(OMBRIX_RESOURCE_DIR) +
                               "/English.lproj/Localizable.strings");
  }
  ~TabPagesTest() override {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::setStringTablePath({});
  }
  // Looks the expected text up in the same table the pages use, so the tests hold whatever the
  // wording of the strings is.
  static std::string text(const char16_t* key) { return utf8(ombrix::PLS(key)); }
  testsupport::UiTestEnvironment env;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
};

// ElementsAre compares the whole log in order, so an extra, missing or moved setup call fails.
// Each block makes its own page to start from an empty log.
TEST_F(TabPagesTest, EachTabConfiguresItsPage) {
  {
    auto p = std::make_shared<RecordingPage>();
    ombrix::OmbrixHomeController home(p);
    EXPECT_THAT(p->log,
                ElementsAre("title:" + text(u"Home"), "tabImage", "start:" + text(u"static_home"),
                            "tabTitle:" + text(u"Home"), "portrait:1"));
    p->log.clear();
    // A new title changes the page's heading only; the tab's label is set again to Home, so the
    // tab bar does not take over the page's title.
    home.setTitle(u"Games news");
    EXPECT_THAT(p->log, ElementsAre("title:Games news", "tabTitle:" + text(u"Home")));
  }
  {
    auto p = std::make_shared<RecordingPage>();
    ombrix::OMXCircleWebViewController circle(p);
    EXPECT_THAT(p->log, ElementsAre("title:" + text(u"tab.circle"), "tabImage",
                                    "start:" + text(u"static_mycircles")));
  }
  {
    auto p = std::make_shared<RecordingPage>();
    ombrix::MoreController more(p);
    EXPECT_THAT(p->log,
                ElementsAre("title:" + text(u"More"), "tabImage", "start:" + text(u"static_more")));
  }
  {
    auto p = std::make_shared<RecordingPage>();
    ombrix::WelcomeController welcome(p);
    EXPECT_THAT(p->log, ElementsAre("title:" + text(u"Login"),
                                    "start:" + text(ombrix::WelcomeController::kStartPageKey),
                                    "requireSid:0", "reload:1"));
  }
}

TEST_F(TabPagesTest, WelcomeScreenBarErrorsAndWait) {
  ombrix::WelcomeController welcome(page);
  // Drops the lines the constructor logged, leaving only what the calls below cause.
  page->log.clear();
  welcome.loadView();
  // The bar depends on the history length when the page finishes loading: with one entry there is
  // nothing to go back to and it is hidden, with two it is shown.
  page->history = 1;
  welcome.webViewPostProcess(true);
  page->history = 2;
  welcome.webViewPostProcess(true);
  // The message goes into a single-quoted script literal, so its quotes and its backslash must
  // come out escaped.
  welcome.showerror(u"Wrong 'password'\\");
  EXPECT_THAT(page->log,
              ElementsAre("navHidden:1", "postProcess", "navHidden:1,animated", "postProcess",
                          "navHidden:0,animated", "script:palert('Wrong \\'password\\'\\\\')"));
  page->log.clear();
  // The call comes from another thread, and the join makes sure it has returned. The empty log
  // then shows that nothing touched the page there; the work waits until the environment runs its
  // queue.
  std::thread([&] { welcome.stopwait(); }).join();
  EXPECT_TRUE(page->log.empty());
  env.runUntilIdle();
  EXPECT_THAT(page->log, ElementsAre("progressDlgHide"));
}

TEST_F(TabPagesTest, ContainerOrientationsAppearanceAndFrame) {
  struct Case {
    int32_t allow;
    bool portrait, landscapeLeft, landscapeRight, upsideDown;
  };
  // Value 2 allows the two landscape sides and drops portrait. The other values tried, 0, 1 and 7,
  // allow portrait alone, and upside down is refused in all four rows.
  const Case cases[] = {{0, true, false, false, false},
                        {1, true, false, false, false},
                        {2, false, true, true, false},
                        {7, true, false, false, false}};
  ombrix::PViewController root;
  for (const Case& c : cases) {
    root.setAllowArbitraryOrientation(c.allow);
    using O = platform::InterfaceOrientation;
    EXPECT_EQ(root.shouldAutorotateToInterfaceOrientation(O::Portrait), c.portrait) << c.allow;
    EXPECT_EQ(root.shouldAutorotateToInterfaceOrientation(O::LandscapeLeft), c.landscapeLeft);
    EXPECT_EQ(root.shouldAutorotateToInterfaceOrientation(O::LandscapeRight), c.landscapeRight);
    EXPECT_EQ(root.shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown), c.upsideDown);
  }

  // Notes each appearance call and does nothing else, so the list shows exactly what the container
  // passes on.
  struct Content : platform::ViewController {
    void viewWillAppear(bool) override { calls.push_back("will"); }
    void viewDidAppear(bool) override { calls.push_back("did"); }
    void viewWillDisappear(bool) override { calls.push_back("willGo"); }
    void viewDidDisappear(bool) override { calls.push_back("gone"); }
    std::vector<std::string> calls;
  };
  auto content = std::make_shared<Content>();
  auto container = std::make_shared<ombrix::PViewController>();
  // Set before the first use of view(), because loading that view is what puts the content's view
  // into it.
  container->setContentController(content);
  platform::View* containerView = container->view().get();  // loads: the content's view goes in
  EXPECT_EQ(content->view()->superview(), containerView);
  container->viewWillAppear(false);
  container->viewDidAppear(false);
  container->viewWillDisappear(false);
  container->viewDidDisappear(false);
  EXPECT_THAT(content->calls, ElementsAre("will", "did", "willGo", "gone"));

  // What comes back is the frame the view had when updateFrame was called, not the rectangle
  // passed to it: after the change to 480 x 320 the view returns to (0, 20, 320, 460), and (1, 2,
  // 3, 4) plays no part.
  container->view()->setFrame(Rect(0, 20, 320, 460));
  container->updateFrame(Rect(1, 2, 3, 4));
  container->view()->setFrame(Rect(0, 0, 480, 320));
  container->restoreFrame();
  EXPECT_EQ(container->view()->frame(), Rect(0, 20, 320, 460));
}

TEST_F(TabPagesTest, WebDialogShowsItsPageAndTakesItsSize) {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 480));
  // The dialog gets a function that supplies its page. Here it returns the fixture's recorder, so
  // the test reads the dialog's calls from page->log.
  auto dialog = ombrix::OMXDialog::create<ombrix::OMXWebDialog>([this] { return page; });
  ASSERT_NE(dialog->controller(), nullptr);
  EXPECT_EQ(dialog->controller()->dialog(), dialog.get());
  EXPECT_EQ(page->pageView().superview(), &dialog->contentView());
  dialog->showInView(root.get(), true);
  // Showing the dialog fits the page to the content area straight away, before the entrance has
  // run.
  EXPECT_EQ(page->resized, dialog->contentView().bounds());
  EXPECT_EQ(page->log.back(), "resize:bounces");
  // The page opens once the entrance has finished.
  EXPECT_THAT(page->log, ::testing::Not(::testing::Contains("didAppear:0")));
  // The clock moves in two steps, 0.2 s and then 0.1 s, to carry the entrance through to its end;
  // only then is the page told that it has appeared.
  env.advance(0.2);
  env.advance(0.1);
  EXPECT_THAT(page->log, ::testing::IsSupersetOf({"willAppear:0", "didAppear:0"}));

  // A page of 280 x 200 CSS pixels.
  dialog->controller()->webViewPostProcess(true);
  EXPECT_EQ(dialog->preferredContentSize(), (platform::Size{280, 200}));
  // Lets the resize finish before the bounds are read.
  env.advance(0.2);
  EXPECT_EQ(dialog->bounds().size.width, 280);  // 280 + 22 reaches the largest width
  // The height is not capped here: the body's 200, the title's height less 8, and 29 more, rounded
  // up to a whole point. A title 30.5 high would give 251.5 and so 252.
  EXPECT_EQ(dialog->bounds().size.height,
            std::ceil(200 + dialog->titleLabel().frame().height() - 8 + 29));
  // Hiding it (its web views go back: PageControllerTest, on a real page controller) takes
  // it off the screen.
  dialog->hide(true);
  // Hiding is animated, so the dialog counts as gone only after this time has passed.
  env.advance(0.1);
  EXPECT_FALSE(dialog->isVisible());
}

}  // namespace
