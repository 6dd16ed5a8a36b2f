#pragma once
// The "Apps" tab: applications to install for the currency, one list per sub-tab of the
// configuration; a tap opens the application's detail with a button that follows its
// referral link to the store page.
// Threads: main thread.
#include <memory>

#include "offerwalls/HappyRewards/HRDataSource.h"
#include "offerwalls/HappyRewards/HRListController.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

class HRAppTableView : public platform::TableView {
 public:
  explicit HRAppTableView(const platform::Rect& frame);
  const char* className() const override { return "HRAppTableView"; }
};

class HRAppTableViewCell : public platform::TableViewCell {
 public:
  explicit HRAppTableViewCell(const platform::String& reuseIdentifier);
  ~HRAppTableViewCell() override;
  const char* className() const override { return "HRAppTableViewCell"; }
  void setApp(const platform::Value& app);
  bool isOdd() const { return isOdd_; }
  void setIsOdd(bool odd);
  // Shows the cached icon, or the placeholder and starts a download (cancelling any earlier).
  void showImage();
  void setHighlighted(bool highlighted, bool animated = false) override;
  void layoutSubviews() override;
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Label& payoutLabel() const { return *payoutLabel_; }
  platform::Label& priceLabel() const { return *priceLabel_; }
  platform::ImageView& appImageView() const { return *appImageView_; }
  const platform::ImagePtr& placeholderImage() const { return placeholderImage_; }

 private:
  bool isOdd_ = true;
  platform::Value app_;
  std::shared_ptr<platform::Label> titleLabel_, payoutLabel_, priceLabel_;
  platform::Color titleColor_, payoutColor_, priceColor_, shadowColor_;
  std::shared_ptr<platform::ImageView> appImageView_;
  platform::ImagePtr placeholderImage_;
  std::shared_ptr<HRImageDownload> downloadThread_;
};

class HRAppDataSource : public HRDataSource {
 public:
  using HRDataSource::HRDataSource;

 protected:
  std::shared_ptr<platform::TableViewCell> recordCell(platform::TableView& table,
                                                      int32_t row) override;
  platform::ActivityIndicatorViewStyle loadingIndicatorStyle() const override {
    return platform::ActivityIndicatorViewStyle::White;
  }
};

class HRAppTableViewController : public HRListController {
 public:
  HRAppTableViewController();
  const char* className() const override { return "HRAppTableViewController"; }
  void tableViewWillDisplayCell(platform::TableView& table, platform::TableViewCell& cell,
                                const platform::IndexPath& indexPath) override;

 protected:
  std::shared_ptr<HRDataSource> makeDataSource(const platform::String& url) override;
  std::shared_ptr<platform::TableView> makeTableView(const platform::Rect& frame) override;
  platform::TabStripStyle stripStyle() const override;
  float recordRowHeight() const override { return 71; }
  void showRecord(const platform::Value& record) override;
};

// An application's detail.
class HRAppView : public platform::View, public platform::HttpTaskDelegate {
 public:
  explicit HRAppView(const platform::Rect& frame);
  ~HRAppView() override;
  const char* className() const override { return "HRAppView"; }
  void setApp(const platform::Value& app);
  // Shows the overlay and follows the referral link; the store page found is opened.
  void openApp();
  void openReferralURL(const platform::String& url);
  // The view's lower `height` points, mirrored and fading out; null for 0.
  static platform::ImagePtr reflectedImage(const platform::ImageView& view, int height);

  bool httpTaskWillRedirect(platform::HttpTask& task, const platform::HttpResponse& redirect,
                            platform::HttpRequest& next) override;
  void httpTaskDidReceiveResponse(platform::HttpTask& task,
                                  const platform::HttpResponse& response) override;
  void httpTaskDidFinish(platform::HttpTask& task) override;
  void httpTaskDidFail(platform::HttpTask& task, const platform::HttpError& error) override;

  const platform::String& storeURL() const { return storeURL_; }
  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Label& subtitleLabel() const { return *subtitleLabel_; }
  platform::Label& payoutLabel() const { return *payoutLabel_; }
  platform::View& loadingView() const { return *loadingView_; }
  platform::ImageView& appImage() const { return *appImage_; }
  platform::ImageView& appImageReflection() const { return *appImageReflection_; }
  platform::ImageView& screenshotImage() const { return *screenshotImage_; }
  platform::Button& completeButton() const { return *completeButton_; }

 private:
  void failed(const platform::String& description);

  platform::Value app_;
  platform::String storeURL_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::Label> titleLabel_, subtitleLabel_, bodyLabel_, payoutLabel_,
      requirementsLabel_;
  std::shared_ptr<platform::ImageView> appImage_, appImageReflection_, screenshotImage_;
  std::shared_ptr<platform::Button> completeButton_, priceButton_;
  std::shared_ptr<platform::View> loadingView_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingIndicator_;
  std::unique_ptr<platform::HttpClient> client_;
  std::unique_ptr<platform::HttpTask> referral_;
  // The person's tap on the button grants one opening; the referral's redirects may take
  // longer than that grant waits by itself, so they keep it until the store page is opened or
  // the referral fails.
  platform::Application::LinkGrantHold referralStep_;
  std::shared_ptr<HRImageDownload> iconDownload_, screenshotDownload_;
};

class HRAppViewController : public platform::ViewController {
 public:
  const char* className() const override { return "HRAppViewController"; }
  void viewDidLoad() override;
  void setApp(const platform::Value& app);
  HRAppView* appView() const { return appView_.get(); }

 private:
  std::shared_ptr<HRAppView> appView_;
};

// An RGB bitmap context, alpha first and premultiplied; and the reflection's fade: a grey
// gradient from white next to the icon (the top row) to black.
std::unique_ptr<platform::BitmapContext> HRMyCreateBitmapContext(int width, int height);
platform::ImagePtr HRCreateGradientImage(int width, int height);

}  // namespace ombrix
