/*
 * Builds high-score, quote and picture screens by forwarding to each class's initWithFrame,
 * keeping the concrete types out of the return types.
 */
#include "VazavuDeruded/HighScores/RUVHighScoreScreens.h"

#include "VazavuDeruded/HighScores/HighScoreFilterPanel.h"
#include "VazavuDeruded/HighScores/ShowSubmitHighScoreBox.h"
#include "VazavuDeruded/PictureQuote/ShowPictureQuote.h"

namespace ombrix {

// The six filters match the six combo box slots in HighScoreView, so a change of count must reach
// both.
std::shared_ptr<platform::View> RUVHighScoreScreens::makeHighScoreFilterPanel(
    const platform::Rect& frame, const std::array<platform::String, 6>& filters) {
  return HighScoreFilterPanel::initWithFrame(frame, filters);
}

// Returns a narrower type than View, so the caller can use the submit screen's own interface
// without a cast.
std::shared_ptr<RUVSubmitHighScoreScreen> RUVHighScoreScreens::makeSubmitHighScoreBox(
    const platform::Rect& frame) {
  return ShowSubmitHighScoreBox::initWithFrame(frame);
}

std::shared_ptr<platform::View> RUVHighScoreScreens::makeQuoteInfo(const platform::Rect& frame,
                                                                   const platform::FontPtr& font) {
  return ShowQuoteInfo::initWithFrame(frame, font);
}

// Returned as a plain View, so anything specific to ShowPicture needs a cast.
std::shared_ptr<platform::View> RUVHighScoreScreens::makePicture(const platform::Rect& frame) {
  return ShowPicture::initWithFrame(frame);
}

}  // namespace ombrix
