// Hands arbitrary page JSON to the page widgets: the menu, the option list, the picture grid
// and, as an item list reply, the avatar bar. Nothing may crash, and every widget keeps its
// lists within their cap.
#include <cstdlib>
#include <filesystem>

#include "fuzz/FuzzMainThread.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/SilentClient.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/OMXWebSelectorView.h"
#include "web/widgets/OmbrixWebMenuView.h"
#include "web/widgets/PAvatarItemBar.h"
#include "web/widgets/PWebPictureView.h"
#include "web/widgets/WidgetJson.h"

namespace {

std::shared_ptr<ombrix::OmbrixWebCache>& widgetCache() {
  static auto* made = new std::shared_ptr<ombrix::OmbrixWebCache>;
  return *made;
}

void feed(const uint8_t* data, size_t size) {
  auto cache = widgetCache();
  const platform::Data bytes(data, data + size);
  const platform::Value json =
      ombrix::OmbrixWidget::jsonObject(platform::fromUtf8(platform::bytesOf(bytes)));
  const platform::URL base = *platform::URL::parse(u"http://127.0.0.1:1/a/page.html");
  const platform::Rect frame(0, 0, 320, 200);

  auto menu = std::make_shared<ombrix::OmbrixWebMenuView>(frame, cache);
  menu->refreshWithCtx(json, base);
  if (menu->items().size() > ombrix::widgetjson::kMaxEntries) std::abort();
  for (int32_t row = 0; row < 3 && row < static_cast<int32_t>(menu->items().size()); ++row)
    menu->tableViewDidSelectRowAtIndexPath(*menu, {0, row});
  menu->pack();

  auto selector =
      std::make_shared<ombrix::OMXWebSelectorView>(frame, platform::TableViewStyle::Grouped, cache);
  selector->refreshWithCtx(json, base);
  if (selector->icons().size() != selector->requests().size()) std::abort();

  auto grid = std::make_shared<ombrix::PWebPictureView>(frame, cache);
  grid->refreshWithCtx(json, base, nullptr);
  if (grid->buttons().size() > ombrix::widgetjson::kMaxEntries) std::abort();

  // The bar's page is the same for every input (the input is its item list), and a refresh
  // starts it afresh: it is made once.
  static const auto bar = std::make_shared<ombrix::PAvatarItemBar>(frame, cache);
  platform::Dictionary ctx;
  ctx.set(platform::Value(u"items_url"), platform::Value(u"items.json?flag=1"));
  bar->refreshWithCtx(platform::Value(std::move(ctx)), base);
  if (auto request = bar->itemListRequest()) {
    auto delivery =
        ombrix::OmbrixURLSimpleConnection::createForDelivery(request, request->weakDelegate());
    delivery->connectionDidFinish(bytes);
    platform::RunLoop::current().runFor(0);
  }
  if (bar->items().size() > ombrix::widgetjson::kMaxEntries) std::abort();
  if (!bar->items().empty()) bar->buttonClicked(0);

  for (const auto& request : cache->queuedRequests()) cache->removeURLRequest(request);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A quiet console: a refused entry logs a warning, and a write per input cost as much as
  // the widgets' own work.
  const std::filesystem::path home = fuzzmain::setUp("pagewidgets");
  static auto* client = new testsupport::SilentClient;  // the cache outlives the exit handlers
  ombrix::OmbrixWebCache::Options options;
  options.storageFolder = platform::stringFromPath(home / "cache");
  widgetCache() = std::make_shared<ombrix::OmbrixWebCache>(*client, options);
  widgetCache()->initCache();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  feed(data, size);
  // What the widgets posted for the next turn runs now, so nothing outlives them.
  fuzzmain::runPosted();
  return 0;
}
