#pragma once
// The screen services that make the high-score board, the submit box and the quote and
// picture views for the facade. Every other screen comes from the services given (the
// defaults when none), so these can be laid over another set of screens.
#include <memory>

#include "VazavuDeruded/Controller/RUVScreenServices.h"

namespace ombrix {

class RUVHighScoreScreens : public RUVLayeredScreenServices {
 public:
  explicit RUVHighScoreScreens(std::shared_ptr<RUVScreenServices> others = nullptr)
      : RUVLayeredScreenServices(std::move(others)) {}

  std::shared_ptr<platform::View> makeHighScoreFilterPanel(
      const platform::Rect& frame, const std::array<platform::String, 6>& filters) override;
  std::shared_ptr<RUVSubmitHighScoreScreen> makeSubmitHighScoreBox(
      const platform::Rect& frame) override;
  std::shared_ptr<platform::View> makeQuoteInfo(const platform::Rect& frame,
                                                const platform::FontPtr& font) override;
  std::shared_ptr<platform::View> makePicture(const platform::Rect& frame) override;
};

}  // namespace ombrix
