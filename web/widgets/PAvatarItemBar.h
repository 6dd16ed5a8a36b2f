#pragma once
// The strip of avatar item icons that the avatar pages dress an avatar from. The bar loads
// the item list from the web server (tunnelled), shows one icon button per item, marks the
// chosen one, fetches the item's picture files into the web cache when it is tapped, and
// tells the page in script calls which item was tapped and when its pictures are ready.
//
// Main thread only (checked); web cache results are handed to the main thread. Ownership:
// the page's registry owns the bar; the page is held weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "uikit/PageWidget.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OmbrixWebCache;
class WidgetPage;

// One entry of the item list.
struct AvatarItem {
  int32_t itemId = 0;
  platform::String iconUrlString;
  platform::String itemUrlString;  // one reference, or several joined by "~"
  int32_t price = 0, x = 0, y = 0, z = 0;
};

class PAvatarItemBar : public platform::View,
                       public OmbrixURLConnectionDelegate,
                       public platform::ScrollViewDelegate,
                       public PageWidget {
 public:
  static constexpr float kIconSize = 54;
  static constexpr float kButtonGap = 4;
  static constexpr float kButtonInset = 3;
  // The list reply: seven entries per item.
  static constexpr size_t kEntriesPerItem = 7;
  static constexpr float kTapScale = 1.6f;
  static constexpr float kTapOpacity = 0.382f;

  PAvatarItemBar(const platform::Rect& frame, std::shared_ptr<OmbrixWebCache> cache);
  ~PAvatarItemBar() override;
  const char* className() const override { return "PAvatarItemBar"; }

  // Reloads from the page's context: "items_url" (relative to the page, may carry "flag=")
  // and "animationDuration" (milliseconds).
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL);
  void configureFromPage(const platform::Value& ctx,
                         const std::optional<platform::URL>& pageURL) override {
    refreshWithCtx(ctx, pageURL.value_or(platform::URL()));
  }
  // Ignored for an index outside the buttons.
  void scrollToItem(int32_t index, bool animated);
  void selectButton(int32_t index, bool select);
  void flashScrollIndicators();
  // Stops the picture fetches of the last tap.
  void cancelImageRequests();
  void buttonEnabled(platform::Button& button, bool enabled);
  // The tap on the item's button; nothing while its icon is still being fetched.
  void buttonClicked(size_t index);

  int32_t selectedIndex() const { return selectedIndex_; }
  int32_t flag() const { return flag_; }
  void setFlag(int32_t flag) { flag_ = flag; }
  const std::shared_ptr<WidgetPage> webView() const { return webView_.lock(); }
  void setWebView(std::weak_ptr<WidgetPage> page) { webView_ = std::move(page); }
  const platform::String& itemListUrlString() const { return itemListUrlString_; }
  const std::optional<platform::URL>& itemBaseURL() const { return itemBaseURL_; }

  // For tests.
  const std::vector<AvatarItem>& items() const { return items_; }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
  platform::Label& infoLabel() const { return *infoLabel_; }
  platform::ActivityIndicatorView& loadingView() const { return *loadingView_; }
  platform::ImageView& selectionMarker() const { return *marker_; }
  platform::ScrollView& scrollView() const { return *scrollView_; }
  const std::shared_ptr<OmbrixURLRequest>& itemListRequest() const { return listRequest_; }
  size_t pendingImageRequestCount() const { return imageRequests_.size(); }

  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override;
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override;

 private:
  std::weak_ptr<OmbrixURLConnectionDelegate> self();
  void detach(const std::shared_ptr<OmbrixURLRequest>& request);
  void listArrived(const platform::Data& body);
  void readItems(const platform::Value& list);
  void addButton(platform::ImagePtr image);
  void tellPage(const platform::String& script);

  std::shared_ptr<OmbrixWebCache> cache_;
  int32_t flag_ = -1;
  std::optional<platform::URL> itemBaseURL_;
  platform::String itemListUrlString_;
  platform::Value listContext_;
  std::vector<AvatarItem> items_;
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  std::vector<std::shared_ptr<OmbrixURLRequest>> iconRequests_;  // null: icon loaded or none
  std::vector<std::shared_ptr<OmbrixURLRequest>> imageRequests_;
  int32_t requestIndex_ = -1;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::ImageView> marker_;
  platform::ImagePtr defaultIcon_, markerImage_;
  std::shared_ptr<platform::Label> infoLabel_;
  std::shared_ptr<platform::ActivityIndicatorView> loadingView_;
  std::shared_ptr<OmbrixURLRequest> listRequest_;
  std::weak_ptr<WidgetPage> webView_;
  int32_t selectedIndex_ = -1;
  int32_t animationDuration_ = 0;  // milliseconds
};

// The value of the first "flag=" parameter of a URL text (up to the next "&"), read as the
// device reads an int from text; nothing when the text has no "flag=".
std::optional<int32_t> avatarListFlag(platform::StringView urlText);

}  // namespace ombrix
