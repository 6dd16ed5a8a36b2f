// Decodes arbitrary bytes and hands what decodes to a chat group's member editor as a reply
// (305, 310, 311 or anything else), after it asked for the members and sent an invitation and
// a deletion: nothing may crash, and a reply for another group changes nothing.
#include <cstdlib>

#include "core/NetworkingSupport/TaggedEncoding.h"
#include "core/OmbrixAppDelegate.h"
#include "fuzz/FuzzMainThread.h"
#include "messaging/ChatGroupConfigMemberController.h"
#include "messaging/IMController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::Value;
  static const bool ready = [] {
    fuzzmain::setUp("groups", {.manualClock = true});
    ombrix::ombrix().account().setLoggedout(true);  // no storage files
    return true;
  }();
  (void)ready;
  const Value reply = ombrix::loads(data, size);
  if (reply.isAbsent()) return 0;
  auto im = std::make_shared<ombrix::IMController>();
  im->handleServerResponseInternal(
      Value::array({Value(300), Value::array({Value(8), Value(1), Value(0), Value(u"Club"),
                                              Value(1), Value(2), Value(u""), Value(0)})}));
  auto editor = std::make_shared<ombrix::ChatGroupConfigMemberController>(im->chatCallbacks());
  editor->setGroup(im->rooms().findChatGroup(8));
  editor->view();
  editor->handleServerResponseInMainThread(Value::array(
      {Value(305), Value(8), Value(0), Value::array({Value(1), Value(u"A"), Value(1), Value(1)}),
       Value::array({Value(2), Value(u"B"), Value(0), Value(0)})}));
  for (const auto& user : editor->users()) user->setAttr(ombrix::kChatGroupUserChecked, true);
  editor->handleServerResponseInMainThread(reply);
  editor->btnDelete();
  editor->btnInvite();
  editor->handleServerResponseInMainThread(reply);
  ombrix::ombrix().removeCmdDelegate(editor.get());
  editor.reset();
  im.reset();
  // The confirmation's fade and what the editor posted end now.
  fuzzmain::settle();
  ombrix::ombrix().sendQueue().clear();
  return 0;
}
