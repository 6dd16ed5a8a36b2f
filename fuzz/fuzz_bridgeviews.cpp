// Drives the bridge's ajax and page-view operations with names and arguments taken from the
// bytes: any operation, numbers of every size, odd text, nulls, containers. Nothing may
// crash; a page load in between clears what the page made.
#include <vector>

#include "platform/foundation/Console.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"

namespace {

// Borrows the input without copying it, so the bytes must outlive the reader. The position only
// moves forward, and one stream supplies operation picks, argument counts and values alike.
class FuzzBridgeReader {
 public:
  FuzzBridgeReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  // Past the end this gives 0 and does not move, so an operation cut short still completes: its
  // missing arguments each become the integer -2 (kind 0, then 0 - 2).
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  platform::Value value() {
    switch (byte() % 7) {
      case 0:
        return platform::Value(static_cast<int32_t>(byte()) - 2);
      case 1:
        // The signed byte gives both signs, up to about 4.3e8 in size, mostly with a fraction: 1
        // becomes 3333333.33.
        return platform::Value(static_cast<double>(static_cast<int8_t>(byte())) * 1e7 / 3);
      case 2:
        return platform::Value(platform::kNull);
      case 3:
        return platform::Value(byte() % 2 == 0);
      case 4:
        return platform::Value(platform::Value::array({platform::Value(1)}));
      // Takes remainders 5 and 6, so text comes up twice as often as any other kind. Bytes 5, 2,
      // 3, 4 make the two-character text "ca".
      default: {
        platform::String text;
        const size_t length = byte() % 12;
        static constexpr char16_t kAlphabet[] = u"___ca p{}[]\":,1-.'\\#&?%=/x\u4f60";
        // The 1 taken off keeps the literal's closing NUL out of the texts.
        for (size_t i = 0; i < length; ++i) text += kAlphabet[byte() % (std::size(kAlphabet) - 1)];
        return platform::Value(text);
      }
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the process; the console, main thread and text metrics
  // are thus set before any view exists.
  static const ombrix::BridgeOperationTable* table = [] {
    platform::setConsoleSink([](const platform::String&) {});
    platform::RunLoop::setMainThisThread();
    // Fixed metrics: text is measured without the font system, whose one-time caches
    // would read as leaks.
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    static const std::span<const ombrix::BridgeOperation> families[] = {
        ombrix::bridgeCoreOperations(), ombrix::bridgeAjaxOperations(),
        ombrix::bridgePageViewOperations()};
    return new ombrix::BridgeOperationTable(families);
  }();
  // Set again for each input, because the end of the previous one put it back to null.
  ombrix::OmbrixWebScript::setOperationTableForTesting(table);
  const std::vector<platform::String> names = table->scriptNames();
  auto view = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 416));
  view->setOmbrixURL(platform::URL::parse(u"http://h/iphone/page.html"));
  FuzzBridgeReader reader(data, size);
  while (!reader.done()) {
    const uint8_t pick = reader.byte();
    // Tested before the remainder is taken, so 0xFF never picks an operation; with up to 255
    // names, the other values still reach each one.
    if (pick == 0xFF) {
      view->ombrixScript()->clearSessionState();
      continue;
    }
    const platform::String& name = names[pick % names.size()];
    std::vector<platform::Value> args;
    // Zero to seven arguments, whatever number the operation expects.
    const size_t count = reader.byte() % 8;
    for (size_t i = 0; i < count; ++i) args.push_back(reader.value());
    view->ombrixScript()->invokeScriptMethod(name, args);
    platform::RunLoop::main().runFor(0);
  }
  view.reset();
  ombrix::OMXWebUIHelper::application().clear();
  platform::RunLoop::main().runFor(0);
  // Comes after the last turn of the loop, so work left over from the view still runs with this
  // table in place.
  ombrix::OmbrixWebScript::setOperationTableForTesting(nullptr);
  return 0;
}
