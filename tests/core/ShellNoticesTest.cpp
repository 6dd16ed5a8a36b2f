// The application's notices as the shell drives them: the message box entry points from any
// thread, the Lattice share question, and the answer to an incoming voice call.
#include "tests/support/TestPrelude.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/core/RoutingFakes.h"
#include "tests/support/ShellFakes.h"

namespace {

using platform::String;
using platform::Value;
using shelltest::utf8;
using ::testing::ElementsAre;

// No test here opens a connection, so packets stay in the send queue, where they can be read back.
// The test thread plays the main thread, and work posted to it runs when drainMain() is called.
class ShellNoticesTest : public shelltest::ShellTest {
 protected:
  // Empties the send queue as it reads it, so each call returns only what was queued since the
  // previous one. The checks for an empty result rely on this.
  platform::Array sent() {
    routingtest::RecordingOutlet outlet;
    app().sendQueue().drainInto(outlet);
    return outlet.packets;
  }
  static std::string text(const char16_t* key) { return utf8(ombrix::PLS(key)); }
};

// The data is a pair, the IM id and then the user name, as in {3, "bob@im"}.
struct CallAlert : ombrix::VoipCallAlert {
  explicit CallAlert(Value data) : data(std::move(data)) {}
  Value carryData() const override { return data; }
  Value data;
};

// Joining the worker before looking at the log means an empty log shows deferral, not a thread
// that has yet to run.
TEST_F(ShellNoticesTest, MessageBoxEntryPointsLandOnTheMainThreadWithTheirIcons) {
  std::thread([&] {
    app().showInfo(u"ignored", u"i");
    app().showAlert(u"ignored", u"a");
    app().showHelp(u"ignored", u"h");
    app().showEmptyIconInfo(u"ignored", u"e");
  }).join();
  EXPECT_TRUE(log->with("alert.box").empty());  // handed over, not run
  drainMain();
  EXPECT_THAT(log->with("alert.box"),
              ElementsAre("alert.box:0:i", "alert.box:1:a", "alert.box:2:h", "alert.box:-1:e"));
}

TEST_F(ShellNoticesTest, OnTheMainThreadTheBoxShowsAtOnceAndAGoneDelegateShowsNothing) {
  app().showInfo(u"ignored", u"now");
  app().hideInfo();
  EXPECT_THAT(log->with("alert.box"), ElementsAre("alert.box:0:now", "alert.box.hide"));

  // The join guarantees that the request is already posted when the delegate is reset, so draining
  // runs it with its delegate gone.
  std::thread([&] { app().showAlert(u"ignored", u"late"); }).join();
  ombrix::resetOmbrixForTesting();
  drainMain();
  EXPECT_THAT(log->with("alert.box"), ElementsAre("alert.box:0:now", "alert.box.hide"));
}

TEST_F(ShellNoticesTest, ShareQuestionYesSendsTheShareCommandNoSendsNothing) {
  app().showPostLTAlertInMainThread(u"Share it?");
  EXPECT_THAT(log->with("alert.share"),
              ElementsAre("alert.share:Share it?|" + text(u"No") + "|" + text(u"Yes")));
  // Indexes follow the order of the titles in the log entry above: 0 is No, 1 is Yes.
  app().buttonClickedFromAlert(ombrix::ShellAlert::PostLattice, u"No", 0);
  EXPECT_TRUE(sent().empty());
  app().buttonClickedFromAlert(ombrix::ShellAlert::PostLattice, u"Yes", 1);
  EXPECT_THAT(sent(), ElementsAre(Value::array({Value(10008)})));
}

// Button 1 accepts and ends the packet with 1; button 0 rejects and ends it with 2. So {-1, 42}
// with button 1 gives {10, -1, 42, 1}.
TEST_F(ShellNoticesTest, VoiceCallAnswerSendsTheOperationAndNotesItInTheChat) {
  struct Case {
    Value data;
    int32_t button;
    Value packet;
    const char16_t* tip;
    bool accepted;
  };
  const Case cases[] = {
      {Value::array({Value(-1), Value(42)}), 1,
       Value::array({Value(10), Value(-1), Value(42), Value(1)}), u"callSelfAcceptTip", true},
      {Value::array({Value(3), Value(u"bob@im")}), 0,
       Value::array({Value(10), Value(3), Value(u"bob@im"), Value(2)}), u"callSelfRejectTip",
       false},
  };
  for (const Case& c : cases) {
    // Both cases share one fixture; without this reset the rejected call would still see the
    // accepted call's log entry and voice state.
    log->clear();
    *voice = shelltest::FakeVoice();
    // This local pointer keeps the alert alive for the second press, after the application has let
    // go of it.
    auto alert = std::make_shared<CallAlert>(c.data);
    app().setVoipAlertView(alert);
    // Another alert is ignored.
    CallAlert other(c.data);
    // Its data equals that of the registered alert, so only the object's identity can tell them
    // apart.
    app().alertViewClickedButtonAtIndex(other, c.button);
    EXPECT_TRUE(sent().empty());

    app().alertViewClickedButtonAtIndex(*alert, c.button);
    EXPECT_THAT(sent(), ElementsAre(c.packet));
    const String name = messenger->chatUserName(c.data[0].intValue(), c.data[1]);
    EXPECT_THAT(
        log->with("im.system"),
        ElementsAre("im.system:" + std::to_string(c.data[0].intValue()) + ":" + utf8(c.data[1]) +
                    ":" + utf8(platform::format(ombrix::PLS(c.tip), name))));
    // A rejected call must leave the voice fake as it was reset, with id 0 and no name.
    EXPECT_EQ(voice->imId, c.accepted ? c.data[0].intValue() : 0);
    EXPECT_EQ(voice->username, c.accepted ? name : String());
    EXPECT_EQ(app().voipAlertView(), nullptr);  // forgotten
    // A second press on the forgotten alert answers nothing.
    app().alertViewClickedButtonAtIndex(*alert, c.button);
    EXPECT_TRUE(sent().empty());
  }
}

}  // namespace
