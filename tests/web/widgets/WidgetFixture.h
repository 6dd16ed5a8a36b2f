#pragma once
// The page widgets' world: a clean main thread on a manual clock with the fixed text
// measurer, the widget kit's resources from the source tree, and a web cache in a temporary
// sandbox whose fetches the test completes by hand (the same hand-over to the main thread as
// a real fetch).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BuildPaths.h"
#include "core/LocalizedStrings.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/GraphicsContext.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiTestEnvironment.h"
#include "tests/support/ViewRender.h"
#include "tests/web/WebFakes.h"
#include "uikit/OmbrixStyle.h"
#include "uikit/OmbrixWidget.h"
#include "web/OmbrixURLConnection.h"
#include "web/OmbrixWebCache.h"
#include "web/widgets/WidgetPage.h"

namespace widgettest {

// Records every script a widget runs in its page.
class RecordingPage : public ombrix::WidgetPage {
 public:
  void evaluateScript(const platform::String& script) override {
    scripts.push_back(platform::toUtf8(script));
  }
  std::vector<std::string> scripts;
};

class WidgetFixture : public ::testing::Test {
 protected:
  WidgetFixture() {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::OmbrixStyle::resetSharedInstanceForTesting();
    ombrix::OmbrixWidget::setResourceDirectory(OMBRIX_RESOURCE_DIR);
    ombrix::setStringTablePath(std::filesystem::path(OMBRIX_RESOURCE_DIR) / "English.lproj" /
                               "Localizable.strings");
    ombrix::OmbrixWebCache::Options options;
    options.storageFolder = platform::stringFromPath(
        platform::documentsDirectory() / platform::toUtf8(platform::bundleIdentifier()));
    cache = std::make_shared<ombrix::OmbrixWebCache>(client, options);
    EXPECT_TRUE(cache->initCache());
  }
  ~WidgetFixture() override {
    ombrix::OmbrixWidget::resetForTesting();
    ombrix::OmbrixStyle::resetSharedInstanceForTesting();
  }

  static platform::URL url(std::string_view text) {
    return *platform::URL::parse(platform::fromUtf8(text));
  }
  // A PNG of one colour.
  static platform::Data png(platform::Color color, int size = 8) {
    auto bitmap = platform::BitmapContext::create(size, size);
    bitmap->setFillColor(color);
    bitmap->fillRect(platform::Rect(0, 0, float(size), float(size)));
    return bitmap->makeImage()->pngData().value_or(platform::Data());
  }
  // Puts a body in the resource cache, as a finished fetch would.
  void store(std::string_view absoluteUrl, const platform::Data& body) {
    ASSERT_TRUE(cache->saveCacheWebFile(platform::fromUtf8(absoluteUrl), body));
  }
  std::vector<std::string> queuedUrls() {
    std::vector<std::string> out;
    for (const auto& r : cache->queuedRequests())
      out.push_back(platform::toUtf8(r->url().absoluteString()));
    return out;
  }
  std::shared_ptr<ombrix::OmbrixURLRequest> queued(std::string_view absoluteUrl) {
    for (const auto& r : cache->queuedRequests())
      if (platform::toUtf8(r->url().absoluteString()) == absoluteUrl) return r;
    return nullptr;
  }
  // Ends the queued fetch of the URL, as the cache would, and runs the main loop. With a
  // body the fetch finishes (the body is stored first when the request is cacheable).
  void complete(std::string_view absoluteUrl, std::optional<platform::Data> body) {
    auto request = queued(absoluteUrl);
    ASSERT_TRUE(request) << absoluteUrl << " is not queued";
    cache->removeURLRequest(request);
    auto connection =
        ombrix::OmbrixURLSimpleConnection::createForDelivery(request, request->weakDelegate());
    if (body) {
      if (request->cacheable()) store(absoluteUrl, *body);
      connection->connectionDidFinish(*body);
    } else {
      connection->connectionDidFail(404);
    }
    env.runUntilIdle();
  }

  testsupport::UiTestEnvironment env;
  testsupport::SandboxHome home;
  webtest::RecordingClient client;
  std::shared_ptr<ombrix::OmbrixWebCache> cache;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
};

}  // namespace widgettest
