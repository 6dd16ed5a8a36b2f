/*
 * Builds the error screen once its view loads, stacking a backdrop, a picture and the message in
 * fixed positions.
 */
#include "offerwalls/HappyRewards/HRErrorViewController.h"

#include "offerwalls/HappyRewards/HRResources.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Font.h"

namespace ombrix {

void HRErrorViewController::viewDidLoad() {
  OMBRIX_CHECK_MAIN_THREAD();
  navigationItem().setTitle(u"Error");
  navigationItem().setHidesBackButton(true);
  std::shared_ptr<platform::View> root = view();
  errorBackground_ = std::make_shared<platform::ImageView>(hrImageNamed("HRErrorBackground.png"));
  errorBackground_->setFrame(root->bounds());
  // The backdrop is added first so that the picture and the message are drawn over it.
  root->addSubview(errorBackground_);
  errorImage_ = std::make_shared<platform::ImageView>(hrImageNamed("HRErrorImage.png"));
  errorImage_->setFrame(platform::Rect(60, 20, 200, 180));
  root->addSubview(errorImage_);
  errorLabel_ = std::make_shared<platform::Label>();
  errorLabel_->setNumberOfLines(0);
  errorLabel_->setTextAlignment(platform::TextAlignment::Center);
  errorLabel_->setFont(platform::Font::fontWithName(u"Helvetica", 17));
  errorLabel_->setBackgroundColor(platform::Color::clear());
  errorLabel_->setText(message_);
  // The height is measured from the label itself, so its text, font and unlimited line count must
  // be set before this call; the width of 280 has to match the frame's.
  errorLabel_->setFrame(platform::Rect(20, 230, 280, hrTextHeight(*errorLabel_, 280)));
  root->addSubview(errorLabel_);
}

}  // namespace ombrix
