#pragma once
// The content of the SDK's error window: an image over a backdrop and the message below it.
// Threads: main thread.
#include "platform/foundation/String.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace ombrix {

class HRErrorViewController : public platform::ViewController {
 public:
  explicit HRErrorViewController(platform::String message) : message_(std::move(message)) {}
  const char* className() const override { return "HRErrorViewController"; }
  void viewDidLoad() override;
  const platform::String& message() const { return message_; }
  platform::Label* errorLabel() const { return errorLabel_.get(); }

 private:
  platform::String message_;
  std::shared_ptr<platform::ImageView> errorImage_;
  std::shared_ptr<platform::ImageView> errorBackground_;
  std::shared_ptr<platform::Label> errorLabel_;
};

}  // namespace ombrix
