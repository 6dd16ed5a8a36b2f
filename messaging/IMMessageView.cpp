#include "messaging/IMMessageView.h"

#include <algorithm>

#include "platform/foundation/ThreadChecker.h"
#include "platform/gfx/TextMeasurer.h"

namespace ombrix {

using platform::Size;
using platform::String;
using platform::StringView;

namespace {

bool isAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// The pen of one layout pass.
class MessageLayout {
 public:
  MessageLayout(float width, const platform::Font& font, const platform::Color& color,
                platform::GraphicsContext* context, platform::Layer* layer)
      : width_(width),
        baseFont_(font),
        baseColor_(color),
        context_(context),
        layer_(layer),
        measurer_(platform::TextMeasurer::shared()),
        fontHeight_(platform::sizeWithFont(u"A", font).height),
        imageSide_(std::max(fontHeight_, 21.0f)),
        lineHeight_(fontHeight_),
        font_(&font) {
    if (context_) context_->setFillColor(baseColor_);
  }

  void add(const IMToken& token) {
    if (const auto* text = std::get_if<String>(&token)) {
      addText(*text);
    } else if (const auto* font = std::get_if<platform::FontPtr>(&token)) {
      if (*font) font_ = font->get();
    } else if (const auto* color = std::get_if<platform::Color>(&token)) {
      if (context_) context_->setFillColor(*color);
    } else if (std::holds_alternative<IMResetToken>(token)) {
      if (context_) context_->setFillColor(baseColor_);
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
    if (context_ && layer_ && image)
      layer_->addImageSublayer(platform::Rect(x_, y_, imageSide_, imageSide_), image);
    x_ += imageSide_;
    widest_ = std::max(widest_, x_);
  }

  float measure(StringView run) { return measurer_.advance(*font_, run); }

  void draw(StringView run) {
    if (context_ && !run.empty())
      platform::drawAtPoint(*context_, String(run), platform::Point(x_, y_), *font_);
  }

  // Takes the run as it is: drawn, the pen moves past it.
  void take(StringView run, float runWidth) {
    draw(run);
    x_ += runWidth;
    widest_ = std::max(widest_, x_);
  }

  // The shortest prefix of `rest` (up to `limit` units) wider than `room`, as its length and
  // width; the whole of it when it fits. Exponential then binary search keeps a long line at
  // O(L log L) measuring instead of one measurement per character.
  size_t collect(StringView rest, size_t limit, float room, float& runWidth) {
    const float whole = measure(rest.substr(0, limit));
    if (whole <= room) {
      runWidth = whole;
      return limit;
    }
    size_t fits = 0, over = 1;
    float overWidth = 0;
    while (true) {
      over = std::min(over, limit);
      overWidth = over == limit ? whole : measure(rest.substr(0, over));
      if (overWidth > room) break;
      fits = over;
      over *= 2;
    }
    while (over - fits > 1) {
      const size_t mid = fits + (over - fits) / 2;
      const float w = measure(rest.substr(0, mid));
      if (w > room)
        over = mid, overWidth = w;
      else
        fits = mid;
    }
    runWidth = overWidth;
    return over;
  }

  void addText(const String& text) {
    const StringView all(text);
    size_t pos = 0;
    while (pos < all.size()) {
      if (all[pos] == u'\n') {
        lineBreak();
        ++pos;
        continue;
      }
      const StringView rest = all.substr(pos);
      const size_t lineEnd = std::min(rest.find(u'\n'), rest.size());
      const float room = width_ - x_;
      float runWidth = 0;
      const size_t collected = collect(rest, lineEnd, room, runWidth);
      if (runWidth - room < 0.5f) {
        take(rest.substr(0, collected), runWidth);
        pos += collected;
        continue;
      }
      const bool lineStart = x_ < 1.0f;
      size_t kept = collected - 1;  // without the character that overflowed
      if (isAsciiAlnum(rest[collected - 1])) {
        // Break before the word: keep up to the last non-alphanumeric character.
        size_t wordStart = collected - 1;
        while (wordStart > 0 && isAsciiAlnum(rest[wordStart - 1])) --wordStart;
        if (wordStart > 0) {
          const StringView head = rest.substr(0, wordStart);
          draw(head);
          widest_ = std::max(widest_, x_ + measure(head));
          pos += wordStart;
          lineBreak();
          continue;
        }
        if (!lineStart) {  // the word starts the next line
          lineBreak();
          continue;
        }
      } else if (kept > 0) {
        take(rest.substr(0, kept), measure(rest.substr(0, kept)));
        pos += kept;
        continue;
      } else if (!lineStart) {
        lineBreak();
        continue;
      }
      // At the start of a line: a word wider than the line is cut, and a line narrower than
      // one character still takes that character, so the layout always moves on.
      kept = std::max<size_t>(kept, 1);
      const StringView head = rest.substr(0, kept);
      draw(head);
      widest_ = std::max(widest_, measure(head));
      pos += kept;
      lineBreak();
    }
  }

  const float width_;
  const platform::Font& baseFont_;
  const platform::Color baseColor_;
  platform::GraphicsContext* context_;
  platform::Layer* layer_;
  platform::TextMeasurer& measurer_;
  const float fontHeight_, imageSide_;
  float x_ = 0, y_ = 0, lineHeight_, widest_ = 0;
  const platform::Font* font_;
};

}  // namespace

IMMessageView::IMMessageView(const platform::Rect& frame)
    : platform::View(frame), textFont_(platform::Font::fontWithName(u"Helvetica", 12.0f)) {}

Size IMMessageView::calculateContentSize(float width, const IMTokens& tokens,
                                         const platform::Font& font,
                                         const platform::Color& textColor,
                                         platform::GraphicsContext* context,
                                         platform::Layer* layer) {
  MessageLayout layout(width, font, textColor, context, layer);
  for (const IMToken& token : tokens) layout.add(token);
  return layout.result(!tokens.empty());
}

void IMMessageView::drawRect(platform::GraphicsContext& context, const platform::Rect&) {
  OMBRIX_CHECK_MAIN_THREAD();
  const float width = frame().size.width;
  if (tokens_.empty()) {
    setBounds(platform::Rect(0, 0, width, 0));
    return;
  }
  layer().removeAllSublayers();
  if (textFont_) calculateContentSize(width, tokens_, *textFont_, textColor_, &context, &layer());
}

}  // namespace ombrix
