#pragma once
// The "Offers" tab: one list of offers per sub-tab of the configuration, page by page; a tap
// opens the offer's detail.
// Threads: main thread.
#include <memory>

#include "offerwalls/HappyRewards/HRDataSource.h"
#include "offerwalls/HappyRewards/HRListController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace ombrix {

class HROfferTableView : public platform::TableView {
 public:
  explicit HROfferTableView(const platform::Rect& frame);
  const char* className() const override { return "HROfferTableView"; }
};

// An offer's row: with "image_url" the icon, title and payout; else the title, the body and
// the amount with the currency's name.
class HROfferTableViewCell : public platform::TableViewCell {
 public:
  explicit HROfferTableViewCell(const platform::String& reuseIdentifier);
  ~HROfferTableViewCell() override;
  const char* className() const override { return "HROfferTableViewCell"; }
  void setOffer(const platform::Value& offer);
  const platform::Value& offer() const { return offer_; }
  bool hasImageLayout() const;
  // Shows the cached icon, or the placeholder and starts a download (cancelling any earlier).
  void showImage();
  void layoutSubviews() override;
  void setHighlighted(bool highlighted, bool animated = false) override;

  platform::Label& titleLabel() const { return *titleLabel_; }
  platform::Label& payoutLabel() const { return *payoutLabel_; }
  platform::Label& titleNoImageLabel() const { return *titleNoImageLabel_; }
  platform::Label& subtitleLabel() const { return *subtitleLabel_; }
  platform::Label& currencyAmountLabel() const { return *currencyAmountLabel_; }
  platform::Label& currencyNameLabel() const { return *currencyNameLabel_; }
  platform::ImageView& offerImageView() const { return *offerImageView_; }
  const platform::ImagePtr& placeholderImage() const { return placeholderImage_; }

 private:
  platform::Value offer_;
  std::shared_ptr<platform::Label> titleLabel_, payoutLabel_, currencyAmountLabel_,
      currencyNameLabel_, titleNoImageLabel_, subtitleLabel_;
  std::shared_ptr<platform::ImageView> offerImageView_;
  platform::Color titleColor_;
  platform::Color payoutColor_;
  platform::ImagePtr placeholderImage_;
  std::shared_ptr<HRImageDownload> downloadThread_;
};

class HROfferDataSource : public HRDataSource {
 public:
  using HRDataSource::HRDataSource;

 protected:
  std::shared_ptr<platform::TableViewCell> recordCell(platform::TableView& table,
                                                      int32_t row) override;
  platform::ActivityIndicatorViewStyle loadingIndicatorStyle() const override {
    return platform::ActivityIndicatorViewStyle::Gray;
  }
};

class HROfferTableViewController : public HRListController {
 public:
  HROfferTableViewController();
  const char* className() const override { return "HROfferTableViewController"; }
  void tableViewWillDisplayCell(platform::TableView& table, platform::TableViewCell& cell,
                                const platform::IndexPath& indexPath) override;

 protected:
  std::shared_ptr<HRDataSource> makeDataSource(const platform::String& url) override;
  std::shared_ptr<platform::TableView> makeTableView(const platform::Rect& frame) override;
  platform::TabStripStyle stripStyle() const override;
  float recordRowHeight() const override { return 100; }
  void showRecord(const platform::Value& record) override;
};

}  // namespace ombrix
