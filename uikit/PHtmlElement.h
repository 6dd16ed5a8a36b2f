#pragma once
// The small document tree that the HTML-subset view lays out: elements with a tag name and
// attributes, text nodes, and for each node the native views ("widgets") that the last layout
// made for it. Trees are built in code by their owner; nothing here reads markup.
//
// Ownership: a node owns its children (shared, so the view and the owner can both hold the
// tree) and its widgets; the link up to the parent does not own. A node has at most one
// parent: adding it elsewhere moves it, and adding a node to itself or to one of its own
// descendants is refused, so every tree stays a tree (no node laid out twice, no cycle).
// Every walk below is iterative and a tree is torn down iteratively, so a very deep tree costs
// no stack. Main thread, like the views the nodes hold.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"
#include "platform/gfx/Color.h"
#include "platform/ui/View.h"

namespace ombrix {

class PUrl;

// Node types. Any other value is a container whose children are laid out (a root).
enum PHtmlNodeType : int32_t { kHtmlContainerNode = 0, kHtmlElementNode = 2, kHtmlTextNode = 3 };

class PHtmlElement;
using PHtmlElementPtr = std::shared_ptr<PHtmlElement>;

// What traversalWithHandler sends each node.
class PHtmlElementHandler {
 public:
  virtual ~PHtmlElementHandler() = default;
  virtual void handlePElement(PHtmlElement& element, int32_t actionId) = 0;
};

class PHtmlElement {
 public:
  PHtmlElement() = default;
  ~PHtmlElement();
  PHtmlElement(const PHtmlElement&) = delete;
  PHtmlElement& operator=(const PHtmlElement&) = delete;

  // An element (type 2) with the tag, a text node (type 3) with the text, a container.
  static PHtmlElementPtr element(const platform::String& tag);
  static PHtmlElementPtr text(const platform::String& text);
  static PHtmlElementPtr container();

  int32_t type() const { return type_; }
  void setType(int32_t type) { type_ = type; }
  // The tag name of an element (compared as given: "A" is not "a"), or a text node's text.
  const platform::String& tag() const { return tag_; }
  void setTag(const platform::String& tag) { tag_ = tag; }

  const platform::Dictionary& attributes() const { return attributes_; }
  // Absent when missing.
  const platform::Value& attribute(platform::StringView name) const;
  // An absent value removes the attribute.
  void putAttribute(const platform::String& name, platform::Value value);

  const std::vector<PHtmlElementPtr>& children() const { return children_; }
  // Appends the node and makes the receiver its parent (taking it from a former parent).
  // False, with nothing changed, for no node, the receiver itself or one of its ancestors.
  bool addChild(PHtmlElementPtr node);
  PHtmlElement* parent() const { return parent_; }

  const std::vector<platform::ViewPtr>& widgets() const { return widgets_; }
  void addWidget(platform::ViewPtr view);
  void removeAllWidgets() { widgets_.clear(); }

  // Kept for the tree's builder; the view does not read them.
  int32_t color() const { return color_; }
  void setColor(int32_t color) { color_ = color; }
  int32_t fontSize() const { return fontSize_; }
  void setFontSize(int32_t size) { fontSize_ = size; }
  int32_t fontStyle() const { return fontStyle_; }
  void setFontStyle(int32_t style) { fontStyle_ = style; }

  // The image request the view keeps with an img element (the object the device stored
  // among the attributes as "_p_image_url"; attributes here hold plain values only).
  const std::shared_ptr<PUrl>& imageRequest() const { return imageRequest_; }
  void setImageRequest(std::shared_ptr<PUrl> request) { imageRequest_ = std::move(request); }

  bool isElement(platform::StringView tag) const {
    return type_ == kHtmlElementNode && tag_ == tag;
  }
  bool isLink() const { return isElement(u"a"); }
  bool isBreak() const { return isElement(u"br"); }

  // The receiver or its nearest ancestor that is a link (an element with that tag); null.
  PHtmlElement* findParentLink() { return findParentTag(u"a"); }
  PHtmlElement* findParentTag(platform::StringView name);
  // The first node, depth first in document order from the receiver, whose widgets hold the
  // view; null when none does.
  PHtmlElement* findRelatedElement(const platform::View* view);
  // Without children the receiver's own last widget; else the lastWidget of the last child
  // that has one. Null when none.
  platform::ViewPtr lastWidget() const;
  // The handler gets the receiver, then every descendant, pre-order depth first.
  void traversalWithHandler(PHtmlElementHandler& handler, int32_t actionId);
  // Appends the text of every text node under the receiver reached through elements only,
  // in document order.
  void collectChildText(platform::String& text) const;

 private:
  int32_t type_ = kHtmlContainerNode;
  platform::String tag_;
  platform::Dictionary attributes_;
  std::vector<PHtmlElementPtr> children_;
  std::vector<platform::ViewPtr> widgets_;
  PHtmlElement* parent_ = nullptr;
  int32_t color_ = 0;
  int32_t fontSize_ = 12;
  int32_t fontStyle_ = 0;
  std::shared_ptr<PUrl> imageRequest_;
};

// One entry of the view's font stack while it lays out text under b, i and font elements.
struct PFontStyle {
  static constexpr int32_t kInherit = -1;
  static constexpr int32_t kOn = 1;

  int32_t size = 0;  // 0: the kind's default size
  int32_t bold = kInherit;
  int32_t italic = kInherit;
  std::optional<platform::Color> color;
};

}  // namespace ombrix
