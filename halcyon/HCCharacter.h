#pragma once
// The nodes of the animation engine's scene: HCCharacter, the base of every node (transform,
// opacity, layer, clip depth, place in the tree, conversions, hit testing, drawing through
// the current GL matrix), and HCSprite, which holds children on numbered layers, draws them in
// layer order, clips ranges of layers with the depth buffer and carries the client's touch
// callbacks. Shapes, the leaves that draw, are in HCShape.h.
//
// Responder trees: a node that takes touches is in its sprite's responder set; a sprite
// whose set is not empty is in its own sprite's set, up to the root. Hit testing descends
// only through these sets. Between members on one layer the later-inserted one wins.
//
// Threads: the main thread; drawing needs the animation view's context current.
// Ownership: the animation view's tables own every named node; a sprite keeps its children
// and its responder set keeps its members; links upwards (sprite, view) are not owning.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/gfx/Geometry.h"
#include "platform/ui/Responder.h"

namespace ombrix {

class HCAnimationView;
class HCSprite;
class HCShape;

class HCCharacter : public std::enable_shared_from_this<HCCharacter> {
 public:
  HCCharacter() = default;
  virtual ~HCCharacter();
  HCCharacter(const HCCharacter&) = delete;
  HCCharacter& operator=(const HCCharacter&) = delete;

  virtual HCSprite* asSprite() { return nullptr; }
  virtual HCShape* asShape() { return nullptr; }

  // Changing the transform marks the bounds of every sprite above as stale, so touches
  // follow a moved child.
  void setTransform(const platform::AffineTransform& transform);
  const platform::AffineTransform& transform() const { return transform_; }
  // bounds() mapped by the transform: the extent in the sprite's coordinates.
  platform::Rect frame();
  HCSprite* supersprite() const { return supersprite_; }
  bool isClipping() const { return clipDepth_ != 0; }

  // In own coordinates: left and top edges in, right and bottom out.
  virtual bool containsPoint(platform::Point point);
  // The deepest node that takes the point (in the sprite's coordinates), or null.
  HCCharacter* hitTest(platform::Point point);
  void addResponderTree(HCCharacter* child);
  void removeResponderTree(HCCharacter* child);
  const std::vector<std::shared_ptr<HCCharacter>>& responderTrees() const { return responders_; }
  void insertedIntoSupersprite(HCSprite* sprite);
  virtual void removedFromSupersprite(HCSprite* sprite);
  void setUserInteractionEnabled(bool enabled);
  virtual bool userInteractionEnabled() const { return false; }

  // The format with its one "%s" replaced by the touch data: the count, then for each
  // touch its location in own coordinates and in the animation view; null without format.
  std::optional<platform::String> callbackString(const std::optional<platform::String>& format,
                                                 const platform::TouchSet& touches);

  virtual void render() {}
  // Draws the node with its transform and effective opacity (own times every sprite's above),
  // unless the frame's budget is spent.
  void transformAndRender();

  // A character may sit at many places, and places inside places multiply: one frame draws
  // at most kMaxDrawsPerFrame placements, and one character at most kMaxDrawsPerCharacter
  // times; past either the rest is not drawn (logged once a frame). One hit test visits at
  // most kMaxDrawsPerFrame nodes.
  static constexpr int32_t kMaxDrawsPerFrame = 10000;
  static constexpr int32_t kMaxDrawsPerCharacter = 1000;
  // Starts a frame's budget (the view does so before drawing the scene).
  static void beginFrame();
  // The placements the current (or last) frame has drawn.
  static int32_t drawsInFrame();
  float effectiveOpacity() const;

  // The transform into `sprite`'s coordinates (null: into the scene's).
  platform::AffineTransform transformRelativeToSprite(const HCCharacter* sprite) const;
  platform::Point convertPointFromSprite(platform::Point point, const HCCharacter* sprite) const;
  platform::Point convertPointToSprite(platform::Point point, const HCCharacter* sprite) const;
  platform::Rect convertRectFromSprite(const platform::Rect& rect, const HCCharacter* sprite) const;
  platform::Rect convertRectToSprite(const platform::Rect& rect, const HCCharacter* sprite) const;

  virtual void touchesBegan(const platform::TouchSet& /*touches*/,
                            const platform::Event& /*event*/) {}
  virtual void touchesMoved(const platform::TouchSet& /*touches*/,
                            const platform::Event& /*event*/) {}
  virtual void touchesEnded(const platform::TouchSet& /*touches*/,
                            const platform::Event& /*event*/) {}

  float opacity() const { return opacity_; }
  void setOpacity(float opacity) { opacity_ = opacity; }
  virtual platform::Rect bounds() { return bounds_; }
  uint32_t clipDepth() const { return clipDepth_; }
  void setClipDepth(uint32_t depth) { clipDepth_ = depth; }
  const std::optional<uint32_t>& layerNumber() const { return layerNumber_; }
  void setLayerNumber(std::optional<uint32_t> layer) { layerNumber_ = layer; }
  const platform::String& name() const { return name_; }
  void setName(platform::String name) { name_ = std::move(name); }
  HCAnimationView* animationView() const { return animationView_; }
  void setAnimationView(HCAnimationView* view) { animationView_ = view; }
  const platform::String& instanceKey() const { return instanceKey_; }
  const std::optional<platform::String>& libraryKey() const { return libraryKey_; }
  platform::String description() const { return name_; }

 protected:
  friend class HCSprite;
  HCAnimationView* animationView_ = nullptr;
  platform::String name_;
  uint32_t clipDepth_ = 0;
  std::optional<uint32_t> layerNumber_;
  HCSprite* supersprite_ = nullptr;
  std::optional<platform::String> libraryKey_;
  platform::String instanceKey_;
  platform::Rect bounds_{0, 0, 0, 0};
  platform::AffineTransform transform_;
  float opacity_ = 1;
  std::vector<std::shared_ptr<HCCharacter>> responders_;
  // The frame this character was last drawn in, and how often in it.
  uint64_t drawnFrame_ = 0;
  int32_t drawsInDrawnFrame_ = 0;
};

class HCSprite : public HCCharacter {
 public:
  HCSprite(const platform::Rect& frame, platform::String instanceKey);
  ~HCSprite() override;
  HCSprite* asSprite() override { return this; }

  void updateSubshapeUserInteraction();
  void setTouchBeganCallback(std::optional<platform::String> callback);
  void setTouchMovedCallback(std::optional<platform::String> callback);
  void setTouchEndedCallback(std::optional<platform::String> callback);
  const std::optional<platform::String>& touchBeganCallback() const { return began_; }
  const std::optional<platform::String>& touchMovedCallback() const { return moved_; }
  const std::optional<platform::String>& touchEndedCallback() const { return ended_; }
  bool usesPathChecking() const { return usePathChecking_; }
  void setUsePathChecking(bool on) { usePathChecking_ = on; }

  // The union of the children's frames, recomputed when stale.
  platform::Rect bounds() override;
  // Marks the bounds of this sprite and every sprite above as stale.
  void setNeedsUpdatedBounds();
  HCCharacter* objectAtLayer(uint32_t layer) const;
  // How deep the scene may nest: the root is the first level, and each child one more. Each
  // level draws under one more matrix of the GL matrix stack, which OpenGL ES 1.1 guarantees
  // 16 deep: no deeper scene could draw right.
  static constexpr int32_t kMaxDepth = 16;
  // False, placing nothing, when the object is this sprite or holds it (the scene would hold
  // itself), when the scene would nest deeper than kMaxDepth, or when drawing the object's
  // tree once would take more than kMaxDrawsPerFrame placements.
  bool placeObj(const std::shared_ptr<HCCharacter>& object, uint32_t layer);
  // Clips the layers above `first` up to `first + depth` with the object.
  bool placeClippingObj(const std::shared_ptr<HCCharacter>& object, uint32_t first, uint32_t depth);
  void removeObjectAtLayer(uint32_t layer);
  void removeObject(const HCCharacter* object);
  // The children in ascending layer order.
  const std::vector<std::shared_ptr<HCCharacter>>& characters();
  // The children by layer.
  const std::map<uint32_t, std::shared_ptr<HCCharacter>>& children() const { return characters_; }
  void render() override;

 private:
  bool canHold(const HCCharacter& object) const;

  std::map<uint32_t, std::shared_ptr<HCCharacter>> characters_;
  std::vector<std::shared_ptr<HCCharacter>> sorted_;
  bool sortedValid_ = false;
  std::optional<platform::String> began_, moved_, ended_;
  bool usePathChecking_ = false;
  bool needsUpdatedBounds_ = false;
  bool hasClipping_ = false;
  std::vector<HCCharacter*> activeClipping_, newClipping_, oldClipping_;
};

}  // namespace ombrix
