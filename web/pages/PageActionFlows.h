#pragma once
// The page controller's action host: what the page actions (PageActions.cpp) reach when one
// of its pages calls them, and the flows those calls start. It owns the answers to the pages'
// questions (PageReplies), the page alert, the photo album and the sheets with the pictures
// they pick and upload (PageSheets); the rest it asks of its controller (page script, the
// navigation controller, the view for input views).
//
// Main thread. A member of its page controller, which it never outlives.
#include <cstdint>
#include <memory>

#include "platform/foundation/String.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "uikit/PSimpleAlertView.h"
#include "web/AlbumPhotoManager.h"
#include "web/pages/PageActions.h"
#include "web/pages/PageReplies.h"
#include "web/pages/PageSheets.h"

namespace ombrix {

class OmbrixWebView;
class PAdvancedWebViewController;
class PageServices;

class PageActionFlows final : public PageActionHost, private PSimpleAlertViewDelegate {
 public:
  explicit PageActionFlows(PAdvancedWebViewController& owner);
  ~PageActionFlows();
  PageActionFlows(const PageActionFlows&) = delete;
  PageActionFlows& operator=(const PageActionFlows&) = delete;

  // --- PageActionHost
  PageServices& services() const override;
  PageReplies& replies() override { return replies_; }
  std::weak_ptr<PAdvancedWebViewController> weakSelf() override;
  platform::String evaluate(OmbrixWebView* webView, const platform::String& script) override;
  platform::Value newJsonObjectFromWebView(OmbrixWebView* webView,
                                           const platform::String& jsonVar) override;
  // On the controller's navigation controller (nothing without one); presented modally.
  void pushController(platform::ViewControllerPtr controller) override;
  void presentModally(platform::ViewControllerPtr controller) override;
  platform::View* contentView() override;
  // The alert in the controller's view; its buttons answer the page (replies()).
  void showPageAlert(const platform::Value& ctx) override;
  int32_t saveToPhotoAlbum(const platform::String& picture, const platform::URL& baseURL,
                           const platform::String& photoId) override;
  void showChangeHP() override { sheets_.showChangeHP(); }
  void showUploadPhoto() override { sheets_.showUploadPhoto(); }
  void showSyncContacts() override { sheets_.showSyncContacts(); }

  // The sheets, the image picker they open and the upload of its picture.
  PageSheets& sheets() { return sheets_; }

 private:
  void buttonClickedFromAlert(PSimpleAlertView& alert, const platform::String& buttonTitle,
                              int32_t buttonIndex) override;

  PAdvancedWebViewController& owner_;
  PageReplies replies_;
  // Answers replies_: goes before it.
  std::unique_ptr<AlbumPhotoManager> photoManager_;
  std::shared_ptr<PSimpleAlertView> pageAlert_;
  PageSheets sheets_{owner_, *this};
};

}  // namespace ombrix
