// Page script calling the bridge of a web view showing a page: any operation of the shared
// table or a name it lacks, any number of arguments of any kind (numbers for texts, broken
// JSON, huge and non-finite numbers, nested containers, ids that route to the shared view
// registries), property reads, and page loads in between that clear what the page made.
// Nothing may crash; posted operations run when the main loop turns.
//
// Time is hunted too (FuzzOneCall.h): each operation (with its property read) and each turn of
// the main loop that runs the work it posted is one call of our pages' source ("pages", a
// fifth of a second).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"
#include "fuzz/FuzzOneCall.h"
#include "fuzz/FuzzSetup.h"
#include "platform/foundation/OutsideSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "web/OMXWebUIHelper.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"
#include "web/OmbrixWebView.h"

namespace {

class BridgeFuzzInput {
 public:
  BridgeFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Raw bytes as UTF-8, at most 255 of them.
  platform::String text() {
    const size_t length = std::min<size_t>(byte(), size_ - std::min(at_, size_));
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return platform::fromUtf8(bytes);
  }
  // Short text from the characters that matter to view ids, JSON and escaping.
  platform::String token() {
    static constexpr char16_t kAlphabet[] = u"___ca p{}[]\":,1-.'\\#&?%=/x\u4f60";
    platform::String out;
    for (size_t n = byte() % 12; n > 0; --n) out += kAlphabet[byte() % (std::size(kAlphabet) - 1)];
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

platform::Value bridgeFuzzValue(BridgeFuzzInput& in, int depth) {
  switch (in.byte() % 11) {
    case 0:
      return {};
    case 1:
      return platform::Value(platform::kNull);
    case 2:
      return platform::Value(in.byte() % 2 == 0);
    case 3:
      return platform::Value(static_cast<int32_t>(in.byte()) - 2);  // small ids, types, codes
    case 4:
      return platform::Value(static_cast<int32_t>(in.byte()) - 128);
    case 5: {
      static constexpr double kOdd[] = {1e300,
                                        -1e300,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        4294967296.5,
                                        -2147483649.0,
                                        3.4e38,
                                        0.5};
      return platform::Value(kOdd[in.byte() % std::size(kOdd)]);
    }
    case 6:
      return platform::Value(static_cast<double>(static_cast<int8_t>(in.byte())) * 1e7 / 3);
    case 7: {
      if (depth > 2) return {};
      platform::Array items;
      for (int n = in.byte() % 4; n > 0; --n) items.push_back(bridgeFuzzValue(in, depth + 1));
      return platform::Value(std::move(items));
    }
    case 8:
      return platform::Value(in.text());
    default:
      return platform::Value(in.token());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<platform::String> names = [] {
    fuzzsetup::quietConsole();
    // The client's texts, as operations and views look them up; without the table each lookup
    // formats a warning line for the silent console.
    ombrix::setStringTablePath(OMBRIX_SOURCE_DIR
                               "/app/resources/English.lproj/Localizable.strings");
    if (!ombrix::localizedString(u"ombrix_app_language")) std::abort();
    platform::RunLoop::setMainThisThread();
    // Fixed metrics: text is measured without the font system, whose one-time caches
    // would read as leaks.
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    return ombrix::BridgeOperationTable::shared().scriptNames();
  }();

  auto view = std::make_shared<ombrix::OmbrixWebView>(platform::Rect(0, 0, 320, 416));
  view->setOmbrixURL(platform::URL::parse(u"http://h/iphone/page.html"));
  BridgeFuzzInput in(data, size);
  for (int calls = 0; calls < 64 && !in.empty(); ++calls) {
    const uint8_t pick = in.byte();
    if (pick == 0xFF) {
      view->ombrixScript()->clearSessionState();
      continue;
    }
    // The table's names are read in place; only a made-up name needs its own text.
    platform::String madeUp;
    const platform::StringView name = pick < 0xF0 ? platform::StringView(names[pick % names.size()])
                                                  : platform::StringView(madeUp = in.text());
    platform::Array arguments;
    for (int n = in.byte() % 8; n > 0; --n) arguments.push_back(bridgeFuzzValue(in, 0));
    fuzzcall::withinOneCall(platform::OutsideSource::pages(), "an operation", [&] {
      (void)view->ombrixScript()->invokeScriptMethod(name, arguments);
      if (pick % 16 == 0) (void)view->ombrixScript()->scriptProperty(name);
      return true;
    });
    fuzzcall::withinOneCall(platform::OutsideSource::pages(), "a turn of the main loop",
                            [] { return platform::RunLoop::main().runFor(0); });
  }
  for (int turns = 0; turns < 64; ++turns) {
    if (!fuzzcall::withinOneCall(platform::OutsideSource::pages(), "a turn of the main loop",
                                 [] { return platform::RunLoop::main().runFor(0); }))
      break;
  }
  view.reset();
  ombrix::OMXWebUIHelper::application().clear();
  platform::RunLoop::main().runFor(0);
  return 0;
}
