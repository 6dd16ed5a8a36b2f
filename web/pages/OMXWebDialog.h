#pragma once
// A page in a popup dialog over the whole window: the dialog's content is the view of its own
// page controller, and the dialog takes its preferred size from the page it shows. Main
// thread.
#include <functional>
#include <memory>

#include "uikit/OMXDialog.h"
#include "web/pages/PageController.h"

namespace ombrix {

class OMXWebDialog;

// The dialog's page controller: the page controller it wraps, the dialog (not owned) and what
// opened it (page calls that need their opener go there). The opener is not owned: a game
// screen owns the dialog it opens, and owning it back would keep both for good. Once the
// opener is gone, calls to it do nothing.
class OMXWebDialogController : public PageControllerExtension {
 public:
  explicit OMXWebDialogController(PageControllerPtr page) : page_(std::move(page)) {
    page_->setExtension(this);
  }
  ~OMXWebDialogController() override {
    page_->setExtension(nullptr);
    parentController_.reset();
  }
  OMXWebDialogController(const OMXWebDialogController&) = delete;
  OMXWebDialogController& operator=(const OMXWebDialogController&) = delete;
  PageController& page() const { return *page_; }
  OMXWebDialog* dialog() const { return dialog_; }
  void setDialog(OMXWebDialog* dialog) { dialog_ = dialog; }
  // The opener while it is there.
  std::shared_ptr<WebDialogParent> parentController() const { return parentController_.lock(); }
  void setParentController(std::weak_ptr<WebDialogParent> parent) {
    parentController_ = std::move(parent);
  }
  // The page controller's steps; after them (pageLoaded) the dialog takes the page's body
  // size as its preferred content size.
  void webViewPostProcess(bool loadWeb) { page_->webViewPostProcess(loadWeb); }
  void pageLoaded(bool loadWeb) override;
  // Input views and pickers opened from the dialog's page appear over everything.
  platform::View* contentView() override;
  void hideWebViews() { page_->hideWebViews(); }

 private:
  PageControllerPtr page_;
  OMXWebDialog* dialog_ = nullptr;
  std::weak_ptr<WebDialogParent> parentController_;
};

class OMXWebDialog : public OMXDialog {
 public:
  // Makes the page controller of a new dialog.
  using PageFactory = std::function<PageControllerPtr()>;
  explicit OMXWebDialog(PageFactory factory) : factory_(std::move(factory)) {}
  ~OMXWebDialog() override;
  const char* className() const override { return "OMXWebDialog"; }

  OMXWebDialogController* controller() const { return controller_.get(); }

  void loadContentView() override;
  void layoutContentView() override;
  void contentViewDidAppear() override;
  // The page lets go of its web views first.
  void hide(bool animated) override;

 private:
  PageFactory factory_;
  std::unique_ptr<OMXWebDialogController> controller_;
};

}  // namespace ombrix
