/*
 * Drives view controllers and their containers through loading, pushing, popping, tab switching
 * and modal presentation, and checks the exact sequence of calls each one receives. Probes write
 * to one log owned by the fixture, so the order between different controllers can be compared as a
 * single list. Tests clear that log before the step they care about. A transition that is not
 * animated finishes within the call; an animated one sends its closing calls only after the test
 * environment's clock has been advanced by the transition's duration.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using namespace platform;

using Log = std::vector<std::string>;

// Notes its loading and appearance calls in a shared log.
class Probe : public ViewController {
 public:
  Probe(Log* log, std::string name) : log_(log), name_(std::move(name)) {
    // The title equals the log name, so tests that read titles and tests that read the log speak
    // of the same controller.
    setTitle(fromUtf8(name_));
  }
  void loadView() override {
    // Written before the base class call, so "load" comes ahead of whatever that call sets off.
    log_->push_back(name_ + " load");
    ViewController::loadView();
  }
  void viewDidLoad() override { log_->push_back(name_ + " didLoad"); }
  // The star marks an animated call. "root willAppear*" and "root willAppear" are different
  // entries, so one list comparison checks both order and the animated flag.
  void viewWillAppear(bool a) override { log_->push_back(name_ + " willAppear" + (a ? "*" : "")); }
  void viewDidAppear(bool a) override { log_->push_back(name_ + " didAppear" + (a ? "*" : "")); }
  void viewWillDisappear(bool a) override {
    log_->push_back(name_ + " willDisappear" + (a ? "*" : ""));
  }
  void viewDidDisappear(bool a) override {
    log_->push_back(name_ + " didDisappear" + (a ? "*" : ""));
  }

 private:
  // Borrowed from the fixture, so that several probes write into one sequence.
  Log* log_;
  std::string name_;
};

// Every test gets a fresh environment, window and log. The environment is declared first, so it is
// built before the window and destroyed after it.
class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
  }
  std::shared_ptr<Probe> probe(const std::string& name) {
    return std::make_shared<Probe>(&log, name);
  }
  // Shows a container the way the application shell does: by hand.
  void show(ViewController& c) {
    // Asking for the view loads it if needed. The frame leaves the top 20 points free: 20 + 460 =
    // 480.
    c.view()->setFrame(Rect(0, 20, 320, 460));
    // The will call goes out before the view enters the window and the did call after it, which is
    // the order the log comparisons below rely on.
    c.viewWillAppear(false);
    window->addSubview(c.view());
    c.viewDidAppear(false);
  }

  testsupport::UiTestEnvironment env;
  std::shared_ptr<Window> window;
  Log log;
};

TEST_F(ViewControllerTest, ViewLoadsOnceOnFirstUseAndTitlesReachTheItems) {
  auto c = probe("a");
  EXPECT_FALSE(c->isViewLoaded());
  // The title set in the probe's constructor has reached the tab item without loading the view.
  EXPECT_EQ(c->tabBarItem().title(), u"a");
  auto v = c->view();
  EXPECT_EQ(c->view(), v);
  // Two calls to view() leave one load and one didLoad.
  EXPECT_EQ(log, (Log{"a load", "a didLoad"}));
  EXPECT_EQ(v->frame(), Screen::mainScreen().applicationFrame());
  // Events the view does not handle go on to its controller.
  EXPECT_EQ(v->nextResponder(), c.get());
  c->setTitle(u"renamed");
  EXPECT_EQ(c->navigationItem().title(), u"renamed");
  EXPECT_EQ(c->tabBarItem().title(), u"renamed");

  // A memory warning releases a view that is in no tree, and it loads again on use.
  c->didReceiveMemoryWarning();
  // Being in a tree is what counts here, not being referenced: v still holds the old view, yet the
  // controller has let go of it.
  EXPECT_FALSE(c->isViewLoaded());
  c->view();
  // With a superview the view is in use, so the second warning must leave it loaded.
  window->addSubview(c->view());
  c->didReceiveMemoryWarning();
  EXPECT_TRUE(c->isViewLoaded());
}

// The identity text names the class and the address (a pointer is no object to describe).
TEST_F(ViewControllerTest, DescriptionsNameTheClassAndTheAddress) {
  NavigationController nav;
  View view(Rect(1, 2, 3, 4));
  char address[32];
  // The form of %p is up to the C library, so the expected address is printed the same way instead
  // of being written out.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&nav));
  EXPECT_EQ(toUtf8(nav.description()), std::string("<NavigationController: ") + address + ">");
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&view));
  EXPECT_EQ(toUtf8(view.description()), std::string("<View: ") + address + "; frame = (1 2; 3 4)>");
}

// Follows one stack through a push before it is showing, animated and plain pushes and pops, and a
// pop to the root. In each visible change the leaving controller's will call comes first, then the
// arriving one's, then the two did calls in the same order.
TEST_F(ViewControllerTest, NavigationPushAndPopSendAppearanceCallsInOrder) {
  auto root = probe("root");
  auto nav = NavigationController::create(root);
  auto second = probe("second");
  nav->pushViewController(second, false);  // not showing yet: no calls
  EXPECT_EQ(nav->topViewController(), second.get());
  EXPECT_EQ(second->navigationController(), nav.get());
  EXPECT_TRUE(log.empty());
  // Pop hands back the removed controller, and its link to the stack is cleared.
  EXPECT_EQ(nav->popViewControllerAnimated(false), second);
  EXPECT_EQ(second->navigationController(), nullptr);

  show(*nav);
  // Nothing was logged before this, so the earlier push and pop did not even load a view.
  EXPECT_EQ(log, (Log{"root load", "root didLoad", "root willAppear", "root didAppear"}));
  EXPECT_EQ(root->view()->superview(), nav->contentView());
  // The frame is in the navigation controller's own coordinates: the bar takes 44 points, leaving
  // 460 - 44 = 416 for the content.
  EXPECT_EQ(nav->contentView()->frame(), Rect(0, 44, 320, 416));
  EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 416));

  log.clear();
  nav->pushViewController(second, true);
  EXPECT_EQ(log,
            (Log{"second load", "second didLoad", "root willDisappear*", "second willAppear*"}));
  // The old view leaves the content view at once, while its didDisappear call still waits for the
  // slide to end.
  EXPECT_EQ(root->view()->superview(), nullptr);
  // The slide is a transition on the content view's layer, and a push comes in from the right.
  EXPECT_EQ(nav->contentView()->layer().animationForKey(kTransitionKey)->subtype, u"fromRight");
  // Without this step the log would stop at the two will calls.
  env.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(log, (Log{"second load", "second didLoad", "root willDisappear*", "second willAppear*",
                      "root didDisappear*", "second didAppear*"}));
  EXPECT_EQ(nav->navigationBar().items().size(), 2u);
  // The back button carries the title of the controller below the top one.
  EXPECT_EQ(nav->navigationBar().backButtonTitle(), u"root");

  // The same controller is not pushed twice; the root cannot be popped.
  nav->pushViewController(second, false);
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  // Tapping the bar's back button pops, animated.
  log.clear();
  // Layout is brought up to date before the back button is looked up, and the ASSERT stops the
  // test before a null button could be tapped.
  nav->view()->layoutIfNeeded();
  ASSERT_NE(nav->navigationBar().backButton(), nullptr);
  nav->navigationBar().backButton()->simulateTap();
  env.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(log, (Log{"second willDisappear*", "root willAppear*", "second didDisappear*",
                      "root didAppear*"}));
  // Only the root is left, so there is nothing to pop and the result is null.
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);

  // Popping to the root from deeper pops all and moves only between the ends.
  auto third = probe("third");
  nav->pushViewController(second, false);
  nav->pushViewController(third, false);
  log.clear();
  auto popped = nav->popToRootViewControllerAnimated(false);
  // The popped controllers come back in stack order, lowest first.
  EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>>{second, third}));
  // The second controller was covered by the third, so it is removed without any appearance call.
  EXPECT_EQ(
      log, (Log{"third willDisappear", "root willAppear", "third didDisappear", "root didAppear"}));

  // Hiding the navigation bar gives its room to the content.
  nav->setNavigationBarHidden(true);
  // The content takes over the bar's 44 points: y goes from 44 to 0 and the height from 416 to
  // 460.
  EXPECT_EQ(nav->contentView()->frame(), Rect(0, 0, 320, 460));
  EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 460));
}

TEST_F(ViewControllerTest, NavigationDelegateHearsOfEveryControllerShown) {
  // Keeps a log of its own, which hides the fixture's log inside the struct and keeps the probes'
  // entries out of the comparison.
  struct Delegate : NavigationControllerDelegate {
    void navigationControllerWillShowViewController(NavigationController&, ViewController& c,
                                                    bool) override {
      log.push_back("will " + toUtf8(c.title()));
    }
    void navigationControllerDidShowViewController(NavigationController&, ViewController& c,
                                                   bool) override {
      log.push_back("did " + toUtf8(c.title()));
    }
    Log log;
  } delegate;
  auto root = probe("root");
  auto nav = NavigationController::create(root);
  // Set before the first showing, so that the root's own pair of calls is heard too.
  nav->setDelegate(&delegate);
  show(*nav);
  nav->pushViewController(probe("next"), false);
  nav->popViewControllerAnimated(false);
  // The last pair names the root: on a pop the delegate hears of the controller being uncovered,
  // not of the one that leaves.
  EXPECT_EQ(delegate.log,
            (Log{"will root", "did root", "will next", "did next", "will root", "did root"}));
}

// Covers selection in code, selection by taps with a delegate that can refuse, and how tab items
// follow their controllers. The second tab is a navigation controller, so its appearance calls
// must reach the probe inside it.
TEST_F(ViewControllerTest, TabSwitchingAndUserSelectionThroughTheTabBar) {
  auto a = probe("a");
  auto bRoot = probe("b");
  auto b = NavigationController::create(bRoot);
  auto c = probe("c");
  auto tabs = std::make_shared<TabBarController>();
  EXPECT_EQ(tabs->selectedIndex(), TabBarController::kNotFound);
  tabs->setViewControllers({a, b, c});
  // Handing over the controllers selects the first one by itself.
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(a->tabBarController(), tabs.get());
  EXPECT_EQ(bRoot->tabBarController(), tabs.get());  // through the navigation controller
  show(*tabs);
  EXPECT_EQ(log, (Log{"a load", "a didLoad", "a willAppear", "a didAppear"}));
  // The tab bar takes the lowest 49 of 460 points, leaving 411.
  EXPECT_EQ(a->view()->frame(), Rect(0, 0, 320, 411));
  EXPECT_EQ(tabs->tabBar().frame(), Rect(0, 411, 320, 49));

  log.clear();
  tabs->setSelectedIndex(1);
  // The new view is loaded before the old controller hears that it is leaving. The did calls
  // follow without advancing the clock, since a tab switch is not animated.
  EXPECT_EQ(log, (Log{"b load", "b didLoad", "a willDisappear", "b willAppear", "a didDisappear",
                      "b didAppear"}));
  tabs->setSelectedIndex(7);  // out of range: ignored
  EXPECT_EQ(tabs->selectedIndex(), 1);

  // The user's taps go through the delegate, which may refuse.
  struct Delegate : TabBarControllerDelegate {
    bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController& c) override {
      log.push_back("should " + toUtf8(c.title()));
      return c.title() != u"c";
    }
    void tabBarControllerDidSelectViewController(TabBarController&, ViewController& c) override {
      log.push_back("did " + toUtf8(c.title()));
    }
    Log log;
  } delegate;
  tabs->setDelegate(&delegate);
  c->setTitle(u"c");
  // Converting to a null view gives window coordinates, which is what the window's tap() takes.
  const Rect third =
      tabs->tabBar().convertRectToView(tabs->tabBar().rectForItemAtIndex(2), nullptr);
  const Rect first =
      tabs->tabBar().convertRectToView(tabs->tabBar().rectForItemAtIndex(0), nullptr);
  window->tap(Point{third.midX(), third.midY()});
  EXPECT_EQ(tabs->selectedIndex(), 1);
  window->tap(Point{first.midX(), first.midY()});
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(tabs->tabBar().selectedItem(), &a->tabBarItem());
  // The refused tab gets a "should" entry but no "did" entry, and the selection stays where it
  // was.
  EXPECT_EQ(delegate.log, (Log{"should c", "should a", "did a"}));

  // Tapping the selected navigation tab again takes it back to its root.
  tabs->setSelectedIndex(1);
  b->pushViewController(probe("deep"), false);
  const Rect second =
      tabs->tabBar().convertRectToView(tabs->tabBar().rectForItemAtIndex(1), nullptr);
  window->tap(Point{second.midX(), second.midY()});
  // This pop is animated, so the transition is given its time before the stack is checked.
  env.advance(NavigationController::kTransitionDuration);
  EXPECT_EQ(b->viewControllers().size(), 1u);

  // Disabled items ignore taps; badges are item state.
  a->tabBarItem().setEnabled(false);
  window->tap(Point{first.midX(), first.midY()});
  // The first tab's tap would have moved the selection to 0 had its item been enabled.
  EXPECT_EQ(tabs->selectedIndex(), 1);
  c->tabBarItem().setBadgeValue(u"3");
  // The bar holds the controllers' own items, so a badge set on the controller's item is seen
  // through the bar.
  EXPECT_EQ(tabs->tabBar().items()[2]->badgeValue(), u"3");

  // A navigation tab shows its root's own item (title and badge) until it is titled itself.
  bRoot->setTitle(u"b");
  bRoot->tabBarItem().setBadgeValue(u"5");
  EXPECT_EQ(tabs->tabBar().items()[1]->title(), u"b");
  EXPECT_EQ(tabs->tabBar().items()[1]->badgeValue(), u"5");
  const platform::ImagePtr picture = platform::Image::create(30, 30);
  bRoot->tabBarItem().setImage(picture);
  // From here the navigation controller has its own item. It keeps the root's picture but not the
  // badge, and later title changes on the root no longer reach it.
  b->setTitle(u"Bee");
  EXPECT_EQ(tabs->tabBar().items()[1]->title(), u"Bee");
  EXPECT_EQ(tabs->tabBar().items()[1]->image(), picture);
  EXPECT_FALSE(tabs->tabBar().items()[1]->badgeValue());
  bRoot->setTitle(u"b again");
  EXPECT_EQ(tabs->tabBar().items()[1]->title(), u"Bee");
}

// Presents and dismisses a modal navigation controller over a root, and checks both the call order
// and how long its view stays in the window.
TEST_F(ViewControllerTest, ModalPresentationCoversTheWindowAndDismissesFromEitherSide) {
  auto base = probe("base");
  window->setRootViewController(base);
  EXPECT_EQ(base->view()->frame(), Rect(0, 20, 320, 460));
  log.clear();

  auto modal = probe("modal");
  auto modalNav = NavigationController::create(modal);
  base->presentModalViewController(modalNav, false);
  EXPECT_EQ(base->modalViewController(), modalNav);
  // The modal view is a direct child of the window, beside the base view, and has the same frame.
  EXPECT_EQ(modalNav->view()->superview(), window.get());
  EXPECT_EQ(modalNav->view()->frame(), Rect(0, 20, 320, 460));
  EXPECT_EQ(log, (Log{"modal load", "modal didLoad", "base willDisappear", "modal willAppear",
                      "base didDisappear", "modal didAppear"}));
  log.clear();
  base->presentModalViewController(probe("other"), false);  // one at a time
  EXPECT_EQ(base->modalViewController(), modalNav);

  // Dismissed from the presented side, animated: the view goes when the slide is over.
  modalNav->dismissModalViewControllerAnimated(true);
  // The link between the two is gone as soon as the dismissal starts, yet the view stays in the
  // window until the slide has run its time.
  EXPECT_EQ(base->modalViewController(), nullptr);
  EXPECT_EQ(modalNav->view()->superview(), window.get());
  env.advance(ViewController::kModalTransitionDuration);
  EXPECT_EQ(modalNav->view()->superview(), nullptr);
  EXPECT_EQ(log, (Log{"modal willDisappear*", "base willAppear*", "modal didDisappear*",
                      "base didAppear*"}));
}

}  // namespace
