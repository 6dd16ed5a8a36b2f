/*
 * Lets a game's script paint into a bitmap the view keeps, copies that bitmap to the screen, and
 * turns finger events into script calls. Painting and touch handling share one engine pointer and
 * leave the script alone once it is null. The bitmap outlives the frame, so a screenshot can show
 * it again without running the script. With multi-touch on, a map ties each touch object to its id
 * until the finger ends or is cancelled.
 */
#include "game/room/ScriptView.h"

#include "platform/foundation/ThreadChecker.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Image.h"
#include "uikit/ViewCategories.h"

namespace ombrix {

using platform::Value;

ScriptView::ScriptView(const platform::Rect& frame) : platform::View(frame) {}

void ScriptView::drawRect(platform::GraphicsContext& context, const platform::Rect&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!parent_) return;
  const platform::Rect bounds = this->bounds();
  const int width = static_cast<int>(bounds.size.width),
            height = static_cast<int>(bounds.size.height);
  if (width <= 0 || height <= 0) return;
  // Must come before the size check below, which could swap the last frame for an empty bitmap.
  // Before the first paint there is no surface, and the view adds nothing to the picture.
  if (SnapshotScope::active()) {
    if (!surface_) return;
    if (std::shared_ptr<platform::Image> image = surface_->makeImage())
      context.drawImage(platform::Rect(0, 0, static_cast<float>(width), static_cast<float>(height)),
                        *image);
    return;
  }
  // The surface is kept between frames and replaced only when the whole-number size changes, as
  // from 320 x 480 to 480 x 320.
  if (!surface_ || surface_->pixelWidth() != width || surface_->pixelHeight() != height) {
    surface_ = platform::BitmapContext::create(width, height);
    if (!surface_) return;
  }
  surface_->clearRect(platform::Rect(0, 0, static_cast<float>(width), static_cast<float>(height)));
  // Paired with the restore after the paint, so that state the script sets on this lasting surface
  // doesn't carry over into the next frame.
  surface_->saveGState();
  // Held for the call: the game may be closed meanwhile, and its engine goes after the call.
  const std::shared_ptr<BaseScriptEngine> engine = parent_;
  engine->setContext(surface_, 0);
  // In state -1 the cleared surface is still drawn, just without a paint.
  if (engine->state() != -1) engine->call(u"paint", Value());
  surface_->restoreGState();
  if (std::shared_ptr<platform::Image> image = surface_->makeImage())
    context.drawImage(platform::Rect(0, 0, static_cast<float>(width), static_cast<float>(height)),
                      *image);
}

void ScriptView::singleTouches(const platform::TouchSet& touches, const char16_t* name) {
  for (const auto& touch : touches) {
    // Read again for each finger: if an earlier call led to the engine being dropped, the
    // remaining touches are skipped.
    const std::shared_ptr<BaseScriptEngine> engine = parent_;  // held for the call
    if (!engine) return;
    const platform::Point p = touch->locationInView(this);
    engine->call(name, Value::array({static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)}));
    setNeedsDisplay();
  }
}

void ScriptView::assignTouchIds(const platform::TouchSet& touches) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Two first fingers get 1 and 2; if the first lifts and lands again, it gets 3.
  for (const auto& touch : touches)
    if (!touches_.count(touch.get())) touches_[touch.get()] = ++touchSeq_;
}

void ScriptView::multiTouches(const platform::TouchSet& touches, platform::TouchPhase phase,
                              const char16_t* name) {
  // Run for every phase, so the lookup below finds an id instead of inserting 0.
  assignTouchIds(touches);
  platform::Array list;
  for (const auto& touch : touches) {
    if (touch->phase() != phase) continue;
    const platform::Point p = touch->locationInView(this);
    // Milliseconds wrap to 32 bits; the product is taken in 64 bits first.
    const auto ms = static_cast<int32_t>(static_cast<uint32_t>(
        static_cast<uint64_t>(static_cast<int64_t>(touch->timestamp() * 1000))));
    // A timestamp of 2500000 s is 2500000000 ms and arrives as -1794967296.
    list.push_back(Value::array(
        {touches_[touch.get()], static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), ms}));
    // Erased only after the id went into the list; a later touch object at the same address then
    // counts as new.
    if (phase == platform::TouchPhase::Ended) touches_.erase(touch.get());
  }
  // The ids above are kept up to date even when no engine is left to call.
  if (const std::shared_ptr<BaseScriptEngine> engine = parent_)  // held for the call
    engine->call(name, Value::array({Value(std::move(list))}));
}

void ScriptView::touchesBegan(const platform::TouchSet& touches, const platform::Event&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isMultipleTouchEnabled())
    multiTouches(touches, platform::TouchPhase::Began, u"touchesBegan");
  else
    singleTouches(touches, u"touch");
}

void ScriptView::touchesMoved(const platform::TouchSet& touches, const platform::Event&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isMultipleTouchEnabled())
    multiTouches(touches, platform::TouchPhase::Moved, u"touchesMoved");
  else
    singleTouches(touches, u"touchMove");
}

void ScriptView::touchesEnded(const platform::TouchSet& touches, const platform::Event&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (isMultipleTouchEnabled())
    multiTouches(touches, platform::TouchPhase::Ended, u"touchesEnded");
  else
    singleTouches(touches, u"untouch");
}

void ScriptView::touchesCancelled(const platform::TouchSet& touches, const platform::Event&) {
  OMBRIX_CHECK_MAIN_THREAD();
  if (!isMultipleTouchEnabled()) return;
  for (const auto& touch : touches)
    if (touch->phase() == platform::TouchPhase::Cancelled) touches_.erase(touch.get());
}

std::shared_ptr<platform::Image> gameViewScreenshot(platform::View& view) {
  OMBRIX_CHECK_MAIN_THREAD();
  // Lives until the rendering has returned; without it, a game view in the tree would call
  // "paint".
  ScriptView::SnapshotScope scope;
  return screenshot(view);
}

}  // namespace ombrix
