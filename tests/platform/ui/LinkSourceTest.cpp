#include "tests/support/TestPrelude.h"

#include "platform/ui/LinkSource.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/UiTestEnvironment.h"

namespace {

using platform::Application;
using platform::LinkSource;
using platform::LinkSourceTerms;
using platform::Rect;
using platform::View;
using platform::Window;

// Made once for the process, as an SDK makes its own.
LinkSource ferry() {
  static const LinkSource source = platform::addLinkSource(u"test-ferry");
  return source;
}
LinkSource lantern() {
  static const LinkSource source = platform::addLinkSource(u"test-lantern");
  return source;
}

TEST(LinkSourceTest, SourcesMadeByTheirOwnersAreApartAndKeepTheirNames) {
  const LinkSource sources[] = {LinkSource::ClientScreens, LinkSource::ClientPages, ferry(),
                                lantern()};
  const char16_t* names[] = {u"client", u"pages", u"test-ferry", u"test-lantern"};
  for (size_t i = 0; i < std::size(sources); ++i) {
    EXPECT_EQ(platform::linkSourceName(sources[i]), names[i]);
    EXPECT_LT(sources[i].index(), platform::linkSourceCount());
    for (size_t j = 0; j < i; ++j) EXPECT_NE(sources[i], sources[j]) << i << " " << j;
  }
  // The accessor hands out the one source it made.
  EXPECT_EQ(ferry(), ferry());
}

TEST(LinkSourceDeathTest, ANameTakenOrTermsChangedStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(platform::addLinkSource(u"pages"), "two sources are called \"pages\"");
  ferry();
  EXPECT_DEATH(platform::addLinkSource(u"test-ferry"), "two sources are called \"test-ferry\"");

  const LinkSourceTerms terms{.needsTouch = true, .burst = 3, .interval = 0.5};
  // However the test ends, a repeat of the process finds the source without terms.
  struct ClearTerms {
    ~ClearTerms() { platform::clearLinkSourceTermsForTesting(lantern()); }
  } clearTerms;
  EXPECT_EQ(platform::linkSourceTerms(lantern()), std::nullopt);
  platform::setLinkSourceTerms(lantern(), terms);
  platform::setLinkSourceTerms(lantern(), terms);  // the same again: nothing changes
  EXPECT_EQ(platform::linkSourceTerms(lantern()), terms);
  EXPECT_DEATH(
      platform::setLinkSourceTerms(lantern(), {.needsTouch = false, .burst = 3, .interval = 0.5}),
      "\"test-lantern\" was given other terms before");
}

// A tap grants the source of the view tapped, and no other, whenever the source was made: one
// made after the last grant has none until its own view is tapped.
TEST(LinkSourceTest, ATapGrantsTheTappedViewsSourceAlone) {
  testsupport::UiTestEnvironment env;
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto own = std::make_shared<View>(Rect(0, 0, 320, 100));
  own->setLinkSource(ferry());
  window->addSubview(own);
  window->tap({10, 10});
  Application& app = Application::shared();
  EXPECT_TRUE(app.hasLinkGrant(ferry()));
  EXPECT_FALSE(app.hasLinkGrant(LinkSource::ClientPages));
  static const LinkSource late = platform::addLinkSource(u"test-late");
  EXPECT_FALSE(app.hasLinkGrant(late));
  EXPECT_FALSE(app.takeLinkGrant(late));
  EXPECT_FALSE(app.holdLinkGrant(late).holds());

  auto other = std::make_shared<View>(Rect(0, 200, 320, 100));
  other->setLinkSource(late);
  window->addSubview(other);
  window->tap({10, 210});
  EXPECT_TRUE(app.takeLinkGrant(late));
  EXPECT_FALSE(app.hasLinkGrant(late));
  EXPECT_TRUE(app.hasLinkGrant(ferry()));
}

// A network step the tap started holds its grant past the tap's own time, but not for ever: a
// holder that never hears its step end lets go once the step's time-out has passed.
TEST(LinkSourceTest, AHeldGrantEndsABoundedTimeAfterItsTap) {
  testsupport::UiTestEnvironment env;
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  window->makeKeyAndVisible();
  auto own = std::make_shared<View>(Rect(0, 0, 320, 100));
  own->setLinkSource(ferry());
  window->addSubview(own);
  window->tap({10, 10});
  Application& app = Application::shared();
  env.advance(1);
  const Application::LinkGrantHold step = app.holdLinkGrant(ferry());
  ASSERT_TRUE(step.holds());
  env.advance(Application::kHeldGrantTime - 1.5);
  EXPECT_TRUE(app.hasLinkGrant(ferry()));
  env.advance(1);
  EXPECT_FALSE(app.hasLinkGrant(ferry()));
  EXPECT_FALSE(app.takeLinkGrant(ferry()));
}

}  // namespace
