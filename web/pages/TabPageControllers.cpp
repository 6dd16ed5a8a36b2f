/*
 * Sets up the page controllers behind the tabs and the welcome screen, each wrapper writing its
 * settings in its constructor. Afterwards the home tab guards its tab title, and the welcome
 * screen drives its page's navigation bar, progress dialog and alert.
 */
#include "web/pages/TabPageControllers.h"

#include "core/LocalizedStrings.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

namespace {

void configure(PageController& page, const char16_t* title, const char16_t* tabImage,
               const char16_t* startPageKey) {
  page.setTitle(PLS(title));
  // The welcome screen passes null and gets no tab image.
  if (tabImage) page.setTabImage(OmbrixWidget::imageFromResource(tabImage, true));
  page.setStartPage(PLS(startPageKey));
}

}  // namespace

OmbrixHomeController::OmbrixHomeController(PageControllerPtr page)
    : TabPageController(std::move(page)) {
  configure(*page_, u"Home", u"home", u"static_home");
  page_->setTabTitle(PLS(u"Home"));
  page_->setPortraitOnly(true);
}

void OmbrixHomeController::setTitle(const platform::String& title) {
  page_->setTitle(title);
  // Written after the page title, so the tab reads Home even if setting the page title changed it
  // too.
  page_->setTabTitle(PLS(u"Home"));
}

void OmbrixHomeController::titleChanged(const platform::String&) {
  page_->setTabTitle(PLS(u"Home"));
}

OMXCircleWebViewController::OMXCircleWebViewController(PageControllerPtr page)
    : TabPageController(std::move(page)) {
  configure(*page_, u"tab.circle", u"circle", u"static_mycircles");
}

MoreController::MoreController(PageControllerPtr page) : TabPageController(std::move(page)) {
  configure(*page_, u"More", u"more", u"static_more");
}

WelcomeController::WelcomeController(PageControllerPtr page) : TabPageController(std::move(page)) {
  configure(*page_, u"Login", nullptr, kStartPageKey);
  page_->setRequireSid(false);
  page_->setSupportReload(true);
}

void WelcomeController::loadView() {
  page_->pageView().setAutoresizingMask(platform::Autoresizing::FlexibleHeight);
  page_->setNavigationBarHidden(true, false);
}

void WelcomeController::pageLoaded(bool) {
  page_->setNavigationBarHidden(page_->historyCount() == 1, true);
}

void WelcomeController::stopwait() {
  // The task may run after this controller is gone, so it holds the page weakly and does not
  // capture this.
  std::weak_ptr<PageController> weak = page_;
  auto hide = [weak] {
    if (auto page = weak.lock()) page->progressDlgHide();
  };
  platform::runOnMainThread(hide);
}

void WelcomeController::showerror(const platform::String& text) {
  // The text lands inside a single-quoted script string; unescaped, a quote in it would end the
  // string early and break the call.
  page_->evaluateScript(
      platform::format(u"palert('%@')", OmbrixWidget::newEscapedStringForJS(text)));
}

void WelcomeController::handleServerResponse(const platform::Value&) {}

}  // namespace ombrix
