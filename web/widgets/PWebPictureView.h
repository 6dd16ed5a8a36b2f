#pragma once
// The picture grid that pages show for the URL action "showpictures": thumbnails in rows,
// fetched through the web cache with a small spinner over each until it arrives; a tap
// reports the picture's local cache path to the screen's delegate.
//
// Main thread only; fetch results are handed to the main thread by the web cache.
// Ownership: the controller owns its scroll view, which owns the grid; the grid holds the
// controller and the delegate weakly (plain pointers cleared by their owners).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "web/OmbrixURLRequest.h"

namespace ombrix {

class OmbrixWebCache;
class PWebPictureController;

class PWebPictureControllerDelegate {
 public:
  virtual ~PWebPictureControllerDelegate() = default;
  // `url`: the picture's cached file, or its reference as the page gave it.
  virtual void pictureSelected(PWebPictureController& controller, int32_t index,
                               const platform::String& url, const platform::Value& ctx) = 0;
};

class PWebPictureView : public platform::View, public OmbrixURLConnectionDelegate {
 public:
  static constexpr int32_t kDefaultWidth = 120;
  static constexpr int32_t kDefaultHeight = 90;
  static constexpr float kLeftMargin = 5;
  static constexpr float kRightMargin = 5;
  static constexpr float kTopMargin = 10;
  static constexpr float kSpinnerSize = 16;
  // Sizes, gaps and borders beyond this are page errors and are held to it.
  static constexpr int32_t kMaxDimension = 2048;

  PWebPictureView(const platform::Rect& frame, std::shared_ptr<OmbrixWebCache> cache);
  ~PWebPictureView() override;
  const char* className() const override { return "PWebPictureView"; }

  // Rebuilds the grid from the page's object: "icons", "width", "height", "margin",
  // "linespace", "bordersize", "bordercolor".
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL,
                      PWebPictureController* controller);
  // The tap on a thumbnail.
  void btnClicked(size_t index);

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  unsigned implementedOperations() const override {
    return kDidFinishInMainThread | kDidFailInMainThread;
  }
  void connectionDidFinishInMainThread(OmbrixURLConnection& connection) override;
  void connectionDidFailInMainThread(OmbrixURLConnection& connection) override;

  // For tests and the controller.
  int32_t columns() const { return columns_; }
  const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
  const std::vector<std::shared_ptr<platform::ActivityIndicatorView>>& spinners() const {
    return spinners_;
  }
  const std::optional<platform::Color>& borderColor() const { return borderColor_; }

 private:
  void detachRequests();
  void fetchEnded(OmbrixURLConnection& connection, bool finished);

  std::shared_ptr<OmbrixWebCache> cache_;
  std::optional<platform::URL> baseURL_;
  std::vector<platform::String> references_;
  std::vector<std::shared_ptr<OmbrixURLRequest>> requests_;  // null: none pending
  std::vector<std::shared_ptr<platform::Button>> buttons_;
  std::vector<std::shared_ptr<platform::ActivityIndicatorView>> spinners_;  // null: none
  platform::Value context_;
  PWebPictureController* controller_ = nullptr;
  int32_t width_ = kDefaultWidth, height_ = kDefaultHeight;
  int32_t margin_ = 0, lineSpace_ = 0, borderSize_ = 0, columns_ = 0;
  std::optional<platform::Color> borderColor_;
};

class PWebPictureController : public platform::ViewController {
 public:
  explicit PWebPictureController(std::shared_ptr<OmbrixWebCache> cache);
  ~PWebPictureController() override;
  const char* className() const override { return "PWebPictureController"; }

  void loadView() override;
  // The title becomes "title"; the grid is rebuilt and the scroll view's content follows it.
  void refreshWithCtx(const platform::Value& ctx, const platform::URL& baseURL);

  // Not owned: the delegate clears itself before it goes.
  PWebPictureControllerDelegate* pictureDelegate() const { return pictureDelegate_; }
  void setPictureDelegate(PWebPictureControllerDelegate* delegate) { pictureDelegate_ = delegate; }

  platform::ScrollView* scrollView() const { return scrollView_.get(); }
  PWebPictureView* pictureView() const { return pictureView_.get(); }

 private:
  std::shared_ptr<OmbrixWebCache> cache_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<PWebPictureView> pictureView_;
  PWebPictureControllerDelegate* pictureDelegate_ = nullptr;
};

}  // namespace ombrix
