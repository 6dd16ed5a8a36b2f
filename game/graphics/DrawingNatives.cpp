#include "game/graphics/DrawingNatives.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game/graphics/AnchorCode.h"
#include "game/graphics/GameFiles.h"
#include "game/graphics/ZAD4.h"
#include "game/graphics/vFont.h"
#include "game/script/STLScriptCore.h"
#include "game/script/ScriptError.h"
#include "platform/foundation/FileSystem.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/GraphicsContext.h"

namespace ombrix {

namespace {

// Decoding is the call's work like running: one call decodes at most
// kMaxDecodedPixelsPerCall pixels (a file of a few kilobytes can claim hundreds of large
// images; this many take about 0.15 s), and a pixel takes kDecodeStepsPerPixel instructions
// of its allowance, about the time the interpreter needs for them.
constexpr int64_t kMaxDecodedPixelsPerCall = int64_t{8} << 20;
constexpr uint64_t kDecodeStepsPerPixel = 8;

// Counts pixels against the call's limits; beyond them the call ends with the script's error.
void chargeDecoding(STLScriptCore& core, int64_t pixels) {
  int64_t& decoded = core.drawState().decodedPixels;
  if (pixels > kMaxDecodedPixelsPerCall - decoded)
    throw ScriptError("image decoding limit reached");
  decoded += pixels;
  core.budget().spend(static_cast<uint64_t>(pixels) * kDecodeStepsPerPixel);
}

ZAD4::DecodeCharge decodeCharge(STLScriptCore& core) {
  return [&core](int64_t pixels) { chargeDecoding(core, pixels); };
}

// Painting has an allowance of its own besides the instructions: one call paints and copies
// at most kMaxPaintedPixelsPerCall pixels (about a hundred full screens, some 50 ms of
// drawing), so that one call (a game's paint, on the main thread) cannot hold the thread long
// with a loop of cheap instructions that each draw a large buffer.
constexpr int64_t kMaxPaintedPixelsPerCall = int64_t{16} << 20;

void countPainted(STLScriptCore& core, int64_t pixels) {
  int64_t& painted = core.drawState().paintedPixels;
  if (pixels > kMaxPaintedPixelsPerCall - painted) throw ScriptError("drawing limit reached");
  painted += pixels;
}

// Painting is the call's work too: as bulk work counts one instruction per 16 elements, a
// native pays one per 16 pixels it may cover (its rectangle within the clip). Uncounted, a
// loop filling a large buffer could hold the game thread for hours within one call's allowance.
// A picture is charged for the pixels it reads as well: one drawn smaller than it is reads its
// whole source for the part that shows (a 2048 x 2048 picture drawn into 128 x 128 reads 256
// times the pixels it covers), and twice over: each source pixel goes through the filter that
// shrinks it (a 256 x 256 picture drawn into 64 x 64 took up to 2.1 times what its source
// pixels alone allowed).
constexpr double kShrunkReadWeight = 2;

// Every drawing costs something whatever it covers, inside the clip or not (its path, its
// clip, the graphics library's setup): a filled rectangle some 0.4-0.7 us here, a stroked
// rectangle or a line 2-3 us (the library widens the path into its outline first), a picture
// 1-2 us, a clip set 0.4 us, a text laid out 4-6 us, a text measured 1-1.4 us, where a
// pixel is 3 ns and an instruction 2.2 ns. Each pays that first, in instructions: uncounted,
// a loop of one-pixel drawings ran 15-50 times what its instructions and pixels allowed.
constexpr uint64_t kDrawingSteps = 256;
constexpr uint64_t kStrokeDrawingSteps = 1024;
constexpr uint64_t kPictureDrawingSteps = 1024;
constexpr uint64_t kClipSteps = 256;
constexpr uint64_t kTextDrawingSteps = 4096;
constexpr uint64_t kTextMeasuringSteps = 512;

void chargePainting(STLScriptCore& core, const platform::GraphicsContext& context,
                    const platform::Rect& rect, uint64_t drawingSteps, double sourcePixels = 0) {
  core.budget().spend(drawingSteps);
  const platform::Rect clip = context.clipBoundingBox();
  const double width =
      std::min<double>(rect.maxX(), clip.maxX()) - std::max<double>(rect.minX(), clip.minX());
  const double height =
      std::min<double>(rect.maxY(), clip.maxY()) - std::max<double>(rect.minY(), clip.minY());
  if (width <= 0 || height <= 0) return;
  double pixels = width * height;
  const double area = static_cast<double>(rect.size.width) * rect.size.height;
  if (area > 0 && sourcePixels > area)
    pixels = std::max(pixels, kShrunkReadWeight * sourcePixels * pixels / area);
  // Past the allowance anyway: the cap ends the call before a conversion could overflow.
  pixels = std::min(pixels, static_cast<double>(kMaxPaintedPixelsPerCall) + 1);
  countPainted(core, static_cast<int64_t>(pixels));
  core.budget().spendFor(static_cast<size_t>(pixels));
}

// A new bitmap costs its memory: the system hands it over untouched, and the first drawing
// into each of its pages takes the page's first touch, some 10-40 ns a pixel here (a fresh
// 2048 x 2048 buffer's first paint took 40-160 ms where the paint alone is charged 13 ms).
// It is charged when it is made, about the interpreter's time for 12 instructions a pixel,
// and a buffer's copy (drawn into itself) likewise.
constexpr uint64_t kNewBitmapStepsPerPixel = 12;

void chargeNewBitmap(STLScriptCore& core, const platform::GraphicsContext* bitmap) {
  if (const auto* made = dynamic_cast<const platform::BitmapContext*>(bitmap)) {
    core.budget().spend(static_cast<uint64_t>(made->pixelWidth()) *
                        static_cast<uint64_t>(made->pixelHeight()) * kNewBitmapStepsPerPixel);
  }
}

// A text costs its layout, glyph by glyph: about the interpreter's time for 256 instructions
// a unit (an 8,000-unit text takes some 4 ms to measure and draw).
// A bitmap font draws each unit as a picture of its own (a glyph a few pixels wide, whose
// drawing is nearly all the graphics library's fixed cost: some 4.5 us, measured), about the
// interpreter's time for 2,048 instructions.
constexpr uint64_t kTextStepsPerUnit = 256;
constexpr uint64_t kBitmapTextStepsPerUnit = 2048;

void chargeText(STLScriptCore& core, const platform::String& text, uint64_t fixedSteps,
                uint64_t stepsPerUnit = kTextStepsPerUnit) {
  core.budget().spend(fixedSteps + static_cast<uint64_t>(text.size()) * stepsPerUnit);
}

// A width or height of −1 means unlimited.
constexpr int32_t kUnlimitedTextExtent = 2147483647;
constexpr float kDefaultTextFontSize = 14;

float unlimitedIfNegativeOne(int32_t extent) {
  return static_cast<float>(extent == -1 ? kUnlimitedTextExtent : extent);
}

platform::LineBreakMode lineBreakModeOf(int32_t mode) {
  return mode >= 0 && mode <= static_cast<int32_t>(platform::LineBreakMode::MiddleTruncation)
             ? static_cast<platform::LineBreakMode>(mode)
             : platform::LineBreakMode::WordWrap;
}

// A colour component: the remembered integer over 255, held to 0..1.
float colorComponent(int32_t value) {
  return std::clamp(static_cast<float>(value) / 255.0f, 0.0f, 1.0f);
}

platform::Rect drawingRectArgs(const NativeArgs& args) {
  return platform::Rect(static_cast<float>(args.intAt(0)), static_cast<float>(args.intAt(1)),
                        static_cast<float>(args.intAt(2)), static_cast<float>(args.intAt(3)));
}

// The text of a data argument: nothing for another kind or bytes that are not UTF-8.
std::optional<platform::String> drawingTextArg(STLScriptCore& core, ScriptValue v) {
  const PData* data = core.pool().data(v);
  return data ? data->newString() : std::nullopt;
}

template <class T>
T* drawingHostArg(STLScriptCore& core, ScriptValue v) {
  const PNSObject* wrapper = core.pool().nsObject(v);
  return wrapper ? wrapper->host<T>() : nullptr;
}

template <class T>
ScriptValue wrapHost(STLScriptCore& core, std::shared_ptr<T> object) {
  PNSObject* wrapper = core.pool().newNSObject();
  wrapper->setHost(std::move(object));
  return wrapper->value();
}

std::optional<platform::Data> drawingFileArg(STLScriptCore& core, ScriptValue v) {
  const std::optional<platform::String> path = drawingTextArg(core, v);
  return path ? readGameFile(*path) : std::nullopt;
}

// Draws an image or buffer snapshot: width and height below 0 take its size, the anchor
// moves it by integer halves, an alpha of 0 or more is a percentage for this drawing.
void drawPicture(STLScriptCore& core, platform::GraphicsContext& context,
                 const platform::Image& image, int32_t x, int32_t y, int32_t anchor, int32_t w,
                 int32_t h, int32_t alpha) {
  if (w < 0) w = image.pixelWidth();
  if (h < 0) h = image.pixelHeight();
  const AnchorShift<int64_t> shift = anchorShift<int64_t>(anchor, w, h);
  const platform::Rect rect(static_cast<float>(x - shift.dx), static_cast<float>(y - shift.dy),
                            static_cast<float>(w), static_cast<float>(h));
  chargePainting(core, context, rect, kPictureDrawingSteps,
                 static_cast<double>(image.pixelWidth()) * image.pixelHeight());
  if (alpha >= 0) context.setAlpha(static_cast<float>(alpha) / 100.0f);
  context.drawImage(rect, image);
  if (alpha >= 0) context.setAlpha(1);
}

void applyColor(platform::GraphicsContext& context, const STLScriptCore::DrawState& state) {
  const platform::Color color = platform::Color::rgb(
      colorComponent(state.red), colorComponent(state.green), colorComponent(state.blue), 1);
  context.setStrokeColor(color);
  context.setFillColor(color);
}

}  // namespace

std::shared_ptr<platform::BitmapContext> MyCreateBitmapContext(int32_t w, int32_t h) {
  return platform::BitmapContext::create(w, h);
}

void CGContextDrawText(platform::GraphicsContext& context, const platform::String& text,
                       const platform::Font* font, int32_t x, int32_t y, int32_t anchor,
                       int32_t width, int32_t height, int32_t lineBreakMode) {
  platform::FontPtr fallback;
  if (!font) {
    fallback = platform::Font::boldSystemFont(kDefaultTextFontSize);
    font = fallback.get();
  }
  const platform::LineBreakMode mode = lineBreakModeOf(lineBreakMode);
  const platform::Size measured = platform::sizeWithFont(
      text, *font, platform::Size{unlimitedIfNegativeOne(width), unlimitedIfNegativeOne(height)},
      mode);
  const AnchorShift<float> shift = anchorShift<float>(anchor, measured.width, measured.height);
  const auto left = static_cast<float>(static_cast<int64_t>(static_cast<float>(x) - shift.dx));
  const auto top = static_cast<float>(static_cast<int64_t>(static_cast<float>(y) - shift.dy));
  platform::drawInRect(context, text, platform::Rect(left, top, measured.width, measured.height),
                       *font, mode);
}

namespace drawing {

ScriptValue selectBuffer(STLScriptCore& core, const NativeArgs& args) {
  const int32_t index = args.count() >= 1 ? args.intAt(0) : 0;
  // An empty entry is made the screen's size on its selection: a new bitmap.
  const bool empty = !core.buffer(index);
  core.setBuffer(index);
  if (empty) chargeNewBitmap(core, core.context());
  return kNullValue;
}

ScriptValue newBuffer(STLScriptCore& core, const NativeArgs& args) {
  const int32_t index = core.addBuffer(args.intAt(0), args.intAt(1));
  chargeNewBitmap(core, core.buffer(index).get());
  return intValue(index);
}

ScriptValue screenSize(STLScriptCore& core, const NativeArgs&) {
  PArray* size = core.pool().newArray();
  size->elements.push_back(intValue(core.width()));
  size->elements.push_back(intValue(core.height()));
  return size->value();
}

ScriptValue setColor(STLScriptCore& core, const NativeArgs& args) {
  STLScriptCore::DrawState& state = core.drawState();
  if (args.count() == 1) {
    const int32_t rgb = args.intAt(0);
    state.red = rgb >> 16;  // not masked: bits above 23 make red larger than 255
    state.green = (rgb >> 8) & 0xFF;
    state.blue = rgb & 0xFF;
  } else {
    state.red = args.intAt(0);
    state.green = args.intAt(1);
    state.blue = args.intAt(2);
  }
  if (platform::GraphicsContext* context = core.context()) applyColor(*context, state);
  return kNullValue;
}

ScriptValue drawLine(STLScriptCore& core, const NativeArgs& args) {
  platform::GraphicsContext* context = core.context();
  if (!context) return kNullValue;
  const auto x0 = static_cast<float>(args.intAt(0)), y0 = static_cast<float>(args.intAt(1));
  const auto x1 = static_cast<float>(args.intAt(2)), y1 = static_cast<float>(args.intAt(3));
  chargePainting(core, *context,
                 platform::Rect(std::min(x0, x1) - 1, std::min(y0, y1) - 1, std::abs(x1 - x0) + 2,
                                std::abs(y1 - y0) + 2),
                 kStrokeDrawingSteps);
  context->setLineWidth(1);
  context->beginPath();
  context->moveToPoint(x0, y0);
  context->addLineToPoint(x1, y1);
  context->strokePath();
  return kNullValue;
}

ScriptValue strokeRect(STLScriptCore& core, const NativeArgs& args) {
  if (platform::GraphicsContext* context = core.context()) {
    const platform::Rect rect = drawingRectArgs(args);
    chargePainting(core, *context, rect.insetBy(-1, -1), kStrokeDrawingSteps);
    context->strokeRect(rect);
  }
  return kNullValue;
}

ScriptValue fillRect(STLScriptCore& core, const NativeArgs& args) {
  if (platform::GraphicsContext* context = core.context()) {
    const platform::Rect rect = drawingRectArgs(args);
    chargePainting(core, *context, rect, kDrawingSteps);
    context->fillRect(rect);
  }
  return kNullValue;
}

ScriptValue setTextFont(STLScriptCore& core, const NativeArgs& args) {
  if (args.count() == 1) {
    if (const PNSObject* wrapper = core.pool().nsObject(args[0])) {
      if (std::shared_ptr<vFont> font = wrapper->sharedHost<vFont>())
        core.setBitmapFont(std::move(font));
    }
    return kNullValue;
  }
  core.setBitmapFont(nullptr);
  if (args.count() == 2) {
    const std::optional<platform::String> name = drawingTextArg(core, args[0]);
    core.setFont(name ? &*name : nullptr, static_cast<float>(args.intAt(1)));
  } else {
    core.setFont(nullptr, 0);
  }
  return kNullValue;
}

ScriptValue fixed20(STLScriptCore&, const NativeArgs&) {
  return intValue(20);
}

ScriptValue drawText(STLScriptCore& core, const NativeArgs& args) {
  platform::GraphicsContext* context = core.context();
  const std::optional<platform::String> text = drawingTextArg(core, args[0]);
  if (!context || !text) return kNullValue;
  const int32_t x = args.intAt(1), y = args.intAt(2);
  const int32_t anchor = args.count() >= 4 ? args.intAt(3) : kAnchorTopLeft;
  const std::shared_ptr<vFont>& font = core.bitmapFont();
  chargeText(core, *text, kTextDrawingSteps, font ? kBitmapTextStepsPerUnit : kTextStepsPerUnit);
  if (font) {
    font->drawString(*context, *text, x, y, anchor, core.height(), decodeCharge(core));
    return kNullValue;
  }
  CGContextDrawText(*context, *text, core.font().get(), x, y, anchor,
                    args.count() >= 5 ? args.intAt(4) : -1, args.count() >= 6 ? args.intAt(5) : -1,
                    args.count() >= 7 ? args.intAt(6) : 0);
  return kNullValue;
}

ScriptValue resetClip(STLScriptCore& core, const NativeArgs& args) {
  platform::GraphicsContext* context = core.context();
  if (!context) return kNullValue;
  core.budget().spend(kClipSteps);
  const STLScriptCore::DrawState& state = core.drawState();
  context->restoreGState();
  context->saveGState();
  context->translateCTM(static_cast<float>(state.x), static_cast<float>(state.y));
  applyColor(*context, state);
  context->clipToRect(drawingRectArgs(args));
  return kNullValue;
}

ScriptValue drawImage(STLScriptCore& core, const NativeArgs& args) {
  platform::GraphicsContext* context = core.context();
  const PNSObject* wrapper = core.pool().nsObject(args[0]);
  if (!context || !wrapper) return kNullValue;
  if (ZAD4* zad = wrapper->host<ZAD4>()) {
    const int32_t index = args.intAt(1);
    const int32_t width = args.count() >= 7 ? args.intAt(6) : -1;
    const int32_t height = args.count() >= 8 ? args.intAt(7) : -1;
    // Charged by size wherever it lands (at most the clip's width and height), and for the
    // pixels its source holds.
    const platform::Size size = zad->drawnSize(index, width, height);
    const platform::Rect clip = context->clipBoundingBox();
    chargePainting(
        core, *context, platform::Rect(clip.minX(), clip.minY(), size.width, size.height),
        kPictureDrawingSteps, static_cast<double>(zad->getWidth(index)) * zad->getHeight(index));
    const int32_t alpha = args.count() >= 9 ? args.intAt(8) : -1;
    if (alpha >= 0) context->setAlpha(static_cast<float>(alpha) / 100.0f);
    zad->drawImage(*context, index, args.intAt(2), args.intAt(3), args.intAt(4),
                   args.count() >= 6 ? args.intAt(5) : kAnchorTopLeft, core.height(), width, height,
                   decodeCharge(core));
    if (alpha >= 0) context->setAlpha(1);
  } else if (const platform::Image* image = wrapper->host<platform::Image>()) {
    drawPicture(core, *context, *image, args.intAt(1), args.intAt(2),
                args.count() >= 4 ? args.intAt(3) : kAnchorTopLeft,
                args.count() >= 5 ? args.intAt(4) : -1, args.count() >= 6 ? args.intAt(5) : -1,
                args.count() >= 7 ? args.intAt(6) : -1);
  }
  return kNullValue;
}

ScriptValue drawBuffer(STLScriptCore& core, const NativeArgs& args) {
  platform::GraphicsContext* context = core.context();
  const auto* bitmap =
      dynamic_cast<const platform::BitmapContext*>(core.buffer(args.intAt(0)).get());
  if (!context || !bitmap) return kNullValue;
  // Drawn into itself, a buffer is copied first: the copy is charged as painting and as a new
  // bitmap. Into another context it is drawn from its own pixels (a copy of a large buffer was
  // most of the drawing's time: a new block of memory touched page by page).
  const bool intoItself = bitmap == context;
  if (intoItself) {
    countPainted(core, int64_t{bitmap->pixelWidth()} * bitmap->pixelHeight());
    core.budget().spendFor(static_cast<size_t>(bitmap->pixelWidth()) *
                           static_cast<size_t>(bitmap->pixelHeight()));
    chargeNewBitmap(core, bitmap);
  }
  const platform::ImagePtr snapshot = intoItself ? bitmap->makeImage() : bitmap->liveImage();
  if (!snapshot) return kNullValue;
  drawPicture(core, *context, *snapshot, args.intAt(1), args.intAt(2),
              args.count() >= 4 ? args.intAt(3) : kAnchorTopLeft,
              args.count() >= 5 ? args.intAt(4) : -1, args.count() >= 6 ? args.intAt(5) : -1,
              args.count() >= 7 ? args.intAt(6) : -1);
  return kNullValue;
}

ScriptValue loadImages(STLScriptCore& core, const NativeArgs& args) {
  std::optional<platform::Data> file = drawingFileArg(core, args[0]);
  if (!file) return kNullValue;
  std::shared_ptr<ZAD4> zad = ZAD4::initWithIData(std::move(*file));
  if (!zad) return kNullValue;
  if (args.count() == 1 || args.intAt(1) != 0) zad->buffer(-1, -1, decodeCharge(core));
  return wrapHost(core, std::move(zad));
}

ScriptValue translate(STLScriptCore& core, const NativeArgs& args) {
  const int32_t dx = args.intAt(0), dy = args.intAt(1);
  if (platform::GraphicsContext* context = core.context())
    context->translateCTM(static_cast<float>(dx), static_cast<float>(dy));
  core.drawState().x += dx;
  core.drawState().y += dy;
  return kNullValue;
}

ScriptValue prepareFont(STLScriptCore& core, const NativeArgs& args) {
  if (vFont* font = drawingHostArg<vFont>(core, args[0]))
    font->buffer(args.intAt(1), args.count() >= 3 ? args.intAt(2) : 0, decodeCharge(core));
  return kNullValue;
}

ScriptValue loadFont(STLScriptCore& core, const NativeArgs& args) {
  if (args.count() != 1) return kNullValue;
  const std::optional<platform::Data> file = drawingFileArg(core, args[0]);
  if (!file) return kNullValue;
  std::shared_ptr<vFont> font = vFont::initWithIData(*file);
  return font ? wrapHost(core, std::move(font)) : kNullValue;
}

ScriptValue addFontColor(STLScriptCore& core, const NativeArgs& args) {
  vFont* font = drawingHostArg<vFont>(core, args[0]);
  return font ? intValue(font->addColor(args.intAt(2), args.intAt(1))) : kNullValue;
}

ScriptValue setFontColor(STLScriptCore& core, const NativeArgs& args) {
  if (vFont* font = drawingHostArg<vFont>(core, args[0])) font->setColorIndex(args.intAt(1));
  return kNullValue;
}

ScriptValue clipRect(STLScriptCore& core, const NativeArgs& args) {
  if (platform::GraphicsContext* context = core.context()) {
    core.budget().spend(kClipSteps);
    context->clipToRect(drawingRectArgs(args));
  }
  return kNullValue;
}

ScriptValue loadImageFile(STLScriptCore& core, const NativeArgs& args) {
  const std::optional<platform::String> path = drawingTextArg(core, args[0]);
  if (!path || path->empty()) return kNullValue;
  // Decoded upright: images, buffer snapshots and ZAD4 images all draw upright in y-down
  // contexts, so the file's picture is not flipped.
  std::shared_ptr<platform::Image> image =
      platform::Image::fromFile(platform::pathFromString(*path));
  if (!image) return kNullValue;
  // The file's size shows only once it is decoded (the platform bounds a picture): counted
  // then, and refused like a ZAD4 image beyond the size.
  const int64_t pixels = int64_t{image->pixelWidth()} * image->pixelHeight();
  chargeDecoding(core, pixels);
  return pixels <= ZAD4::kMaxImagePixels ? wrapHost(core, std::move(image)) : kNullValue;
}

ScriptValue textSize(STLScriptCore& core, const NativeArgs& args) {
  const std::optional<platform::String> text = drawingTextArg(core, args[0]);
  if (!text) return kNullValue;
  chargeText(core, *text, kTextMeasuringSteps);
  platform::FontPtr font = core.font();
  if (!font) font = platform::Font::boldSystemFont(kDefaultTextFontSize);
  const platform::Size size = platform::sizeWithFont(
      *text, *font,
      platform::Size{unlimitedIfNegativeOne(args.count() >= 2 ? args.intAt(1) : -1),
                     unlimitedIfNegativeOne(args.count() >= 3 ? args.intAt(2) : -1)},
      lineBreakModeOf(args.count() >= 4 ? args.intAt(3) : 0));
  PArray* result = core.pool().newArray();
  result->elements.push_back(intValue(static_cast<int64_t>(size.width)));
  result->elements.push_back(intValue(static_cast<int64_t>(size.height)));
  return result->value();
}

}  // namespace drawing

}  // namespace ombrix
