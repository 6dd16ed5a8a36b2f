/*
 * Turns a parsed HTML tree into native views inside a scroll view, and reports taps on them to a
 * delegate. refreshView clears the state of the last pass and walks the tree; each text, image or
 * control is measured, framed at cursor_ and handed to place, which adds it and moves the cursor
 * on. cursor_, highestView_ and rowStart_ together describe the open row and must change together,
 * while fontStack_ carries the styles around the current node. Elements remember their widgets, so
 * a tap leads back to its node and a text input survives the next pass. Image bytes arrive later
 * through updateImageData, which repeats the whole pass.
 */
#include "uikit/PHtmlView.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/ArrayCategories.h"
#include "core/ClientShell.h"
#include "core/LocalizedStrings.h"
#include "core/PUrl.h"
#include "core/StringCategories.h"
#include "core/Tracer.h"
#include "core/Utilities.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/Image.h"
#include "platform/ui/Screen.h"
#include "uikit/OmbrixWidget.h"

namespace ombrix {

using platform::Button;
using platform::Color;
using platform::Font;
using platform::FontPtr;
using platform::ImagePtr;
using platform::Rect;
using platform::Size;
using platform::String;
using platform::StringView;
using platform::TextField;
using platform::TextView;
using platform::Value;
using platform::View;
using platform::ViewPtr;

namespace {

constexpr StringView kHtmlLocalImagePrefix = u"local:///";

// Strings are UTF-16, where a character above U+FFFF takes a high unit followed by a low one.
// These two tests let the cutting code keep such a pair together.
bool htmlIsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool htmlIsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}
// Only ASCII counts as part of a word, so a row may break after any other character, an accented
// or Chinese letter included.
bool htmlIsAsciiLetterOrDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The attribute's text; empty for a missing attribute or one that is not text.
const String& htmlAttributeText(const PHtmlElement& element, StringView name) {
  const Value& value = element.attribute(name);
  return value.isString() ? value.string() : platform::detail::emptyString();
}

// Callers reading a width or a size treat a value below 1 as not given; the height of a br and the
// margin of an hr are used as they come.
int32_t htmlAttributeInt(const PHtmlElement& element, StringView name) {
  return intValueOf(element.attribute(name));
}

// Separates the views that live on between passes from those made anew each time.
bool isHtmlTextInput(const View& view) {
  return dynamic_cast<const TextField*>(&view) != nullptr ||
         dynamic_cast<const TextView*>(&view) != nullptr;
}

// The system font at the label size: what pieces of text and fields are measured in,
// whatever the style.
const Font& htmlMeasuringFont() {
  static const FontPtr font = Font::systemFont(Font::labelFontSize());
  return *font;
}

}  // namespace

// ---- Text pieces

String newMaxSubLabelText(StringView text, const Font& font, float widthLimit, size_t start,
                          bool fullWidth) {
  // Returns the piece of text from start that fits on the row and ends at a break; an empty result
  // asks the caller for a new row. With "hello world" and room for "hello wo", the first character
  // that overflows is the r at 8, the walk back meets the space at 5, and the piece is "hello "
  // with the next one starting at 6.
  const size_t length = text.size();
  if (start >= length) return {};
  // Code point by code point: a surrogate pair is one character and never cut.
  auto next = [&](size_t i) {
    return i + 1 < length && htmlIsHighSurrogate(text[i]) && htmlIsLowSurrogate(text[i + 1])
               ? i + 2
               : i + 1;
  };
  auto fits = [&](size_t end) {
    return platform::sizeWithFont(String(text.substr(start, end - start)), font).width <=
           widthLimit;
  };
  // The widths of longer pieces never shrink, so the first character that overflows is found
  // by doubling the piece, then halving the gap: a handful of measurements, however long
  // the text or narrow its characters.
  size_t good = start;  // [start, good) fits
  // Has a meaning only after the loop below breaks, which is its one way out besides returning the
  // whole rest of the text.
  size_t bad = 0;       // [start, bad) does not
  // With single-unit characters and room for 10 of them, good goes to 1, 3 and 7 past start, then
  // 15 fails and becomes bad. The search below tries 11, 9 and 10 and ends with good at 10.
  for (size_t step = 1;; step *= 2) {
    size_t candidate = good;
    for (size_t k = 0; k < step && candidate < length; ++k) candidate = next(candidate);
    if (!fits(candidate)) {
      bad = candidate;
      break;
    }
    good = candidate;
    if (good == length) return String(text.substr(start));
  }
  // Both ends stay on character boundaries, and the search is over when bad is the character right
  // after good.
  while (next(good) < bad) {
    size_t middle = good + (bad - good) / 2;
    // The midpoint may fall inside a surrogate pair, so it steps back to the pair's start. If that
    // is good itself, the next boundary is taken instead; the loop condition puts it below bad, so
    // each round narrows the gap.
    if (htmlIsLowSurrogate(text[middle]) && htmlIsHighSurrogate(text[middle - 1])) --middle;
    if (middle <= good) middle = next(good);
    if (fits(middle)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  // If not even one character fits, as when the room is negative, this equals start.
  const size_t overflowing = good;

  // Back from the overflowing character over ASCII letters and digits to a separator, and cut
  // after it; an overflowing separator is itself left out.
  size_t end = start;
  // The test compares before it decrements, so the unsigned index visits overflowing down to
  // start, both included, and a start of 0 ends the loop too.
  for (size_t i = overflowing + 1; i-- > start;) {
    if (!htmlIsAsciiLetterOrDigit(text[i])) {
      // In "ab cd" with room for "ab", the overflowing character is the space itself: the piece is
      // "ab" and the space opens the next one.
      end = i == overflowing ? i : i + 1;
      break;
    }
  }
  if (end == start) {
    // One word longer than the room: it moves to the next row, or, at the start of a
    // full-width row, is cut before the overflowing character. A row start takes at least one
    // character, so a character wider than the view cannot stall the layout.
    if (!fullWidth) return {};
    // overflowing equals start when the first character alone is too wide; next(start) then takes
    // it whole, both halves of a pair included.
    end = std::max(overflowing, next(start));
  }
  return String(text.substr(start, end - start));
}

// Reads a colour written as one leading character, which is not checked, and three pairs of hex
// digits; anything after the seventh character is ignored. "#FF8000" gives 1, 128/255 and 0. Text
// that is too short gives no colour, and the caller keeps the one it has.
std::optional<Color> htmlColorFromText(const Value& value) {
  if (!value.isString()) return std::nullopt;
  const String& text = value.string();
  if (text.size() < 7) return std::nullopt;
  auto digit = [](char16_t c) -> int32_t {
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    // A character that is no hex digit counts as zero rather than rejecting the colour.
    return 0;
  };
  float components[3];
  for (int i = 0; i < 3; ++i) {
    const size_t at = 1 + 2 * size_t(i);
    components[i] = float(digit(text[at]) * 16 + digit(text[at + 1])) / 255;
  }
  return Color::rgb(components[0], components[1], components[2], 1);
}

// ---- The view

PHtmlView::PHtmlView(PHtmlElementPtr element, const Rect& frame)
    : ScrollView(frame), element_(std::move(element)) {
  // The constructor lays nothing out: the page has no views until refreshView runs.
  setUserInteractionEnabled(true);
  setBounces(true);
  setAlwaysBounceVertical(true);
}

PHtmlView::~PHtmlView() {
  // The tree may outlive the view and keeps the inputs: they must not call back into it.
  for (const ViewPtr& input : textInputs_) releaseInput(*input);
}

// The delegate is cleared only where it is still this view, so an input that has since been given
// another delegate keeps it.
void PHtmlView::releaseInput(View& input) {
  if (auto* field = dynamic_cast<TextField*>(&input); field && field->delegate() == this)
    field->setDelegate(nullptr);
  if (auto* area = dynamic_cast<TextView*>(&input); area && area->delegate() == this)
    area->setDelegate(nullptr);
}

// Lays the page out from scratch. Text inputs stay in the view hierarchy meanwhile, so the one
// being edited is not taken out and put back; layoutField finds them again through their elements.
void PHtmlView::refreshView() {
  OMBRIX_CHECK_MAIN_THREAD();
  // The delegate is called during the pass and might let go of this view.
  const auto keep = weak_from_this().lock();
  highestView_.reset();
  for (const ViewPtr& view : tagged_) {
    if (!isHtmlTextInput(*view) && view->superview() == this) view->removeFromSuperview();
  }
  // Keeps the old inputs alive for the whole pass, so the raw pointers in takenInputs_ cannot come
  // to name a different, newly allocated view.
  const std::vector<ViewPtr> previousInputs = std::move(textInputs_);
  tagged_.clear();
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  textInputs_.clear();
  takenInputs_.clear();
  tagCount_ = 1;
  fontStack_.clear();
  cursor_ = {};
  rowStart_ = 0;
  warnedDepth_ = warnedViews_ = false;

  // The local pointer holds the tree even if the delegate replaces element_ during the walk.
  if (const PHtmlElementPtr tree = element_) layoutNode(*tree, 0);

  // A text input that no element took again belongs to a node gone from the page.
  for (const ViewPtr& input : previousInputs) {
    if (takenInputs_.count(input.get()) != 0) continue;
    // Gives up the focus while the delegate is still set, so that the end of editing can reach
    // shiftBack; releasing first would cut that call off.
    input->resignFirstResponder();
    releaseInput(*input);
    if (input->superview() == this) input->removeFromSuperview();
  }

  // The last row is still open unless a break closed it, so its height is added here: a row at y
  // 100 whose highest view is 30 high gives a content height of 130. After a closed row cursor_.y
  // is already the bottom.
  const float highest = highestView_ ? highestView_->frame().size.height : 0;
  setContentSize(Size{frame().size.width, cursor_.y + highest});
}

void PHtmlView::updateImageData(const platform::Data& bytes, const String& url) {
  OMBRIX_CHECK_MAIN_THREAD();
  const Value data(bytes);  // one buffer, shared by every request of the address
  bool matched = false;
  for (const std::shared_ptr<PUrl>& request : imageRequests_) {
    // There is no early exit on a match, because several images on a page may share one address.
    if (request->fullURL() != url) continue;
    request->setData(data);
    matched = true;
  }
  // Waits until the loop is done: the pass can append to imageRequests_, which would invalidate
  // the iteration, and one pass serves all the matches.
  if (matched) refreshView();
}

// Limits the recursion, and with it the stack, on deeply nested pages. The warning flag is reset
// by refreshView, so each pass logs at most once.
bool PHtmlView::descend(int32_t depth) {
  if (depth <= kMaxLayoutDepth) return true;
  if (!warnedDepth_) {
    warnedDepth_ = true;
    OMX_LOG_WARN("html nested deeper than %d levels: the rest is left out", kMaxLayoutDepth);
  }
  return false;
}

void PHtmlView::layoutNode(PHtmlElement& node, int32_t depth) {
  // Once the view limit is reached every remaining node returns here, so the rest of the walk
  // makes no views.
  if (full() || !descend(depth)) return;
  switch (node.type()) {
    case kHtmlTextNode:
      layoutText(node, TextKind::Label);
      return;
    case kHtmlElementNode:
      layoutElement(node, depth);
      return;
    default:
      break;
  }
  // The owner's code runs during the pass (image requests): hold the children being walked.
  const std::vector<PHtmlElementPtr> children = node.children();
  for (const PHtmlElementPtr& child : children) layoutNode(*child, depth + 1);
}

// Maps a tag to its layout by exact comparison, so only lower-case names match. A tag not named
// here is transparent: its children flow on in the current row, without a break before or after. A
// head is skipped with its content.
void PHtmlView::layoutElement(PHtmlElement& element, int32_t depth) {
  const String& tag = element.tag();
  if (tag == u"input") {
    layoutInput(element);
  } else if (tag == u"a") {
    layoutLinkContent(element, depth);
  } else if (tag == u"br") {
    // The height becomes extra space below the row; a negative one pulls the next row up.
    newRow(float(htmlAttributeInt(element, u"height")));
  } else if (tag == u"img") {
    layoutImage(element, false);
  } else if (tag == u"b" || tag == u"i" || tag == u"font") {
    layoutStyled(element, depth);
  } else if (tag == u"hr") {
    layoutRule(element);
  } else if (tag == u"span") {
    const int32_t width = htmlAttributeInt(element, u"w");
    // A span acts as a horizontal gap and its children are not walked. The row is not checked for
    // overflow here; the next view placed does that.
    if (width >= 1) cursor_.x += float(width);
  } else if (tag != u"head") {
    const std::vector<PHtmlElementPtr> children = element.children();
    for (const PHtmlElementPtr& child : children) layoutNode(*child, depth + 1);
  }
}

// Inside a link only text and images make views; any other tag is just searched for more of them.
// Styles opened around the link still apply, since fontStack_ is left as it was.
void PHtmlView::layoutLinkContent(PHtmlElement& node, int32_t depth) {
  const std::vector<PHtmlElementPtr> children = node.children();
  for (const PHtmlElementPtr& child : children) {
    if (full()) return;
    if (child->type() == kHtmlTextNode) {
      layoutText(*child, TextKind::Link);
    } else if (child->isElement(u"img")) {
      layoutImage(*child, true);
    } else if (descend(depth + 1)) {
      // Styles inside a link do not change its look.
      layoutLinkContent(*child, depth + 1);
    }
  }
}

void PHtmlView::layoutStyled(PHtmlElement& element, int32_t depth) {
  // Starts from a copy of the enclosing style, so nested tags add up: a font of size 20 inside a b
  // is bold at 20.
  PFontStyle style = fontStack_.empty() ? PFontStyle{} : fontStack_.back();
  const String& tag = element.tag();
  if (tag == u"b") {
    style.bold = PFontStyle::kOn;
  } else if (tag == u"i") {
    style.italic = PFontStyle::kOn;
  } else {
    const int32_t size = htmlAttributeInt(element, u"size");
    // A missing or non-positive size keeps the inherited one.
    if (size >= 1) style.size = std::min(size, kMaxFontSize);
    if (auto color = htmlColorFromText(element.attribute(u"color"))) style.color = color;
  }
  // Nothing returns between this push and the pop below, even when the page is full, so the stack
  // always matches the nesting.
  fontStack_.push_back(style);
  const std::vector<PHtmlElementPtr> children = element.children();
  for (const PHtmlElementPtr& child : children) layoutNode(*child, depth + 1);
  fontStack_.pop_back();
}

void PHtmlView::layoutText(PHtmlElement& node, TextKind kind) {
  node.removeAllWidgets();
  // For a text node, tag() holds the text itself.
  const String& text = node.tag();
  const FontPtr font = fontFor(kind);
  const Color color = colorFor(kind);
  size_t position = 0;
  while (position < text.size() && !full()) {
    const float width = frame().size.width;
    // Written as a negation so that a NaN width is refused as well.
    if (!(width >= 1)) {
      OMX_LOG_WARN("invalid width");
      return;
    }
    const String piece =
        newMaxSubLabelText(text, htmlMeasuringFont(), width - cursor_.x, position, cursor_.x <= 0);
    // An empty piece comes back only when the cursor is past the left edge. newRow sets it to 0,
    // and there at least one character is taken, so the loop always advances.
    if (piece.empty()) {
      newRow(0);
      continue;
    }
    const Size size = platform::sizeWithFont(piece, *font);
    const Rect pieceFrame(cursor_.x, cursor_.y, size.width + 3, size.height);
    std::shared_ptr<platform::Label> label;
    if (kind == TextKind::Link) {
      auto link = std::make_shared<PLinkView>(
          pieceFrame,
          platform::whileAlive(this, [this](PLinkView& sender) { linkTouched(sender); }));
      link->setHighlightedTextColor(Color::blue());
      // Only links are recorded on the node, one widget per piece: linkTouched needs the way back
      // from view to node, and a plain label takes no taps.
      node.addWidget(link);
      label = link;
    } else {
      label = std::make_shared<platform::Label>(pieceFrame);
    }
    label->setText(piece);
    label->setFont(font);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(color);
    label->setBackgroundColor(Color::clear());
    place(label);
    // Both are counted in UTF-16 units, so the next piece starts exactly where this one was cut.
    position += piece.size();
  }
}

void PHtmlView::layoutImage(PHtmlElement& element, bool link) {
  const String& source = htmlAttributeText(element, u"src");
  if (source.empty()) return;
  ImagePtr image;
  if (beginWith(source, kHtmlLocalImagePrefix)) {
    image = htmlImageNamed(StringView(source).substr(kHtmlLocalImagePrefix.size()));
  } else {
    // The request is kept on the element, so later passes reuse it. The delegate is asked again
    // only if it returned none before.
    std::shared_ptr<PUrl> request = element.imageRequest();
    if (!request && delegate_ != nullptr) {
      request = delegate_->newImageFromUrl(source);
      if (request) {
        // updateImageData searches this list; a request left out of it would not receive its
        // bytes.
        imageRequests_.push_back(request);
        element.setImageRequest(request);
      }
    }
    if (request) image = decodedImage(*request);
  }
  // Stands in until the bytes arrive and also when they give no picture. The pass that follows
  // their arrival measures the real picture and moves everything after it.
  if (!image) image = htmlImageNamed(u"placeholder.png");
  const Size size = image ? image->size() : Size{};
  // Must come before the frame is built, because it may move the cursor to a new row. The controls
  // below follow the same order.
  newRowIfNeeded(size.width);
  const Rect imageFrame(cursor_.x, cursor_.y, size.width, size.height);
  ViewPtr view;
  if (link) {
    auto imageLink = std::make_shared<PImageLinkView>();
    imageLink->setFrame(imageFrame);
    imageLink->setImage(image);
    imageLink->setTarget(
        platform::whileAlive(this, [this](PImageLinkView& sender) { linkTouched(sender); }));
    view = imageLink;
  } else {
    auto imageView = std::make_shared<platform::ImageView>(imageFrame);
    imageView->setImage(image);
    view = imageView;
  }
  element.removeAllWidgets();
  element.addWidget(view);
  place(view);
}

ImagePtr PHtmlView::decodedImage(const PUrl& request) {
  const Value& data = request.data();
  // Null here means that nothing has arrived yet, and the caller shows the placeholder.
  if (!data.isData() || data.data().empty()) return nullptr;
  // Every arriving image lays the page out again: each request's picture is decoded once
  // for the bytes it holds (the entry keeps those bytes, so a new buffer is never mistaken
  // for the old one).
  DecodedImage& entry = decodedImages_[&request];
  // Buffers are compared by address, not by content. A null result of decoding is remembered too,
  // so unusable bytes are not tried again on every pass.
  if (!(entry.data.isData() && &entry.data.data() == &data.data())) {
    entry.data = data;
    entry.image = platform::Image::decode(data.data());
  }
  return entry.image;
}

void PHtmlView::layoutInput(PHtmlElement& element) {
  // An input without a type reads as empty text, matches no case and makes nothing.
  const String& type = htmlAttributeText(element, u"type");
  if (type == u"submit" || type == u"reset") {
    layoutButton(element, type);
  } else if (type == u"text" || type == u"password" || type == u"phone" || type == u"input") {
    layoutField(element, type);
  } else if (type == u"checkbox") {
    layoutCheckbox(element);
  } else if (type == u"radio") {
    layoutRadio(element);
  }
  // "image", "hidden" and anything else make nothing.
}

void PHtmlView::layoutButton(PHtmlElement& element, const String& type) {
  const Value& value = element.attribute(u"value");
  // A button without a value shows its type, "submit" or "reset"; an empty value is kept as an
  // empty title.
  const String title = value.isString() ? value.string() : type;
  const FontPtr font = fontFor(TextKind::Button);
  const Size titleSize = platform::sizeWithFont(title, *font);
  const float width = titleSize.width + 15, height = titleSize.height + 5;
  newRowIfNeeded(width);
  auto button = Button::create(platform::ButtonType::RoundedRect);
  button->setFrame(Rect(cursor_.x, cursor_.y, width, height));
  button->setTitle(title);
  button->setFont(font);
  button->setContentHorizontalAlignment(platform::ControlContentHorizontalAlignment::Center);
  button->setContentVerticalAlignment(platform::ControlContentVerticalAlignment::Center);
  button->setTitleColor(colorFor(TextKind::Button));
  button->setBackgroundColor(Color::clear());
  button->addTarget(
      this,
      platform::whileAlive(
          this, [this](platform::Control& sender) { buttonTouched(static_cast<Button&>(sender)); }),
      platform::ControlEvents::TouchUpInside);
  element.removeAllWidgets();
  element.addWidget(button);
  place(button);
}

void PHtmlView::layoutField(PHtmlElement& element, const String& type) {
  // Builds or takes back the text input of an element: one line for fewer than two rows, otherwise
  // a multi-line area. A width attribute wins; without one, the width is that of so many letters
  // a, plus 30.
  const String& name = htmlAttributeText(element, u"name");
  int32_t characters = htmlAttributeInt(element, u"size");
  if (characters < 1) {
    const bool shortPhoneField =
        name == u"callphone1" || name == u"callphone3" || name == u"phone1" || name == u"iphone1";
    characters = shortPhoneField ? 4 : 15;
  }
  // Also bounds the string built below for measuring.
  characters = std::min(characters, kMaxFieldCharacters);
  const int32_t rows = std::min(htmlAttributeInt(element, u"rows"), kMaxFieldRows);
  const int32_t widthAttribute = htmlAttributeInt(element, u"width");
  const Size measured =
      platform::sizeWithFont(String(size_t(characters), u'a'), htmlMeasuringFont());
  const float height = measured.height + 8;
  const float width = widthAttribute >= 1 ? float(widthAttribute) : measured.width + 30;
  const FontPtr font = Font::systemFont(Font::labelFontSize());

  // The input this element made before keeps what the user typed, unless another element of
  // this pass already took it.
  ViewPtr previous = element.lastWidget();
  if (previous && takenInputs_.count(previous.get()) != 0) previous.reset();

  ViewPtr input;
  Rect inputFrame;
  if (rows < 2) {
    newRowIfNeeded(width);
    // If the element's earlier input was of the other kind, the cast fails and a new one is made;
    // the old one is then not taken, and refreshView removes it.
    auto field = std::dynamic_pointer_cast<TextField>(previous);
    // Only a new field is configured. One taken back gets nothing but a new frame, since setting
    // its text again would wipe out what was typed.
    if (!field) {
      field = std::make_shared<TextField>();
      configureNewField(*field, element, type);
      field->setFont(font);
    }
    inputFrame = Rect(cursor_.x, cursor_.y, width, height);
    input = field;
  } else {
    // With a line height of 28 and 3 rows this is (28 + 15) * 3 = 129.
    const float areaHeight = (height + 15) * float(rows);
    newRowIfNeeded(width);
    auto area = std::dynamic_pointer_cast<TextView>(previous);
    if (!area) {
      area = std::make_shared<TextView>();
      area->setEditable(true);
      area->setBackgroundColor(Color::white());
      area->setReturnKeyType(platform::ReturnKeyType::Default);
      area->traits().enablesReturnKeyAutomatically = true;
      area->setDelegate(this);
      area->setFont(font);
      area->setText(htmlAttributeText(element, u"value"));
    }
    inputFrame = Rect(cursor_.x, cursor_.y, width, areaHeight);
    input = area;
  }
  input->setFrame(inputFrame);
  element.removeAllWidgets();
  element.addWidget(input);
  // The list keeps the inputs alive and in page order, for losing focus and for release; the set
  // beside it only answers whether an input was already taken in this pass.
  textInputs_.push_back(input);
  takenInputs_.insert(input.get());
  place(input);
}

// The order of the steps decides which setting wins: the value attribute replaces text filled in
// from the user's data, and the keyboard attribute replaces the one chosen by type.
void PHtmlView::configureNewField(TextField& field, PHtmlElement& element, const String& type) {
  field.setBorderStyle(platform::TextBorderStyle::Line);
  field.setTextColor(Color::black());
  if (type == u"password") {
    field.setPlaceholder(PLS(u"<enter password>"));
    field.setSecureTextEntry(true);
  } else if (type == u"text") {
    field.setPlaceholder(PLS(u"<enter text>"));
  } else if (type == u"phone") {
    field.setKeyboardType(platform::KeyboardType::NumberPad);
  }

  const String& name = htmlAttributeText(element, u"name");
  if (name == u"myname") {
    field.setText(userFields().displayName);
  } else if (name == u"callphone3" || name == u"callphone4") {
    const String phone = userFields().phone;
    // The result is used as the place to split the number: with 3 and ten digits, callphone3 shows
    // the first three and callphone4 the other seven.
    const size_t codeLength = size_t(verifyphone(phone));
    field.setText(name == u"callphone3" ? phone.substr(0, codeLength) : phone.substr(codeLength));
  }
  const Value& value = element.attribute(u"value");
  // An empty value counts too and clears the prefilled text.
  if (value.isString()) field.setText(value.string());

  static constexpr struct {
    const char16_t* name;
    platform::KeyboardType type;
  } kHtmlKeyboards[] = {
      {u"ascii", platform::KeyboardType::ASCIICapable},
      {u"alphabet", platform::KeyboardType::ASCIICapable},
      {u"email", platform::KeyboardType::EmailAddress},
      {u"namephone", platform::KeyboardType::NamePhonePad},
      {u"number", platform::KeyboardType::NumberPad},
      {u"punctuation", platform::KeyboardType::NumbersAndPunctuation},
      {u"phone", platform::KeyboardType::PhonePad},
      {u"url", platform::KeyboardType::URL},
  };
  const String& keyboard = htmlAttributeText(element, u"keyboard");
  for (const auto& entry : kHtmlKeyboards) {
    // An unknown keyboard name matches no entry and leaves the keyboard as it was.
    if (keyboard == entry.name) field.setKeyboardType(entry.type);
  }
  field.setReturnKeyType(platform::ReturnKeyType::Done);
  field.setClearButtonMode(platform::TextFieldViewMode::WhileEditing);
  field.setBackgroundColor(Color::white());
  field.setDelegate(this);
}

PHtmlView::UserFields PHtmlView::userFields() const {
  // A supplied callback takes the place of the client account entirely.
  if (userFields_) return userFields_();
  ClientAccount& app = clientAccount();
  return UserFields{app.dispname(), app.phone()};
}

void PHtmlView::layoutCheckbox(PHtmlElement& element) {
  newRowIfNeeded(kControlSize);
  auto box = std::make_shared<PCheckboxView>();
  box->setFrame(Rect(cursor_.x, cursor_.y, kControlSize, kControlSize));
  const String& checked = htmlAttributeText(element, u"checked");
  // Unlike a radio button, a checkbox looks at the attribute's text: "false" leaves it unchecked.
  box->setChecked(checked == u"true" || checked == u"1");
  element.removeAllWidgets();
  element.addWidget(box);
  place(box);
}

void PHtmlView::layoutRadio(PHtmlElement& element) {
  newRowIfNeeded(kControlSize);
  auto radio = std::make_shared<PRadioButtonView>();
  radio->setFrame(Rect(cursor_.x, cursor_.y, kControlSize, kControlSize));
  radio->setGroup(htmlAttributeText(element, u"name"));
  // The mere presence of the attribute selects the button, whatever its text.
  radio->setSelected(!element.attribute(u"checked").isAbsent());
  radio->setTarget(platform::whileAlive(
      this, [this](PRadioButtonView& sender) { updateRadioButtonStates(sender); }));
  element.removeAllWidgets();
  element.addWidget(radio);
  place(radio);
}

// Draws a line at the cursor, in the current row and without looking for room first. It is not
// recorded on the element, as nothing needs to find the element from it.
void PHtmlView::layoutRule(PHtmlElement& element) {
  auto orDefault = [&element](StringView name, int32_t fallback) {
    const int32_t value = htmlAttributeInt(element, name);
    return value >= 1 ? value : fallback;
  };
  auto rule = std::make_shared<PHrView>(
      Rect(cursor_.x, cursor_.y, float(orDefault(u"width", 20)), float(orDefault(u"height", 4))));
  rule->setBackgroundColor(Color::clear());
  rule->setColor(htmlColorFromText(element.attribute(u"color")));
  rule->setWeight(orDefault(u"size", 2));
  rule->setMargin(htmlAttributeInt(element, u"margin"));
  place(rule);
}

// ---- Rows

void PHtmlView::place(const ViewPtr& view) {
  // Views beyond the limit are dropped here, so a page cannot grow without bound.
  if (full()) return;
  // A text input taken back is already a subview and is not added again.
  if (view->superview() != this) addSubview(view);
  const Rect placed = view->frame();
  // Highest means reaching furthest down, judged by the bottom edge; among equals the first one
  // stays.
  if (!highestView_ || placed.maxY() > highestView_->frame().maxY()) highestView_ = view;
  view->setTag(tagCount_++);
  tagged_.push_back(view);
  cursor_ = Cursor{placed.origin.x + placed.size.width, placed.origin.y};
  // Closes a row that was overrun: on a page 320 wide a view ending at 330 starts a new row, one
  // ending at exactly 320 does not.
  if (cursor_.x > bounds().size.width) newRow(0);
  if (full() && !warnedViews_) {
    warnedViews_ = true;
    OMX_LOG_WARN("html makes more than %d views: the rest is left out", kMaxLayoutViews);
  }
}

void PHtmlView::newRow(float extra) {
  // The row is empty, so only the extra space counts: a second br in succession adds its height
  // and nothing else.
  if (!highestView_) {
    cursor_ = Cursor{0, cursor_.y + extra};
    rowStart_ = tagged_.size();
    return;
  }
  // Bottom-align the row's views that share the highest view's top (only this row's: rows
  // that a negative break laid over earlier ones are not walked again).
  const Rect highest = highestView_->frame();
  const float bottom = highest.origin.y + highest.size.height;
  for (size_t i = tagged_.size(); i > rowStart_; --i) {
    View& view = *tagged_[i - 1];
    Rect frame = view.frame();
    if (frame.origin.y != highest.origin.y) break;
    // With a row top of 100, a picture 50 high and a label 20 high, the bottom is 150 and the
    // label moves to y 130.
    if (frame.size.height < highest.size.height) {
      frame.origin.y = bottom - frame.size.height;
      view.setFrame(frame);
    }
  }
  cursor_ = Cursor{0, bottom + extra};
  rowStart_ = tagged_.size();
  highestView_.reset();
}

// Wraps before a view is placed, where place wraps after. At x 250 on a page 320 wide, a width of
// 100 wraps and 70 still fits. An empty row never wraps, so a view wider than the page goes at its
// start instead of leaving blank rows. Unlike newRow, it leaves the finished row's views where
// they are.
void PHtmlView::newRowIfNeeded(float width) {
  if (!highestView_ || !(cursor_.x + width > bounds().size.width)) return;
  cursor_ = Cursor{0, cursor_.y + highestView_->frame().size.height};
  rowStart_ = tagged_.size();
  highestView_.reset();
}

// ---- Styles

FontPtr PHtmlView::fontFor(TextKind kind) const {
  const PFontStyle* top = fontStack_.empty() ? nullptr : &fontStack_.back();
  const float defaultSize =
      kind == TextKind::Button ? Font::buttonFontSize() : Font::labelFontSize();
  // A style size of 0 means not set and falls back to the default for the kind of text.
  const float size = top != nullptr && top->size != 0 ? float(top->size) : defaultSize;
  // Tested first, so text that is both bold and italic comes out bold.
  if (top != nullptr && top->bold == PFontStyle::kOn) return Font::boldSystemFont(size);
  if (top != nullptr && top->italic == PFontStyle::kOn) return Font::italicSystemFont(size);
  return Font::systemFont(size);
}

Color PHtmlView::colorFor(TextKind kind) const {
  // The innermost style's colour wins over the defaults by kind; outer colours reach it because
  // layoutStyled copies the enclosing style.
  if (!fontStack_.empty() && fontStack_.back().color) return *fontStack_.back().color;
  switch (kind) {
    case TextKind::Label:
      return Color::rgb(0.8f, 0.8f, 0.8f);
    case TextKind::Link:
      return Color::fromRGB24(kHtmlLinkColor);
    case TextKind::Button:
      return Color::rgb(0.5f, 0.1f, 0.1f);
  }
  return Color::black();
}

// ---- Taps

void PHtmlView::linkTouched(View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  // The delegate may drop this view or replace its tree while handling the tap. The two local
  // pointers keep both alive, and with them the raw node pointer, until the call returns.
  const auto keep = weak_from_this().lock();
  const PHtmlElementPtr tree = element_;
  PHtmlElement* node = tree ? tree->findRelatedElement(&view) : nullptr;
  if (node == nullptr) return;
  // A link's text may be cut into several views over several rows; all of them light up, not just
  // the one touched.
  for (const ViewPtr& widget : node->widgets()) {
    if (auto* link = dynamic_cast<PLinkView*>(widget.get())) link->setHighlighted(true);
  }
  if (delegate_ == nullptr) return;
  // The delegate receives the enclosing link element, not the text or image node; without one, it
  // is not told.
  if (PHtmlElement* anchor = node->findParentLink()) delegate_->linkTouched(view, *anchor);
}

void PHtmlView::buttonTouched(Button& button) {
  OMBRIX_CHECK_MAIN_THREAD();
  const auto keep = weak_from_this().lock();
  const PHtmlElementPtr tree = element_;
  PHtmlElement* node = tree ? tree->findRelatedElement(&button) : nullptr;
  // A button that the current tree no longer knows is ignored.
  if (node != nullptr && delegate_ != nullptr) delegate_->buttonTouched(button, *node);
}

void PHtmlView::updateRadioButtonStates(PRadioButtonView& sender) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Buttons without a name form no group and do not affect each other.
  if (sender.group().empty()) return;
  for (const ViewPtr& view : tagged_) {
    auto* radio = dynamic_cast<PRadioButtonView*>(view.get());
    // Groups span the whole page. Only the others are cleared; the sender's own state is not
    // touched here.
    if (radio != nullptr && radio != &sender && radio->group() == sender.group())
      radio->setSelected(false);
  }
}

void PHtmlView::touchesEnded(const platform::TouchSet& touches, const platform::Event& event) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!touches.empty()) {
    const platform::Point point = touches.front()->locationInView(this);
    // The point is in this view's own coordinates, the same ones its subviews' frames use.
    const bool onInput = std::any_of(textInputs_.begin(), textInputs_.end(), [&](const ViewPtr& v) {
      return v->superview() == this && v->frame().contains(point);
    });
    if (!onInput) {
      // Works on a copy, because losing focus calls back into code that could lay the page out
      // again and change textInputs_.
      const std::vector<ViewPtr> inputs = textInputs_;
      for (const ViewPtr& input : inputs) input->resignFirstResponder();
    }
  }
  ScrollView::touchesEnded(touches, event);
}

// ---- Text inputs

bool PHtmlView::shouldBeginEditing(const View& control) {
  const PHtmlElementPtr tree = element_;
  PHtmlElement* node = tree ? tree->findRelatedElement(&control) : nullptr;
  // Any readonly attribute blocks editing, whatever its text. A control that belongs to no element
  // may be edited.
  return node == nullptr || node->attribute(u"readonly").isAbsent();
}

void PHtmlView::shiftForKeyboard(const View& control) {
  offset_ = 0;
  const float bottom = control.convertRectToView(control.bounds(), nullptr).maxY();
  const float limit = platform::Screen::kHeight - kKeyboardAllowance;
  // The view stays put when the control ends above the limit, and also when the comparison
  // involves a NaN.
  if (!(bottom > limit)) return;
  // Whole points only: a bottom at 300.7 with a limit of 264 gives 36. The cap keeps the
  // conversion to an integer in range.
  offset_ = int32_t(std::min(std::trunc(bottom - limit), float(INT32_MAX / 2)));
  const float shift = float(offset_);
  View::animate(kKeyboardShiftDuration, [this, shift] {
    Rect moved = frame();
    // The top rises and the height grows by the same amount, so the bottom edge stays where it
    // was.
    moved.origin.y -= shift;
    moved.size.height += shift;
    setFrame(moved);
  });
}

void PHtmlView::shiftBack() {
  // Zero means that no shift is in force, as after editing a control that was high enough on the
  // screen.
  if (offset_ == 0) return;
  const float shift = float(offset_);
  // Forgotten once undone, so that a second end of editing cannot move the view again.
  offset_ = 0;
  View::animate(kKeyboardShiftDuration, [this, shift] {
    Rect moved = frame();
    // Applies the exact reverse to the frame as it is now, so any other change made to it in the
    // meantime is kept.
    moved.origin.y += shift;
    moved.size.height -= shift;
    setFrame(moved);
  });
}

bool PHtmlView::textFieldShouldBeginEditing(TextField& field) {
  return shouldBeginEditing(field);
}

void PHtmlView::textFieldDidBeginEditing(TextField& field) {
  OMBRIX_CHECK_MAIN_THREAD();
  shiftForKeyboard(field);
}

void PHtmlView::textFieldDidEndEditing(TextField& /*field*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  shiftBack();
}

bool PHtmlView::textFieldShouldReturn(TextField& field) {
  // Return closes a one-line field; the end of editing that follows then undoes the keyboard
  // shift.
  field.resignFirstResponder();
  return true;
}

bool PHtmlView::textViewShouldBeginEditing(TextView& view) {
  return shouldBeginEditing(view);
}

void PHtmlView::textViewDidBeginEditing(TextView& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  shiftForKeyboard(view);
}

void PHtmlView::textViewDidEndEditing(TextView& /*view*/) {
  OMBRIX_CHECK_MAIN_THREAD();
  shiftBack();
}

}  // namespace ombrix
