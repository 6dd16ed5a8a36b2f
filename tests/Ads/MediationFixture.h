#pragma once
// The banner mediation on the real offer SDK core: user defaults in a sandbox, a manual clock,
// the core's web service on a loopback server, and an adapter table of fake networks. A fake
// network records each start (its name and the network the controller says it chose) and
// answers as told: a banner at once, a failure at once, or nothing (its host is kept for the
// test to answer through later).
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ads/RUVAdController.h"
#include "Ads/RUVAdModel.h"
#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/Models/RUVModelRules.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "tests/VazavuDeruded/OfferSdkServer.h"

namespace adstest {

using ombrix::RUVAdController;
using ombrix::RUVAdNetwork;

enum class Answer { kBanner, kFail, kSilent };

struct Start {
  std::string name;    // the network started
  std::string chosen;  // getCurrentAdNetwork's name at the start
  std::shared_ptr<ombrix::RUVAdAdapterHost> host;
};

struct NetworkSpec {
  platform::String name;
  int32_t cap = -1;
  int32_t interval = 1;
};

class MediationTest : public offersdktest::OfferSdkServerTest {
 protected:
  MediationTest() {
    RUVAdController::resetAdShownStateForTesting();
    platform::AnimationLog::resetForTesting();
    model = ombrix::RUVAdModel::install(table);
    // The core empties the registry when it starts: it starts first, as in the application.
    ombrix::RUVShadow::sharedInstance();
  }
  ~MediationTest() override {
    platform::AnimationLog::resetForTesting();
    platform::Application::resetForTesting();
  }

  // A fake network in the table, answering as told (changeable later through `answers`).
  void addNetwork(const platform::String& name, Answer answer) {
    answers[name] = answer;
    table.add(name, [this, name](const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
      auto chosen = host->getCurrentAdNetwork();
      starts.push_back(
          {platform::toUtf8(name),
           chosen ? platform::toUtf8(ombrix::ruvDescribePlain(chosen->adLibraryName)) : "", host});
      switch (answers[name]) {
        case Answer::kBanner:
          host->ardentAdReady(std::make_shared<platform::View>(platform::Rect(0, 0, 320, 50)));
          break;
        case Answer::kFail:
          host->loadNextAdInLine();
          break;
        case Answer::kSilent:
          break;
      }
      return std::make_shared<ombrix::RUVAdAdapter>();
    });
  }

  static std::shared_ptr<RUVAdNetwork> network(const NetworkSpec& spec) {
    auto n = std::make_shared<RUVAdNetwork>();
    n->adLibraryName = platform::Value(spec.name);
    n->adCampaignId = platform::Value(u"c-" + spec.name);
    n->maxTimesToShowAdOnDevice = spec.cap;
    n->eventInterval1 = n->eventInterval2 = n->eventInterval3 = n->eventInterval4 =
        n->eventInterval5 = spec.interval;
    return n;
  }
  // The ad order as the core caches it.
  static void setOrder(ombrix::RUVAdNetworkList networks, int32_t direction, int32_t last,
                       int32_t rotationTime = 0) {
    auto& models = ombrix::RUVModelController::sharedInstance();
    models.setAdNetworkArray(std::move(networks));
    platform::Dictionary order;
    order.set(platform::Value(u"RotationDirection"),
              platform::Value(platform::fromUtf8(std::to_string(direction))));
    order.set(platform::Value(u"LastNetwork"),
              platform::Value(platform::fromUtf8(std::to_string(last))));
    order.set(platform::Value(u"RotationTime"),
              platform::Value(platform::fromUtf8(std::to_string(rotationTime))));
    models.cacheAdOrderDataObj(&order);
  }
  static void setOrder(const std::vector<NetworkSpec>& specs, int32_t direction, int32_t last,
                       int32_t rotationTime = 0) {
    ombrix::RUVAdNetworkList list;
    for (const auto& s : specs) list.push_back(network(s));
    setOrder(std::move(list), direction, last, rotationTime);
  }

  // What the core does on a preload: a fresh controller for the event, started at 0.
  std::shared_ptr<RUVAdController> preload(int32_t event = 1) {
    model->resetAdController(event);
    auto controller = model->getRUVAdController(event);
    controller->setCurrentEventID(event);
    controller->setCurrentAdProviderIndex(0);
    controller->preLoadAd(event);
    return controller;
  }

  std::vector<std::string> startedNames() const {
    std::vector<std::string> names;
    for (const auto& s : starts) names.push_back(s.name);
    return names;
  }
  static void setCounter(int32_t event, const platform::Value& value) {
    defaults().setObject(value, platform::format("kRUVEventID%d", event));
  }
  static platform::Value counter(int32_t event) {
    return defaults().objectForKey(platform::format("kRUVEventID%d", event));
  }
  // Lets the manual clock pass and runs what fell due.
  void pass(double seconds) {
    clock->advance(seconds);
    while (loop.runFor(0)) {
    }
  }

  ombrix::RUVAdAdapterTable table;
  std::map<platform::String, Answer> answers;
  std::vector<Start> starts;
  std::shared_ptr<ombrix::RUVAdModel> model;
};

}  // namespace adstest
