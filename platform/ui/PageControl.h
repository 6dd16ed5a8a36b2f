#pragma once
// A row of page dots: one per page, the current one lit. A tap on the right half of the
// control moves one page on, on the left half one page back, and sends a value change; the
// control hides itself for a single page when asked to. Main thread.
#include <cstdint>

#include "platform/ui/Control.h"

namespace platform {

class PageControl : public Control {
 public:
  static constexpr float kDotSize = 6, kDotSpacing = 10;

  explicit PageControl(const Rect& frame = Rect());
  const char* className() const override { return "PageControl"; }

  int32_t numberOfPages() const { return numberOfPages_; }
  // Negative counts as 0; the current page is kept within the pages.
  void setNumberOfPages(int32_t pages);
  int32_t currentPage() const { return currentPage_; }
  // Kept within 0 and the last page; no value change is sent.
  void setCurrentPage(int32_t page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides);
  Color pageIndicatorColor() const { return dotColor_; }
  void setPageIndicatorColor(Color color);
  Color currentPageIndicatorColor() const { return currentDotColor_; }
  void setCurrentPageIndicatorColor(Color color);
  // The width the dots need.
  Size sizeForNumberOfPages(int32_t pages) const;

  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  int32_t numberOfPages_ = 0, currentPage_ = 0;
  bool hidesForSinglePage_ = false;
  Color dotColor_ = Color::grey(1, 0.35f), currentDotColor_ = Color::white();
};

}  // namespace platform
