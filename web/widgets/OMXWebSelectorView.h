#pragma once
// Pickers that pages open: the option list (a grouped table built from the page's JSON, with
// icons fetched through the web cache and check or disclosure accessories), shown in a popup
// dialog or on a full screen of its own, and the full-screen date picker. Each host reports
// the choice to its delegate, which turns it into a script call in the page.
//
// Main thread only (checked); icon fetches end on the main thread. Delegates are not owned:
// each clears itself before it goes.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/Mutex.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "uikit/OMXDialog.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OmbrixWebCache;
class OMXWebSelectorView;

class OMXWebSelectorViewDelegate {
 public:
  virtual ~OMXWebSelectorViewDelegate() = default;
  // The option object as the page gave it; the row within its section.
  virtual void webSelectorViewOptionSelectedIndex(OMXWebSelectorView& view,
                                                  const platform::Value& option, int32_t index) = 0;
};

class OMXWebSelectorView : public platform::TableView,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public OmbrixURLConnectionDelegate {
 public:
  OMXWebSelectorView(const platform::Rect& frame, platform::TableViewStyle style,
                     std::shared_ptr<OmbrixWebCache> cache);
  ~OMXWebSelectorView() override;
  const char* className() const override { return "OMXWebSelectorView"; }

  // Rebuilds the sections from "title" and "options" (rows, and "separator" entries that
  // open the next section) and reloads.
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL);

  const std::optional<platform::URL>& baseURL() const { return baseURL_; }
  const platform::String& viewId() const { return viewId_; }
  void setViewId(platform::String id) { viewId_ = std::move(id); }
  const platform::String& title() const { return title_; }
  const platform::Value& ctx() const { return ctx_; }
  OMXWebSelectorViewDelegate* selectorDelegate() const { return selectorDelegate_; }
  void setSelectorDelegate(OMXWebSelectorViewDelegate* delegate) { selectorDelegate_ = delegate; }

  // For tests: the sections' options, the group titles, and per option over all sections
  // (JSON order) its icon and its pending fetch.
  const std::vector<platform::Array>& options() const { return options_; }
  const std::vector<platform::String>& groupTitles() const { return groupTitles_; }
  const std::vector<platform::ImagePtr>& icons() const { return icons_; }
  const std::vector<std::shared_ptr<OmbrixURLRequest>>& requests() const { return requests_; }

  // --- Table
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  platform::String tableViewTitleForHeaderInSection(platform::TableView& table,
                                                    int32_t section) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;

  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override;
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override;

 private:
  void detachRequests();
  // The option's position in the numbering over all sections; nothing past the options.
  std::optional<size_t> iconPosition(const platform::IndexPath& indexPath) const;

  std::shared_ptr<OmbrixWebCache> cache_;
  std::optional<platform::URL> baseURL_;
  platform::String viewId_, title_;
  platform::Value ctx_;
  std::vector<platform::Array> options_;
  std::vector<platform::String> groupTitles_;
  std::vector<platform::ImagePtr> icons_;
  std::vector<std::shared_ptr<OmbrixURLRequest>> requests_;
  OMXWebSelectorViewDelegate* selectorDelegate_ = nullptr;
};

// The popup host, view type 7 of the pages.
class OMXWebSelectorDialog : public OMXDialog {
 public:
  static constexpr int32_t kManyOptions = 4;
  static constexpr float kRowHeight = 60;
  static constexpr float kMaxHeight = 360;

  explicit OMXWebSelectorDialog(std::shared_ptr<OmbrixWebCache> cache) : cache_(std::move(cache)) {}
  const char* className() const override { return "OMXWebSelectorDialog"; }

  void loadContentView() override;
  // The title, the options, and with four entries or more a preferred size of width 0 (the
  // largest the dialog can take) and height min(60 x count + 60, 360).
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& pageURL) override {
    refreshWithCtx(ctx, pageURL.value_or(platform::URL()));
  }
  void contentViewDidAppear() override;

  OMXWebSelectorView& selectorView() const { return *selectorView_; }

 private:
  std::shared_ptr<OmbrixWebCache> cache_;
  std::shared_ptr<OMXWebSelectorView> selectorView_;
};

class PWebSelectController;

class PWebSelectControllerDelegate {
 public:
  virtual ~PWebSelectControllerDelegate() = default;
  virtual void optionSelected(const platform::Value& option, PWebSelectController& controller) = 0;
};

// The full-screen host of the URL action "createselector".
class PWebSelectController : public platform::ViewController, public OMXWebSelectorViewDelegate {
 public:
  explicit PWebSelectController(std::shared_ptr<OmbrixWebCache> cache);
  ~PWebSelectController() override;
  const char* className() const override { return "PWebSelectController"; }

  void loadView() override;
  void refreshOptionsWithCtx(const platform::Value& ctx, const platform::URL& baseURL);
  void webSelectorViewOptionSelectedIndex(OMXWebSelectorView& view, const platform::Value& option,
                                          int32_t index) override;

  PWebSelectControllerDelegate* optionSelectDelegate() const { return optionSelectDelegate_; }
  void setOptionSelectDelegate(PWebSelectControllerDelegate* delegate) {
    optionSelectDelegate_ = delegate;
  }
  OMXWebSelectorView& selectorView() const { return *selectorView_; }

 private:
  std::shared_ptr<OMXWebSelectorView> selectorView_;
  PWebSelectControllerDelegate* optionSelectDelegate_ = nullptr;
};

class PWebDatePickerController;

class PWebDatePickerControllerDelegate {
 public:
  virtual ~PWebDatePickerControllerDelegate() = default;
  virtual void dateSelected(PWebDatePickerController& controller) = 0;
};

// The full-screen host of the URL action "createdatepicker": a one-row table showing the
// chosen day (medium date style), the picker below it, and Save.
class PWebDatePickerController : public platform::ViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  static constexpr float kTableTop = 60;
  static constexpr float kPickerHeight = 216;

  PWebDatePickerController(int32_t year, int32_t month, int32_t day);
  ~PWebDatePickerController() override;
  const char* className() const override { return "PWebDatePickerController"; }

  void loadView() override;
  // The picker's day becomes the components; the table shows it.
  void dateChanged();
  // Tells the delegate; it reads dateComponents() and formattedDateString().
  void saveItemAction();

  // Any thread.
  platform::DateComponents dateComponents() const;
  void setDateComponents(platform::DateComponents components);
  platform::String formattedDateString() const;

  PWebDatePickerControllerDelegate* datePickerDelegate() const { return datePickerDelegate_; }
  void setDatePickerDelegate(PWebDatePickerControllerDelegate* delegate) {
    datePickerDelegate_ = delegate;
  }
  platform::TableView* tableView() const { return tableView_.get(); }
  platform::DatePicker* datePicker() const { return datePicker_.get(); }

  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  platform::String tableViewTitleForHeaderInSection(platform::TableView& table,
                                                    int32_t section) override;
  std::optional<platform::IndexPath> tableViewWillSelectRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;

 private:
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::DatePicker> datePicker_;
  mutable platform::Mutex componentsMutex_;
  platform::DateComponents dateComponents_ GUARDED_BY(componentsMutex_);
  platform::DateFormatter formatter_;
  PWebDatePickerControllerDelegate* datePickerDelegate_ = nullptr;
};

}  // namespace ombrix
