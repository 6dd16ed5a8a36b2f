#pragma once
// The leaves of the animation engine's scene: HCShape, vector outlines (move, line,
// quadratic curve, close) each filled and stroked with a pattern, drawn once with the
// graphics layer into a power-of-two texture and from then on as one textured quad; and
// HCPattern, one fill (solid colour, tiled image, linear or radial gradient) that paints
// into a graphics context. Library data comes from the animation property list.
//
// Colour strings: an optional "#" and hexadecimal digits read as one 32-bit RRGGBBAA
// number (reading stops at the first other character).
//
// Threads: the main thread; texture work runs with the animation view's context current.
// Ownership: shapes belong to the view's character table, patterns to its pattern table.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "halcyon/HCCharacter.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/gfx/Gradient.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/VectorPath.h"

namespace ombrix {

platform::Color colorWithString(const platform::String& text);

class HCPattern {
 public:
  enum Type : int32_t { kSolid = 0, kImage = 1, kLinear = 2, kRadial = 3, kUnknown = -1 };
  // From a "#RRGGBB" key (an opaque colour) or the view's pattern library entry.
  HCPattern(const platform::String& libraryKey, const platform::String& instanceKey,
            HCAnimationView* view);
  // Paints the fill over the rectangle (clipped by the context's clip).
  void renderInContext(platform::GraphicsContext& context, const platform::Rect& rect) const;
  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  const platform::String& libraryKey() const { return libraryKey_; }
  const std::optional<platform::Color>& solidColor() const { return solidColor_; }
  // An image pattern's picture file (inside Halcyon's folder); the view decodes it once.
  const std::optional<std::filesystem::path>& picturePath() const { return picturePath_; }

  // A PNG, GIF or JPEG picture's pixel size read from its header alone; absent for anything
  // else.
  static std::optional<std::pair<int, int>> pictureSize(const platform::Data& bytes);

 private:
  HCAnimationView* view_ = nullptr;
  std::optional<std::filesystem::path> picturePath_;
  platform::String libraryKey_, instanceKey_;
  int32_t type_ = kUnknown;
  std::optional<platform::Color> solidColor_;
  std::vector<platform::GradientStop> gradient_;
  float radialRadius_ = 0;
  platform::Point radialCenter_;
};

class HCShape : public HCCharacter {
 public:
  // Built from the view's shape library entry (none: no outlines, empty bounds); the fill
  // key, when given, fills every outline instead of its own.
  HCShape(const platform::String& libraryKey, const platform::String& instanceKey,
          HCAnimationView* view, std::optional<platform::String> fillID = std::nullopt,
          std::optional<platform::String> strokeID = std::nullopt);
  ~HCShape() override;
  HCShape* asShape() override { return this; }

  void setWithProperties(const platform::Value& description, HCAnimationView* view,
                         std::optional<platform::String> fillID = std::nullopt,
                         std::optional<platform::String> strokeID = std::nullopt);
  // Draws every outline into the target, whose origin is the bounds' origin.
  void drawInContext(platform::GraphicsContext& target);
  void render() override;
  // Whether any outline holds the point (non-zero winding).
  bool pathTest(platform::Point point) const;
  bool containsPoint(platform::Point point) override;
  bool userInteractionEnabled() const override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void removedFromSupersprite(HCSprite* sprite) override;

  // The most outlines and commands one shape expands to; past it the rest are dropped.
  static constexpr size_t kMaxPathCommands = 100000;
  const std::vector<platform::VectorPath>& paths() const { return paths_; }
  // Texture size in pixels (0 × 0 while there is none) and whether one is built.
  platform::Size contentsSize() const { return contentsSize_; }
  bool hasTexture() const { return textureID_ != kNoTexture; }
  // The texture's pixels as built (RGBA, premultiplied); empty while there is none, and once
  // they are uploaded (the driver keeps its own copy).
  const std::vector<uint8_t>& contentsData() const { return contentsData_; }
  // Builds the pixels without GL (what the texture upload takes), in a texture the view's
  // budget has room for (charged to it), its patterns' pictures made first at the size drawn.
  // False when there is nothing to draw, no room, a picture waits for a later frame, or no
  // bitmap could be made.
  bool buildContents();
  // The texture side for a bounds side: the smallest power of two not below it, cut to the
  // largest side the renderer takes.
  static int textureSide(float side, int largest);

 private:
  static constexpr uint32_t kNoTexture = 0xFFFFFFFFu;
  void releaseTexture();
  // Gives the bytes charged for the texture back to the view.
  void returnCharge();
  // Has the view make the pictures of the shape's image patterns at the size the texture
  // being built draws them; false when one waits for a later frame's build time.
  bool preparePictures();
  // The patterns an outline fills and strokes with (null: none).
  std::pair<HCPattern*, HCPattern*> patternsOf(size_t outline);
  // Paints the pattern through the outline's coverage (filled or stroked).
  void renderPath(const platform::VectorPath& path, const HCPattern& pattern, bool fill,
                  float strokeWidth, platform::GraphicsContext& target);
  void deliverTouches(const platform::TouchSet& touches,
                      const std::optional<platform::String>& (HCSprite::*callback)() const);

  std::vector<platform::VectorPath> paths_;
  platform::Value description_;
  platform::Array pathDescriptions_;
  std::vector<uint8_t> contentsData_;
  platform::Size contentsSize_;
  float contentsScaleX_ = 1, contentsScaleY_ = 1;
  uint32_t textureID_ = kNoTexture;
  uint64_t chargedBytes_ = 0;
  // The view's count of texture returns when the shape found no room: it waits for another.
  std::optional<uint64_t> refusedAtReturns_;
  // Its refusal is logged once, until it is drawn.
  bool refusalLogged_ = false;
  // The last build waited for a picture that this frame had no time left to make.
  bool picturesWaiting_ = false;
  std::optional<platform::String> fillKey_, strokeKey_;
};

}  // namespace ombrix
