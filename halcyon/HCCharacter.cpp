/*
 * Keeps a tree of characters in which sprites hold children by layer, draws it, hit tests it and
 * converts points between its coordinate systems. A node's transform maps its own space to its
 * parent's: drawing and hit testing go down the tree, while conversions and opacity follow the
 * supersprite links up. A changed transform or child only flags bounds up the chain, and bounds()
 * works them out when next asked. Responder lists mark the paths that lead to touchable
 * characters. One node may sit at several places, so placement, drawing and hit testing are each
 * limited by depth and by count.
 */
#include "halcyon/HCCharacter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "halcyon/HCAnimationView.h"
#include "halcyon/HCLog.h"
#include "halcyon/HCShape.h"
#include "platform/foundation/Format.h"
#include "platform/gl/GL.h"

namespace ombrix {

using platform::AffineTransform;
using platform::Point;
using platform::Rect;
using platform::String;

namespace {

// Maps in double precision, as hit testing and conversions need on deep trees.
Point hcMapPoint(const AffineTransform& t, Point p) {
  const double x = p.x, y = p.y;
  return {float(double(t.a) * x + double(t.c) * y + t.tx),
          float(double(t.b) * x + double(t.d) * y + t.ty)};
}

AffineTransform hcInverse(const AffineTransform& t) {
  const double det = double(t.a) * t.d - double(t.b) * t.c;
  if (det == 0) return t;
  return {float(t.d / det),
          float(-t.b / det),
          float(-t.c / det),
          float(t.a / det),
          float((double(t.c) * t.ty - double(t.d) * t.tx) / det),
          float((double(t.b) * t.tx - double(t.a) * t.ty) / det)};
}

// Counts the levels of one kind of walk down the scene (drawing, bounds, hit testing; each
// may run inside another). Placement keeps trees within HCSprite::kMaxDepth along the sprite
// links it sees, but a character placed at several places can still sit deeper than any one
// placement saw: the walks stop there too, so no walk outgrows the stack.
class DepthGuard {
 public:
  explicit DepthGuard(int32_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool tooDeep() const { return depth_ > HCSprite::kMaxDepth; }

 private:
  int32_t& depth_;
};

// One counter for each kind of walk, because they nest: a sprite's render() asks for bounds(), and
// a shared counter would add the two depths together.
thread_local int32_t drawingDepth = 0;
thread_local int32_t boundsDepth = 0;
thread_local int32_t hitTestDepth = 0;

// The frame being drawn: its number, the placements drawn so far, whether a refusal was
// logged. Frame 0 is none: drawing outside a frame (a test drawing one node) starts one.
struct FrameBudget {
  uint64_t frame = 0;
  int32_t draws = 0;
  bool logged = false;
};
thread_local FrameBudget frameBudget;
thread_local int32_t hitTestVisits = 0;

// How many placements drawing the node's tree once takes (each node once for every path to
// it), counted up to `cap` only.
int64_t placementsOf(const HCCharacter& node, std::unordered_map<const HCCharacter*, int64_t>& memo,
                     int64_t cap) {
  // The memo makes the cost follow the number of distinct nodes, not of paths. Example: a sprite
  // with one shape at two layers counts 1 + 1 + 1 = 3, and a sprite holding that sprite twice
  // counts 1 + 3 + 3 = 7.
  const auto found = memo.find(&node);
  if (found != memo.end()) return found->second;
  int64_t count = 1;
  if (const auto* sprite = dynamic_cast<const HCSprite*>(&node)) {
    for (const auto& [layer, child] : sprite->children()) {
      count += placementsOf(*child, memo, cap);
      if (count > cap) break;
    }
  }
  // Anything past the cap is stored as cap + 1, enough to say "too many" and small enough that the
  // sums above cannot overflow.
  count = std::min(count, cap + 1);
  memo[&node] = count;
  return count;
}

}  // namespace

HCCharacter::~HCCharacter() = default;

void HCCharacter::setTransform(const AffineTransform& transform) {
  transform_ = transform;
  // The node's own bounds are in its own space and stay valid; only the sprites above, which unite
  // its frame, must work theirs out again.
  if (supersprite_) supersprite_->setNeedsUpdatedBounds();
}

Rect HCCharacter::frame() {
  return transform_.apply(bounds());
}

// The left and top edges are inside, the right and bottom ones outside, so a point on the edge two
// neighbours share belongs to one of them, and an empty rectangle contains nothing.
bool HCCharacter::containsPoint(Point point) {
  const Rect b = bounds();
  return point.x >= b.minX() && point.x < b.maxX() && point.y >= b.minY() && point.y < b.maxY();
}

// Takes the point in the parent's space. Only responders are searched, not all children, and the
// node itself is the answer when none of them is hit.
HCCharacter* HCCharacter::hitTest(Point point) {
  const DepthGuard guard(hitTestDepth);
  if (guard.tooDeep()) return nullptr;
  // Only the outermost call resets the count, so the limit covers the whole walk; a visit past it
  // counts as a miss.
  if (hitTestDepth == 1) hitTestVisits = 0;
  if (++hitTestVisits > HCCharacter::kMaxDrawsPerFrame) return nullptr;
  const Point local = hcMapPoint(hcInverse(transform_), point);
  // A miss here also rules out everything below, whose frames the bounds are meant to enclose.
  if (!containsPoint(local)) return nullptr;
  HCCharacter* candidate = this;
  int64_t candidateLayer = INT32_MIN;
  // A copy: a callback run by a hit never changes the set mid-walk, but a nested hit test
  // may rebuild bounds.
  const auto members = responders_;
  for (const auto& member : members) {
    HCCharacter* hit = member->hitTest(local);
    const int32_t layer = int32_t(member->layerNumber_.value_or(0));
    // The highest layer wins, and on equal layers the later responder does. The starting value is
    // the lowest a layer can have here, so the first hit always replaces this node.
    if (hit && layer >= candidateLayer) {
      candidate = hit;
      candidateLayer = layer;
    }
  }
  return candidate;
}

// Both walk up the sprite links in a loop: the chain may be long.
void HCCharacter::addResponderTree(HCCharacter* child) {
  // Each step adds a node to its parent's list and then moves up, so that a hit test from the top
  // finds a path down to the child. The duplicate check lets this be repeated freely;
  // shared_from_this() needs nodes owned by a shared_ptr.
  for (HCCharacter* node = this; node; child = node, node = node->supersprite_) {
    auto& members = node->responders_;
    if (std::none_of(members.begin(), members.end(),
                     [&](const auto& c) { return c.get() == child; }))
      members.push_back(child->shared_from_this());
  }
}

void HCCharacter::removeResponderTree(HCCharacter* child) {
  for (HCCharacter* node = this; node && !node->responders_.empty();
       child = node, node = node->supersprite_) {
    std::erase_if(node->responders_, [&](const auto& c) { return c.get() == child; });
    // Other responders remain below this node, so its parent must keep it in its list. Only a node
    // whose list has become empty is taken out one level up.
    if (!node->responders_.empty()) return;
  }
}

void HCCharacter::insertedIntoSupersprite(HCSprite* sprite) {
  supersprite_ = sprite;
  // A subtree may have gained responders before it was placed, when the walk up ended at its own
  // top; the rest of the path is joined here.
  if (!responders_.empty() && sprite) sprite->addResponderTree(this);
}

void HCCharacter::removedFromSupersprite(HCSprite* sprite) {
  supersprite_ = nullptr;
  if (sprite) sprite->removeResponderTree(this);
}

void HCCharacter::setUserInteractionEnabled(bool enabled) {
  if (!supersprite_) return;
  if (enabled) {
    supersprite_->addResponderTree(this);
  } else {
    supersprite_->removeResponderTree(this);
  }
}

std::optional<String> HCCharacter::callbackString(const std::optional<String>& format,
                                                  const platform::TouchSet& touches) {
  if (!format) return std::nullopt;
  const HCCharacter* root = animationView_ ? animationView_->root().get() : nullptr;
  String data = platform::format("%d", int(touches.size()));
  // The data is the touch count, then four numbers a touch: its place in this character's space
  // and in the view. One touch at (10, 20) on a character moved by (4, 5) directly under the root
  // gives "1, 6.000000, 15.000000, 10.000000, 20.000000".
  for (const auto& touch : touches) {
    const Point v = touch->locationInView(animationView_);
    const Point l = convertPointFromSprite(v, root);
    data = platform::format("%@, %f, %f, %f, %f", data, double(l.x), double(l.y), double(v.x),
                            double(v.y));
  }
  // The client writes "%s" where the data goes and "%%" for a percent sign; anything else
  // stays as written.
  String out;
  // Only the first "%s" takes the data: "f(%s) %s 5%%" becomes f(data) %s 5%. A percent sign at
  // the very end has nothing after it and is copied.
  bool filled = false;
  const String& f = *format;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == u'%' && i + 1 < f.size()) {
      if (f[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (f[i + 1] == u's' && !filled) {
        out += data;
        filled = true;
        ++i;
        continue;
      }
    }
    out += f[i];
  }
  return out;
}

// Opacities multiply up the chain: 0.5 inside a sprite of 0.5 draws at 0.25.
float HCCharacter::effectiveOpacity() const {
  float opacity = opacity_;
  for (const HCSprite* s = supersprite_; s; s = s->supersprite_) opacity *= s->opacity_;
  return opacity;
}

void HCCharacter::beginFrame() {
  // A new number makes every character's own count out of date at once; each resets its count when
  // it is next drawn, with no walk over the tree.
  ++frameBudget.frame;
  frameBudget.draws = 0;
  frameBudget.logged = false;
}

int32_t HCCharacter::drawsInFrame() {
  return frameBudget.draws;
}

void HCCharacter::transformAndRender() {
  const DepthGuard guard(drawingDepth);
  if (guard.tooDeep()) return;
  if (frameBudget.frame == 0) beginFrame();
  if (drawnFrame_ != frameBudget.frame) {
    drawnFrame_ = frameBudget.frame;
    drawsInDrawnFrame_ = 0;
  }
  // Clipping masks go through here too, so each time one is redrawn it uses up the same limits as
  // a visible placement.
  if (frameBudget.draws >= kMaxDrawsPerFrame || drawsInDrawnFrame_ >= kMaxDrawsPerCharacter) {
    if (!frameBudget.logged)
      HCLog("A frame draws at most %d placements, %d of one character: the rest is not drawn.",
            kMaxDrawsPerFrame, kMaxDrawsPerCharacter);
    frameBudget.logged = true;
    return;
  }
  ++frameBudget.draws;
  ++drawsInDrawnFrame_;
  glPushMatrix();
  const AffineTransform& t = transform_;
  // OpenGL reads the matrix by columns, so the translation stands in the last four values.
  const GLfloat m[16] = {t.a, t.b, 0, 0, t.c, t.d, 0, 0, 0, 0, 1, 0, t.tx, t.ty, 0, 1};
  glMultMatrixf(m);
  const float opacity = effectiveOpacity();
  // At opacity 0 the children are skipped as well, since theirs would multiply to 0. The pop below
  // still runs and keeps the matrix stack balanced.
  if (opacity != 0) {
    glColor4f(1, 1, 1, opacity);
    render();
  }
  glPopMatrix();
}

// Concatenates from this node outward, leaving out the transform of `sprite` itself. With null, or
// a sprite that is not above this node, it goes all the way to the top.
AffineTransform HCCharacter::transformRelativeToSprite(const HCCharacter* sprite) const {
  AffineTransform t;
  for (const HCCharacter* node = this; node && node != sprite; node = node->supersprite_)
    t = t.concat(node->transform_);
  return t;
}

// Goes through the space above the topmost node: up with the sprite's chain, then down with the
// inverse of this node's. The two need not be related, and a null sprite means the point is
// already in that outer space.
Point HCCharacter::convertPointFromSprite(Point point, const HCCharacter* sprite) const {
  const AffineTransform b = sprite ? sprite->transformRelativeToSprite(nullptr) : AffineTransform();
  return hcMapPoint(hcInverse(transformRelativeToSprite(nullptr)), hcMapPoint(b, point));
}

Point HCCharacter::convertPointToSprite(Point point, const HCCharacter* sprite) const {
  const AffineTransform b = sprite ? sprite->transformRelativeToSprite(nullptr) : AffineTransform();
  return hcMapPoint(hcInverse(b), hcMapPoint(transformRelativeToSprite(nullptr), point));
}

Rect HCCharacter::convertRectFromSprite(const Rect& rect, const HCCharacter* sprite) const {
  const AffineTransform b = sprite ? sprite->transformRelativeToSprite(nullptr) : AffineTransform();
  return hcInverse(transformRelativeToSprite(nullptr)).apply(b.apply(rect));
}

Rect HCCharacter::convertRectToSprite(const Rect& rect, const HCCharacter* sprite) const {
  const AffineTransform b = sprite ? sprite->transformRelativeToSprite(nullptr) : AffineTransform();
  return hcInverse(b).apply(transformRelativeToSprite(nullptr).apply(rect));
}

// ---------------------------------------------------------------------------------------------
// Sprites

HCSprite::HCSprite(const Rect& /*frame*/, String instanceKey) {
  instanceKey_ = instanceKey;
  name_ = std::move(instanceKey);
}

HCSprite::~HCSprite() {
  // Children are shared and may outlive this sprite, so their back links must go. A child placed
  // in another sprite since then points there, and that link is kept.
  for (auto& [layer, child] : characters_)
    if (child->supersprite_ == this) child->supersprite_ = nullptr;
}

void HCSprite::updateSubshapeUserInteraction() {
  // One callback of the three is enough to make the sprite's direct shapes responders; once all
  // three are gone they leave the lists again.
  const bool enabled = began_ || moved_ || ended_;
  for (auto& [layer, child] : characters_)
    if (child->asShape()) child->setUserInteractionEnabled(enabled);
}

void HCSprite::setTouchBeganCallback(std::optional<String> callback) {
  if (callback != began_) began_ = std::move(callback);
  updateSubshapeUserInteraction();
}

void HCSprite::setTouchMovedCallback(std::optional<String> callback) {
  if (callback != moved_) moved_ = std::move(callback);
  updateSubshapeUserInteraction();
}

void HCSprite::setTouchEndedCallback(std::optional<String> callback) {
  if (callback != ended_) ended_ = std::move(callback);
  updateSubshapeUserInteraction();
}

Rect HCSprite::bounds() {
  const DepthGuard guard(boundsDepth);
  // The last known bounds are returned and the flag stays set, so a later call from higher up can
  // still work them out.
  if (guard.tooDeep()) return bounds_;
  if (needsUpdatedBounds_ && !characters_.empty()) {
    Rect united = Rect::null();
    // A child's frame() asks for its bounds() in turn, so flagged sprites below are brought up to
    // date on the way.
    for (auto& [layer, child] : characters_) united = united.unionWith(child->frame());
    bounds_ = united.isNull() ? Rect(0, 0, 0, 0) : united;
  }
  needsUpdatedBounds_ = false;
  return bounds_;
}

void HCSprite::setNeedsUpdatedBounds() {
  for (HCSprite* s = this; s; s = s->supersprite_) s->needsUpdatedBounds_ = true;
}

HCCharacter* HCSprite::objectAtLayer(uint32_t layer) const {
  const auto it = characters_.find(layer);
  return it == characters_.end() ? nullptr : it->second.get();
}

// Answers whether the object's tree can go one level below this sprite: no cycle, no node too
// deep, and not too many placements to draw in a frame.
bool HCSprite::canHold(const HCCharacter& object) const {
  int32_t above = 0;  // this sprite and the sprites above it
  for (const HCSprite* s = this; s; s = s->supersprite_) ++above;
  // The object's tree, each node at the deepest level seen so far (a node may sit at several
  // places): it must not hold this sprite, nor reach below the deepest level allowed.
  std::unordered_map<const HCCharacter*, int32_t> deepest;
  std::vector<std::pair<const HCCharacter*, int32_t>> pending{{&object, above + 1}};
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    // Meeting this sprite means the object is this sprite or holds it, and placing it would close
    // a loop.
    if (node == this || level > kMaxDepth) return false;
    int32_t& seen = deepest[node];
    // A node is walked again only when reached at a deeper level than before, as its subtree then
    // reaches deeper too. Levels start at 2, so the 0 of a new entry never blocks a first visit.
    if (seen >= level) continue;
    seen = level;
    if (const auto* sprite = dynamic_cast<const HCSprite*>(node))
      for (const auto& [layer, child] : sprite->characters_)
        pending.emplace_back(child.get(), level + 1);
  }
  std::unordered_map<const HCCharacter*, int64_t> memo;
  return placementsOf(object, memo, kMaxDrawsPerFrame) <= kMaxDrawsPerFrame;
}

bool HCSprite::placeObj(const std::shared_ptr<HCCharacter>& object, uint32_t layer) {
  // Checked before anything is removed, so a refused object leaves the layer's occupant in place.
  if (!object || !canHold(*object)) return false;
  std::shared_ptr<HCCharacter> keep = object;  // may be the occupant being removed
  removeObjectAtLayer(layer);
  // Set after the removal, which clears the layer number when the object was already on this
  // layer.
  keep->layerNumber_ = layer;
  characters_[layer] = keep;
  keep->insertedIntoSupersprite(this);
  sortedValid_ = false;
  sorted_.clear();
  setNeedsUpdatedBounds();
  // A new shape must join the responders if this sprite already has a touch callback.
  updateSubshapeUserInteraction();
  return true;
}

bool HCSprite::placeClippingObj(const std::shared_ptr<HCCharacter>& object, uint32_t first,
                                uint32_t depth) {
  if (!object || !canHold(*object)) return false;
  object->setClipDepth(depth);
  placeObj(object, first);
  hasClipping_ = true;
  return true;
}

void HCSprite::removeObjectAtLayer(uint32_t layer) {
  const auto it = characters_.find(layer);
  if (it != characters_.end()) {
    // Holds the child past the erase, which may drop the last other reference, until its links are
    // undone.
    std::shared_ptr<HCCharacter> child = it->second;
    child->layerNumber_.reset();
    characters_.erase(it);
    child->removedFromSupersprite(this);
  }
  sortedValid_ = false;
  sorted_.clear();
  setNeedsUpdatedBounds();
}

void HCSprite::removeObject(const HCCharacter* object) {
  for (auto& [layer, child] : characters_) {
    if (child.get() == object) {
      removeObjectAtLayer(layer);
      // The removal erased the entry the loop stands on, so the loop must end here. An object
      // placed at several layers loses only the first one found.
      return;
    }
  }
}

// The list is kept until a placement or removal drops it, so the reference returned should not be
// held across either.
const std::vector<std::shared_ptr<HCCharacter>>& HCSprite::characters() {
  if (!sortedValid_) {
    sorted_.clear();
    for (auto& [layer, child] : characters_) sorted_.push_back(child);
    sortedValid_ = true;
  }
  return sorted_;
}

void HCSprite::render() {
  const Rect b = bounds();
  // Rounding up lets a sliver through: a width of 0.3 counts as 1, and only a size of 0 skips the
  // sprite.
  if (std::ceil(b.width()) == 0 || std::ceil(b.height()) == 0) return;
  // A copy: drawing never changes the children, but shapes build textures on the way.
  const std::vector<std::shared_ptr<HCCharacter>> children = characters();
  if (hasClipping_) {
    activeClipping_.clear();
    newClipping_.clear();
    oldClipping_.clear();
  }
  for (const auto& child : children) {
    const uint32_t layer = child->layerNumber_.value_or(0);
    if (hasClipping_) {
      if (child->isClipping()) {
        activeClipping_.push_back(child.get());
        newClipping_.push_back(child.get());
      }
      // A clip reaches up to its layer plus its depth, that layer included: placed at 5 with depth
      // 3 it still covers layer 8 and ends before a child at layer 9.
      for (HCCharacter* k : activeClipping_)
        if (uint32_t(k->layerNumber_.value_or(0) + k->clipDepth_) < layer)
          oldClipping_.push_back(k);
      for (HCCharacter* k : oldClipping_) std::erase(activeClipping_, k);
      if (!newClipping_.empty() || !oldClipping_.empty()) {
        // Masks are drawn into depth with the colours shut off. The alpha test drops pixels of
        // alpha 0.1 or less, so the clear parts of a mask leave no depth and cut content away.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.1f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glPushMatrix();
        glTranslatef(0, 0, -1);
        // One mask cannot be taken out of the depth buffer, so when any ends the buffer is cleared
        // and those still active, new ones included, are drawn again. With only new ones, they are
        // added to what is there.
        if (!oldClipping_.empty()) {
          glClearDepthf(0);
          glClear(GL_DEPTH_BUFFER_BIT);
          for (HCCharacter* k : activeClipping_) k->transformAndRender();
        } else {
          for (HCCharacter* k : newClipping_) k->transformAndRender();
        }
        glPopMatrix();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Content must not write depth, or it would alter the masks for the children after it. It
        // passes only where its depth is less than a mask's; where the buffer holds the cleared 0,
        // nothing can be less.
        glDepthMask(GL_FALSE);
        if (!activeClipping_.empty()) {
          glEnable(GL_DEPTH_TEST);
          glDepthFunc(GL_LESS);
        } else {
          glDisable(GL_DEPTH_TEST);
          glDepthFunc(GL_ALWAYS);
        }
      }
      newClipping_.clear();
      oldClipping_.clear();
    }
    // A clipping character is never drawn as content, only in the mask passes above.
    if (!child->isClipping()) child->transformAndRender();
  }
  if (hasClipping_) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    // glClear obeys the depth mask, which the content pass turned off. The buffer has to end at 0
    // because a sprite's first mask is drawn above without a clear of its own.
    glDepthMask(GL_TRUE);
    glClearDepthf(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
  }
}

}  // namespace ombrix
