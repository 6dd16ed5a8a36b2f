/*
 * Builds two self-filling views, one for a picture and one for a quotation, on the same pattern.
 * The factory creates the subviews and a running spinner, registers for the reply's notification,
 * and only then sends the request through RUVShadow. The notification serves just as a signal: the
 * handler reads the reply itself from RUVModelController. Each handler first drops its observer,
 * so a view fills itself once and ignores later replies unless addObservers is called again.
 */
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"

#include "VazavuDeruded/Core/RUVShadow.h"
#include "VazavuDeruded/Models/RUVModelController.h"
#include "VazavuDeruded/WebService/RUVServiceNotificationNames.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/WeakFactory.h"

namespace ombrix {

namespace {

using platform::Rect;

// A reply field of another type reads as empty text, so the handlers can use it unchecked.
platform::String pictureQuoteText(const platform::Value& value) {
  return value.isString() ? value.string() : platform::String();
}

std::shared_ptr<platform::ActivityIndicatorView> pictureQuoteSpinner(const Rect& frame) {
  auto spinner = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::WhiteLarge);
  // Centred in the view's own coordinates, so only the frame's size counts: 320 by 100 puts the
  // 30-point square at 145, 35.
  spinner->setFrame(Rect{frame.size.width / 2 - 15, frame.size.height / 2 - 15, 30, 30});
  spinner->setBackgroundColor(platform::Color::clear());
  spinner->startAnimating();
  return spinner;
}

// One view observing one name in its group, heard while the view lives.
template <class ViewT>
void pictureQuoteObserve(platform::ObserverGroup& group, ViewT& view, const char16_t* name,
                         void (ViewT::*handler)()) {
  // The lambda holds only a raw pointer; whileAlive, keyed on the same view, is what keeps the
  // handler from running after the view is gone.
  group.add(name,
            platform::whileAlive(&view, [target = &view, handler](const platform::Notification&) {
              (target->*handler)();
            }));
}

}  // namespace

// ---- ShowPicture

std::shared_ptr<ShowPicture> ShowPicture::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<ShowPicture>(frame);
  view->image_ =
      std::make_shared<platform::ImageView>(Rect{0, 0, frame.size.width, frame.size.height});
  view->image_->setBackgroundColor(platform::Color::clear());
  view->setBackgroundColor(platform::Color::clear());
  view->activityIndicator_ = pictureQuoteSpinner(frame);
  view->addSubview(view->image_);
  view->addSubview(view->activityIndicator_);
  // Observing starts before the request, so a reply that arrives at once is not missed.
  view->addObservers();
  RUVShadow::sharedInstance().getPicture();
  return view;
}

void ShowPicture::addObservers() {
  pictureQuoteObserve(observers_, *this, RUVServiceNotificationNames::kPictureOk,
                      &ShowPicture::pictureReturnAction);
}

void ShowPicture::removeObservers() {
  observers_.clear();
}

void ShowPicture::pictureReturnAction() {
  removeObservers();
  const std::shared_ptr<RUVRezizaPicture> picture =
      RUVModelController::sharedInstance().getRezizaPictureReturnObj();
  activityIndicator_->stopAnimating();
  activityIndicator_->removeFromSuperview();
  // With no cached picture the spinner is already gone and the image view is left as it was.
  if (!picture) return;
  const platform::Data bytes = dataWithBase64EncodedString(pictureQuoteText(picture->image));
  // When decoding yields no bytes, the image is cleared instead of handing empty data to the image
  // decoder.
  image_->setImage(bytes.empty() ? nullptr : platform::Image::decode(bytes));
}

// ---- ShowQuoteInfo

std::shared_ptr<ShowQuoteInfo> ShowQuoteInfo::initWithFrame(const Rect& frame,
                                                            const platform::FontPtr& font) {
  auto view = std::make_shared<ShowQuoteInfo>(frame);
  const float w = frame.size.width, h = frame.size.height;
  view->textLabel_ = std::make_shared<platform::Label>(Rect{0, 0, w, h});
  view->authorLabel_ = std::make_shared<platform::Label>(Rect{0, h / 2, w, h / 2});
  view->textLabel_->setTag(100);
  view->authorLabel_->setTag(101);
  for (const auto& label : {view->textLabel_, view->authorLabel_}) {
    label->setBackgroundColor(platform::Color::clear());
    if (font) label->setFont(font);
    label->setNumberOfLines(0);
  }
  view->authorLabel_->setTextAlignment(platform::TextAlignment::Right);
  view->activityIndicator_ = pictureQuoteSpinner(frame);
  // The spinner goes in first, so it lies beneath both labels.
  view->addSubview(view->activityIndicator_);
  view->addSubview(view->textLabel_);
  view->addSubview(view->authorLabel_);
  view->addObservers();
  RUVShadow::sharedInstance().getQuote();
  view->setBackgroundColor(platform::Color::clear());
  return view;
}

void ShowQuoteInfo::addObservers() {
  pictureQuoteObserve(observers_, *this, RUVServiceNotificationNames::kQuoteOk,
                      &ShowQuoteInfo::quoteReturnAction);
}

void ShowQuoteInfo::removeObservers() {
  observers_.clear();
}

void ShowQuoteInfo::quoteReturnAction() {
  removeObservers();
  const std::shared_ptr<RUVRezizaQuote> quote =
      RUVModelController::sharedInstance().getRezizaQuoteReturnObj();
  textLabel_->setText(quote ? pictureQuoteText(quote->text) : platform::String());
  // A missing quote empties both labels; a quote whose author is not a string still shows "~ ".
  authorLabel_->setText(quote ? u"~ " + pictureQuoteText(quote->author) : platform::String());
  activityIndicator_->stopAnimating();
  activityIndicator_->removeFromSuperview();
}

}  // namespace ombrix
