/*
 * A search ad passes through three types here. The banner view inherits touch tracking and click
 * animation from its base class and replaces what is drawn and what a tap does. The search bar
 * pairs a tile picture with a platform search bar and forwards text, placeholder and delegate to
 * the latter. The view controller is delegate for the bar, the table and the downloads at once, so
 * typing, answers and row choices meet in the state it owns, chiefly suggestionList_ and
 * downloads_. Its appearance is given through plain setters, which belong before the screen is
 * loaded.
 */
#pragma once
// Ardent search ads. In the banner a search ad is a picture of a search field beside the ad's
// tile, with "Ads by Ardent" at the right; a tap opens the search screen: a live search field,
// suggestions fetched while the user types (only the answer for the text still in the field
// counts), and the ad's help page below. Submitting a query clicks the ad with the query and
// the host's demographic details. Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "ardent/ArdentLandingScreens.h"
#include "ardent/ArdentSingleAdView.h"
#include "ardent/ArdentURLDownload.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

namespace ombrix {

class ArdentAd;

class ArdentSearchAdView : public ArdentOldSchoolSingleAdView {
 public:
  explicit ArdentSearchAdView(const platform::Rect& frame);
  const char* className() const override { return "ArdentSearchAdView"; }
  void setAd(std::shared_ptr<ArdentAd> ad) override;
  // The base version adds an image view at the right edge and makes it the view that pulses on a
  // tap. Doing nothing here keeps that icon off a search ad even when the base setAd() calls this
  // hook with the ad's action image.
  void setActionIcon(const platform::ImagePtr& /*icon*/) override {}
  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  const std::shared_ptr<platform::ImageView>& searchAdImage() const { return searchAdImage_; }

 protected:
  // Called by the base class's touchesEnded() when the finger lifts inside the view. The base
  // version packs the recorded touches, empties the list and calls the controller; none of that
  // happens by itself once this override replaces it.
  void clickDidHappen() override;

 private:
  std::shared_ptr<platform::ImageView> searchAdImage_;
};

class ArdentSearchBar : public platform::View {
 public:
  ArdentSearchBar(const platform::Rect& frame, const platform::ImagePtr& tileImage,
                  std::optional<platform::Color> tintColor);
  const char* className() const override { return "ArdentSearchBar"; }

  // The tile area: the search bar's own background repeated from its first column, with the
  // tile drawn on it.
  static std::shared_ptr<platform::ImageView> tileImageViewWithFrame(
      const platform::Rect& frame, const platform::Image& image, platform::SearchBar& searchBar);

  // This and the forwarding methods below dereference searchBar_ without a test, so it must be set
  // before any of them runs. The reference is good only while the bar is alive.
  platform::SearchBar& searchBar() const { return *searchBar_; }
  const std::shared_ptr<platform::ImageView>& tileImageView() const { return tileImageView_; }
  // The delegate belongs to the wrapped bar and travels as a plain pointer, with no ownership
  // taken here. Its callbacks therefore receive the platform::SearchBar, not this wrapper.
  platform::SearchBarDelegate* delegate() const { return searchBar_->delegate(); }
  void setDelegate(platform::SearchBarDelegate* delegate) { searchBar_->setDelegate(delegate); }
  const platform::String& text() const { return searchBar_->text(); }
  void setText(const platform::String& text) { searchBar_->setText(text); }
  const platform::String& placeholder() const { return searchBar_->placeholder(); }
  void setPlaceholder(const platform::String& text) { searchBar_->setPlaceholder(text); }
  void setShowsCancelButton(bool shows) { searchBar_->setShowsCancelButton(shows); }
  bool canBecomeFirstResponder() const override { return true; }
  // These two act on the text field inside the wrapped bar, unlike the responder methods this view
  // inherits, which concern the view itself.
  bool becomeSearchFirstResponder() { return searchBar_->textField().becomeFirstResponder(); }
  bool resignSearchFirstResponder() { return searchBar_->textField().resignFirstResponder(); }

 private:
  std::shared_ptr<platform::ImageView> tileImageView_;
  std::shared_ptr<platform::SearchBar> searchBar_;
};

class ArdentSearchViewController : public ArdentModalViewController,
                                   public platform::SearchBarDelegate,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public ArdentURLDownloadDelegate {
 public:
  ~ArdentSearchViewController() override;
  const char* className() const override { return "ArdentSearchViewController"; }

  void presentFromView(const std::shared_ptr<platform::View>& adView,
                       const std::shared_ptr<ArdentAd>& ad);
  // The optional separates having no query at all from having an empty one.
  void performSearch(const std::optional<platform::String>& query);

  // This setter and the four after it store a value and touch no view, so a call made once the
  // views exist does not by itself change what is on screen.
  void setSearchBarHeight(float height) { searchBarHeight_ = height; }
  void setTintColor(std::optional<platform::Color> color) { tintColor_ = color; }
  void setTileImage(platform::ImagePtr image) { tileImage_ = std::move(image); }
  void setPlaceholderText(platform::String text) { placeholderText_ = std::move(text); }
  void setWebpageURL(platform::String url) { webpageURL_ = std::move(url); }
  const std::optional<platform::Color>& tintColor() const { return tintColor_; }
  const platform::String& placeholderText() const { return placeholderText_; }

  const std::shared_ptr<ArdentSearchBar>& searchField() const { return searchBar_; }
  const std::shared_ptr<platform::TableView>& suggestionTable() const { return suggestionTable_; }
  const std::vector<platform::String>& suggestionList() const { return suggestionList_; }
  // The size of the owning list: a download counts until its entry is erased, whatever state it is
  // in.
  size_t activeSuggestionDownloadCount() const { return downloads_.size(); }
  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& spinner() const { return spinner_; }
  const std::shared_ptr<ArdentAd>& originalAd() const { return originalAd_; }

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void keyboardDidShow(const platform::Notification& note);
  void keyboardWillHide(const platform::Notification& note);
  void didReceiveMemoryWarning() override;

  // Search bar, table and downloads
  void searchBarTextDidChange(platform::SearchBar& bar, const platform::String& text) override;
  void searchBarSearchButtonClicked(platform::SearchBar& bar) override;
  void searchBarCancelButtonClicked(platform::SearchBar& bar) override;
  int32_t numberOfSectionsInTableView(platform::TableView& table) override;
  int32_t tableViewNumberOfRowsInSection(platform::TableView& table, int32_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::TableView& table, const platform::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                        const platform::IndexPath& indexPath) override;
  // The reference points into an object that downloads_ owns. Erasing that entry destroys the
  // download, so anything needed from it must be read first; the same holds for downloadDidFail().
  void downloadDidSucceed(ArdentURLDownload& download) override;
  void downloadDidFail(ArdentURLDownload& download) override;

 protected:
  void loadViewWithBounds(const platform::Rect& bounds) override;
  void landingPageDidAppear() override;

 private:
  void layoutTable(float keyboardHeight);

  std::shared_ptr<ArdentSearchBar> searchBar_;
  float searchBarHeight_ = 48;
  // Absent means that no tint was given, which stays distinct from every real colour, a clear one
  // included.
  std::optional<platform::Color> tintColor_;
  platform::ImagePtr tileImage_;
  platform::String placeholderText_;
  std::shared_ptr<platform::TableView> suggestionTable_;
  std::vector<platform::String> suggestionList_;
  // Held through pointers so that a download keeps its address when the vector grows, since the
  // callbacks identify it by reference. Dropping an entry destroys its download.
  std::vector<std::unique_ptr<ArdentURLDownload>> downloads_;
  std::shared_ptr<platform::WebView> webView_;
  platform::String webpageURL_;
  // A strong reference, so the ad lives at least as long as the screen holds it, even if the
  // banner has moved on to another one.
  std::shared_ptr<ArdentAd> originalAd_;
  // Weak, so the screen does not keep a banner view alive; lock it and test the result before each
  // use.
  std::weak_ptr<platform::View> originalAdView_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  // While the screen is in its window; last, so that it drops before what its callbacks reach.
  platform::ObserverGroup keyboardObservers_;
};

}  // namespace ombrix
