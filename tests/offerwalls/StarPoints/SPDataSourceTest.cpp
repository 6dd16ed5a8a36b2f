// The StarPoints pages against the loopback offer server: the request for each mode and page,
// the reply's reading, the page count, and failures that keep the list as it was.
#include "tests/support/TestPrelude.h"

#include "offerwalls/StarPoints/SPDataSource.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "platform/xml/XmlElement.h"
#include "tests/offerwalls/OfferWallFixture.h"

namespace ombrix {
namespace {

using platform::String;
using testsupport::HttpReply;

std::string spOfferXml(const std::string& id, const std::string& type, const std::string& payout) {
  return "<offer><id>" + id + "</id><name>Offer " + id +
         "</name>\n  <description>Play it</description><requirements>Level 2</requirements>"
         "<payout>" +
         payout + "</payout><type>" + type + "</type><url>http://o.invalid/" + id +
         "</url></offer>\n";
}

std::string spPage(const std::string& attributes, const std::string& offers) {
  return "<?xml version=\"1.0\"?>\n<offers " + attributes + ">\n" + offers + "</offers>\n";
}

struct RecordingSPDelegate : SPDataSourceDelegate {
  void offersFinishedLoadingFromDataSource(SPDataSource&) override { events.push_back("finished"); }
  void offersFailedLoadingFromDataSource(SPDataSource&) override { events.push_back("failed"); }
  std::vector<std::string> events;
};

class SPDataSourceTest : public StarPointsTest {
 protected:
  std::shared_ptr<SPDataSource> source(int32_t mode) {
    auto s = std::make_shared<SPDataSource>(u"kwmtbnvex.520847193614", u"77", mode, 15);
    s->setDelegate(&delegate);
    return s;
  }
  // Loads a page and waits for its end.
  void load(SPDataSource& s) {
    const size_t before = delegate.events.size();
    s.loadNextPage();
    ASSERT_TRUE(pumpUntil([&] { return delegate.events.size() > before; }));
  }

  RecordingSPDelegate delegate;
};

TEST_F(SPDataSourceTest, EachModeAndPageAsksForItsOwnQuery) {
  server.route("/star/offers", HttpReply::ok(spPage("currency=\"Stars\"", ""), "text/xml"));
  const char* modes[] = {"all", "free", "paid", "mobile", "all"};
  for (int32_t mode = 0; mode <= 4; ++mode) {
    auto s = source(mode);
    load(*s);
    EXPECT_EQ(server.requests().back().target,
              std::string("/star/offers?h=kwmtbnvex.520847193614&uid=77&mode=") + modes[mode] +
                  "&n_offers=15&page=0&iphone=1&xml=1&ip=192.0.2.1");
  }
  auto s = source(2);
  load(*s);
  load(*s);
  EXPECT_NE(server.requests().back().target.find("&page=1&"), std::string::npos);
  EXPECT_EQ(s->currentPage(), 2);
}

TEST_F(SPDataSourceTest, ARepliesOffersAndAttributesAreRead) {
  server.route(
      "/star/offers",
      HttpReply::ok(spPage("currency=\"Stars\" n_pages=\"3\" problems_page=\"http://h.invalid/\"",
                           spOfferXml("1", "pay", "250") + spOfferXml("2", "mobile", " 7x") +
                               spOfferXml("3", "bogus", "") + spOfferXml("4", "free", "-3")),
                    "text/xml"));
  auto s = source(0);
  load(*s);
  EXPECT_EQ(delegate.events, std::vector<std::string>{"finished"});
  EXPECT_EQ(s->currency(), String(u"Stars"));
  EXPECT_EQ(s->numPages(), 3);
  EXPECT_EQ(s->problemsUrl(), String(u"http://h.invalid/"));
  ASSERT_EQ(s->offers().size(), 4u);
  const SPOffer& first = s->offers()[0];
  EXPECT_EQ(first,
            (SPOffer{u"1", u"Offer 1", u"Play it", u"Level 2", u"http://o.invalid/1", 250, 1}));
  EXPECT_EQ(s->offers()[1].type, 2);
  EXPECT_EQ(s->offers()[1].payout, 7);
  EXPECT_EQ(s->offers()[2].type, 0);
  EXPECT_EQ(s->offers()[3].payout, -3);
  EXPECT_TRUE(s->hasCompletedInitialLoad());
  EXPECT_FALSE(s->isLoading());

  // Three pages in, a fourth is refused without a request.
  load(*s);
  load(*s);
  const size_t requests = server.requestCount();
  load(*s);
  EXPECT_EQ(delegate.events.back(), "failed");
  EXPECT_EQ(server.requestCount(), requests);
  EXPECT_EQ(s->offers().size(), 12u);
}

TEST_F(SPDataSourceTest, WithoutAPageCountLoadingIsNeverLimited) {
  server.route("/star/offers", HttpReply::ok(spPage("", spOfferXml("1", "free", "1")), "text/xml"));
  auto s = source(0);
  for (int i = 0; i < 4; ++i) load(*s);
  EXPECT_EQ(delegate.events, std::vector<std::string>(4, "finished"));
  EXPECT_EQ(s->numPages(), 0);
  EXPECT_FALSE(s->currency());
}

TEST_F(SPDataSourceTest, AFailedPageAddsNothingAndARetryAddsEachOfferOnce) {
  const std::string good =
      spPage("n_pages=\"2\"", spOfferXml("1", "free", "1") + spOfferXml("2", "free", "2"));
  server.route("/star/offers",
               HttpReply::ok(good.substr(0, good.size() - 12) + "<broken", "text/xml"));
  auto s = source(0);
  load(*s);
  EXPECT_EQ(delegate.events, std::vector<std::string>{"failed"});
  EXPECT_TRUE(s->offers().empty());
  EXPECT_EQ(s->currentPage(), 0);
  EXPECT_FALSE(s->isLoading());
  EXPECT_TRUE(s->errorLoading());

  server.route("/star/offers", HttpReply::withStatus(500, good));
  load(*s);
  EXPECT_EQ(delegate.events.back(), "failed");

  server.route("/star/offers", HttpReply::ok(good, "text/xml"));
  load(*s);
  EXPECT_EQ(delegate.events.back(), "finished");
  EXPECT_EQ(s->offers().size(), 2u);
  EXPECT_EQ(s->currentPage(), 1);
  EXPECT_FALSE(s->errorLoading());
}

TEST_F(SPDataSourceTest, AListThatGoesWhileAPageLoadsHearsNothing) {
  server.route("/star/offers", HttpReply::ok(spPage("", ""), "text/xml").closeAfter(40));
  auto s = source(0);
  s->loadNextPage();
  ASSERT_TRUE(server.waitForRequests(1));
  s.reset();
  // The cut reply fails on the loader thread; nothing may reach the gone list.
  server.route("/star/offers", HttpReply::ok(spPage("", ""), "text/xml"));
  auto other = source(0);
  load(*other);
  EXPECT_EQ(delegate.events, std::vector<std::string>{"finished"});
}

// The SDK's end stops a page load the server never answers and waits for its thread, so no
// loader is left to outlive what it posts to; a later load runs as usual.
TEST_F(SPDataSourceTest, TheEndStopsAndWaitsForThePageLoads) {
  server.route("/star/offers", HttpReply::silence());
  auto s = source(0);
  s->loadNextPage();
  ASSERT_TRUE(server.waitForRequests(1));
  EXPECT_EQ(SPDataSource::runningLoaders(), 1);
  SPDataSource::endLoaders();
  EXPECT_EQ(SPDataSource::runningLoaders(), 0);
  // The stopped load ends as a failed one for a list still there.
  ASSERT_TRUE(pumpUntil([&] { return !delegate.events.empty(); }));
  EXPECT_EQ(delegate.events, std::vector<std::string>{"failed"});
  server.route("/star/offers", HttpReply::ok(spPage("", ""), "text/xml"));
  auto other = source(0);
  load(*other);
  EXPECT_EQ(delegate.events.back(), "finished");
}

TEST(SPOfferPageTest, MalformedOrEmptyBytesAreNotAPage) {
  for (const std::string& bytes :
       {std::string(), std::string("<offers>"), std::string("\x00\x01", 2),
        std::string("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><offers "
                    "currency=\"&e;\"/>")}) {
    const SPOfferPage page = SPDataSource::parsePage(platform::Data(bytes.begin(), bytes.end()));
    if (page.ok) {
      EXPECT_NE(page.currency.value_or(u""), u"root:x:0:0");
    }
    EXPECT_TRUE(page.offers.empty());
  }
}

// A page has the caps of every reply reader: one start tag with too many attributes, or too
// many elements, is no page. A stop ends the read at once, as a page that did not read, so the
// SDK's end never waits on a long page.
TEST(SPOfferPageTest, CapsAndAStopEndTheRead) {
  const platform::xml::XmlLimits limits;
  auto read = [](const std::string& text, std::stop_token stop = {}) {
    return SPDataSource::parsePage(platform::Data(text.begin(), text.end()), std::move(stop));
  };
  const SPOfferPage good = read(spPage("currency=\"Gems\"", spOfferXml("a", "free", "5")));
  ASSERT_TRUE(good.ok);
  ASSERT_EQ(good.offers.size(), 1u);

  std::string attributes;
  for (size_t i = 0; i < limits.maxAttributes + 1; ++i)
    attributes += " a" + std::to_string(i) + "=\"x\"";
  std::string elements;
  for (size_t i = 0; i < limits.maxElements; ++i) elements += "<x/>";
  for (const std::string& refused : {spPage(attributes, ""), spPage("", elements)}) {
    const SPOfferPage page = read(refused);
    EXPECT_FALSE(page.ok) << refused.size();
  }

  std::stop_source stopped;
  stopped.request_stop();
  const SPOfferPage cut = read(spPage("", spOfferXml("a", "free", "5")), stopped.get_token());
  EXPECT_FALSE(cut.ok);
  EXPECT_TRUE(cut.offers.empty());
}

}  // namespace
}  // namespace ombrix
