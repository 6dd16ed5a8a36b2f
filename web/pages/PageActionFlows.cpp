/*
 * Carries out what page actions ask for on behalf of one page controller. Script, navigation and
 * modal presentation are handed to the owner, while the alert and the photo album are run from
 * here. Their outcomes meet in the shared replies object: alert taps come through this class's
 * delegate method, and album results through the photo manager, whose delegate is the replies
 * object itself.
 */
#include "web/pages/PageActionFlows.h"

#include "platform/ui/NavigationController.h"
#include "web/OmbrixWebView.h"
#include "web/pages/PAdvancedWebViewController.h"
#include "web/pages/PageServices.h"

namespace ombrix {

using platform::String;
using platform::URL;
using platform::Value;

PageActionFlows::PageActionFlows(PAdvancedWebViewController& owner)
    : owner_(owner), replies_(owner), photoManager_(std::make_unique<AlbumPhotoManager>()) {
  photoManager_->setDelegate(&replies_);
}

PageActionFlows::~PageActionFlows() {
  photoManager_->setDelegate(nullptr);
  // The alert is shared and may outlive this object, so a later tap must not find the old delegate
  // pointer.
  if (pageAlert_) pageAlert_->setDelegate(nullptr);
}

PageServices& PageActionFlows::services() const {
  return owner_.services();
}

std::weak_ptr<PAdvancedWebViewController> PageActionFlows::weakSelf() {
  // Needs an owner already held by a shared_ptr, so it can't be used while the controller is being
  // constructed.
  return std::static_pointer_cast<PAdvancedWebViewController>(owner_.shared_from_this());
}

String PageActionFlows::evaluate(OmbrixWebView* webView, const String& script) {
  return owner_.evaluate(webView, script);
}

Value PageActionFlows::newJsonObjectFromWebView(OmbrixWebView* webView, const String& jsonVar) {
  return owner_.newJsonObjectFromWebView(webView, jsonVar);
}

void PageActionFlows::pushController(platform::ViewControllerPtr controller) {
  if (!controller) return;
  if (platform::NavigationController* navigation = owner_.navigationController())
    navigation->pushViewController(std::move(controller), true);
}

void PageActionFlows::presentModally(platform::ViewControllerPtr controller) {
  if (controller) owner_.presentModalViewController(std::move(controller), true);
}

platform::View* PageActionFlows::contentView() {
  return owner_.contentView();
}

void PageActionFlows::showPageAlert(const Value& ctx) {
  // A replaced alert loses its delegate first, so a late tap on it can't answer for the new one.
  if (pageAlert_) pageAlert_->setDelegate(nullptr);
  auto alert = std::make_shared<PSimpleAlertView>();
  pageAlert_ = alert;
  alert->setText(pageTextFor(ctx, u"text"));
  const Value& icon = ctx[Value(u"icon")];
  alert->setIcon(icon.isNumber() ? icon.intValue() : 0);
  alert->setMaskParent(true);
  alert->setDelegate(this);
  const Value& buttons = ctx[Value(u"buttons")];
  // An entry without text still adds a button, with an empty title, so button positions keep
  // following the page's array.
  for (size_t i = 0; i < buttons.count(); ++i)
    alert->addButtonWithTitle(pageTextFor(buttons[i], u"text"));
  alert->showInView(owner_.view().get());
}

void PageActionFlows::buttonClickedFromAlert(PSimpleAlertView&, const String&,
                                             int32_t buttonIndex) {
  replies_.alertButtonTapped(buttonIndex);
}

int32_t PageActionFlows::saveToPhotoAlbum(const String& picture, const URL& baseURL,
                                          const String& photoId) {
  return photoManager_->saveToPhotoAlbum(picture, baseURL, photoId);
}

}  // namespace ombrix
