#include "uikit/PHtmlElement.h"

#include <algorithm>
#include <utility>

#include "core/PUrl.h"

namespace ombrix {

using platform::String;
using platform::StringView;
using platform::Value;
using platform::ViewPtr;

PHtmlElement::~PHtmlElement() {
  // Tear the subtree down with a list instead of recursion: a child this node alone holds
  // gives its own children to the list before it goes, so no destructor runs nested.
  std::vector<PHtmlElementPtr> doomed = std::move(children_);
  for (const PHtmlElementPtr& child : doomed)
    if (child->parent_ == this) child->parent_ = nullptr;
  while (!doomed.empty()) {
    PHtmlElementPtr node = std::move(doomed.back());
    doomed.pop_back();
    if (node.use_count() != 1) continue;  // someone else keeps this subtree
    for (PHtmlElementPtr& child : node->children_) {
      if (child->parent_ == node.get()) child->parent_ = nullptr;
      doomed.push_back(std::move(child));
    }
    node->children_.clear();
  }
}

PHtmlElementPtr PHtmlElement::element(const String& tag) {
  auto node = std::make_shared<PHtmlElement>();
  node->type_ = kHtmlElementNode;
  node->tag_ = tag;
  return node;
}

PHtmlElementPtr PHtmlElement::text(const String& text) {
  auto node = std::make_shared<PHtmlElement>();
  node->type_ = kHtmlTextNode;
  node->tag_ = text;
  return node;
}

PHtmlElementPtr PHtmlElement::container() {
  return std::make_shared<PHtmlElement>();
}

const Value& PHtmlElement::attribute(StringView name) const {
  if (attributes_.empty()) return platform::absentValue();
  return attributes_.get(Value(String(name)));
}

void PHtmlElement::putAttribute(const String& name, Value value) {
  if (value.isAbsent()) {
    attributes_.remove(Value(name));
  } else {
    attributes_.set(Value(name), std::move(value));
  }
}

bool PHtmlElement::addChild(PHtmlElementPtr node) {
  if (!node) return false;
  if (node.get() == this) return false;
  // Only a node with children can be an ancestor of the receiver.
  if (!node->children_.empty()) {
    for (const PHtmlElement* up = parent_; up != nullptr; up = up->parent_)
      if (up == node.get()) return false;
  }
  if (PHtmlElement* former = node->parent_) {
    auto& siblings = former->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  }
  node->parent_ = this;
  children_.push_back(std::move(node));
  return true;
}

void PHtmlElement::addWidget(ViewPtr view) {
  if (view) widgets_.push_back(std::move(view));
}

PHtmlElement* PHtmlElement::findParentTag(StringView name) {
  for (PHtmlElement* node = this; node != nullptr; node = node->parent_) {
    if (node->isElement(name)) return node;
  }
  return nullptr;
}

PHtmlElement* PHtmlElement::findRelatedElement(const platform::View* view) {
  if (view == nullptr) return nullptr;
  std::vector<PHtmlElement*> pending{this};
  while (!pending.empty()) {
    PHtmlElement* node = pending.back();
    pending.pop_back();
    for (const ViewPtr& widget : node->widgets_)
      if (widget.get() == view) return node;
    // Reversed, so that the first child is taken next.
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
      pending.push_back(it->get());
  }
  return nullptr;
}

ViewPtr PHtmlElement::lastWidget() const {
  // Children pushed in order come off last first, and a child's subtree is searched whole
  // before its elder siblings.
  std::vector<const PHtmlElement*> pending{this};
  while (!pending.empty()) {
    const PHtmlElement* node = pending.back();
    pending.pop_back();
    if (node->children_.empty()) {
      if (!node->widgets_.empty()) return node->widgets_.back();
      continue;
    }
    for (const PHtmlElementPtr& child : node->children_) pending.push_back(child.get());
  }
  return nullptr;
}

void PHtmlElement::traversalWithHandler(PHtmlElementHandler& handler, int32_t actionId) {
  // The handler may change the tree: the nodes still to visit are held here.
  std::vector<PHtmlElementPtr> pending;
  handler.handlePElement(*this, actionId);
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) pending.push_back(*it);
  while (!pending.empty()) {
    PHtmlElementPtr node = std::move(pending.back());
    pending.pop_back();
    handler.handlePElement(*node, actionId);
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
      pending.push_back(*it);
  }
}

void PHtmlElement::collectChildText(String& text) const {
  // Children go on the list last first, so they come off in document order, and an
  // element's children come off before its younger siblings.
  std::vector<const PHtmlElement*> pending;
  auto pushChildren = [&pending](const PHtmlElement& node) {
    for (auto it = node.children_.rbegin(); it != node.children_.rend(); ++it)
      pending.push_back(it->get());
  };
  pushChildren(*this);
  while (!pending.empty()) {
    const PHtmlElement* node = pending.back();
    pending.pop_back();
    if (node->type_ == kHtmlTextNode) {
      text += node->tag_;
    } else if (node->type_ == kHtmlElementNode) {
      pushChildren(*node);
    }
  }
}

}  // namespace ombrix
