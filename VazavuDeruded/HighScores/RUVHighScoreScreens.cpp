#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"

#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/HighScores/ShowSubmitHighScoreBox.h"
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"

namespace ombrix {

RUVHighScoreScreens::RUVHighScoreScreens(std::shared_ptr<RUVScreenServices> others)
    : others_(others ? std::move(others) : std::make_shared<RUVScreenServices>()) {}

std::shared_ptr<RUVOfferWallScreen> RUVHighScoreScreens::initWithPublisherUserId(
    const platform::String& publisherUserId, const platform::Rect& frame) {
  return others_->initWithPublisherUserId(publisherUserId, frame);
}

std::shared_ptr<RUVStoreScreen> RUVHighScoreScreens::makeVirtualGoods(const platform::Rect& frame) {
  return others_->makeVirtualGoods(frame);
}

std::shared_ptr<RUVDownloadQueue> RUVHighScoreScreens::makeDownloadQueue() {
  return others_->makeDownloadQueue();
}

std::shared_ptr<platform::View> RUVHighScoreScreens::makeHighScoreFilterPanel(
    const platform::Rect& frame, const std::array<platform::String, 6>& filters) {
  return HighScoreFilterPanel::initWithFrame(frame, filters);
}

std::shared_ptr<RUVSubmitHighScoreScreen> RUVHighScoreScreens::makeSubmitHighScoreBox(
    const platform::Rect& frame) {
  return ShowSubmitHighScoreBox::initWithFrame(frame);
}

std::shared_ptr<platform::View> RUVHighScoreScreens::makeQuoteInfo(const platform::Rect& frame,
                                                                   const platform::FontPtr& font) {
  return ShowQuoteInfo::initWithFrame(frame, font);
}

std::shared_ptr<platform::View> RUVHighScoreScreens::makePicture(const platform::Rect& frame) {
  return ShowPicture::initWithFrame(frame);
}

}  // namespace ombrix
