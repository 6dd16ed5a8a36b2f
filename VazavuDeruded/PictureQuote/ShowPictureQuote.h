#pragma once
// Two small views a host places anywhere: ShowPicture shows the picture the SDK's service
// chooses, ShowQuoteInfo a quotation and its author. Each asks the service once, when made,
// shows a spinner until the reply is cached ("17" for the picture, "15" for the quote) and
// then fills itself from the model cache. A failed request is not observed: the spinner
// keeps running. Every live view of a kind observes the same name and reads the one cached
// reply, so each reply fills them all. Threads: main thread.
#include <memory>

#include "VazavuDeruded/Offers/RUVScreenUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gfx/Font.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ombrix {

class ShowPicture : public platform::View, public RUVScreenUtilities<ShowPicture> {
 public:
  static std::shared_ptr<ShowPicture> initWithFrame(const platform::Rect& frame);
  explicit ShowPicture(const platform::Rect& frame) : platform::View(frame) {}
  const char* className() const override { return "ShowPicture"; }

  void pictureReturnAction();
  void addObservers();
  void removeObservers();
  const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }
  const std::shared_ptr<platform::ImageView>& image() const { return image_; }

 private:
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  std::shared_ptr<platform::ImageView> image_;
  platform::ObserverGroup observers_;  // the picture's reply
};

class ShowQuoteInfo : public platform::View {
 public:
  // Null font: the labels keep the platform's default font.
  static std::shared_ptr<ShowQuoteInfo> initWithFrame(const platform::Rect& frame,
                                                      const platform::FontPtr& font = nullptr);
  explicit ShowQuoteInfo(const platform::Rect& frame) : platform::View(frame) {}
  const char* className() const override { return "ShowQuoteInfo"; }

  void quoteReturnAction();
  void addObservers();
  void removeObservers();
  const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }
  const std::shared_ptr<platform::Label>& authorLabel() const { return authorLabel_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& activityIndicator() const {
    return activityIndicator_;
  }

 private:
  std::shared_ptr<platform::Label> textLabel_, authorLabel_;
  std::shared_ptr<platform::ActivityIndicatorView> activityIndicator_;
  platform::ObserverGroup observers_;  // the quote's reply
};

}  // namespace ombrix
