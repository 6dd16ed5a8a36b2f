#pragma once
// A row of equally wide segments with titles. A touch on a segment other than the selected
// one selects it and sends ValueChanged; a momentary control sends it for every touch and
// keeps no selection. Selecting a segment in code also sends ValueChanged (when the selection
// changes); clearing the selection in code sends nothing.
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Control.h"

namespace platform {

class Label;

enum class SegmentedControlStyle : int32_t { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

class SegmentedControl : public Control {
 public:
  static constexpr int32_t kNoSegment = -1;

  explicit SegmentedControl(const std::vector<String>& titles = {});
  // Segments that show images (no titles).
  static std::shared_ptr<SegmentedControl> createWithImages(const std::vector<ImagePtr>& images);
  const char* className() const override { return "SegmentedControl"; }

  int32_t numberOfSegments() const { return int32_t(titles_.size()); }
  // Empty for an index that does not exist.
  String titleForSegmentAtIndex(int32_t index) const;
  void setTitleForSegmentAtIndex(const String& title, int32_t index);
  void insertSegmentWithTitle(const String& title, int32_t index);
  void removeAllSegments();
  // Null for an index that does not exist or a segment without an image; an image is drawn
  // centred in its segment, at its own size.
  ImagePtr imageForSegmentAtIndex(int32_t index) const;
  void setImageForSegmentAtIndex(ImagePtr image, int32_t index);

  int32_t selectedSegmentIndex() const { return selected_; }
  // An index that does not exist selects none.
  void setSelectedSegmentIndex(int32_t index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool momentary) { momentary_ = momentary; }
  SegmentedControlStyle segmentedControlStyle() const { return style_; }
  void setSegmentedControlStyle(SegmentedControlStyle style);
  const std::optional<Color>& tintColor() const { return tintColor_; }
  void setTintColor(std::optional<Color> color);

  Rect rectForSegmentAtIndex(int32_t index) const;
  // kNoSegment outside every segment.
  int32_t segmentAtPoint(Point point) const;
  // The title labels, one per segment (for looks and tests).
  const std::vector<std::shared_ptr<Label>>& titleLabels() const { return labels_; }

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, const Rect& rect) override;

 private:
  void rebuildLabels();

  std::vector<String> titles_;
  std::vector<ImagePtr> images_;  // as long as titles_
  std::vector<std::shared_ptr<Label>> labels_;
  int32_t selected_ = kNoSegment;
  bool momentary_ = false;
  SegmentedControlStyle style_ = SegmentedControlStyle::Plain;
  std::optional<Color> tintColor_;
};

}  // namespace platform
