#pragma once
// A small document object model over libxml2: XMLNode wraps a text node, XMLElement an
// element. Wrappers are made on demand around libxml2's nodes and hold nothing else; two
// wrappers are equal when they wrap the same node.
//
// Ownership: every wrapper shares the owner of the tree its node is in (a parsed document,
// or a free-standing node made by elementWithName/nodeWithString or left by detach), so the
// tree lives while any wrapper of it does. A node added into another tree joins that tree's
// owner; wrappers of a node must not outlive the tree it was last put into.
//
// Outside text goes in through XMLReader (bounded, nothing fetched). Serialization escapes
// text and attribute values. XPath queries make their own context per query.
// Threads: a tree belongs to one thread at a time; separate trees may be used on separate
// threads at once.
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"
#include "platform/foundation/Value.h"

namespace ombrix {

namespace xmldetail {
// Frees the tree it owns (a document, or a free-standing node) with its last wrapper.
struct XMLTree {
  xmlDoc* document = nullptr;
  xmlNode* freeNode = nullptr;
  std::shared_ptr<XMLTree> keepAlive;  // the document a detached node came from
  XMLTree() = default;
  XMLTree(const XMLTree&) = delete;
  XMLTree& operator=(const XMLTree&) = delete;
  ~XMLTree();
};
}  // namespace xmldetail

class XMLElement;
class XMLNode;
using XMLNodePtr = std::shared_ptr<XMLNode>;
using XMLElementPtr = std::shared_ptr<XMLElement>;
using XMLTreePtr = std::shared_ptr<xmldetail::XMLTree>;

// The domain of errors of this DOM and its reader.
inline constexpr const char16_t* kXMLParsingErrorDomain = u"XMLParsingErrorDomain";

class XMLNode {
 public:
  XMLNode(xmlNode* node, XMLTreePtr tree) : node_(node), tree_(std::move(tree)) {}
  virtual ~XMLNode() = default;

  // A wrapper of a text node; null for any other node.
  static XMLNodePtr nodeWithXMLNode(xmlNode* node, XMLTreePtr tree);
  // A new text node, in no tree yet.
  static XMLNodePtr nodeWithString(platform::StringView text);
  // An XMLElement for an element, an XMLNode for text, null for anything else.
  static XMLNodePtr wrap(xmlNode* node, const XMLTreePtr& tree);

  virtual int32_t kind() const { return 0; }
  bool isTextNode() const { return kind() == 0; }
  bool isElementNode() const { return kind() == 1; }
  virtual platform::String name() const;
  // The text content (an element's: all its descendants' text); nothing when empty.
  std::optional<platform::String> stringValue() const;
  // Markup for the node: its text, escaped.
  virtual platform::String XMLString() const;
  virtual platform::String description() const;

  XMLElementPtr parent() const;
  XMLNodePtr nextSibling() const;
  XMLNodePtr previousSibling() const;
  virtual XMLNodePtr nextNode() const;
  XMLNodePtr previousNode() const;
  XMLElementPtr rootElement() const;
  // Position among the parent's elements and text nodes; 0x7FFFFFFF without a parent.
  int32_t index() const;
  // Unlinks the node; it becomes a free-standing tree of its own.
  void detach();
  void addNodeAsNextSibling(XMLNode& node);
  void addNodeAsPreviousSibling(XMLNode& node);

  bool isEqual(const XMLNode& other) const { return node_ == other.node_; }
  virtual XMLNodePtr copy() const { return std::make_shared<XMLNode>(node_, tree_); }

  xmlNode* libXMLNode() const { return node_; }
  xmlDoc* libXMLDocument() const { return node_ ? node_->doc : nullptr; }
  const XMLTreePtr& tree() const { return tree_; }

 protected:
  // Puts `node`'s libxml2 node into this node's tree (it must have no parent).
  void adopt(XMLNode& node) const;
  static void rebind(XMLNode& wrapper, xmlNode* node) { wrapper.node_ = node; }

  xmlNode* node_;
  XMLTreePtr tree_;
};

class XMLElement : public XMLNode {
 public:
  using XMLNode::XMLNode;

  // A wrapper of an element node; null for any other node.
  static XMLElementPtr elementWithXMLNode(xmlNode* node, XMLTreePtr tree);
  // A new element without namespace, in no document.
  static XMLElementPtr elementWithName(platform::StringView name);

  int32_t kind() const override { return 1; }
  platform::String name() const override;  // local name
  std::optional<platform::String> namespacePrefix() const;
  platform::String qualifiedName() const;
  platform::String description() const override;
  platform::String XMLString() const override;
  XMLNodePtr copy() const override { return std::make_shared<XMLElement>(node_, tree_); }

  std::vector<XMLNodePtr> children() const;
  int32_t childCount() const;
  // Throws a range error outside 0..childCount-1.
  XMLNodePtr childAtIndex(int32_t index) const;
  XMLNodePtr firstChild() const;
  XMLNodePtr lastChild() const;
  XMLNodePtr nextNode() const override;
  std::vector<XMLNodePtr> descendants() const;

  std::vector<XMLElementPtr> childrenNamed(platform::StringView name) const;
  // Searches the whole document ("//name"), whichever element asks.
  std::vector<XMLElementPtr> descendantsNamed(platform::StringView name) const;
  XMLElementPtr firstChildNamed(platform::StringView name) const;
  XMLElementPtr firstDescendantNamed(platform::StringView name) const;
  std::vector<XMLElementPtr> elementsWithAttributeNamed(platform::StringView name) const;
  std::vector<XMLElementPtr> elementsWithAttributeNamedValue(platform::StringView name,
                                                             platform::StringView value) const;
  // The element nodes the expression selects from this element; nothing on failure (then
  // `error` holds the reason). Each "prefix:..." of `namespaces` registers that prefix.
  std::optional<std::vector<XMLElementPtr>> elementsForXPath(
      platform::StringView xpath, platform::Error* error = nullptr) const;
  std::optional<std::vector<XMLElementPtr>> elementsForXPathPrepareNamespaces(
      platform::StringView xpath, const std::vector<platform::String>& namespaces,
      platform::Error* error = nullptr) const;

  // Name -> value of the attributes whose value is not empty, in document order.
  platform::Dictionary attributes() const;
  std::optional<platform::String> attributeNamed(platform::StringView name) const;
  void addAttribute(platform::StringView name, platform::StringView value);
  void deleteAttributeNamed(platform::StringView name);
  xmlAttr* getRawAttributeForName(platform::StringView name) const;
  // name="value" pairs (values escaped), joined by single blanks.
  platform::String attributesString() const;

  // Appends a child that has no parent (else throws); answers it when it stays a text node.
  XMLNodePtr addChild(XMLNode& child);
  // Appends a libxml2 node that has no parent (else throws); the tree takes it over, so it
  // must be no one else's (libxml2 may merge a text node into the text before it).
  void addRawChild(xmlNode* child);
  // index == childCount appends; above it throws "index beyond bounds.".
  void insertChild(XMLNode& child, int32_t index);
  XMLNodePtr addTextChild(platform::StringView text);
  XMLElementPtr addChildNamed(platform::StringView name);
  XMLElementPtr addChildNamedWithTextContent(platform::StringView name,
                                             std::optional<platform::StringView> text);
  // Joins each run of adjacent text children into one.
  void consolidateConsecutiveTextNodes();
};

}  // namespace ombrix
