#pragma once
// Lays out and draws a message's tokens with word wrap. The class operation measures when a
// message is added (no drawing) and draws when a message is shown; images become image
// sublayers of the view's layer. The view keeps its last layout, so drawing the same tokens
// in the same width again (a scroll, a reload, the chat shown again) paints what it found,
// and only the lines the drawing's clip reaches. Main thread.
#include <memory>
#include <vector>

#include "messaging/IMMessage.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/View.h"

namespace ombrix {

// What a layout found to paint: each text run with its font, colour and place, and each
// image's square. Fonts are those of the tokens and the base font it was made with, which
// must outlive it.
struct IMMessageLayout {
  struct Run {
    platform::String text;
    const platform::Font* font = nullptr;
    platform::Color color;
    platform::Point at;
  };
  struct Picture {
    platform::Rect frame;
    platform::ImagePtr image;
  };
  std::vector<Run> runs;  // top to bottom
  std::vector<Picture> pictures;
  platform::Size size;

  // Paints the runs that reach `clip` (all of them without one) and adds the pictures that
  // reach it to `layer` when one is given.
  void paint(platform::GraphicsContext& context, platform::Layer* layer,
             const platform::Rect* clip = nullptr) const;
};

class IMMessageView : public platform::View {
 public:
  explicit IMMessageView(const platform::Rect& frame);
  const char* className() const override { return "IMMessageView"; }

  // Lays the tokens out in `width`: draws into `context` when one is given, and adds each
  // image to `layer` when one is given. Answers the laid-out size. Every line takes at least
  // one character, so any width ends; the work grows with the text's length, not its square.
  static platform::Size calculateContentSize(float width, const IMTokens& tokens,
                                             const platform::Font& font,
                                             const platform::Color& textColor,
                                             platform::GraphicsContext* context = nullptr,
                                             platform::Layer* layer = nullptr);
  // The same layout, kept: what drawing it paints.
  static IMMessageLayout layout(float width, const IMTokens& tokens, const platform::Font& font,
                                const platform::Color& textColor);

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  const IMTokens& tokens() const { return tokens_; }
  // Tokens equal to those shown keep the layout found for them.
  void setTokens(IMTokens tokens);
  const platform::FontPtr& textFont() const { return textFont_; }
  void setTextFont(platform::FontPtr font);
  const platform::Color& textColor() const { return textColor_; }
  void setTextColor(platform::Color color);
  // The width the tokens were measured in (0, as made: none): drawing lays them out in the
  // frame's width but no wider, since a frame rounded out to whole points could fit more on
  // a line than was measured and leave the last lines of the frame empty.
  float layoutWidth() const { return layoutWidth_; }
  void setLayoutWidth(float width) { layoutWidth_ = width; }
  // The layout the last drawing used, while its tokens, font, colour and width hold.
  const IMMessageLayout* cachedLayout() const { return laidOut_.get(); }

 private:
  IMTokens tokens_;
  platform::FontPtr textFont_;
  platform::Color textColor_ = platform::Color::black();
  std::unique_ptr<IMMessageLayout> laidOut_;
  float laidOutWidth_ = 0;
  float layoutWidth_ = 0;
};

}  // namespace ombrix
