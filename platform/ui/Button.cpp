/*
 * Draws and lays out a button whose title, colours and images are kept per control state. Setters
 * write into the state table and call refreshContent, which resolves the current state's values
 * and hands them to the title label and the image view. Layout then measures those same current
 * values to place the two side by side, while the background is drawn directly in drawRect. A
 * value missing for a state is taken from Normal.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

Button::Button(ButtonType type) : Button(type, Rect()) {}

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
  // Both content views exist from the start but are hidden and not yet subviews, so the font and
  // other label settings can be changed before there is a title.
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setBackgroundColor(std::nullopt);
  titleLabel_->setFont(Font::boldSystemFont(15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setLineBreakMode(LineBreakMode::MiddleTruncation);
  titleLabel_->setHidden(true);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setHidden(true);
  imageView_->setContentMode(ContentMode::Center);
  if (type == ButtonType::RoundedRect) {
    // Written straight into the table: there is no content to refresh yet. Later lookups in other
    // states fall back to the Normal colour.
    states_[ControlState::Normal].titleColor = Color::rgb(0.196f, 0.31f, 0.522f);
    states_[ControlState::Highlighted].titleColor = Color::white();
  } else {
    states_[ControlState::Normal].titleColor = Color::white();
  }
  if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
      type == ButtonType::InfoDark || type == ButtonType::ContactAdd) {
    // The icon types are at least 22 points each way: a 10 x 30 frame becomes 22 x 30.
    setFrame(Rect(frame.origin,
                  Size{std::max(frame.size.width, 22.0f), std::max(frame.size.height, 22.0f)}));
  }
}

const Button::PerState* Button::find(uint32_t state) const {
  auto it = states_.find(state);
  return it == states_.end() ? nullptr : &it->second;
}

template <class F>
auto Button::lookup(uint32_t state, F get) const -> decltype(get(PerState{})) {
  // The state is matched as one exact key; a combined value is not split into its parts. An entry
  // without the wanted value also falls through: a new RoundedRect has a Highlighted entry for its
  // colour, yet its highlighted title comes from Normal.
  if (const PerState* s = find(state)) {
    if (auto v = get(*s)) return v;
  }
  if (const PerState* n = find(ControlState::Normal)) return get(*n);
  return {};
}

void Button::setTitle(const String& title, uint32_t state) {
  // An empty title counts as set, so that state shows no title instead of Normal's. A null image
  // or an absent colour, by contrast, falls back to Normal.
  states_[state].title = title;
  refreshContent();
}

String Button::title(uint32_t state) const {
  auto t = lookup(state, [](const PerState& s) { return s.title; });
  return t ? *t : String();
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
  states_[state].titleColor = color;
  refreshContent();
}

std::optional<Color> Button::titleColor(uint32_t state) const {
  return lookup(state, [](const PerState& s) { return s.titleColor; });
}

void Button::setTitleShadowColor(std::optional<Color> color, uint32_t state) {
  states_[state].titleShadowColor = color;
  refreshContent();
}

std::optional<Color> Button::titleShadowColor(uint32_t state) const {
  return lookup(state, [](const PerState& s) { return s.titleShadowColor; });
}

void Button::setImage(ImagePtr image, uint32_t state) {
  states_[state].image = std::move(image);
  refreshContent();
}

ImagePtr Button::image(uint32_t state) const {
  return lookup(state, [](const PerState& s) { return s.image; });
}

void Button::setBackgroundImage(ImagePtr image, uint32_t state) {
  states_[state].background = std::move(image);
  refreshContent();
}

ImagePtr Button::backgroundImage(uint32_t state) const {
  return lookup(state, [](const PerState& s) { return s.background; });
}

const FontPtr& Button::font() const {
  return titleLabel_->font();
}

void Button::setFont(FontPtr font) {
  // The label is the only keeper of the font, and titleSize measures with it, so a new font needs
  // a new layout.
  titleLabel_->setFont(std::move(font));
  setNeedsLayout();
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
  titleEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
  imageEdgeInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() {
  Control::stateDidChange();
  refreshContent();
}

// Brings the title label and the image view in line with the current state; their subviews
// join the button when they first have something to show.
void Button::refreshContent() {
  const String t = currentTitle();
  titleLabel_->setText(t);
  titleLabel_->setTextColor(currentTitleColor().value_or(Color::white()));
  titleLabel_->setShadowColor(titleShadowColor(state()));
  // Content that goes away is hidden, not removed, so the superview test adds each view only once.
  titleLabel_->setHidden(t.empty());
  if (!t.empty() && titleLabel_->superview() != this) addSubview(titleLabel_);
  const ImagePtr img = currentImage();
  imageView_->setImage(img);
  imageView_->setHidden(!img);
  // Index 0 puts the image below the title where insets make them overlap.
  if (img && imageView_->superview() != this) insertSubview(imageView_, 0);
  // The new content may differ in size, and the background image or pressed colour is painted by
  // drawRect, so both passes are needed.
  setNeedsLayout();
  setNeedsDisplay();
}

Rect Button::contentRectForBounds(const Rect& b) const {
  return b.insetBy(contentEdgeInsets_);
}

namespace {
Size titleSize(const Button& b) {
  const String t = b.currentTitle();
  return t.empty() ? Size{0, 0} : sizeWithFont(t, *b.font());
}
Size imageSize(const Button& b) {
  const ImagePtr i = b.currentImage();
  return i ? i->size() : Size{0, 0};
}
}  // namespace

// Image and title sit side by side (image first), placed as a whole by the content alignment.
static Rect placeInContent(const Button& b, const Rect& content, bool title) {
  const Size ts = titleSize(b), is = imageSize(b);
  // For content 100 wide, an image of 20 and a title of 40, centring starts at (100 - 60) / 2 =
  // 20: the image is at 20 and the title at 40.
  const float total = ts.width + is.width;
  float x = content.origin.x;
  switch (b.contentHorizontalAlignment()) {
    case ControlContentHorizontalAlignment::Center:
      x += (content.size.width - total) / 2;
      break;
    case ControlContentHorizontalAlignment::Right:
      x += content.size.width - total;
      break;
    // Left and Fill both start at the content's left edge.
    default:
      break;
  }
  const Size s = title ? ts : is;
  if (title) x += is.width;
  float w = s.width;
  // Fill stretches only the title: with 100 of content and an image of 20 it gets 80, and never
  // less than 0 when the image is wider than the content.
  if (title && b.contentHorizontalAlignment() == ControlContentHorizontalAlignment::Fill)
    w = std::max(0.0f, content.size.width - is.width);
  float y = content.origin.y;
  float h = s.height;
  switch (b.contentVerticalAlignment()) {
    case ControlContentVerticalAlignment::Center:
      // Each part is centred by its own height: in content 40 high, a title of 18 sits at 11 and
      // an image of 30 at 5.
      y += (content.size.height - s.height) / 2;
      break;
    case ControlContentVerticalAlignment::Bottom:
      y += content.size.height - s.height;
      break;
    case ControlContentVerticalAlignment::Fill:
      h = content.size.height;
      break;
    default:
      break;
  }
  // Origins are rounded down to whole points, so a centred x of 20.5 becomes 20; the size is left
  // as measured.
  return Rect(std::floor(x), std::floor(y), w, h);
}

Rect Button::titleRectForContentRect(const Rect& content) const {
  // The insets are applied after placement, so they move or shrink the title without shifting the
  // image.
  return placeInContent(*this, content, true).insetBy(titleEdgeInsets_);
}

Rect Button::imageRectForContentRect(const Rect& content) const {
  return placeInContent(*this, content, false).insetBy(imageEdgeInsets_);
}

Size Button::sizeThatFits(Size size) const {
  (void)size;
  // Title and image insets are left out; only the content insets add to the size. A 40 x 18 title
  // and a 20 x 30 image with insets of 10 all round need 80 x 50, and a 100 x 30 background raises
  // that to 100 x 50.
  const Size ts = titleSize(*this), is = imageSize(*this);
  Size s{ts.width + is.width + contentEdgeInsets_.left + contentEdgeInsets_.right,
         std::max(ts.height, is.height) + contentEdgeInsets_.top + contentEdgeInsets_.bottom};
  if (const ImagePtr bg = currentBackgroundImage()) {
    s.width = std::max(s.width, bg->size().width);
    s.height = std::max(s.height, bg->size().height);
  }
  return s;
}

void Button::layoutSubviews() {
  const Rect content = contentRectForBounds(bounds());
  titleLabel_->setFrame(titleRectForContentRect(content));
  imageView_->setFrame(imageRectForContentRect(content));
}

void Button::drawRect(GraphicsContext& context, const Rect& rect) {
  (void)rect;
  const Rect b = backgroundRectForBounds(bounds());
  if (const ImagePtr bg = currentBackgroundImage()) {
    context.drawImage(b, *bg);
  } else if (type_ == ButtonType::RoundedRect) {
    // The platform's rounded rectangle: white (blue while pressed) with a grey rim.
    const float r = std::min(9.0f, std::min(b.size.width, b.size.height) / 2);
    // The rim is 1 wide and centred on the path; half a point inwards, it covers 0 to 1 at the
    // edge instead of spilling outside the rectangle.
    const Rect box = b.insetBy(0.5f, 0.5f);
    if (box.isNull()) return;
    const float x = box.minX(), y = box.minY(), X = box.maxX(), Y = box.maxY();
    // Starts on the left edge below the top-left corner and rounds the four corners in turn, each
    // arc given the corner and a point on the side that follows.
    auto roundedBox = [&] {
      context.beginPath();
      context.moveToPoint(x, y + r);
      context.addArcToPoint(x, y, x + r, y, r);
      context.addArcToPoint(X, y, X, y + r, r);
      context.addArcToPoint(X, Y, X - r, Y, r);
      context.addArcToPoint(x, Y, x, Y - r, r);
      context.closePath();
    };
    roundedBox();
    context.setFillColor(isHighlighted() ? Color::rgb(0.2f, 0.4f, 0.85f) : Color::white());
    context.fillPath();
    // The outline is built again for the rim, which is stroked after the fill so that the fill
    // does not cover its inner half.
    roundedBox();
    context.setStrokeColor(Color::grey(0.55f));
    context.setLineWidth(1);
    context.strokePath();
  }
}

}  // namespace platform
