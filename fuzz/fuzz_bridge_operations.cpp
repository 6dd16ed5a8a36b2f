// Page script calling the bridge: any name, any number of arguments of any kind (numbers for
// texts, broken JSON, huge and non-finite numbers, containers). Nothing may crash; posted
// operations run when the main loop turns.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "web/OmbrixWebScript.h"
#include "web/OmbrixWebScriptOperations.h"

namespace {

class BridgeFuzzInput {
 public:
  BridgeFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  platform::String text() {
    const size_t length = std::min<size_t>(byte(), size_ - std::min(at_, size_));
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return platform::fromUtf8(bytes);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

platform::Value bridgeFuzzValue(BridgeFuzzInput& in, int depth) {
  switch (in.byte() % 10) {
    case 0:
      return {};
    case 1:
      return platform::Value(platform::kNull);
    case 2:
      return platform::Value(in.byte() % 2 == 0);
    case 3:
      return platform::Value(static_cast<int32_t>(in.byte()) - 128);
    case 4: {
      static constexpr double kOdd[] = {1e300,
                                        -1e300,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        4294967296.5,
                                        -2147483649.0};
      return platform::Value(kOdd[in.byte() % std::size(kOdd)]);
    }
    case 5: {
      if (depth > 2) return {};
      platform::Array items;
      for (int n = in.byte() % 4; n > 0; --n) items.push_back(bridgeFuzzValue(in, depth + 1));
      return platform::Value(std::move(items));
    }
    default:
      return platform::Value(in.text());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool mainSet = [] {
    platform::RunLoop::setMainThisThread();
    // Fixed metrics: text is measured without the font system, whose one-time caches
    // would read as leaks.
    platform::TextMeasurer::setShared(std::make_shared<platform::FixedTextMeasurer>());
    return true;
  }();
  (void)mainSet;
  const ombrix::BridgeOperationTable& table = ombrix::BridgeOperationTable::shared();
  static const std::vector<platform::String> names = table.scriptNames();

  BridgeFuzzInput in(data, size);
  auto script = ombrix::OmbrixWebScript::create();
  for (int calls = 0; calls < 16 && !in.empty(); ++calls) {
    const uint8_t pick = in.byte();
    const platform::String name =
        pick < 240 && !names.empty() ? names[pick % names.size()] : in.text();
    std::vector<platform::Value> arguments;
    for (int n = in.byte() % 6; n > 0; --n) arguments.push_back(bridgeFuzzValue(in, 0));
    (void)script->invokeScriptMethod(name, arguments);
    (void)script->scriptProperty(name);
  }
  for (int turns = 0; turns < 64 && platform::RunLoop::main().runFor(0); ++turns) {
  }
  script->clearSessionState();
  return 0;
}
