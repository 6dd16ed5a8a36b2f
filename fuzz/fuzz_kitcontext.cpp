// Feeds a page's JSON context, whatever it holds, to the kit views that pages fill: the two
// input boxes and the horizontal tab bar; then taps every tab and both arrows. Nothing may
// crash, and the bar keeps one button, context and icon entry per tab.
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/SJJSON.h"
#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/TextMeasurer.h"
#include "uikit/PSimpleInputView.h"
#include "uikit/PTabBar.h"

namespace {

void feed(const uint8_t* data, size_t size) {
  platform::ScopedTextMeasurer measurer(std::make_shared<platform::FixedTextMeasurer>());
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ombrix::SJJSON json;
  const platform::Value ctx = json.fragmentWithUTF8(bytes, nullptr);
  if (ctx.isAbsent()) return;

  auto input = std::make_shared<ombrix::PSimpleInputView>();
  input->refreshWithCtx(ctx);
  auto multi = std::make_shared<ombrix::PSimpleMultipleLineInputView>();
  multi->refreshWithCtx(ctx);
  auto bar = std::make_shared<ombrix::PTabBar>();
  bar->refreshWithCtx(ctx, platform::URL::parse(u"http://pages.test/p/index.html"));
  if (bar->tabButtons().size() != bar->tabContexts().size() ||
      bar->iconRequests().size() != bar->tabContexts().size())
    std::abort();
  for (const auto& button : bar->tabButtons()) button->simulateTap();
  bar->rightClicked();
  bar->leftClicked();
  bar->setActiveButton(int32_t(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::RunLoop::setMainThisThread();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  feed(data, size);
  // Layouts and redraws the views posted for the next turn run now, so nothing outlives them.
  fuzzmain::runPosted();
  return 0;
}
