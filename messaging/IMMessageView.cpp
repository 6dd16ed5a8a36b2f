#include "messaging/IMMessageView.h"

#include <algorithm>

#include "platform/foundation/StringCase.h"
#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/TextMeasurer.h"

namespace ombrix {

using platform::Size;
using platform::String;
using platform::StringView;

namespace {

// The code point that ends at `end` (> 0) of the text, and where it starts.
char32_t codePointBefore(StringView text, size_t end, size_t* start) {
  const char16_t low = text[end - 1];
  if (end >= 2 && low >= 0xDC00 && low <= 0xDFFF) {
    const char16_t high = text[end - 2];
    if (high >= 0xD800 && high <= 0xDBFF) {
      *start = end - 2;
      return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
  }
  *start = end - 1;
  return (low >= 0xD800 && low <= 0xDFFF) ? 0xFFFD : low;
}

// The pen of one layout pass; records what to paint when given a layout to fill.
class MessageLayout {
 public:
  MessageLayout(float width, const platform::Font& font, const platform::Color& color,
                IMMessageLayout* record)
      : width_(width),
        baseFont_(font),
        baseColor_(color),
        record_(record),
        measurer_(platform::TextMeasurer::shared()),
        fontHeight_(platform::sizeWithFont(u"A", font).height),
        imageSide_(std::max(fontHeight_, 21.0f)),
        lineHeight_(fontHeight_),
        font_(&font),
        color_(color) {}

  void add(const IMToken& token) {
    if (const auto* text = std::get_if<String>(&token)) {
      addText(*text);
    } else if (const auto* font = std::get_if<platform::FontPtr>(&token)) {
      if (*font) font_ = font->get();
    } else if (const auto* color = std::get_if<platform::Color>(&token)) {
      color_ = *color;
    } else if (std::holds_alternative<IMResetToken>(token)) {
      color_ = baseColor_;
      font_ = &baseFont_;
    } else if (const auto* image = std::get_if<platform::ImagePtr>(&token)) {
      addImage(*image);
    }
  }

  Size result(bool anyToken) const {
    if (!anyToken) return Size(0, fontHeight_);
    if (y_ < 1.0f) return Size(x_, lineHeight_);
    return Size(widest_, x_ < 1.0f ? y_ : y_ + lineHeight_);
  }

 private:
  // The widths of the prefixes of the text being placed, from the pen: one entry per
  // character, its end and the width up to it.
  struct Prefix {
    size_t end;
    float width;
  };

  void lineBreak() {
    widest_ = std::max(widest_, x_);
    y_ += lineHeight_;
    lineHeight_ = fontHeight_;
    x_ = 0;
  }

  void addImage(const platform::ImagePtr& image) {
    if (imageSide_ > width_ - x_) {
      widest_ = std::max(widest_, x_);
      y_ += imageSide_;
      x_ = 0;
      lineHeight_ = fontHeight_;
    } else {
      lineHeight_ = imageSide_;
    }
    if (record_ && image)
      record_->pictures.push_back({platform::Rect(x_, y_, imageSide_, imageSide_), image});
    x_ += imageSide_;
    widest_ = std::max(widest_, x_);
  }

  void draw(StringView run) {
    if (record_ && !run.empty())
      record_->runs.push_back({String(run), font_, color_, platform::Point(x_, y_)});
  }

  // Takes the run as it is: drawn, the pen moves past it.
  void take(StringView run, float runWidth) {
    draw(run);
    x_ += runWidth;
    widest_ = std::max(widest_, x_);
  }

  // Measures `line` a character at a time up to the first prefix wider than `room` (or the
  // whole of it when it fits) into prefixes_: one pass over what the line can show, however
  // long the text behind it.
  void collect(StringView line, float room) {
    prefixes_.clear();
    measurer_.prefixWidths(*font_, line, [&](size_t end, float width) {
      prefixes_.push_back({end, width});
      return width <= room;
    });
  }

  // The width of the first `end` units measured by collect (an end it recorded).
  float widthTo(size_t end) const {
    if (end == 0) return 0;
    const auto found = std::lower_bound(prefixes_.begin(), prefixes_.end(), end,
                                        [](const Prefix& p, size_t e) { return p.end < e; });
    return found->width;
  }

  void addText(const String& text) {
    const StringView all(text);
    size_t pos = 0;
    size_t newline = all.find(u'\n');  // the next line feed at or after pos
    while (pos < all.size()) {
      if (all[pos] == u'\n') {
        lineBreak();
        ++pos;
        newline = all.find(u'\n', pos);
        continue;
      }
      const size_t lineEnd = std::min(newline, all.size()) - pos;
      const StringView rest = all.substr(pos, lineEnd);
      const float room = width_ - x_;
      collect(rest, room);
      const size_t collected = prefixes_.back().end;
      const float runWidth = prefixes_.back().width;
      if (runWidth - room < 0.5f) {
        take(rest.substr(0, collected), runWidth);
        pos += collected;
        continue;
      }
      const bool lineStart = x_ < 1.0f;
      size_t kept = 0;  // without the character that overflowed
      const char32_t last = codePointBefore(rest, collected, &kept);
      if (platform::isWordCharacter(last)) {
        // Break before the word: keep up to the last character that is not part of a word.
        size_t wordStart = kept;
        while (wordStart > 0) {
          size_t before = 0;
          if (!platform::isWordCharacter(codePointBefore(rest, wordStart, &before))) break;
          wordStart = before;
        }
        if (wordStart > 0) {
          draw(rest.substr(0, wordStart));
          widest_ = std::max(widest_, x_ + widthTo(wordStart));
          pos += wordStart;
          lineBreak();
          continue;
        }
        if (!lineStart) {  // the word starts the next line
          lineBreak();
          continue;
        }
      } else if (kept > 0) {
        take(rest.substr(0, kept), widthTo(kept));
        pos += kept;
        continue;
      } else if (!lineStart) {
        lineBreak();
        continue;
      }
      // At the start of a line: a word wider than the line is cut, and a line narrower than
      // one character still takes that character, so the layout always moves on.
      if (kept == 0) kept = prefixes_.front().end;
      draw(rest.substr(0, kept));
      widest_ = std::max(widest_, widthTo(kept));
      pos += kept;
      lineBreak();
    }
  }

  const float width_;
  const platform::Font& baseFont_;
  const platform::Color baseColor_;
  IMMessageLayout* record_;
  platform::TextMeasurer& measurer_;
  const float fontHeight_, imageSide_;
  float x_ = 0, y_ = 0, lineHeight_, widest_ = 0;
  const platform::Font* font_;
  platform::Color color_;
  std::vector<Prefix> prefixes_;
};

Size layOut(float width, const IMTokens& tokens, const platform::Font& font,
            const platform::Color& textColor, IMMessageLayout* record) {
  MessageLayout layout(width, font, textColor, record);
  for (const IMToken& token : tokens) layout.add(token);
  return layout.result(!tokens.empty());
}

}  // namespace

void IMMessageLayout::paint(platform::GraphicsContext& context, platform::Layer* layer,
                            const platform::Rect* clip) const {
  if (layer)
    for (const Picture& picture : pictures)
      if (!clip || picture.frame.intersects(*clip))
        layer->addImageSublayer(picture.frame, picture.image);
  for (const Run& run : runs) {
    if (clip) {
      // A run's ink stays within its line, give or take a descender.
      const float lineHeight = run.font->lineHeight();
      if (run.at.y > clip->maxY() || run.at.y + 2 * lineHeight < clip->minY()) continue;
    }
    context.setFillColor(run.color);
    platform::drawAtPoint(context, run.text, run.at, *run.font);
  }
}

IMMessageView::IMMessageView(const platform::Rect& frame)
    : platform::View(frame), textFont_(platform::Font::fontWithName(u"Helvetica", 12.0f)) {}

Size IMMessageView::calculateContentSize(float width, const IMTokens& tokens,
                                         const platform::Font& font,
                                         const platform::Color& textColor,
                                         platform::GraphicsContext* context,
                                         platform::Layer* layer) {
  if (!context) return layOut(width, tokens, font, textColor, nullptr);
  const IMMessageLayout laidOut = IMMessageView::layout(width, tokens, font, textColor);
  laidOut.paint(*context, layer);
  return laidOut.size;
}

IMMessageLayout IMMessageView::layout(float width, const IMTokens& tokens,
                                      const platform::Font& font,
                                      const platform::Color& textColor) {
  IMMessageLayout laidOut;
  laidOut.size = layOut(width, tokens, font, textColor, &laidOut);
  return laidOut;
}

void IMMessageView::setTokens(IMTokens tokens) {
  if (tokens == tokens_) return;
  tokens_ = std::move(tokens);
  laidOut_.reset();
  setNeedsDisplay();
}

void IMMessageView::setTextFont(platform::FontPtr font) {
  if (font == textFont_) return;
  textFont_ = std::move(font);
  laidOut_.reset();
}

void IMMessageView::setTextColor(platform::Color color) {
  if (color == textColor_) return;
  textColor_ = color;
  laidOut_.reset();
}

void IMMessageView::drawRect(platform::GraphicsContext& context, const platform::Rect&) {
  OMBRIX_CHECK_MAIN_THREAD();
  float width = frame().size.width;
  if (tokens_.empty()) {
    setBounds(platform::Rect(0, 0, width, 0));
    return;
  }
  layer().removeAllSublayers();
  if (!textFont_) return;
  if (layoutWidth_ > 0) width = std::min(width, layoutWidth_);
  if (!laidOut_ || laidOutWidth_ != width) {
    laidOut_ = std::make_unique<IMMessageLayout>(layout(width, tokens_, *textFont_, textColor_));
    laidOutWidth_ = width;
  }
  const platform::Rect clip = context.clipBoundingBox();
  laidOut_->paint(context, &layer(), &clip);
}

}  // namespace ombrix
