// Hunts the costs of Halcyon's bridge commands in a row from one page: arbitrary bytes as the
// page's command queue, read by the bridge's polls and run by the command sets of a real host
// (its store, its folder, its script page) on a manual clock. The commands that would reach a
// network are left out: the fuzzer talks to nobody. Whatever the page queues, each input ends
// with nothing held on Halcyon's allowance, no log line quoting outside text whole, and
// nothing written outside Halcyon's folder; nothing may crash.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "fuzz/FuzzMainThread.h"
#include "halcyon/Base64.h"
#include "halcyon/HCContentController.h"
#include "halcyon/HCController.h"
#include "halcyon/HCDatabase.h"
#include "halcyon/JSON.h"
#include "halcyon/JavascriptBridge.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Window.h"

namespace {

std::filesystem::path& home() {
  static std::filesystem::path made;
  return made;
}

ombrix::HCContentController* host() {
  static ombrix::HCContentController* content = []() -> ombrix::HCContentController* {
    home() = fuzzmain::setUp("halcyon-commands", {.manualClock = true});
    platform::Clock::setShared(fuzzmain::manualClock());
    platform::setReachabilityQuery(
        [](const platform::String&) { return std::optional<uint32_t>(0u); });
    // Outside text is never logged whole: a line longer than any cut one is a finding.
    platform::setConsoleSink([](const platform::String& line) {
      if (line.size() > 1024) std::abort();
    });
    if (auto store = ombrix::HCDatabase::open()) {
      store->setScript(u"boot.js", ombrix::Base64::base64StringWithString(u"function boot() {}"));
      store->setScript(u"client.js", ombrix::Base64::base64StringWithString(u"var c = 1;"));
    }
    static auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    ombrix::HCInit(7);
    fuzzmain::settle();
    ombrix::HCController* controller = ombrix::HCControllerInstance();
    return controller ? controller->contentController().get() : nullptr;
  }();
  return content;
}

bool reachesANetwork(const platform::String& selector) {
  static const std::set<platform::String> kNetwork = {
      u"writeFile:withContentsOfURL:callback:", u"unzipContentsOfURL:toFolder:callback:",
      u"installScript:fromURL:callback:timeout:timeoutCallback:", u"requestURL:",
      u"loadScript:execute:baseURL:"};
  return kNetwork.count(selector) > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ombrix::HCContentController* content = host();
  if (!content || !content->webView() || !content->jsBridge()) return 0;
  const platform::String text =
      platform::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
  platform::String queue;
  for (const platform::String& piece : ombrix::JavascriptBridge::splitCommands(text)) {
    const auto command = ombrix::JavascriptBridge::scanCommand(piece);
    if (command && reachesANetwork(command->selector)) continue;
    queue += piece + u";\n";
  }
  content->webView()->stringByEvaluatingJavaScriptFromString(
      u"g_commandString = \"" + ombrix::JSON::stringByEscapingCharacters(queue) + u"\";");
  for (int polls = 0; polls < 64; ++polls) {
    ombrix::JavascriptBridge* bridge = content->jsBridge().get();
    if (!bridge || bridge->poll() == 0) break;
  }
  // The fuzzer polls by itself: the bridge's own timer would poll all through settle()'s
  // minutes of the manual clock.
  if (content->jsBridge()) content->jsBridge()->halt();
  fuzzmain::settle();
  if (ombrix::halcyonAllowance().memoryHeld() != 0) std::abort();
  // Halcyon's files stay in its folder: the home holds only what the client itself keeps.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home(), error)) {
    const std::string name = entry.path().filename().string();
    if (name != "Documents" && name != "Library" && name != "tmp") std::abort();
  }
  return 0;
}
