#pragma once
// The view a game draws in and touches. Its own surface is the script's draw buffer 0,
// cleared to transparent before each "paint" and then drawn into the view; nothing is painted
// while the game loads (state -1). Touches become script calls: one finger gives "touch",
// "touchMove", "untouch" with [x, y] and a repaint after each; with multi-touch on, every
// finger gets an id (from 1, never reused, in first-touch order) and "touchesBegan",
// "touchesMoved", "touchesEnded" get one list of [id, x, y, ms]. Main thread.
#include <cstdint>
#include <map>
#include <memory>

#include "game/script/BaseScriptEngine.h"
#include "platform/gfx/GraphicsContext.h"
#include "platform/ui/View.h"

namespace ombrix {

class ScriptView : public platform::View {
 public:
  explicit ScriptView(const platform::Rect& frame);
  const char* className() const override { return "ScriptView"; }

  // The game's engine; none once the game is disposed (then nothing is drawn or called).
  void setParent(std::shared_ptr<BaseScriptEngine> engine) { parent_ = std::move(engine); }
  const std::shared_ptr<BaseScriptEngine>& parent() const { return parent_; }

  void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
  void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesMoved(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
  void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;

  // While one exists (main thread), game views draw the last frame they painted instead of
  // asking the script to paint: a screenshot taken for a running script never calls into
  // the engine that script holds.
  class SnapshotScope {
   public:
    SnapshotScope() { ++depth_; }
    ~SnapshotScope() { --depth_; }
    SnapshotScope(const SnapshotScope&) = delete;
    SnapshotScope& operator=(const SnapshotScope&) = delete;
    static bool active() { return depth_ > 0; }

   private:
    static inline int depth_ = 0;
  };

  // Gives each touch without an id the next one.
  void assignTouchIds(const platform::TouchSet& touches);

 private:
  void singleTouches(const platform::TouchSet& touches, const char16_t* name);
  void multiTouches(const platform::TouchSet& touches, platform::TouchPhase phase,
                    const char16_t* name);

  std::shared_ptr<BaseScriptEngine> parent_;
  std::shared_ptr<platform::BitmapContext> surface_;
  std::map<const platform::Touch*, int32_t> touches_;
  int32_t touchSeq_ = 0;
};

// The view's tree rendered into an image of its bounds (main thread), game views showing
// their last frame (a SnapshotScope is held for the rendering).
std::shared_ptr<platform::Image> gameViewScreenshot(platform::View& view);

}  // namespace ombrix
