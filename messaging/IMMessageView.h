#pragma once
// Lays out and draws a message's tokens with word wrap. The class operation measures when a
// message is added (no drawing) and draws when a message is shown; images become image
// sublayers of the view's layer. Main thread.
#include "messaging/IMMessage.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/View.h"

namespace ombrix {

class IMMessageView : public platform::View {
 public:
  explicit IMMessageView(const platform::Rect& frame);
  const char* className() const override { return "IMMessageView"; }

  // Lays the tokens out in `width`: draws into `context` when one is given, and adds each
  // image to `layer` when one is given. Answers the laid-out size. Every line takes at least
  // one character, so any width ends.
  static platform::Size calculateContentSize(float width, const IMTokens& tokens,
                                             const platform::Font& font,
                                             const platform::Color& textColor,
                                             platform::GraphicsContext* context = nullptr,
                                             platform::Layer* layer = nullptr);

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;

  const IMTokens& tokens() const { return tokens_; }
  void setTokens(IMTokens tokens) {
    tokens_ = std::move(tokens);
    setNeedsDisplay();
  }
  const platform::FontPtr& textFont() const { return textFont_; }
  void setTextFont(platform::FontPtr font) { textFont_ = std::move(font); }
  const platform::Color& textColor() const { return textColor_; }
  void setTextColor(platform::Color color) { textColor_ = color; }

 private:
  IMTokens tokens_;
  platform::FontPtr textFont_;
  platform::Color textColor_ = platform::Color::black();
};

}  // namespace ombrix
