#pragma once
// The animation command set: the bridge commands whose selectors begin with "bridge_", with
// which the ad's script creates the animation view, loads the libraries, creates sprites and
// shapes by name, places, moves, clips and removes them layer by layer, sets touch callbacks
// and asks for frames. Its page library `BridgeGraphics` is written from its own command
// list. As the view's delegate it runs frame and touch callbacks in the page.
//
// Arguments arrive as texts: keys as they are, numbers by their value (layers as integers
// taken as unsigned), flags as truth, transforms as six numbers joined by "," ("null" or any
// other count leaves the transform alone), alpha as a number ("null" or -1 leaves it).
// Commands check the kinds of what their keys name before acting: a key naming the wrong
// kind, or a property that cannot be set, is logged and the command does nothing.
// While the view fetches a list from a web server, later commands wait (in order, up to
// kMaxHeldCommands; past that they are logged and dropped) and run once it has arrived, so a
// script sees its libraries as if the load had read them at once, and the main thread never
// waits on the network.
//
// Threads: the main thread. Ownership: owned by the content controller; the bridge and the
// view are not owned.
#include <deque>
#include <memory>
#include <utility>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCContentController.h"

namespace ombrix {

class JavascriptBridgeAnimationDelegate : public HCAnimationCommands,
                                          public HCAnimationViewDelegate {
 public:
  JavascriptBridgeAnimationDelegate() = default;
  ~JavascriptBridgeAnimationDelegate() override;

  void setBridge(JavascriptBridge* bridge) override { bridge_ = bridge; }
  JavascriptBridge* bridge() const { return bridge_; }
  platform::String bridgeScript() const override;
  bool respondsToCommand(const platform::String& selector) const override;
  void performCommand(const platform::String& selector, const platform::Array& arguments) override;
  bool performCommandIfAnswered(const platform::String& selector,
                                const platform::Array& arguments) override;

  std::shared_ptr<platform::View> makeAnimationView(
      const platform::Rect& frame, const std::optional<platform::URL>& baseURL) override;
  void setAnimationViewBaseURL(platform::View& view,
                               const std::optional<platform::URL>& baseURL) override;
  void setAnimationView(std::shared_ptr<platform::View> view) override;
  std::shared_ptr<HCAnimationView> animationView() const { return animationView_.lock(); }

  // Applies the transform text and the alpha (text or number) to the character.
  static void setTransform(const platform::Value& transform, const platform::Value& alpha,
                           HCCharacter* character);
  void animationViewPerformedAction(
      HCAnimationView& view, const std::shared_ptr<const platform::String>& context) override;
  void animationViewDidLoadProperties(HCAnimationView& view) override;

  // Commands that came while the view fetched a list, waiting to run in order once it has it.
  size_t heldCommandCount() const { return held_.size(); }
  static constexpr size_t kMaxHeldCommands = 10000;

  struct Command;

 private:
  std::shared_ptr<HCAnimationView> viewOrLog(const char* command) const;
  bool listUnderWay() const;
  void runHeldCommands();

  JavascriptBridge* bridge_ = nullptr;
  std::weak_ptr<HCAnimationView> animationView_;
  std::deque<std::pair<const Command*, platform::Array>> held_;
};

}  // namespace ombrix
