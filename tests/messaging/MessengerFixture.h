#pragma once
// A messenger on a fresh application delegate (the shell's recording fakes): the widget
// resources, the manual clock on the main loop, and an IMController installed as the
// application's messenger; with what the messenger's tests read of it.
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "messaging/IMController.h"
#include "messaging/IMMessage.h"
#include "messaging/OmbrixAvatarManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"
#include "tests/messaging/SentPackets.h"
#include "tests/support/ShellFakes.h"
#include "tests/support/SourceTree.h"
#include "uikit/OmbrixWidget.h"
#include "uikit/PSimpleAlertView.h"

namespace messagingtest {

class MessengerFixture : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ombrix::OmbrixWidget::setResourceDirectory(testsupport::sourceDirectory() / "app/resources");
    platform::RunLoop::main().setClock(clock);
    beforeMessenger();
    im = std::make_shared<ombrix::IMController>(avatarManager);
    app().services().setIm(im);
    ombrix::IMController::kept().keep(im);
  }
  void TearDown() override {
    app().network().release();
    app().services().setIm(nullptr);
    im.reset();
    avatarManager.reset();  // it leaves the application it was made for
    ombrix::OmbrixWidget::resetForTesting();
    ShellTest::TearDown();
  }
  // What a fixture sets up before the messenger is made (its widgets' resources, sounds, the
  // avatar manager the messenger listens to).
  virtual void beforeMessenger() {}

  // The packets sent since the last call, without keep-alives and the commands named.
  platform::Array sent(std::initializer_list<int32_t> skipped = {}) {
    SentPackets outlet(skipped);
    app().sendQueue().drainInto(outlet);
    return outlet.packets;
  }
  void handle(const platform::Value& p) { im->handleServerResponse(p); }
  // Every message of the card's conversation as its text (none without a conversation).
  static std::vector<std::string> messageTexts(const ombrix::baseCard& card) {
    std::vector<std::string> out;
    if (!card.chat()) return out;
    for (const auto& m : card.chat()->messages()) {
      platform::String text;
      for (const auto& t : m->tokens())
        if (const auto* s = std::get_if<platform::String>(&t)) text += *s;
      out.push_back(platform::toUtf8(text));
    }
    return out;
  }
  // The alert box shown last on the view; null when there is none.
  static ombrix::PSimpleAlertView* lastAlertIn(platform::View& view) {
    ombrix::PSimpleAlertView* found = nullptr;
    for (const auto& v : view.subviews())
      if (auto* alert = dynamic_cast<ombrix::PSimpleAlertView*>(v.get())) found = alert;
    return found;
  }

  // None unless beforeMessenger makes one.
  std::shared_ptr<ombrix::OmbrixAvatarManager> avatarManager;
  std::shared_ptr<ombrix::IMController> im;
};

}  // namespace messagingtest
