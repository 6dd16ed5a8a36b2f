/*
 * Records what an ad adapter reports to its host and hands it a network chosen by the test. The
 * reporting callbacks funnel into one private method, which stores the call under a mutex and then
 * runs an optional hook. Tests start an adapter through the standard table, pump the run loop
 * until a call shows up, and compare the recorded names. Readers get copies, so they may poll
 * while calls still come in.
 */
#pragma once
// A stand-in for the mediation controller as its adapters see it: one chosen network, and a
// record of every call (name, argument, whether it came on the main thread).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ads/RUVAdAdapters.h"
#include "platform/foundation/RunLoop.h"

namespace adstest {

class FakeAdHost : public ombrix::RUVAdAdapterHost {
 public:
  struct Call {
    // A short label and not always the method's name: ardentAdReady is recorded as "ardent", but
    // loadNextAdInLine under its full name.
    std::string name;
    // Shared ownership: a recorded view stays alive as long as the record does, even after the
    // test drops its adapter.
    std::shared_ptr<platform::View> view;
    platform::String text;
    bool onMain = false;
  };

  // Without a chosen network, getCurrentAdNetwork answers null.
  explicit FakeAdHost(std::shared_ptr<ombrix::RUVAdNetwork> chosen = nullptr)
      : network(std::move(chosen)) {}
  static std::shared_ptr<FakeAdHost> withIds(const char16_t* name, const char16_t* id1,
                                             const char16_t* id2) {
    auto chosen = std::make_shared<ombrix::RUVAdNetwork>();
    chosen->adLibraryName = platform::Value(platform::String(name));
    chosen->AdNetworkGameID1 = id1;
    chosen->AdNetworkGameID2 = id2;
    return std::make_shared<FakeAdHost>(chosen);
  }

  std::shared_ptr<ombrix::RUVAdNetwork> getCurrentAdNetwork() const override { return network; }
  platform::Dictionary rezizaParameters() const override { return {}; }
  void loadNextAdInLine() override { add("loadNextAdInLine"); }
  void ardentAdReady(std::shared_ptr<platform::View> v) override { add("ardent", v); }
  void kestrelProviderAdReady(std::shared_ptr<platform::View> v) override { add("kestrel", v); }
  void rezizaAdReady(std::shared_ptr<ombrix::RUVRezizaAd>) override { add("reziza"); }
  // Missing markup is stored as empty text, so the record does not tell nullopt from an empty
  // string.
  void plexaAdReady(std::optional<platform::String> html) override {
    add("plexa", nullptr, html.value_or(u""));
  }
  void calyxAdReady(std::shared_ptr<platform::View> v) override { add("calyx", v); }
  void zorvoAdReady(std::shared_ptr<platform::View> v) override { add("zorvo", v); }
  void customAdReady(std::shared_ptr<platform::View> v) override { add("custom", v); }
  void kestrelAdReady(const platform::String& banner, const platform::String& click,
                      platform::Size) override {
    add("kestrelDirect", nullptr, banner + u" " + click);
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Works on one snapshot from calls(), so the list stays consistent if another call is recorded
    // meanwhile.
    for (const Call& call : calls()) out.push_back(call.name);
    return out;
  }

  std::shared_ptr<ombrix::RUVAdNetwork> network;
  // Runs after each call is recorded (as the controller would act on it).
  std::function<void()> onCall;

 private:
  void add(std::string name, std::shared_ptr<platform::View> view = nullptr,
           platform::String text = {}) {
    // The thread is checked here, on the caller's own thread, before the lock is taken.
    Call call{std::move(name), std::move(view), std::move(text), platform::RunLoop::isMainThread()};
    {
      // The lock covers just the append. It must be free before onCall runs, because a hook that
      // reads calls() would lock this non-recursive mutex a second time.
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    if (onCall) onCall();
  }
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Starts the network's adapter from the standard table.
inline std::shared_ptr<ombrix::RUVAdAdapter> startNetwork(
    const char16_t* name, const std::shared_ptr<ombrix::RUVAdAdapterHost>& host) {
  // An unknown name finds no starter and gives null. A starter may also return null itself, so
  // null alone does not prove that the name is missing.
  const ombrix::RUVAdAdapterStarter* starter = ombrix::RUVAdAdapterTable::standard().find(name);
  return starter ? (*starter)(host) : nullptr;
}

}  // namespace adstest
