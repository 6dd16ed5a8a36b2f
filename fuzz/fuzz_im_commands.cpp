// Decodes arbitrary bytes and hands what decodes to a fresh messenger holding a small contact
// list, an other-network account, a chat room and a chat group with conversations, as the
// routing table would: nothing may crash, whatever the packet, in any command family.
#include <cstdlib>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"
#include "fuzz/FuzzMainThread.h"
#include "messaging/IMController.h"

namespace {

platform::Value fixtureContacts() {
  using platform::Value;
  platform::Array batch;
  for (int i = 1; i <= 4; ++i) {
    batch.emplace_back(i);
    batch.emplace_back(i % 3 == 0 ? 0 : 40 + i);
    batch.emplace_back(platform::Dictionary{{Value(1), Value(u"Friend")}});
  }
  return Value::array({Value(2), Value(1), Value(platform::Array{}), Value(std::move(batch))});
}

// An account signed in as im_id 12, room 5 entered, group 8 with its conversation.
void addFixtureTargets(ombrix::IMController& im) {
  using platform::Value;
  auto account = std::make_shared<ombrix::imGroup>();
  account->setProt(1);
  account->setUser(u"me");
  account->setIm_id(12);
  account->setConnectionStatus(ombrix::kImSigningIn);
  im.accounts().add(account);
  im.chat()->findChatWithCard(account->getuser(u"pal"));
  im.handleServerResponseInternal(
      Value::array({Value(90), Value::array({Value::array({Value(5), Value(u"Lobby"), Value(1),
                                                           Value(9), Value(0), Value(1)})})}));
  im.rooms().chatRooms().back()->setAllowPrivateChat(true);
  im.chat()->findChatWithCard(im.rooms().chatRooms().back());
  im.handleServerResponseInternal(
      Value::array({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"),
                                              Value(1), Value(2), Value(u""), Value(0)})}));
  im.chat()->findChatWithCard(im.rooms().findChatGroup(8));
  im.rooms().allowPrivateChat(41);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzmain::setUp("im");
    ombrix::ombrix().account().setLoggedout(true);  // no storage files
    return true;
  }();
  (void)ready;
  static const platform::Value contacts = fixtureContacts();
  const platform::Value packet = ombrix::loads(data, size);
  if (packet.isAbsent()) return 0;
  auto im = std::make_shared<ombrix::IMController>();
  im->handleServerResponseInternal(contacts);
  addFixtureTargets(*im);
  im->handleServerResponseInternal(packet);
  im->fireTimerEvent();
  im.reset();
  // Layouts and replies posted for the next turn run now, so nothing outlives the input.
  fuzzmain::settle();
  ombrix::ombrix().sendQueue().clear();
  return 0;
}
