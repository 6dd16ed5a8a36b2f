/*
 * Connects a popup dialog to the page controller it shows: loading the content builds that
 * controller from the factory and puts its view in, layout and appearance are passed on to it, and
 * a loaded page sends its body size back as the dialog's preferred size.
 */
#include "web/pages/OMXWebDialog.h"

#include <cstdlib>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace ombrix {

namespace {

// The integer at the start of a script's result, as the page reports it ("280", "280px").
int32_t leadingInt(const platform::String& text) {
  const std::string utf8 = platform::toUtf8(text);
  // strtol stops at the first character that isn't part of the number, and an empty result gives
  // 0.
  return static_cast<int32_t>(std::strtol(utf8.c_str(), nullptr, 10));
}

}  // namespace

void OMXWebDialogController::pageLoaded(bool) {
  if (!dialog_) return;
  const int32_t width = leadingInt(page_->stringByEvaluatingScript(u"document.body.clientWidth"));
  const int32_t height = leadingInt(page_->stringByEvaluatingScript(u"document.body.clientHeight"));
  dialog_->setPreferredContentSize(
      platform::Size{static_cast<float>(width), static_cast<float>(height)});
}

platform::View* OMXWebDialogController::contentView() {
  return platform::Application::shared().keyWindow();
}

OMXWebDialog::~OMXWebDialog() {
  // The controller holds a plain pointer to this dialog, so it is cleared while the dialog still
  // exists.
  if (controller_) controller_->setDialog(nullptr);
}

void OMXWebDialog::loadContentView() {
  if (!factory_) return;
  controller_ = std::make_unique<OMXWebDialogController>(factory_());
  controller_->setDialog(this);
  contentView().addSubview(controller_->page().pageView().shared_from_this());
}

void OMXWebDialog::layoutContentView() {
  if (controller_) controller_->page().resizeWithFrame(contentView().bounds(), true);
}

void OMXWebDialog::contentViewDidAppear() {
  if (!controller_) return;
  controller_->page().viewWillAppear(false);
  controller_->page().viewDidAppear(false);
}

void OMXWebDialog::hide(bool animated) {
  if (controller_) controller_->hideWebViews();
  OMXDialog::hide(animated);
}

}  // namespace ombrix
