#pragma once
// What the ad adapters' tests share: a recording controller host, the offer SDK against a
// loopback server on a main thread whose clock the test moves, and small helpers.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ads/RUVAdAdapters.h"
#include "VazavuDeruded/Core/VazavuDeruded.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ScriptedWebHost.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"
#include "tests/support/UiTestEnvironment.h"

namespace adstest {

// A controller as the adapters see it: the chosen network, the house-ad parameters, and a
// record of every answer.
struct RecordingHost : ombrix::RUVAdAdapterHost {
  std::shared_ptr<ombrix::RUVAdNetwork> getCurrentAdNetwork() const override { return network; }
  platform::Dictionary rezizaParameters() const override { return parameters; }
  void loadNextAdInLine() override { calls.push_back("next"); }
  void ardentAdReady(std::shared_ptr<platform::View>) override { calls.push_back("ardent"); }
  void kestrelProviderAdReady(std::shared_ptr<platform::View>) override {
    calls.push_back("kestrel");
  }
  void rezizaAdReady(std::shared_ptr<ombrix::RUVRezizaAd> ad) override {
    calls.push_back("reziza");
    rezizaAd = std::move(ad);
  }
  void plexaAdReady(std::optional<platform::String>) override { calls.push_back("plexa"); }
  void calyxAdReady(std::shared_ptr<platform::View>) override { calls.push_back("calyx"); }
  void zorvoAdReady(std::shared_ptr<platform::View> view) override {
    calls.push_back("zorvo");
    zorvoView = std::move(view);
  }
  void customAdReady(std::shared_ptr<platform::View>) override { calls.push_back("custom"); }
  void kestrelAdReady(const platform::String&, const platform::String&, platform::Size) override {
    calls.push_back("kestrel direct");
  }

  std::shared_ptr<ombrix::RUVAdNetwork> network = std::make_shared<ombrix::RUVAdNetwork>();
  platform::Dictionary parameters;
  std::vector<std::string> calls;
  std::shared_ptr<ombrix::RUVRezizaAd> rezizaAd;
  std::shared_ptr<platform::View> zorvoView;
};

class AdsServerTest : public offersdktest::OfferSdkServerTest {
 protected:
  AdsServerTest() {
    platform::Application::shared().setOpenURLHandler(
        [this](const platform::String& url, platform::LinkSource) {
          opened.push_back(platform::toUtf8(url));
          return true;
        });
  }
  ~AdsServerTest() override {
    ombrix::VazavuDeruded::resetForTesting();
    platform::ScriptedWebHost::resetForTesting();
  }

  // Runs the loop until the condition holds (bounded by real time).
  bool pumpUntil(const std::function<bool()>& condition) {
    return testsupport::pumpUntil(env.loop(), condition);
  }
  // Runs the loop until nothing is under way, so that a test can show no late answer comes.
  void settle() { ASSERT_TRUE(testsupport::drain(env.loop(), server)); }

  // The views the landing pages open over: a 320 x 480 root held by the facade.
  std::shared_ptr<platform::View> installRoot(int32_t angle = 0) {
    auto root = std::make_shared<platform::View>(platform::Rect{0, 0, 320, 480});
    root->setBackgroundColor(platform::Color::white());
    ombrix::VazavuDeruded::setFixedOrientation(root, angle);
    return root;
  }

  // Destroyed after `env`, which lets go of the main thread: the offer SDK's own tear-down
  // still runs on it.
  struct MainThreadAgain {
    ~MainThreadAgain() { platform::RunLoop::setMainThisThread(); }
  } mainThreadAgain_;
  testsupport::UiTestEnvironment env;
  std::vector<std::string> opened;  // URLs the application was asked to open
};

// The query of a request target as a map (order free; values as sent).
inline std::map<std::string, std::string> queryOf(const std::string& target) {
  std::map<std::string, std::string> out;
  const size_t question = target.find('?');
  if (question == std::string::npos) return out;
  std::string rest = target.substr(question + 1);
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('&', start);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      out[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
    }
    start = end + 1;
  }
  return out;
}

// A small PNG of one colour.
inline std::string solidPNG(int width, int height, platform::RGBA colour) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = colour.r;
    rgba[i + 1] = colour.g;
    rgba[i + 2] = colour.b;
    rgba[i + 3] = colour.a;
  }
  const auto png = platform::Image::fromRGBA(width, height, rgba.data())->pngData();
  return png ? std::string(png->begin(), png->end()) : std::string();
}

}  // namespace adstest
