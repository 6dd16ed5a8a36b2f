#pragma once
// One picture from a URL in a rounded box over a dimmed screen, with a spinner while it loads
// and a Close button under it. The picture comes through the kit's fetcher (the web cache):
// at once when cached, otherwise from a fetch put at the front of the queue.
//
// Threads: main thread; fetch completions arrive on the fetcher's thread and are handed to
// the main thread, success and failure alike.
#include <memory>

#include "platform/gfx/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/View.h"
#include "uikit/KitFetcher.h"

namespace ombrix {

class PRoundedCornerView;

class PSimplePhotoView : public platform::View, public KitFetchClient {
 public:
  // Builds the view and asks for the picture.
  static std::shared_ptr<PSimplePhotoView> createWithUrl(platform::StringView url);
  PSimplePhotoView();
  ~PSimplePhotoView() override;
  const char* className() const override { return "PSimplePhotoView"; }

  static platform::Size defaultMaxSize() { return platform::Size{240, 180}; }
  platform::Size maxImageSize() const { return maxImageSize_; }
  void setMaxImageSize(platform::Size size) { maxImageSize_ = size; }

  // Once: lays out over the view and shows; spins while the picture is still coming.
  void showInView(platform::View& view);
  void hide();
  // Fits the image view to its picture within maxImageSize, keeping the proportions.
  void adjustImageView();

  void kitFetchDidFinish(const std::shared_ptr<KitFetch>& fetch,
                         const platform::Data& data) override;
  void kitFetchDidFail(const std::shared_ptr<KitFetch>& fetch) override;

  platform::ImageView& imageView() const { return *imageView_; }
  platform::ActivityIndicatorView& spinner() const { return *spinner_; }
  platform::Button& closeButton() const { return *closeButton_; }
  PRoundedCornerView& backgroundView() const { return *background_; }
  bool hasPendingFetch() const { return request_ != nullptr; }

 private:
  void connectionDidFinishInMainThread(const std::shared_ptr<KitFetch>& fetch,
                                       const platform::Data& data);
  void connectionDidFailInMainThread(const std::shared_ptr<KitFetch>& fetch);

  std::shared_ptr<PRoundedCornerView> background_;
  std::shared_ptr<platform::View> content_;
  std::shared_ptr<platform::ActivityIndicatorView> spinner_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Button> closeButton_;
  std::shared_ptr<KitFetch> request_;
  platform::Size maxImageSize_ = defaultMaxSize();
};

}  // namespace ombrix
