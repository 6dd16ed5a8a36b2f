/*
 * Turns library descriptions of vector shapes into textures and draws them as textured rectangles.
 * A shape parses its outlines and bounds once, then builds its texture when it is first rendered:
 * it reserves room in the view's budget, has its pictures prepared, paints the outlines into a
 * bitmap and uploads that. Each outline becomes a clip through which a pattern (a colour, a
 * picture or a gradient) is painted. A build that is refused or has to wait leaves the shape
 * without a texture, and a later render tries again. Touches go through the parent sprite's
 * callbacks to the view's delegate.
 */
#include "halcyon/HCShape.h"

#include <algorithm>
#include <cmath>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCValues.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gfx/ImageHeader.h"
#include "platform/gl/GL.h"

namespace ombrix {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::String;
using platform::Value;

namespace {

// Every library number is scaled by it; nothing changes it.
constexpr float kHCScaleFactor = 1.0f;

// Outline and box geometry is read through here and so takes the scale. The gradient numbers in
// HCPattern are read with hcDoubleValue directly and do not.
float hcNumber(const Value& dict, const char16_t* key) {
  return float(hcDoubleValue(dict[Value(key)])) * kHCScaleFactor;
}

// Hands the entry on by reference, so the dictionary has to outlive the use of the result;
// HCPattern's constructor keeps its entry in a local for that.
const Value& hcEntry(const Value& dict, const char16_t* key) {
  return dict[Value(key)];
}

}  // namespace

// Reads hex digits, with or without a leading '#', as one 32-bit number whose bytes are red,
// green, blue and alpha from the top. "#FF8000FF" gives 1, 128/255, 0 and 1. The digits are not
// padded: "#FF8000" is read as 00FF8000, with red 0 and alpha 0, so callers holding six digits
// append the alpha first. An empty text gives four zeros.
Color colorWithString(const String& text) {
  size_t i = (!text.empty() && text[0] == u'#') ? 1 : 0;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      // Reading ends at the first character that is not a hex digit, and the digits before it
      // still count.
      break;
    }
    // The clamp keeps v within 32 bits, so the next step cannot overflow 64. Nine digits such as
    // "123456789" end at FFFFFFFF, and once there further digits leave it there.
    v = std::min<uint64_t>(v * 16 + uint64_t(digit), 0xFFFFFFFFull);
  }
  const uint32_t n = uint32_t(v);
  return Color::rgb(float(n >> 24) / 255, float((n >> 16) & 255) / 255, float((n >> 8) & 255) / 255,
                    float(n & 255) / 255);
}

// ---------------------------------------------------------------------------------------------
// Patterns

HCPattern::HCPattern(const String& libraryKey, const String& instanceKey, HCAnimationView* view)
    : view_(view), libraryKey_(libraryKey), instanceKey_(instanceKey) {
  // A key starting with '#' is the colour itself and needs neither the view nor the library. Seven
  // characters are used and full alpha is appended, so "#336699AA" becomes "#336699FF": alpha
  // digits in the key have no effect.
  if (!libraryKey.empty() && libraryKey[0] == u'#') {
    if (libraryKey.size() < 7) {
      HCLogOutside("Pattern key %@ is not a colour; nothing is painted.", HCLogShort(libraryKey));
      return;
    }
    type_ = kSolid;
    solidColor_ = colorWithString(libraryKey.substr(0, 7) + u"FF");
    return;
  }
  const Value entry = view ? view->patternPropertiesWithKey(libraryKey) : Value();
  static const char16_t* const kTypes[] = {u"solid", u"image", u"linear", u"radial"};
  const Value& type = hcEntry(entry, u"type");
  // The position of the name becomes the type, so the order of kTypes must agree with the values
  // of kSolid, kImage, kLinear and kRadial. An unknown name leaves type_ as it was initialised.
  for (int32_t t = 0; t < 4; ++t)
    if (type.isString() && type.string() == kTypes[t]) type_ = t;
  const Value& color = hcEntry(entry, u"color");
  if (color.isString()) solidColor_ = colorWithString(color.string());
  const Value& path = hcEntry(entry, u"path");
  // The picture is not decoded here: the view decodes each file once, charged to its drawing
  // budget, when a shape first draws with it.
  if (path.isString() && view) picturePath_ = view->resourcePath(path.string());
  const Value& stops = hcEntry(entry, u"stops");
  if (stops.isArray()) {
    // Ratios run from 0 to 255 in the library and from 0 to 1 here: 51 becomes 0.2. A stop whose
    // colour is not a string gets the four zeros of an empty text but keeps its place.
    for (const Value& stop : stops.arrayValue()) {
      const Value& c = hcEntry(stop, u"color");
      gradient_.push_back({float(hcDoubleValue(hcEntry(stop, u"ratio"))) / 255,
                           colorWithString(c.isString() ? c.string() : String())});
    }
  }
  radialRadius_ = float(hcDoubleValue(hcEntry(entry, u"radius")));
  radialCenter_ = {float(hcDoubleValue(hcEntry(entry, u"x"))),
                   float(hcDoubleValue(hcEntry(entry, u"y")))};
}

// Paints the rectangle without regard to the outline; renderPath sets the clip that gives the
// paint its shape. A pattern that lacks its colour, picture or stops paints nothing.
void HCPattern::renderInContext(platform::GraphicsContext& context, const Rect& rect) const {
  switch (type_) {
    case kSolid:
      if (solidColor_) {
        context.setFillColor(*solidColor_);
        context.fillRect(rect);
      }
      break;
    case kImage:
      // The rectangle is also the tile, so the picture is fitted to the outline's box. With no
      // picture at hand the outline is left unpainted and the rest of the shape still draws.
      if (picturePath_ && view_) {
        if (auto image = view_->picture(*picturePath_)) context.drawTiledImage(rect, *image);
      }
      break;
    // The axis runs along the top edge from left to right, so the colour changes with x alone.
    case kLinear:
      if (!gradient_.empty())
        platform::drawLinearGradient(context, rect.origin,
                                     Point{rect.origin.x + rect.size.width, rect.origin.y},
                                     gradient_, true, true);
      break;
    // The centre is used as given in the target's coordinates; the rectangle does not shift it.
    // Both circles share it, the inner one with radius 0.
    case kRadial:
      if (!gradient_.empty())
        platform::drawRadialGradient(context, radialCenter_, 0, radialCenter_, radialRadius_,
                                     gradient_, false, true);
      break;
    default:
      HCLog("Unknown pattern type: %08X", uint32_t(type_));
      break;
  }
}

std::optional<std::pair<int, int>> HCPattern::pictureSize(const platform::Data& bytes) {
  const std::optional<platform::ImageHeader> file = platform::ImageHeader::read(bytes);
  if (!file) return std::nullopt;
  return std::pair{file->width, file->height};
}

// ---------------------------------------------------------------------------------------------
// Shapes

HCShape::HCShape(const String& libraryKey, const String& instanceKey, HCAnimationView* view,
                 std::optional<String> fillID, std::optional<String> strokeID) {
  name_ = instanceKey;
  instanceKey_ = instanceKey;
  libraryKey_ = libraryKey;
  // This comes last because parsing logs instanceKey_, which has to be set by then.
  setWithProperties(view ? view->shapePropertiesWithKey(libraryKey) : Value(), view,
                    std::move(fillID), std::move(strokeID));
}

// Reaches the view through a plain pointer, so the view must still exist while a shape holds a
// texture or a charge.
HCShape::~HCShape() {
  releaseTexture();
}

void HCShape::setWithProperties(const Value& description, HCAnimationView* view,
                                std::optional<String> fillID, std::optional<String> strokeID) {
  description_ = description;
  // A key given here overrides the id in each outline's own description; see patternsOf.
  fillKey_ = std::move(fillID);
  strokeKey_ = std::move(strokeID);
  const Value& paths = hcEntry(description, u"paths");
  pathDescriptions_ = paths.isArray() ? paths.arrayValue() : platform::Array();
  animationView_ = view;
  paths_.clear();
  // Outlines and command lists may each be one shared node used many times over, so what
  // they expand to is counted as it is built: one for each outline and each command.
  size_t expanded = 0;
  for (const Value& pathDescription : pathDescriptions_) {
    if (++expanded > kMaxPathCommands) break;
    platform::VectorPath path;
    // Starting at the origin gives a first "l" or "q" a point to be relative to.
    path.moveTo({0, 0});
    const Value& commands = hcEntry(pathDescription, u"path");
    if (commands.isArray()) {
      for (const Value& command : commands.arrayValue()) {
        if (++expanded > kMaxPathCommands) break;
        const Value& action = hcEntry(command, u"action");
        const String name = action.isString() ? action.string() : String();
        const Point at = path.currentPoint().value_or(Point{0, 0});
        // Only "m" is absolute; "l" and "q" add to the current point. After a move to (10, 10), a
        // line of (5, 0) ends at (15, 10). Both points of a "q" are offsets from the same start,
        // which is why it is read once, before the command runs.
        if (name == u"m") {
          path.moveTo({hcNumber(command, u"x"), hcNumber(command, u"y")});
        } else if (name == u"l") {
          path.lineTo({at.x + hcNumber(command, u"x"), at.y + hcNumber(command, u"y")});
        } else if (name == u"q") {
          path.quadTo({at.x + hcNumber(command, u"cpX"), at.y + hcNumber(command, u"cpY")},
                      {at.x + hcNumber(command, u"x"), at.y + hcNumber(command, u"y")});
        } else if (name == u"z") {
          path.close();
        } else {
          HCLogOutside("Shape %@: unknown path action %@ skipped.", HCLogShort(instanceKey_),
                       HCLogShort(name));
        }
      }
    }
    paths_.push_back(std::move(path));
  }
  if (expanded > kMaxPathCommands) {
    HCLogOutside("Shape %@: more than %d outline commands; the rest are dropped.",
                 HCLogShort(instanceKey_), int(kMaxPathCommands));
    // Descriptions without an outline are dropped too. The two lists are walked with one index, so
    // entry i has to mean the same outline in both.
    pathDescriptions_.resize(paths_.size());
  }
  const bool hasBox =
      !hcEntry(description, u"x").isAbsent() && !hcEntry(description, u"y").isAbsent() &&
      !hcEntry(description, u"w").isAbsent() && !hcEntry(description, u"h").isAbsent();
  // A box in the description wins over the outlines, but only when all four of its numbers are
  // present.
  if (hasBox) {
    bounds_ = Rect(hcNumber(description, u"x"), hcNumber(description, u"y"),
                   hcNumber(description, u"w"), hcNumber(description, u"h"));
  } else if (!paths_.empty()) {
    // Every outline's box grows by half its stroke, the first one's too, so no stroke is cut.
    Rect united = Rect::null();
    for (size_t j = 0; j < paths_.size(); ++j) {
      // A stroke of 4 reaches 2 beyond the outline, so a box from 0 to 10 becomes -2 to 12. A
      // negative inset grows the box.
      const float half = hcNumber(pathDescriptions_[j], u"strokeWidth") / 2;
      const Rect box = paths_[j].boundingBox();
      if (!box.isNull()) united = united.unionWith(box.insetBy(-half, -half));
    }
    bounds_ = united.isNull() ? Rect(0, 0, 0, 0) : united;
  }
  releaseTexture();
}

// Paints one outline's fill or stroke. The target's origin is the corner of bounds_, while the
// path is in the shape's own coordinates, so positions are moved by the bounds' origin.
void HCShape::renderPath(const platform::VectorPath& path, const HCPattern& pattern, bool fill,
                         float strokeWidth, platform::GraphicsContext& target) {
  const Rect box = path.boundingBox().insetBy(-strokeWidth / 2, -strokeWidth / 2);
  // A box without area has nothing to paint: a level line with no stroke width has height 0 and is
  // skipped, while one with a stroke of 2 has height 2.
  if (box.isNull() || std::ceil(box.size.width) == 0 || std::ceil(box.size.height) == 0) return;
  const Rect b = bounds_;
  const float x = box.origin.x - b.origin.x, y = box.origin.y - b.origin.y;
  platform::GraphicsStateSaver saver(target);
  // The coverage reaches as far as a bounds-sized mask laid at the outline's box.
  const Rect limit(x, y, b.size.width, b.size.height);
  if (fill) {
    // A filled outline clips as it is (cairo's antialiased clip is its coverage).
    target.clipToRect(limit);
    // The shift applies while the path is added and clipped. It is undone by the opposite shift,
    // not by restoring the state, because a restore would drop the clip as well.
    target.translateCTM(-b.origin.x, -b.origin.y);
    target.beginPath();
    target.addPath(path);
    target.clip(platform::FillRule::NonZero);
    target.translateCTM(b.origin.x, b.origin.y);
  } else {
    target.clipToPathCoverage(path, {-b.origin.x, -b.origin.y}, true, strokeWidth,
                              platform::LineCap::Round, limit);
  }
  // The pattern is laid on this outline's box rather than on the whole bounds, so a gradient or
  // tile starts at the outline's own corner.
  pattern.renderInContext(target, Rect(x, y, box.size.width, box.size.height));
}

// Both callers check animationView_ first, as it is used here without a test. A null result means
// the outline has no such paint.
std::pair<HCPattern*, HCPattern*> HCShape::patternsOf(size_t outline) {
  const Value& d = pathDescriptions_[outline];
  std::optional<String> fill = fillKey_, stroke = strokeKey_;
  if (!fill && hcEntry(d, u"fillId").isString()) fill = hcEntry(d, u"fillId").string();
  if (!stroke && hcEntry(d, u"strokeId").isString()) stroke = hcEntry(d, u"strokeId").string();
  return {fill ? animationView_->patternInstanceWithKey(*fill, *fill, true) : nullptr,
          stroke ? animationView_->patternInstanceWithKey(*stroke, *stroke, true) : nullptr};
}

// False means only that a picture must wait for a later frame. Other outcomes let the build go on,
// and a picture that is still missing is skipped when painting.
bool HCShape::preparePictures() {
  if (!animationView_) return true;
  for (size_t i = 0; i < paths_.size(); ++i) {
    const auto [fill, stroke] = patternsOf(i);
    // The size drawn: the outline's box (where renderPath lays the tile) in texels.
    const float half = hcNumber(pathDescriptions_[i], u"strokeWidth") / 2;
    const Rect box = paths_[i].boundingBox().insetBy(-half, -half);
    if (box.isNull()) continue;
    // Rounds up and keeps the result between 1 and 2^30, so the cast to int stays in range: 100.2
    // at scale 0.5 gives 51, and a NaN gives 1.
    const auto texels = [](float side, float scale) {
      const double drawn = std::ceil(double(side) * double(scale));
      return drawn >= 1 << 30 ? 1 << 30 : drawn >= 1 ? int(drawn) : 1;
    };
    const int width = texels(box.size.width, contentsScaleX_),
              height = texels(box.size.height, contentsScaleY_);
    for (const HCPattern* pattern : {fill, stroke}) {
      if (!pattern || pattern->type() != HCPattern::kImage || !pattern->picturePath()) continue;
      if (animationView_->preparePicture(*pattern->picturePath(), width, height) ==
          HCAnimationView::PictureState::kLater)
        return false;
    }
  }
  return true;
}

void HCShape::drawInContext(platform::GraphicsContext& target) {
  if (paths_.empty() || !animationView_) return;
  // Outlines are painted in list order, so later ones cover earlier ones, and each stroke lies
  // over its own fill.
  for (size_t i = 0; i < paths_.size(); ++i) {
    const auto [fill, stroke] = patternsOf(i);
    const float width = hcNumber(pathDescriptions_[i], u"strokeWidth");
    platform::GraphicsStateSaver saver(target);
    if (fill) renderPath(paths_[i], *fill, true, width, target);
    if (stroke) renderPath(paths_[i], *stroke, false, width, target);
  }
}

// The power of two is held in 64 bits, since 2^31 does not fit an int, and is then capped. With a
// largest side of 1024, 7 bits give 128 and 12 bits give 1024. The inner max keeps the side at
// least 1 if the reported limit is 0.
int HCShape::textureSide(float side, int largest) {
  const uint32_t bits = HCEAGLView::bitSizeForNumber(side);
  const int64_t pow2 = bits >= 31 ? (int64_t(1) << 31) : (int64_t(1) << bits);
  return int(std::min<int64_t>(pow2, std::max(1, largest)));
}

bool HCShape::buildContents() {
  const Rect b = bounds_;
  const int largest = animationView_ ? animationView_->maximumTextureSize() : 1024;
  // Written as negations so that a NaN side is refused along with a negative one.
  if (!(b.size.width >= 0) || !(b.size.height >= 0)) return false;
  int w = textureSide(b.size.width, largest), h = textureSide(b.size.height, largest);
  // What an earlier build held goes back first; the new texture is charged before it is made.
  returnCharge();
  picturesWaiting_ = false;
  if (animationView_) {
    if (!animationView_->reserveTexture(w, h)) {
      // Logged once until the shape is drawn: refused shapes are tried again whenever a
      // texture is given back, which an animated ad does every frame.
      if (!refusalLogged_)
        HCLog("Shape %@: no room for its texture within the view's budget; it is not drawn.",
              HCLogShort(instanceKey_));
      refusalLogged_ = true;
      return false;
    }
    refusalLogged_ = false;
    chargedBytes_ = uint64_t(w) * uint64_t(h) * 4;
  } else {
    // Without a view there is no budget to ask, so the longer side is halved until the texture
    // fits. Were the limit 1 MiB, 1024 by 512 (2 MiB) would become 512 by 512.
    while (uint64_t(w) * uint64_t(h) * 4 > HCTextureBudget().bytesPerTexture) {
      if (w >= h) {
        w /= 2;
      } else {
        h /= 2;
      }
    }
  }
  // A side that needs more than its texture is drawn scaled down into it.
  contentsScaleX_ = b.size.width > float(w) ? float(w) / b.size.width : 1;
  contentsScaleY_ = b.size.height > float(h) ? float(h) / b.size.height : 1;
  // Its patterns' pictures are made at the size this texture draws them (once a file and
  // size, charged) before it is painted: one that waits for a later frame's build time
  // waits with the shape.
  if (!preparePictures()) {
    // Tells render that this was a wait and not a refusal, so that it tries again without needing
    // a texture to be given back first.
    picturesWaiting_ = true;
    returnCharge();
    return false;
  }
  auto bitmap = platform::BitmapContext::create(w, h);
  if (!bitmap) {
    returnCharge();
    return false;
  }
  // The scale has to be set before painting: outlines are drawn in bounds units and shrink to fit
  // the texture only through it.
  bitmap->scaleCTM(contentsScaleX_, contentsScaleY_);
  drawInContext(*bitmap);
  bitmap->copyPremultipliedRGBA(contentsData_);
  contentsSize_ = {float(w), float(h)};
  return true;
}

// The count is zeroed after it is returned, so the overlapping calls from buildContents and
// releaseTexture give the bytes back once.
void HCShape::returnCharge() {
  if (chargedBytes_ && animationView_) animationView_->returnTexture(chargedBytes_);
  chargedBytes_ = 0;
}

void HCShape::render() {
  if (textureID_ == kNoTexture) {
    if (animationView_) {
      // A texture that could not be made is tried again only once another has given its
      // bytes back; one that this frame has no time left for waits for the next frame.
      if (refusedAtReturns_ == animationView_->textureReturns()) return;
      // The refusal test before this compares an optional with a count; while it is unset the two
      // differ, so a shape that was not refused gets through.
      if (!animationView_->mayBuildTexture()) return;
      const platform::Clock& clock = platform::RunLoop::current().clock();
      const double start = clock.monotonic();
      // Its pictures are made within the frame's build time too: one that finds the time
      // spent waits, with the shape, for a later frame.
      const bool built = buildContents();
      // The time is reported for a failed build as well, since the frame has spent it either way.
      animationView_->textureBuilt(clock.monotonic() - start);
      if (!built) {
        // The count is read after the build because buildContents may itself have returned a
        // charge. If it reads 7 here, the shape is passed over until it reads something else.
        if (!picturesWaiting_) refusedAtReturns_ = animationView_->textureReturns();
        return;
      }
      refusedAtReturns_.reset();
    } else if (!buildContents()) {
      return;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(contentsSize_.width),
                 GLsizei(contentsSize_.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, contentsData_.data());
    // The default minifying filter expects mipmaps. None are uploaded, so without this line the
    // texture would be incomplete and would not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    textureID_ = id;
    // The driver holds its own copy now: the texels made for it are not kept twice.
    contentsData_.clear();
    contentsData_.shrink_to_fit();
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, textureID_);
  const Rect b = bounds_;
  const GLfloat x0 = b.origin.x, x1 = b.origin.x + b.size.width, y0 = b.origin.y,
                y1 = b.origin.y + b.size.height;
  const GLfloat vertices[] = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
  // Rows were uploaded top row first: t runs from 0 at the top edge of the bounds.
  const GLfloat s = b.size.width * contentsScaleX_ / contentsSize_.width,
                t = b.size.height * contentsScaleY_ / contentsSize_.height;
  // Same corner order as the vertices. The rectangle uses the painted part of the texture alone:
  // bounds 100 wide in a texture of 128 give s = 0.78125, and 1500 scaled down into 1024 gives 1.
  const GLfloat coordinates[] = {0, 0, s, 0, 0, t, s, t};
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  // GL keeps these pointers, which lead to local arrays. The draw below reads them before the
  // method returns; a later draw must set its own.
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void HCShape::releaseTexture() {
  contentsData_.clear();
  contentsData_.shrink_to_fit();
  contentsSize_ = {};
  // The texels and the charge go before the test for a texture, because they can be held without
  // one.
  returnCharge();
  if (textureID_ == kNoTexture) return;
  if (animationView_) {
    // Texture ids belong to a context, so the deletion has to run within the view's own.
    HCContextScope scope(animationView_);
    GLuint id = textureID_;
    glDeleteTextures(1, &id);
  }
  textureID_ = kNoTexture;
}

// The point is in the shape's own coordinates, as the outlines are. Stroke width plays no part.
bool HCShape::pathTest(Point point) const {
  return std::any_of(paths_.begin(), paths_.end(),
                     [&](const platform::VectorPath& p) { return p.contains(point); });
}

// The base class's test comes first and can only narrow the result; outlines are tested when the
// parent sprite asks for it.
bool HCShape::containsPoint(Point point) {
  if (!HCCharacter::containsPoint(point)) return false;
  if (supersprite_ && supersprite_->usesPathChecking()) return pathTest(point);
  return true;
}

bool HCShape::userInteractionEnabled() const {
  return supersprite_ && (supersprite_->touchBeganCallback() ||
                          supersprite_->touchMovedCallback() || supersprite_->touchEndedCallback());
}

// The member pointer chooses which of the parent's callbacks is used. The delegate is told of the
// touch even without a parent sprite, and then gets a null statement.
void HCShape::deliverTouches(const platform::TouchSet& touches,
                             const std::optional<String>& (HCSprite::*callback)() const) {
  if (!animationView_ || !animationView_->delegate()) return;
  std::optional<String> statement;
  if (supersprite_) statement = callbackString((supersprite_->*callback)(), touches);
  animationView_->delegate()->animationViewPerformedAction(
      *animationView_, statement ? std::make_shared<const String>(*statement) : nullptr);
}

void HCShape::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
  deliverTouches(touches, &HCSprite::touchBeganCallback);
}

void HCShape::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
  deliverTouches(touches, &HCSprite::touchMovedCallback);
}

void HCShape::touchesEnded(const platform::TouchSet& touches, const platform::Event&) {
  deliverTouches(touches, &HCSprite::touchEndedCallback);
}

// Gives the texture and its budget back while the shape is off its parent. If it is rendered
// again, render finds no texture and builds a new one.
void HCShape::removedFromSupersprite(HCSprite* sprite) {
  HCCharacter::removedFromSupersprite(sprite);
  releaseTexture();
}

}  // namespace ombrix
