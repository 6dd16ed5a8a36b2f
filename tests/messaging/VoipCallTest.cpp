// Voice calls on a real application delegate with a loopback voice server: refused
// invitations, the invitation alert, the connect signal and the hello, playback and capture
// through the audio queues, the call clock, ending from either side, a voice server that goes
// away, and a second connect during a call.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/delegate/SendQueue.h"
#include "messaging/IMController.h"
#include "messaging/MuLaw.h"
#include "messaging/OmbrixVoip.h"
#include "platform/audio/AudioSystem.h"
#include "platform/ui/Window.h"
#include "tests/messaging/MessengerFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/ViewRender.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/ShellNotices.h"

namespace {

using messagingtest::packet;

using ombrix::OmbrixVoip;
using platform::Dictionary;
using platform::String;
using platform::Value;
using Bytes = std::vector<uint8_t>;

class VoipCallTest : public messagingtest::MessengerFixture {
 protected:
  void SetUp() override {
    MessengerFixture::SetUp();
    window->makeKeyAndVisible();
    // Ann (user 11) is a friend.
    const Value fields(Dictionary{{Value(1), Value(String(u"Ann"))}, {Value(-1), Value(1)}});
    im->handleServerResponse(packet({Value(7), Value::array({Value(1), Value(11), fields})}));
    im->handleServerResponse(
        packet({Value(2), Value(7), Value(platform::Array{}), Value(platform::Array{})}));
    app().fireConnectionResumed();  // loopback: not cellular, so calls are allowed
    app().setSessionKey(u"k\u00e9y");
    sent();
  }
  void TearDown() override {
    voip.reset();
    platform::AudioSystem::resetForTesting();
    MessengerFixture::TearDown();
  }
  std::string lastNotice() {
    const auto chat = im->getchat(-1, Value(11));
    String out;
    for (const auto& t : chat->messages().back()->tokens())
      if (const auto* s = std::get_if<String>(&t)) out += *s;
    return platform::toUtf8(out);
  }
  // One slice of the network thread's voice pump.
  void slice() {
    if (voip->startNewConnection()) {
      voip->connect();
      voip->startVOIP();
    } else if (voip->conStatus() == ombrix::kVoipOpen) {
      voip->sendBufferedData();
    }
    if (voip->shouldStop()) voip->stopVOIP();
  }
  // Runs the main loop (the connection's) until the condition holds; real sockets, so the
  // wait is bounded in real time.
  template <class Pred>
  bool runUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      platform::RunLoop::main().runFor(0);
      std::this_thread::yield();
    }
    return true;
  }
  // Signals a connect to the voice server and opens the call on it.
  std::unique_ptr<testsupport::LoopbackPeer> connectCall(testsupport::LoopbackServer& server,
                                                         int32_t channel) {
    voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(4), Value(String(u"127.0.0.1")),
                             Value(int32_t(server.port())), Value(channel)}));
    slice();
    auto peer = server.accept();
    if (!peer || !runUntil([&] { return voip->conStatus() == ombrix::kVoipOpen; })) return nullptr;
    slice();  // the hello goes out
    return peer;
  }

  std::shared_ptr<platform::Window> window =
      std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  std::shared_ptr<OmbrixVoip> voip = std::make_shared<OmbrixVoip>();
};

TEST_F(VoipCallTest, InvitationsAreRefusedWhileBusyOrOffWifiOrFromStrangers) {
  // A friend's invitation opens the alert.
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  ASSERT_TRUE(app().voipAlertView());
  EXPECT_EQ(app().voipAlertView()->carryData(), packet({Value(-1), Value(11)}));
  EXPECT_TRUE(sent().empty());

  struct Case {
    const char* what;
    Value packet;
    std::string notice;
  };
  // While the alert is open, a second invitation is refused.
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(2)})}));
  EXPECT_EQ(lastNotice(), "The call from Ann could not be taken.");
  app().setVoipAlertView(nullptr);

  // Not a friend.
  voip->handleVoip(packet({Value(10), Value(-1), Value(99), Value(0)}));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(99), Value(2)})}));
  EXPECT_FALSE(app().voipAlertView());

  // A call runs.
  testsupport::LoopbackServer server;
  auto peer = connectCall(server, 1);
  ASSERT_TRUE(peer);
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(2)})}));
  EXPECT_FALSE(app().voipAlertView());

  // Off Wi-Fi.
  app().fireConnectionLost();
  voip->setShouldStop(true);
  slice();
  sent();
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(2)})}));
  EXPECT_EQ(lastNotice(), "Voice calls need Wi-Fi.");
}

TEST_F(VoipCallTest, AnsweringTheAlertSendsTheAnswer) {
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  auto alert = std::dynamic_pointer_cast<ombrix::ShellVoipAlert>(app().voipAlertView());
  ASSERT_TRUE(alert);
  alert->view()->clickButtonAtIndex(1);
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(1)})}));
  EXPECT_FALSE(app().voipAlertView());
}

TEST_F(VoipCallTest, HelloFirstThenAudioBothWays) {
  testsupport::LoopbackServer server;
  app().showInfo(u"", u"Ann is busy");
  auto peer = connectCall(server, 0x01020304);
  ASSERT_TRUE(peer);
  // The connect takes the message box away before the dialog shows.
  EXPECT_EQ(log->with("alert.box"),
            (std::vector<std::string>{"alert.box:0:Ann is busy", "alert.box.hide"}));
  EXPECT_EQ(voip->voipServer(), u"127.0.0.1");
  ASSERT_TRUE(voip->voipView());
  EXPECT_TRUE(voip->voipView()->visible());
  EXPECT_EQ(voip->voipView()->contentLabel().text(), u"Talking with Ann");
  EXPECT_EQ(voip->voipView()->superview(), window.get());
  // The status line is laid out for its new text, not cut to the old one's width.
  const platform::Label& status = voip->voipView()->contentLabel();
  EXPECT_GE(status.frame().size.width,
            std::ceil(status.sizeThatFits(platform::Size{1e4f, 1e4f}).width));
  testsupport::saveRenderForInspection(*window, "voip-view");
  // Key as UTF-8, the channel big-endian, a zero byte; nothing before.
  const Bytes hello{'k', 0xC3, 0xA9, 'y', 1, 2, 3, 4, 0};
  EXPECT_EQ(peer->readExactly(hello.size()), platform::Data(hello.begin(), hello.end()));

  // 3000 bytes arrive: after the five buffers primed with silence, three decoded buffers.
  Bytes incoming(3000);
  for (size_t i = 0; i < incoming.size(); ++i) incoming[i] = uint8_t(i * 7);
  ASSERT_TRUE(peer->send(platform::Data(incoming.begin(), incoming.end())));
  ASSERT_TRUE(runUntil([&] { return voip->stream().playbackBytes() == 3000; }));
  std::vector<size_t> sizes;
  Bytes played;
  for (int i = 0; i < 9; ++i) {
    auto out = platform::AudioSystem::shared().pullOutput();
    ASSERT_TRUE(out);
    sizes.push_back(out->size());
    if (i >= 5 && i < 8) played.insert(played.end(), out->begin(), out->end());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{2048, 2048, 2048, 2048, 2048, 2048, 2048, 1904, 2048}));
  ASSERT_EQ(played.size(), 6000u);
  for (size_t i = 0; i < 3000; i += 499) {
    int16_t sample;
    std::memcpy(&sample, &played[2 * i], 2);
    EXPECT_EQ(sample, ombrix::mulaw::decode(incoming[i]));
  }

  // A loud capture goes out as 1024 mu-law bytes; a silent one not at all.
  Bytes loud(2048), silent(2048, 0);
  for (size_t i = 0; i < 1024; ++i) {
    const int16_t s = int16_t((i % 64) * 800 - 25000);
    std::memcpy(&loud[2 * i], &s, 2);
  }
  ASSERT_TRUE(platform::AudioSystem::shared().pushInput(silent));
  ASSERT_TRUE(platform::AudioSystem::shared().pushInput(loud));
  slice();
  const platform::Data voice = peer->readExactly(1024);
  ASSERT_EQ(voice.size(), 1024u);
  int16_t first;
  std::memcpy(&first, loud.data(), 2);
  EXPECT_EQ(voice[0], ombrix::mulaw::encode(first));
  EXPECT_TRUE(peer->readAvailable().empty());
}

TEST_F(VoipCallTest, ThePartnerEndsTheCall) {
  testsupport::LoopbackServer server;
  auto peer = connectCall(server, 5);
  ASSERT_TRUE(peer);
  auto dialog = voip->voipView();
  clock->advance(61);
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(dialog->timeLabel().text(), u"01:01");

  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(3)}));
  EXPECT_EQ(lastNotice(), "Ann ended the call.");
  sent();
  slice();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(3)})}));
  platform::RunLoop::main().runFor(0);
  EXPECT_EQ(lastNotice(), "Call with Ann ended");
  EXPECT_EQ(dialog->button().title(), u"Close");
  EXPECT_EQ(dialog->contentLabel().text(), u"Call with Ann ended");
  EXPECT_TRUE(voip->voipServer().empty());
  EXPECT_EQ(voip->imId(), OmbrixVoip::kNoCall);
  EXPECT_FALSE(platform::AudioSystem::shared().pullOutput());
  EXPECT_TRUE(peer->waitForEof());
  // "Close" hides the dialog.
  dialog->button().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  EXPECT_FALSE(dialog->visible());
}

TEST_F(VoipCallTest, TheUserHangsUpFromTheDialog) {
  testsupport::LoopbackServer server;
  auto peer = connectCall(server, 5);
  ASSERT_TRUE(peer);
  auto dialog = voip->voipView();
  dialog->button().sendActionsForControlEvents(platform::ControlEvents::TouchUpInside);
  ASSERT_TRUE(dialog->hangUpAlert());
  dialog->hangUpAlert()->clickButtonAtIndex(0);  // "Yes"
  EXPECT_TRUE(voip->shouldStop());
  EXPECT_FALSE(dialog->visible());
  sent();
  slice();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(3)})}));
}

TEST_F(VoipCallTest, AVoiceServerClosingMidCallEndsTheCall) {
  testsupport::LoopbackServer server;
  auto peer = connectCall(server, 5);
  ASSERT_TRUE(peer);
  peer->close();
  ASSERT_TRUE(runUntil([&] { return voip->conStatus() == ombrix::kVoipClosed; }));
  EXPECT_EQ(voip->voipView()->button().title(), u"Close");
  EXPECT_FALSE(voip->readyToSendVoice());
  sent();
  slice();
  EXPECT_EQ(sent(), (platform::Array{packet({Value(10), Value(-1), Value(11), Value(3)})}));
  EXPECT_TRUE(voip->voipServer().empty());
  // A new invitation is not refused as "in a call".
  voip->handleVoip(packet({Value(10), Value(-1), Value(11), Value(0)}));
  EXPECT_TRUE(app().voipAlertView());
}

TEST_F(VoipCallTest, ASecondConnectReplacesTheCallAndSaysHelloFirst) {
  testsupport::LoopbackServer server;
  auto first = connectCall(server, 1);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->readExactly(9).size(), 9u);  // "k\u00e9y" 0 0 0 1 0
  // Audio waits in the send queue when the second connect comes.
  voip->sendData(platform::Data(100, 0x55));
  auto second = connectCall(server, 2);
  ASSERT_TRUE(second);
  EXPECT_TRUE(first->waitForEof());
  const Bytes hello{'k', 0xC3, 0xA9, 'y', 0, 0, 0, 2, 0};
  EXPECT_EQ(second->readExactly(hello.size()), platform::Data(hello.begin(), hello.end()));
  EXPECT_TRUE(second->readAvailable().empty());
}

TEST_F(VoipCallTest, BadSignalsStartNoCall) {
  for (const Value& bad : {packet({Value(10), Value(-1)}),
                           packet({Value(10), Value(-1), Value(11), Value(String(u"4"))}),
                           packet({Value(10), Value(-1), Value(11), Value(4), Value(String(u"h")),
                                   Value(70000), Value(1)})}) {
    voip->handleVoip(bad);
    EXPECT_FALSE(voip->startNewConnection());
    EXPECT_TRUE(voip->voipServer().empty());
  }
  EXPECT_FALSE(app().voipAlertView());
  EXPECT_TRUE(sent().empty());
}

}  // namespace
