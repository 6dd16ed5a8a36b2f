#pragma once
// The panel on which the user picks how much of the site currency to exchange for game chips
// (1 unit for 100 chips): a slider, minus and plus, the amount and the chips, confirm and
// cancel. It only collects the choice; its delegate performs the exchange.
//
// Threads: main thread only. The delegate is not owned.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace ombrix {

class ExchangeChipsViewDelegate {
 public:
  virtual ~ExchangeChipsViewDelegate() = default;
  virtual void cancelExchange() = 0;
  virtual void exchangeOmbrix(int32_t amount) = 0;
};

class ExchangeChipsView : public platform::View {
 public:
  static constexpr int32_t kMaxOmbrix = 9999;
  static constexpr int32_t kChipsPerUnit = 100;

  // The largest amount is `maximum` held to 0..9999; the amount starts at 0.
  explicit ExchangeChipsView(int32_t maximum);
  const char* className() const override { return "ExchangeChipsView"; }

  void sliderAction(platform::Slider& slider);
  void addOmbrix();
  void decreaseOmbrix();
  void updateLabels();
  void submitExchange();
  void cancel();
  // The slider back to 0; the amount and the labels stay.
  void resetSlider();

  int32_t exombrix() const { return exombrix_; }
  void setExombrix(int32_t amount) { exombrix_ = amount; }
  int32_t maxombrix() const { return maxombrix_; }
  void setMaxombrix(int32_t maximum) { maxombrix_ = maximum; }
  ExchangeChipsViewDelegate* exchangeChipsViewDelegate() const { return delegate_; }
  void setExchangeChipsViewDelegate(ExchangeChipsViewDelegate* d) { delegate_ = d; }

  platform::Label& ombrixLabel() const { return *ombrixLabel_; }
  platform::Label& chipsLabel() const { return *chipsLabel_; }
  platform::Slider& slider() const { return *slider_; }
  platform::Button& confirmButton() const { return *confirm_; }
  platform::Button& cancelButton() const { return *cancel_; }
  platform::Button& addButton() const { return *add_; }
  platform::Button& decreaseButton() const { return *decrease_; }

 private:
  // The slider follows the amount.
  void moveSliderToAmount();

  ExchangeChipsViewDelegate* delegate_ = nullptr;
  std::shared_ptr<platform::Label> ombrixLabel_, chipsLabel_;
  std::shared_ptr<platform::Button> confirm_, cancel_, add_, decrease_;
  std::shared_ptr<platform::Slider> slider_;
  int32_t exombrix_ = 0, maxombrix_ = 0;
};

// The scripts a page's bridge runs for the panel's two results.
platform::String exchangeOmbrixPageScript(int32_t amount);
platform::String cancelExchangePageScript();

}  // namespace ombrix
