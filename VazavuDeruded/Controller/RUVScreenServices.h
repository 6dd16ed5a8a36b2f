#pragma once
// What the offer SDK's core and facade need of the SDK's screens: the offer wall, the
// virtual-goods store, the high-score board and submit box, the quote and picture views, and
// the download queue of bought items. The screens come later; until they are installed, the
// default services make plain screens of the right frame that do nothing more, so the facade
// runs and can be tested on its own. Threads: main thread.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/String.h"
#include "platform/gfx/Font.h"
#include "platform/ui/View.h"

namespace ombrix {

// Observes `name` (from `sender` only, when given) in `group` with one of a screen's handlers;
// the screen stays alive until the handler returns (a handler may close it).
template <class Screen>
void observeWhileAlive(platform::ObserverGroup& group, const char16_t* name, Screen& screen,
                       void (Screen::*handler)(), const void* sender = nullptr) {
  group.add(
      name,
      [&screen, handler](const platform::Notification&) {
        auto keep = screen.shared_from_this();
        (screen.*handler)();
      },
      sender);
}

// Empties `group`, then observes each name there with its handler, as above.
template <class Screen>
void observeAllWhileAlive(
    platform::ObserverGroup& group, Screen& screen,
    std::type_identity_t<std::initializer_list<std::pair<const char16_t*, void (Screen::*)()>>>
        handlers) {
  group.clear();
  for (const auto& [name, handler] : handlers) observeWhileAlive(group, name, screen, handler);
}

// Empties `group`, then observes a service call's outcomes there: its ok name with `ok`, and
// each of its failure names (no data, errors) with `failed`.
template <class Screen>
void observeOutcomesWhileAlive(platform::ObserverGroup& group, Screen& screen,
                               const char16_t* okName, std::type_identity_t<void (Screen::*)()> ok,
                               std::initializer_list<const char16_t*> failureNames,
                               std::type_identity_t<void (Screen::*)()> failed) {
  group.clear();
  observeWhileAlive(group, okName, screen, ok);
  for (const char16_t* name : failureNames) observeWhileAlive(group, name, screen, failed);
}

// The offer wall: built by myLoadView; setAnimationMode gives the transition it plays when it
// closes.
class RUVOfferWallScreen : public platform::View {
 public:
  using platform::View::View;
  const char* className() const override { return "RUVOfferWallScreen"; }
  virtual void myLoadView() {}
  virtual void setAnimationMode(int32_t /*transition*/) {}
};

// The virtual-goods store: tab 1 "My Items", any other "Available Items"; the row the list
// scrolls to once loaded; built by myLoadView after both are set.
class RUVStoreScreen : public platform::View {
 public:
  using platform::View::View;
  const char* className() const override { return "RUVStoreScreen"; }
  virtual void setTabIndex(int32_t /*tab*/) {}
  virtual void setScrollToRow(int32_t /*row*/) {}
  virtual void myLoadView() {}
};

// What the submit box keeps for its submission.
struct RUVSubmitHighScoreParams {
  std::array<platform::String, 6> filters;
  std::array<int32_t, 7> scores{};
  platform::String screenShot, scoreVerification, challengeId;
};

class RUVSubmitHighScoreScreen : public platform::View {
 public:
  using platform::View::View;
  const char* className() const override { return "RUVSubmitHighScoreScreen"; }
  virtual void setParams(const RUVSubmitHighScoreParams& /*params*/) {}
  virtual void initFirstView() {}
};

// The download queue of bought items; the core keeps one for the whole run.
class RUVDownloadQueue {
 public:
  virtual ~RUVDownloadQueue() = default;
};

class RUVScreenServices {
 public:
  virtual ~RUVScreenServices() = default;

  // The installed services (the default ones until install()).
  static RUVScreenServices& shared();
  // Null: the default services again.
  static void install(std::shared_ptr<RUVScreenServices> services);

  virtual std::shared_ptr<RUVOfferWallScreen> initWithPublisherUserId(
      const platform::String& /*publisherUserId*/, const platform::Rect& frame) {
    return std::make_shared<RUVOfferWallScreen>(frame);
  }
  virtual std::shared_ptr<RUVStoreScreen> makeVirtualGoods(const platform::Rect& frame) {
    return std::make_shared<RUVStoreScreen>(frame);
  }
  virtual std::shared_ptr<platform::View> makeHighScoreFilterPanel(
      const platform::Rect& frame, const std::array<platform::String, 6>& /*filters*/) {
    return std::make_shared<platform::View>(frame);
  }
  virtual std::shared_ptr<RUVSubmitHighScoreScreen> makeSubmitHighScoreBox(
      const platform::Rect& frame) {
    return std::make_shared<RUVSubmitHighScoreScreen>(frame);
  }
  virtual std::shared_ptr<platform::View> makeQuoteInfo(const platform::Rect& frame,
                                                        const platform::FontPtr& /*font*/) {
    return std::make_shared<platform::View>(frame);
  }
  virtual std::shared_ptr<platform::View> makePicture(const platform::Rect& frame) {
    return std::make_shared<platform::View>(frame);
  }
  virtual std::shared_ptr<RUVDownloadQueue> makeDownloadQueue() {
    return std::make_shared<RUVDownloadQueue>();
  }
};

// Screen services laid over others: every screen comes from the services given (the
// defaults when none) unless a subclass makes it itself.
class RUVLayeredScreenServices : public RUVScreenServices {
 public:
  explicit RUVLayeredScreenServices(std::shared_ptr<RUVScreenServices> others)
      : others_(others ? std::move(others) : std::make_shared<RUVScreenServices>()) {}

  std::shared_ptr<RUVOfferWallScreen> initWithPublisherUserId(
      const platform::String& publisherUserId, const platform::Rect& frame) override {
    return others_->initWithPublisherUserId(publisherUserId, frame);
  }
  std::shared_ptr<RUVStoreScreen> makeVirtualGoods(const platform::Rect& frame) override {
    return others_->makeVirtualGoods(frame);
  }
  std::shared_ptr<platform::View> makeHighScoreFilterPanel(
      const platform::Rect& frame, const std::array<platform::String, 6>& filters) override {
    return others_->makeHighScoreFilterPanel(frame, filters);
  }
  std::shared_ptr<RUVSubmitHighScoreScreen> makeSubmitHighScoreBox(
      const platform::Rect& frame) override {
    return others_->makeSubmitHighScoreBox(frame);
  }
  std::shared_ptr<platform::View> makeQuoteInfo(const platform::Rect& frame,
                                                const platform::FontPtr& font) override {
    return others_->makeQuoteInfo(frame, font);
  }
  std::shared_ptr<platform::View> makePicture(const platform::Rect& frame) override {
    return others_->makePicture(frame);
  }
  std::shared_ptr<RUVDownloadQueue> makeDownloadQueue() override {
    return others_->makeDownloadQueue();
  }

 private:
  std::shared_ptr<RUVScreenServices> others_;
};

}  // namespace ombrix
