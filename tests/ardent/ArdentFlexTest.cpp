// Rich Ardent ads: how markup values and animations are read, how a markup becomes a view tree
// (assets first, one outcome), and what the views record and report with a click.
#include "tests/support/TestPrelude.h"

#include <algorithm>
#include <functional>
#include <set>

#include "ardent/ArdentFlexAd.h"
#include "ardent/JSON/MJSONDeserializer.h"
#include "ardent/JSON/MJSONSerializer.h"
#include "platform/ui/Window.h"
#include "tests/ardent/ArdentFixture.h"
#include "tests/support/ViewRender.h"

namespace ardenttest {
namespace {

using ombrix::ArdentFlexAd;
using ombrix::ArdentMarkupParsing;
using platform::Value;

// Markup is written here as JSON text, which json() turns into values for the parsing functions or
// for build(), which creates an ad and starts it. An ad without assets to fetch has reported to
// the shared Outcome by the time build() returns, while one with assets needs pumpUntil() first.
// The tests then walk the finished view tree through the ad's container view. Those on touches and
// scrolling draw the tree first and move the manual clock with advance(), so the recorded times
// are exact.
Value json(const std::string& text) {
  platform::Data data(text.begin(), text.end());
  platform::Error error;
  Value v = ombrix::MJSONDeserializer::deserializer().deserialize(data, &error);
  EXPECT_EQ(error.code(), 0) << text;
  return v;
}

// Comparing one string checks keys, nesting and the order of the records together.
std::string toJson(const Value& v) {
  return platform::toUtf8(ombrix::MJSONSerializer::serializer().serializeObject(v));
}

// Counts both results separately, so a test can see that an ad reported one of them and not the
// other as well. The error is a copy of the latest one.
struct Outcome : ombrix::ArdentFlexAdDelegate {
  void flexAdDidLoad(ArdentFlexAd& /*flexAd*/) override { ++loaded; }
  void flexAdDidFailLoadWithError(ArdentFlexAd& /*flexAd*/, const platform::Error& e) override {
    ++failed;
    error = e;
  }
  int loaded = 0, failed = 0;
  platform::Error error;
};

// The animation log and the colors are shared by the whole process. They are cleared before and
// after each test, so that a count of animation groups covers this test's drawings alone.
class ArdentFlexTest : public ArdentTest {
 protected:
  ArdentFlexTest() {
    platform::AnimationLog::resetForTesting();
    ArdentFlexAd::resetColorsForTesting();
  }
  ~ArdentFlexTest() override {
    ArdentFlexAd::resetColorsForTesting();
    platform::AnimationLog::resetForTesting();
  }
  // The outcome is cleared first because every ad of a test reports into the same object. The
  // caller owns the ad and has to keep it while using raw pointers to its views.
  std::unique_ptr<ArdentFlexAd> build(const std::string& markup) {
    outcome = Outcome();
    auto ad = std::make_unique<ArdentFlexAd>(json(markup).dictionary(), &outcome, nullptr,
                                             platform::Rect{0, 0, 320, 48});
    ad->start();
    return ad;
  }
  // Moves the clock first and then turns the loop without waiting, until a turn has nothing left
  // to do. The limit of 100 turns keeps a timer that sets itself again from hanging the test.
  void advance(double seconds) {
    clock->advance(seconds);
    for (int i = 0; i < 100 && platform::RunLoop::current().runFor(0); ++i) {
    }
  }
  Outcome outcome;
};

TEST_F(ArdentFlexTest, ValuesAreNumbersOrNumericTextAndAnythingMalformedTakesTheWholeDefault) {
  const platform::Rect def{9, 9, 9, 9};
  EXPECT_EQ(ArdentMarkupParsing::rectWithValue(json(R"(["1", "2.5", 3, 4])"), def),
            platform::Rect(1, 2.5f, 3, 4));
  // A short list gives the whole default and not 1, 2, 3 filled up with a 9. One unusable element,
  // as in the next check, has the same effect.
  EXPECT_EQ(ArdentMarkupParsing::rectWithValue(json("[1, 2, 3]"), def), def);
  EXPECT_EQ(ArdentMarkupParsing::rectWithValue(json(R"([1, 2, 3, {}])"), def), def);
  EXPECT_EQ(ArdentMarkupParsing::rectWithValue(json(R"("1,2,3,4")"), def), def);
  EXPECT_EQ(ArdentMarkupParsing::rectWithValue(Value(), def), def);
  const platform::Color blue = platform::Color::blue();
  // The alpha is required: three components give the default, not an opaque red.
  EXPECT_EQ(ArdentMarkupParsing::colorWithValue(json("[1, 0, 0]"), blue), blue);
  EXPECT_EQ(ArdentMarkupParsing::colorWithValue(json("[1, 0, 0, 1]"), blue),
            platform::Color::red());
  EXPECT_FLOAT_EQ(ArdentMarkupParsing::floatWithValue(json(R"("2.5x")"), 7), 2.5f);
  // A list is not a number, even with a single number in it, so the default 7 is used.
  EXPECT_FLOAT_EQ(ArdentMarkupParsing::floatWithValue(json("[1]"), 7), 7);
  EXPECT_EQ(ArdentMarkupParsing::integerWithValue(json(R"("12")"), 0), 12);
  // Text reads as the device's text values: a leading decimal number for floats, a leading
  // sign and digits for integers; no hexadecimal and no locale.
  struct TextCase {
    const char* text;
    float asFloat;
    int64_t asInteger;
  };
  // "1e3" is 1000 as a float, but the integer reading stops at the "e" and gives 1. "3e" has no
  // digits after the "e", so both readings give 3.
  for (const TextCase& c :
       {TextCase{"0x10", 0, 0}, TextCase{"1e3", 1000, 1}, TextCase{" 7px", 7, 7},
        TextCase{"-2.5", -2.5f, -2}, TextCase{"+.5e-1x", 0.05f, 0}, TextCase{"3e", 3, 3},
        TextCase{"inf", 0, 0}, TextCase{"", 0, 0}}) {
    const Value text(platform::fromUtf8(c.text));
    // The default 9 is not used for text: "inf" and the empty text start with no number and read
    // as 0. Defaults are for values of another kind.
    EXPECT_FLOAT_EQ(ArdentMarkupParsing::floatWithValue(text, 9), c.asFloat) << c.text;
    EXPECT_EQ(ArdentMarkupParsing::integerWithValue(text, 9), c.asInteger) << c.text;
  }
  EXPECT_TRUE(ArdentMarkupParsing::boolWithValue(json(R"("YES")"), false));
  EXPECT_FALSE(ArdentMarkupParsing::boolWithValue(json(R"("no")"), true));
  EXPECT_TRUE(ArdentMarkupParsing::boolWithValue(json("{}"), true));
  // An unknown name falls back to the name given as the default, here "l" for linear.
  EXPECT_EQ(ArdentMarkupParsing::timingFunctionWithValue(json(R"("zz")"), u"l"),
            platform::kTimingFunctionLinear);
  EXPECT_EQ(ArdentMarkupParsing::timingFunctionWithValue(json(R"("io")"), u"l"),
            platform::kTimingFunctionEaseInEaseOut);
  EXPECT_EQ(ArdentMarkupParsing::fillModeWithValue(json("3"), u"r"), platform::kFillModeRemoved);
  EXPECT_EQ(ArdentMarkupParsing::fillModeWithValue(json(R"("fb")"), u"r"), platform::kFillModeBoth);
  auto t3 =
      ArdentMarkupParsing::valueOfType(u"T3", Value(), &ArdentMarkupParsing::defaultFromValue);
  // Without a value the given function supplies a default that fits the type, for "T3" the
  // identity. An unknown type such as "Q" gives no value at all.
  ASSERT_TRUE(t3);
  EXPECT_EQ(std::get<platform::Transform3D>(*t3), platform::Transform3D::identity());
  EXPECT_FALSE(
      ArdentMarkupParsing::valueOfType(u"Q", Value(), &ArdentMarkupParsing::defaultFromValue));
  // A missing end value for "F" is 1, whereas a missing start value is 0, so an animation with
  // neither runs from 0 to 1.
  auto to = ArdentMarkupParsing::valueOfType(u"F", Value(), &ArdentMarkupParsing::defaultToValue);
  EXPECT_EQ(std::get<float>(*to), 1.0f);
}

TEST_F(ArdentFlexTest, KeyframeKeyTimesAndTimingFunctionsMustMatchTheValues) {
  struct Case {
    const char* extra;
    bool built;
  };
  // With three values, "kt" needs three numbers that start at 0; an empty list or a number written
  // as text is refused. "tfs" needs two names, one for each step between neighboring values.
  const Case cases[] = {
      {"", true},
      {R"(,"kt":[0,0.5,1])", true},
      {R"(,"kt":[0,1])", false},
      {R"(,"kt":[0.1,0.5,1])", false},
      {R"(,"kt":[])", false},
      {R"(,"kt":[0,"0.5",1])", false},
      {R"(,"tfs":["i","o"])", true},
      {R"(,"tfs":["i","o","l"])", false},
      {R"(,"tfs":["i",1])", false},
  };
  for (const Case& c : cases) {
    // The closing brace is added last, so each case can put its own keys behind the three values.
    const std::string item =
        std::string(R"({"t":"K","kp":"opacity","vt":"F","vs":[0,1,0.5])") + c.extra + "}";
    auto a = ArdentFlexAd::keyframeAnimationFromDictionary(json(item));
    EXPECT_EQ(a.has_value(), c.built) << item;
    if (a) {
      EXPECT_EQ(a->values.size(), 3u);
    }
  }
  auto basic = ArdentFlexAd::basicAnimationFromDictionary(json(R"({"kp":"opacity","vt":"F"})"));
  ASSERT_TRUE(basic);
  EXPECT_EQ(std::get<float>(*basic->fromValue), 0.0f);  // never the layer's current value
  EXPECT_EQ(std::get<float>(*basic->toValue), 1.0f);
}

TEST_F(ArdentFlexTest, AGroupLastsUntilItsLatestAnimationEndsUnlessToldOtherwise) {
  struct Case {
    const char* item;
    const char* group;
    double duration;
  };
  // Two seconds repeated three times last 6, and "s":2 halves that to 3. A start at 1 plus 1
  // second ends at 2. The group's own "d":5 replaces the calculated length.
  const Case cases[] = {
      {R"("d":2,"rc":3)", "null", 6},           {R"("d":2,"rc":3,"s":2)", "null", 3},
      {R"("bt":1,"d":1)", "null", 2},           {R"("d":1)", R"({"d":5})", 5},
      {R"("d":1)", R"("not a dictionary")", 1},
  };
  // animationGroupFromArray() is called on an ad, and empty markup is enough to get one.
  auto ad = build("{}");
  for (const Case& c : cases) {
    // The entry of unknown type "X" is skipped without spoiling the group, which is why one
    // animation is expected from two entries.
    const std::string array =
        std::string(R"([{"t":"X"},{"t":"B","kp":"opacity","vt":"F",)") + c.item + "}]";
    const Value group = json(c.group);
    // Null and text both become an empty value here, so the length is then worked out from the
    // animations.
    auto g = ad->animationGroupFromArray(json(array), group.isDictionary() ? group : Value());
    ASSERT_TRUE(g) << c.item;
    EXPECT_EQ(g->animations.size(), 1u);
    EXPECT_DOUBLE_EQ(g->duration, c.duration) << c.item << " " << c.group;
  }
  // When no entry is usable there is no group at all, rather than an empty one. The "B" entry
  // names no property to animate.
  EXPECT_FALSE(ad->animationGroupFromArray(json(R"([{"t":"X"},{"t":"B"}])"), Value()));
}

TEST_F(ArdentFlexTest, TheAssetTableDecidesFailureAndAFailedAssetCancelsTheRest) {
  // A "$" that is not a table fails the ad during start(). The returned ad is dropped at once, but
  // the result stays in the fixture.
  build(R"({"$":"x"})");
  EXPECT_EQ(outcome.failed, 1);
  EXPECT_EQ(outcome.error.domain(), u"kArdentFlexAdErrorDomain");
  EXPECT_EQ(outcome.error.code(), -1);

  // No usable entry: built at once, and the image naming it is left out.
  auto empty = build(R"({"$":{"a":{"u":5},"b":{"u":"file:///etc/passwd"}},
                         "v":[{"t":"i","$":"a"},{"t":"P"}],"ta":[0,0,300,40]})");
  EXPECT_EQ(outcome.loaded, 1);
  // Neither a number nor a file address can be fetched, so no asset is left to wait for. Of the
  // two views only the plain one remains.
  ASSERT_EQ(empty->containerView()->subviews().size(), 1u);
  EXPECT_STREQ(empty->containerView()->subviews()[0]->className(), "ArdentPlainView");
  // The 300 by 40 area from the markup is not taken and the whole frame counts instead, while the
  // 44 by 44 area in kTree is accepted.
  EXPECT_EQ(empty->containerView()->touchableArea(), platform::Rect(0, 0, 320, 48));

  server.serveImage("/a.png");
  // This asset never answers, so the ad can only come to an end through the 404 of the third.
  server.http().route("/slow.png", testsupport::HttpReply::silence());
  server.http().route("/missing.png", testsupport::HttpReply::withStatus(404));
  auto failing = build(R"({"$":{"a":{"u":"http://media.ardent.invalid/a.png"},
                                "s":{"u":"http://media.ardent.invalid/slow.png"},
                                "m":{"u":"http://media.ardent.invalid/missing.png"}}})");
  ASSERT_TRUE(pumpUntil([&] { return outcome.failed + outcome.loaded > 0; }));
  EXPECT_EQ(outcome.failed, 1);
  // The silent download must be gone as soon as the failure is reported. settle() below also waits
  // for running requests to end.
  EXPECT_EQ(failing->activeDownloadCount(), 0u);
  settle();
  EXPECT_EQ(outcome.loaded, 0);
}

// Of the seven entries in "v" four become views. The pages element without pages, the unknown type
// and the bare number are left out.
constexpr const char* kTree = R"({
  "$": {"logo": {"u": "http://media.ardent.invalid/logo.png"}},
  "ta": [10, 0, 44, 44], "itid": 1.5,
  "v": [
    {"t": "bg", "f": [0, 0, 320, 48], "ia": 0.2, "bc": [0, 0, 1, 1],
     "a": [{"t": "B", "kp": "opacity", "vt": "F", "d": 0.5}]},
    {"t": "i", "$": "logo", "f": [4, 4, 40, 40], "b": 1, "cav": 1},
    {"t": "l", "x": "Hello", "f": [50, 0, 200, 20], "fc": 1, "ut": "hello"},
    {"t": "p", "f": [50, 20, 200, 28], "ip": 2,
     "p": [{"v": [{"t": "l", "x": "A"}]}, {"v": []}, {"v": [{"t": "P"}]}]},
    {"t": "p", "pr": "v", "p": []},
    {"t": "nope"}, 5
  ]})";

TEST_F(ArdentFlexTest, ASmallMarkupBuildsTheExpectedTree) {
  server.serveImage("/logo.png");
  auto ad = build(kTree);
  // The logo has to be fetched first, so the result comes only after the loop has turned.
  ASSERT_TRUE(pumpUntil([&] { return outcome.loaded + outcome.failed > 0; }));
  ASSERT_EQ(outcome.loaded, 1);
  auto& c = *ad->containerView();
  ASSERT_EQ(c.subviews().size(), 4u);
  EXPECT_EQ(c.touchableArea(), platform::Rect(10, 0, 44, 44));
  EXPECT_DOUBLE_EQ(c.initialTouchIgnoreDuration(), 1.5);
  auto* gradient = dynamic_cast<ombrix::ArdentGradientView*>(c.subviews()[0].get());
  ASSERT_NE(gradient, nullptr);
  EXPECT_FLOAT_EQ(gradient->initialAlpha(), 0.2f);
  EXPECT_FLOAT_EQ(gradient->endPointY(), 0.4375f);  // "ia" moves only the alpha
  EXPECT_TRUE(gradient->animation());
  auto* image = dynamic_cast<ombrix::ArdentImageView*>(c.subviews()[1].get());
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->beveled);
  {
    // The default bevel (width 0.5, radius 6.5) clips to corners of radius 7 at (0.5, 0.5):
    // (3, 3) lies inside the corner's arc, (1, 1) outside it.
    auto bevelled = testsupport::renderView(*image);
    EXPECT_TRUE(testsupport::pixelIs(*bevelled, 3, 3, platform::RGBA{255, 0, 0, 255}, 8));
    EXPECT_LT(bevelled->pixelAt(1, 1).a, 128);
  }
  // "cav":1 in the markup makes the image the view that is animated on a click.
  EXPECT_EQ(c.clickAnimationView(), image);
  auto* label = dynamic_cast<ombrix::ArdentLabelView*>(c.subviews()[2].get());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), u"Hello");
  EXPECT_EQ(label->uiTag(), platform::String(u"hello"));
  EXPECT_EQ(label->textColor(), platform::Color::white());  // the secondary default
  EXPECT_EQ(label->font()->pointSize(), 14);
  auto* pages = dynamic_cast<ombrix::ArdentPagingScrollView*>(c.subviews()[3].get());
  ASSERT_NE(pages, nullptr);
  // Pages count from 0, so "ip":2 is the last of the three.
  EXPECT_EQ(pages->initialPage(), 2u);
  EXPECT_EQ(pages->pageControl()->numberOfPages(), 3);
  // Three pages side by side, each 200 wide as the element's frame, make 600.
  EXPECT_EQ(pages->scrollView()->contentSize(), platform::Size(600, 28));
  EXPECT_TRUE(pages->scrollView()->canCancelContentTouches());
  EXPECT_TRUE(pages->scrollView()->delaysContentTouches());

  // The first drawing starts every animation once; later drawings start none.
  testsupport::renderView(c);
  testsupport::saveRenderForInspection(c, "ardent-flex-ad");
  // Only the background carries an "a" list, hence one group.
  EXPECT_EQ(platform::AnimationLog::animationGroups().size(), 1u);
  // The first drawing also moves to the initial page: page 2 times a width of 200 is 400.
  EXPECT_EQ(pages->scrollView()->contentOffset().x, 400);
  testsupport::renderView(c);
  EXPECT_EQ(platform::AnimationLog::animationGroups().size(), 1u);
  auto picture = testsupport::renderView(c);
  // At x = 300 the point lies to the right of the label and the pages, which end at 250, so the
  // background's blue is what shows.
  EXPECT_TRUE(testsupport::pixelIs(*picture, 300, 40, {0, 0, 255, 255}, 3));
}

TEST_F(ArdentFlexTest, TheInteractionHistoryHoldsTheContainerTaggedViewsAndTheScrollRecords) {
  auto ad = build(R"({"v":[
      {"t":"l","x":"tagged","f":[0,0,100,48],"ut":"lbl"},
      {"t":"P","f":[100,0,100,48]},
      {"t":"p","f":[200,0,120,48],"p":[{"v":[]},{"v":[]}]}],"itid":1})");
  ASSERT_EQ(outcome.loaded, 1);
  auto container = ad->containerView();
  auto window = std::make_shared<platform::Window>(platform::Rect{0, 0, 320, 480});
  window->addSubview(container);
  window->makeKeyAndVisible();
  testsupport::renderView(*container);

  // Within the ignore time the container neither records nor clicks; the label keeps its own.
  auto early = window->touchDown({10, 10});
  window->touchUp(early, {10, 10});
  EXPECT_FALSE(container->userInteractionHistory());
  EXPECT_FALSE(container->touched());

  // Two seconds are past the ignore time, so the container records from here on.
  advance(2);
  auto touch = window->touchDown({10, 10});
  window->touchUp(touch, {12, 11});
  auto plain = window->touchDown({150, 10});  // untagged: records of its own stay unreported
  window->touchUp(plain, {150, 10});
  platform::Dictionary gathered;
  ombrix::ArdentFlexAdContainerView::recursivelyGatherUserInteractionHistoryFromView(*container,
                                                                                     gathered);
  // A touch record reads 0 for down or 1 for up, then x, y and the seconds. The label has four
  // records because it kept the early touch at 0, while the container starts at 2. The pages
  // element was never scrolled, yet its empty list is reported.
  EXPECT_EQ(toJson(Value(gathered)),
            "{\"container\":{\"touches\":[\"0,10,10,2.000000\",\"1,12,11,2.000000\","
            "\"0,150,10,2.000000\",\"1,150,10,2.000000\"]},"
            "\"lbl\":{\"touches\":[\"0,10,10,0.000000\",\"1,10,10,0.000000\","
            "\"0,10,10,2.000000\",\"1,12,11,2.000000\"]},"
            "\"scroll\":[]}");
}

TEST_F(ArdentFlexTest, EachPageChangeIsRecordedOnceAsTheOffsetPassesHalfAPage) {
  auto ad = build(R"({"v":[{"t":"p","f":[0,0,100,48],"p":[{"v":[]},{"v":[]}]}]})");
  auto* pages =
      dynamic_cast<ombrix::ArdentPagingScrollView*>(ad->containerView()->subviews().at(0).get());
  ASSERT_NE(pages, nullptr);
  testsupport::renderView(*ad->containerView());
  advance(0.5);
  // With pages 100 wide the change falls at 50: 51 records page 1, then 80, 100 and 60 stay on it,
  // and 40 records page 0. Eight offsets thus give two records.
  for (float x : {20.f, 49.f, 51.f, 80.f, 100.f, 60.f, 40.f, 0.f})
    pages->scrollView()->setContentOffset({x, 0});
  ASSERT_EQ(pages->storedScrolls().size(), 2u);
  EXPECT_EQ(pages->storedScrolls()[0], u"1,0.500000");
  EXPECT_EQ(pages->storedScrolls()[1], u"0,0.500000");
  // At -60 the offset is more than half a page to the left, so the page is recorded as -1 and not
  // held at 0.
  pages->scrollView()->setContentOffset({-60, 0});  // pulled left of the first page
  ASSERT_EQ(pages->storedScrolls().size(), 3u);
  EXPECT_EQ(pages->storedScrolls()[2], u"-1,0.500000");
  EXPECT_TRUE(pages->pageControl()->isHidden() == false);

  // Only the latest records are kept.
  for (int32_t i = 0; i < 1100; ++i) pages->recordScrollToNewPage(i);
  ASSERT_EQ(pages->storedScrolls().size(), ombrix::ArdentSingleAdView::kMaxRecords);
  // The pages 0 to 1099 were added and the oldest one kept is 100, so the last 1000 remain. The
  // three earlier records have gone too.
  EXPECT_EQ(pages->storedScrolls().front(), u"100,0.500000");

  auto single = build(R"({"v":[{"t":"p","f":[0,0,100,48],"p":[{"v":[]}]}]})");
  auto* one = dynamic_cast<ombrix::ArdentPagingScrollView*>(
      single->containerView()->subviews().at(0).get());
  EXPECT_TRUE(one->pageControl()->hidesForSinglePage());
  EXPECT_EQ(one->pageControl()->numberOfPages(), 1);
}

TEST_F(ArdentFlexTest, NestingElementsAndAssetsAreBounded) {
  // Pages nest 32 deep: the 33rd and deeper are left out.
  for (int nesting : {31, 32, 33, 40}) {
    // Wraps a plain view in one more pages element per round, from the inside out.
    std::string deep = R"({"t":"P"})";
    for (int i = 0; i < nesting; ++i) deep = R"({"t":"p","p":[{"v":[)" + deep + "]}]}";
    auto nested = build(R"({"v":[)" + deep + "]}");
    // Going too deep is no failure: the ad loads without the views beyond the limit.
    EXPECT_EQ(outcome.loaded, 1);
    // The most page views on one path down the tree.
    const std::function<int(const platform::View&)> pagesBelow = [&](const platform::View& v) {
      int most = 0;
      for (const auto& sub : v.subviews()) most = std::max(most, pagesBelow(*sub));
      // Takes the deepest branch and adds 1 for a pages view. Pages next to each other do not add
      // up, and other views on the way count nothing.
      return most + (dynamic_cast<const ombrix::ArdentPagingScrollView*>(&v) ? 1 : 0);
    };
    EXPECT_EQ(pagesBelow(*nested->containerView()), std::min(nesting, ArdentFlexAd::kMaxDepth))
        << nesting;
  }

  // 65 assets: the first 64 are fetched.
  server.http().route(
      "/asset", testsupport::HttpReply::ok(testsupport::ArdentServer::pngBytes(), "image/png"));
  std::string assets = R"({"$":{)";
  // The addresses differ only in "n", so one route answers them all and the requests can still be
  // told apart.
  for (int i = 0; i < 65; ++i)
    assets += (i ? "," : "") + std::string("\"a") + std::to_string(i) +
              R"(":{"u":"http://media.ardent.invalid/asset?n=)" + std::to_string(i) + "\"}";
  auto fetched = build(assets + "}}");
  ASSERT_TRUE(pumpUntil([&] { return outcome.loaded + outcome.failed > 0; }));
  EXPECT_EQ(outcome.loaded, 1);
  // Lets a request for the 65th asset show up, if there were one, before the requests are counted.
  settle();
  const auto requests = server.requestsFor("/asset");
  ASSERT_EQ(requests.size(), ArdentFlexAd::kMaxAssets);
  // Checked first because at("n") below throws when the query has no "n".
  EXPECT_EQ(testsupport::ArdentServer::queryOf(requests.back()).count("n"), 1u);
  std::set<std::string> numbers;
  for (const auto& r : requests) numbers.insert(testsupport::ArdentServer::queryOf(r).at("n"));
  // The asset left out is the last in the markup. By name "a64" would come before "a7", so the
  // limit follows the order of the markup.
  EXPECT_EQ(numbers.count("64"), 0u);
  // As many different numbers as requests means that no asset was fetched twice.
  EXPECT_EQ(numbers.size(), ArdentFlexAd::kMaxAssets);

  std::string many = R"({"v":[)";
  for (int i = 0; i < 2500; ++i) many += std::string(i ? "," : "") + R"({"t":"P"})";
  auto wide = build(many + "]}");
  // Elements past the limit are dropped and the ad is still built. This needs kMaxElements to stay
  // at or below the 2500 given here.
  EXPECT_EQ(wide->containerView()->subviews().size(), size_t(ArdentFlexAd::kMaxElements));
}

}  // namespace
}  // namespace ardenttest
