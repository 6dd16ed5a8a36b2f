/*
 * Wraps libxml2 element and text nodes for reading, walking, querying by XPath and editing. A
 * wrapper pairs a raw node pointer with a shared XMLTree that owns the memory, and walking from
 * one node to another makes a new wrapper on the same tree. Nodes made here or detached start in a
 * tree of their own; linking them into another tree goes through adopt, which moves the ownership
 * so that a node is freed once. Other node kinds, such as comments and CDATA sections, get no
 * wrapper.
 */
#include "VazavuDeruded/Utility/UtilXML/XMLNode.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

#include "platform/foundation/Exception.h"
#include "platform/foundation/Format.h"

namespace ombrix {

using platform::String;
using platform::StringView;

namespace {

// The largest int32_t, so an index() result that found nothing fails the range checks in
// childAtIndex and insertChild instead of naming a child.
constexpr int32_t kDomNotFound = 0x7FFFFFFF;

String domText(const xmlChar* text) {
  return text ? platform::fromUtf8(reinterpret_cast<const char*>(text)) : String();
}

std::string domBytes(StringView text) {
  return platform::toUtf8(text);
}

// The pointer borrows the string's buffer, so callers keep the converted bytes in a named local
// until libxml2 has returned.
const xmlChar* domCast(const std::string& bytes) {
  return reinterpret_cast<const xmlChar*>(bytes.c_str());
}

[[noreturn]] void domPreconditionFailed(const char16_t* message) {
  throw platform::Exception(platform::kNSInternalInconsistencyException, message);
}

void domIgnoreXPathError(void*, xmlErrorPtr) {}

// Must accept the same kinds as XMLNode::wrap, or childAtIndex would count a node and then return
// null for it. In "a<!--x--><b/>" two nodes count, and b has index 1.
bool domWrapped(const xmlNode* node) {
  return node && (node->type == XML_ELEMENT_NODE || node->type == XML_TEXT_NODE);
}

// Text for markup: the three characters that would end text, and the quote in values.
String domEscaped(StringView text, bool inAttribute) {
  String out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        // A quote needs escaping only inside a quoted value: a<"b" becomes a&lt;"b" as text and
        // a&lt;&quot;b&quot; as an attribute.
        if (inAttribute) {
          out += u"&quot;";
          break;
        }
        [[fallthrough]];
      default:
        out += c;
    }
  }
  return out;
}

// Attribute values are their text children (entity references left out).
String domAttributeValue(const xmlAttr* attribute) {
  std::string value;
  for (const xmlNode* v = attribute->children; v; v = v->next)
    if (v->type == XML_TEXT_NODE && v->content) value += reinterpret_cast<const char*>(v->content);
  return platform::fromUtf8(value);
}

}  // namespace

// A tree owns a whole document or one loose node with its subtree. Members are destroyed after
// this body, so a document held by keepAlive still exists while xmlFreeNode looks at the node's
// names.
xmldetail::XMLTree::~XMLTree() {
  if (document)
    xmlFreeDoc(document);
  else if (freeNode)
    xmlFreeNode(freeNode);
}

// ---- XMLNode

XMLNodePtr XMLNode::nodeWithXMLNode(xmlNode* node, XMLTreePtr tree) {
  // Text nodes only: an element gives null here, while wrap() takes both kinds.
  if (!node || node->type != XML_TEXT_NODE) return nullptr;
  return std::make_shared<XMLNode>(node, std::move(tree));
}

XMLNodePtr XMLNode::nodeWithString(StringView text) {
  const std::string bytes = domBytes(text);
  xmlNode* node = xmlNewText(domCast(bytes));
  if (!node) return nullptr;
  auto tree = std::make_shared<xmldetail::XMLTree>();
  // Until the node is linked somewhere, this tree frees it; adopt clears the field when another
  // tree takes over.
  tree->freeNode = node;
  return std::make_shared<XMLNode>(node, std::move(tree));
}

// Makes a new wrapper on each call, so two lookups of one node give different wrapper objects;
// compare libXMLNode() to tell whether the nodes are the same.
XMLNodePtr XMLNode::wrap(xmlNode* node, const XMLTreePtr& tree) {
  if (!node) return nullptr;
  if (node->type == XML_ELEMENT_NODE) return std::make_shared<XMLElement>(node, tree);
  if (node->type == XML_TEXT_NODE) return std::make_shared<XMLNode>(node, tree);
  return nullptr;
}

String XMLNode::name() const {
  return domText(node_->name);
}

std::optional<String> XMLNode::stringValue() const {
  // Returns an allocated copy, freed below. For an element it joins the text of the whole subtree:
  // <a>x<b>y</b></a> gives "xy".
  xmlChar* content = xmlNodeGetContent(node_);
  String text = domText(content);
  xmlFree(content);
  if (text.empty()) return std::nullopt;
  return text;
}

String XMLNode::XMLString() const {
  return domEscaped(stringValue().value_or(String()), false);
}

String XMLNode::description() const {
  return platform::format("(N)EleKind %@ %@ (/N)", XMLString(), stringValue().value_or(u"(null)"));
}

XMLElementPtr XMLNode::parent() const {
  // The root element's parent is the document node, which is no element, so the result there is
  // null and upward loops end.
  return XMLElement::elementWithXMLNode(node_->parent, tree_);
}

XMLNodePtr XMLNode::nextSibling() const {
  return wrap(node_->next, tree_);
}

XMLNodePtr XMLNode::previousSibling() const {
  return wrap(node_->prev, tree_);
}

XMLNodePtr XMLNode::nextNode() const {
  // Without a following sibling the search climbs one level: in <a><b>x</b><c/></a> the node after
  // the text x is c.
  if (XMLNodePtr next = nextSibling()) return next;
  XMLElementPtr up = parent();
  return up ? XMLElement::elementWithXMLNode(up->libXMLNode()->next, tree_) : nullptr;
}

XMLNodePtr XMLNode::previousNode() const {
  if (XMLNodePtr previous = previousSibling()) return previous;
  return parent();
}

XMLElementPtr XMLNode::rootElement() const {
  XMLElementPtr root;
  // Starts above the node and keeps the last parent found, so a node without a parent element
  // gives null. In a detached subtree the result is that subtree's top element.
  for (XMLElementPtr up = parent(); up; up = up->parent()) root = up;
  return root;
}

// Counts the same siblings as childAtIndex, so the two are inverse for an element or text child.
// The root element has the document as parent and gets kDomNotFound.
int32_t XMLNode::index() const {
  const xmlNode* up = node_->parent;
  if (!up || up->type != XML_ELEMENT_NODE) return kDomNotFound;
  int32_t position = 0;
  for (const xmlNode* c = up->children; c; c = c->next) {
    if (!domWrapped(c)) continue;
    if (c == node_) return position;
    ++position;
  }
  return kDomNotFound;
}

void XMLNode::detach() {
  // A node with no links is already the loose top of its own tree; giving it a second owner would
  // free it twice.
  if (!node_->parent && !node_->prev && !node_->next) return;
  xmlUnlinkNode(node_);
  auto tree = std::make_shared<xmldetail::XMLTree>();
  tree->freeNode = node_;
  tree->keepAlive = tree_;  // the node's names may live in its old document's dictionary
  tree_ = std::move(tree);
}

void XMLNode::adopt(XMLNode& node) const {
  // Once linked, the node is freed with this tree, so its former tree must give it up first or
  // both would free it.
  if (node.tree_ && node.tree_->freeNode == node.node_) node.tree_->freeNode = nullptr;
  node.tree_ = tree_;
}

void XMLNode::addNodeAsNextSibling(XMLNode& node) {
  // Checked before adopt, so a refused node keeps its owner and its place.
  if (node.node_->parent) domPreconditionFailed(u"Cannot add a child that already has a parent.");
  adopt(node);
  // libxml2 merges adjacent text and frees the node it was given: adding "b" after the text "a"
  // leaves one node "ab". The wrapper therefore moves to the node returned.
  if (xmlNode* added = xmlAddNextSibling(node_, node.node_)) node.node_ = added;
}

void XMLNode::addNodeAsPreviousSibling(XMLNode& node) {
  if (node.node_->parent) domPreconditionFailed(u"Cannot add a child that already has a parent.");
  adopt(node);
  if (xmlNode* added = xmlAddPrevSibling(node_, node.node_)) node.node_ = added;
}

// ---- XMLElement

XMLElementPtr XMLElement::elementWithXMLNode(xmlNode* node, XMLTreePtr tree) {
  // This filter is what turns a document node into null in parent() and drops attributes and text
  // from XPath results.
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  return std::make_shared<XMLElement>(node, std::move(tree));
}

XMLElementPtr XMLElement::elementWithName(StringView name) {
  const std::string bytes = domBytes(name);
  // libxml2 copies the name, so the local bytes may go out of scope.
  xmlNode* node = xmlNewNode(nullptr, domCast(bytes));
  if (!node) return nullptr;
  auto tree = std::make_shared<xmldetail::XMLTree>();
  tree->freeNode = node;
  return std::make_shared<XMLElement>(node, std::move(tree));
}

String XMLElement::name() const {
  return domText(node_->name);
}

std::optional<String> XMLElement::namespacePrefix() const {
  // An element in a default namespace has a namespace record but no prefix, and gives nothing,
  // like an element in no namespace.
  if (!node_->ns || !node_->ns->prefix) return std::nullopt;
  return domText(node_->ns->prefix);
}

String XMLElement::qualifiedName() const {
  // Without a prefix this reads "(null):item", which is why XMLString uses name() in that case.
  return platform::format("%@:%@", namespacePrefix().value_or(u"(null)"), name());
}

String XMLElement::description() const {
  return platform::format("(E) %@ (/E)", name());
}

String XMLElement::XMLString() const {
  // Markup is rebuilt from the wrapped children and attributes(), so comments, CDATA sections and
  // empty attributes are not written, and an element without content becomes <b></b>.
  const String tag = namespacePrefix() ? qualifiedName() : name();
  String out = u"<" + tag;
  const String attributeText = attributesString();
  if (!attributeText.empty()) out += u" " + attributeText;
  out += u'>';
  for (const XMLNodePtr& child : children()) out += child->XMLString();
  out += u"</" + tag + u">";
  return out;
}

std::vector<XMLNodePtr> XMLElement::children() const {
  // The list is a snapshot: later edits to the element do not change it.
  std::vector<XMLNodePtr> out;
  for (xmlNode* c = node_->children; c; c = c->next)
    if (XMLNodePtr wrapped = wrap(c, tree_)) out.push_back(std::move(wrapped));
  return out;
}

int32_t XMLElement::childCount() const {
  int32_t count = 0;
  // Counts without making wrappers; the result equals children().size().
  for (const xmlNode* c = node_->children; c; c = c->next) count += domWrapped(c) ? 1 : 0;
  return count;
}

XMLNodePtr XMLElement::childAtIndex(int32_t index) const {
  int32_t position = 0;
  if (index >= 0)
    for (xmlNode* c = node_->children; c; c = c->next) {
      if (!domWrapped(c)) continue;
      // Compares before counting on, so index 0 is the first element or text child. A negative
      // index or one past the end leaves the loop and throws, where firstChild and lastChild
      // return null.
      if (position++ == index) return wrap(c, tree_);
    }
  throw platform::Exception(platform::kNSRangeException,
                            platform::format("index %d beyond bounds", index));
}

XMLNodePtr XMLElement::firstChild() const {
  for (xmlNode* c = node_->children; c; c = c->next)
    if (domWrapped(c)) return wrap(c, tree_);
  return nullptr;
}

// The last element or text child, as firstChild sees them.
XMLNodePtr XMLElement::lastChild() const {
  for (xmlNode* c = node_->last; c; c = c->prev)
    if (domWrapped(c)) return wrap(c, tree_);
  return nullptr;
}

XMLNodePtr XMLElement::nextNode() const {
  if (XMLNodePtr first = firstChild()) return first;
  return nextSibling();
}

std::vector<XMLNodePtr> XMLElement::descendants() const {
  std::vector<XMLNodePtr> out;
  // Iterative pre-order walk: depth is libxml2's to bound, not the stack's.
  const xmlNode* top = node_;
  xmlNode* c = node_->children;
  while (c) {
    if (XMLNodePtr wrapped = wrap(c, tree_)) out.push_back(std::move(wrapped));
    // Only elements are entered: the children of an entity reference belong to the entity's
    // declaration, and climbing from there would not lead back to top.
    if (c->type == XML_ELEMENT_NODE && c->children) {
      c = c->children;
      continue;
    }
    // Climbs until a node has a next sibling. In <r><a><b/></a><c/></r>, b leads up to a and on to
    // c; from c the climb reaches r, which ends the walk before it strays into r's own siblings.
    while (c && !c->next) {
      c = c->parent;
      if (c == top) c = nullptr;
    }
    if (c) c = c->next;
  }
  return out;
}

std::vector<XMLElementPtr> XMLElement::childrenNamed(StringView name) const {
  // The name runs as an XPath step from this element, where a bare name selects children. A failed
  // query and one without matches both give an empty list.
  return elementsForXPathPrepareNamespaces(name, {String(name)})
      .value_or(std::vector<XMLElementPtr>());
}

std::vector<XMLElementPtr> XMLElement::descendantsNamed(StringView name) const {
  return elementsForXPathPrepareNamespaces(platform::format("//%@", String(name)), {String(name)})
      .value_or(std::vector<XMLElementPtr>());
}

XMLElementPtr XMLElement::firstChildNamed(StringView name) const {
  auto found = childrenNamed(name);
  return found.empty() ? nullptr : found.front();
}

XMLElementPtr XMLElement::firstDescendantNamed(StringView name) const {
  auto found = descendantsNamed(name);
  return found.empty() ? nullptr : found.front();
}

std::vector<XMLElementPtr> XMLElement::elementsWithAttributeNamed(StringView name) const {
  return elementsForXPath(platform::format("//*[@%@]", String(name)))
      .value_or(std::vector<XMLElementPtr>());
}

std::vector<XMLElementPtr> XMLElement::elementsWithAttributeNamedValue(StringView name,
                                                                       StringView value) const {
  return elementsForXPath(platform::format("//*[@%@='%@']", String(name), String(value)))
      .value_or(std::vector<XMLElementPtr>());
}

std::optional<std::vector<XMLElementPtr>> XMLElement::elementsForXPath(
    StringView xpath, platform::Error* error) const {
  return elementsForXPathPrepareNamespaces(xpath, {}, error);
}

// Each query has its own context, made and freed here, so queries on other threads and on
// other documents never share one.
std::optional<std::vector<XMLElementPtr>> XMLElement::elementsForXPathPrepareNamespaces(
    StringView xpath, const std::vector<String>& namespaces, platform::Error* error) const {
  // Nothing means the query failed; a query that ran without finding elements returns an empty
  // list. The error is written only on failure.
  auto fail = [error](String message) -> std::optional<std::vector<XMLElementPtr>> {
    if (error) *error = platform::Error(kXMLParsingErrorDomain, 0, std::move(message));
    return std::nullopt;
  };
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(node_->doc), xmlXPathFreeContext);
  if (!context) return fail(u"-[XMLElement _nodesForXPath:] couldn't create an xmlXPathContext.");
  context->error = domIgnoreXPathError;  // reported through `error`, not on stderr
  for (const String& name : namespaces) {
    const size_t colon = name.find(u':');
    // Only a prefixed name needs a registration: "p:item" registers "p", "item" nothing. An
    // unregistered prefix would make the evaluation fail.
    if (colon == String::npos) continue;
    const std::string prefix = domBytes(StringView(name).substr(0, colon));
    if (xmlXPathRegisterNs(context.get(), domCast(prefix), BAD_CAST "") != 0)
      return fail(platform::format("namespace prefix \"%@\" refused", String(name, 0, colon)));
  }
  // Relative expressions start here, so "item" means children of this element; it has to be set
  // before the evaluation.
  context->node = node_;
  const std::string expression = domBytes(xpath);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(domCast(expression), context.get()), xmlXPathFreeObject);
  // A malformed expression such as "a[" ends here.
  if (!result) return fail(u"xmlXPathEvalExpression() failed.");
  std::vector<XMLElementPtr> out;
  // An expression like "count(item)" yields a number and gives an empty list, not a failure. The
  // node set only points at the tree's elements, so they outlive the result object freed on
  // return.
  if (result->type == XPATH_NODESET && result->nodesetval)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
      if (XMLElementPtr e = elementWithXMLNode(result->nodesetval->nodeTab[i], tree_))
        out.push_back(std::move(e));
  return out;
}

platform::Dictionary XMLElement::attributes() const {
  platform::Dictionary out;
  for (const xmlAttr* a = node_->properties; a; a = a->next) {
    String value = domAttributeValue(a);
    // Keys are local names without their prefix, and empty values are left out: k="" p:j="1" gives
    // only j.
    if (!value.empty()) out.set(domText(a->name), std::move(value));
  }
  return out;
}

std::optional<String> XMLElement::attributeNamed(StringView name) const {
  const platform::Dictionary all = attributes();
  // The reference points into the local dictionary, so that must live until the string is copied
  // out. An empty attribute gives nothing, just like a missing one.
  const platform::Value& value = all.get(String(name));
  if (!value.isString()) return std::nullopt;
  return value.string();
}

void XMLElement::addAttribute(StringView name, StringView value) {
  const std::string n = domBytes(name), v = domBytes(value);
  // Replaces the value when the attribute exists already; libxml2 copies both strings.
  xmlSetProp(node_, domCast(n), domCast(v));
}

void XMLElement::deleteAttributeNamed(StringView name) {
  // xmlRemoveProp also frees the attribute, so a pointer obtained earlier from
  // getRawAttributeForName is dead afterwards.
  if (xmlAttr* attribute = getRawAttributeForName(name)) xmlRemoveProp(attribute);
}

xmlAttr* XMLElement::getRawAttributeForName(StringView name) const {
  const std::string n = domBytes(name);
  return xmlHasProp(node_, domCast(n));
}

String XMLElement::attributesString() const {
  String out;
  for (const auto& [name, value] : attributes()) {
    if (!out.empty()) out += u' ';
    // Escaping the quote keeps the value inside its delimiters: a"b is written as k="a&quot;b".
    out += name.string() + u"=\"" + domEscaped(value.string(), true) + u"\"";
  }
  return out;
}

XMLNodePtr XMLElement::addChild(XMLNode& child) {
  if (child.libXMLNode()->parent)
    domPreconditionFailed(u"Cannot add a child that already has a parent.");
  // Ownership moves before the call because xmlAddChild may free the node; a former tree still
  // naming it would free it again.
  adopt(child);
  // libxml2 may merge a text child into the text before it, freeing the node given.
  xmlNode* added = xmlAddChild(node_, child.libXMLNode());
  if (!added) return nullptr;
  rebind(child, added);
  return XMLNode::nodeWithXMLNode(added, tree_);
}

// For a node that no wrapper owns, since no tree is told to give it up. After the call this
// element's tree owns it, and as a text node may have been merged and freed, the caller must not
// use the pointer again.
void XMLElement::addRawChild(xmlNode* child) {
  if (!child) return;
  if (child->parent) domPreconditionFailed(u"Cannot add a child that already has a parent.");
  xmlAddChild(node_, child);
}

void XMLElement::insertChild(XMLNode& child, int32_t index) {
  const int32_t count = childCount();
  // With three children, 0 to 3 are accepted; 3 has no child to stand before and is appended.
  if (index < 0 || index > count)
    domPreconditionFailed(u"-[XMLElement insertChild:atIndex:] index beyond bounds.");
  if (index == count) {
    addChild(child);
    return;
  }
  if (child.libXMLNode()->parent)
    domPreconditionFailed(u"Cannot add a child that already has a parent.");
  // Positions skip unwrapped nodes: index 1 in <a/><!--x--><b/> puts the child directly before b,
  // after the comment.
  XMLNodePtr before = childAtIndex(index);
  before->addNodeAsPreviousSibling(child);
}

XMLNodePtr XMLElement::addTextChild(StringView text) {
  XMLNodePtr node = XMLNode::nodeWithString(text);
  if (!node) return nullptr;
  // If the element already ends in text, the result wraps the merged node: adding "b" after "a"
  // returns the node "ab".
  return addChild(*node);
}

XMLElementPtr XMLElement::addChildNamed(StringView name) {
  return addChildNamedWithTextContent(name, std::nullopt);
}

XMLElementPtr XMLElement::addChildNamedWithTextContent(StringView name,
                                                       std::optional<StringView> text) {
  if (name.empty()) domPreconditionFailed(u"childName is nil or empty");
  const std::string n = domBytes(name);
  // Absent text is passed on as a null pointer, not as an empty string, because libxml2 treats
  // null as no content. With a null namespace the new child inherits this element's.
  const std::string t = text ? domBytes(*text) : std::string();
  // xmlNewTextChild escapes the text.
  xmlNode* child = xmlNewTextChild(node_, nullptr, domCast(n), text ? domCast(t) : nullptr);
  // The child is linked already, so the wrapper shares this tree and needs no adopt.
  return elementWithXMLNode(child, tree_);
}

void XMLElement::consolidateConsecutiveTextNodes() {
  xmlNode* c = node_->children;
  while (c && c->next) {
    // After a merge c stays where it is, so a run collapses into its first node: "a", "b", "c"
    // becomes "ab", "c" and then "abc". Only direct children are merged, and wrappers of the
    // absorbed nodes must not be used afterwards.
    if (c->type == XML_TEXT_NODE && c->next->type == XML_TEXT_NODE) {
      xmlNode* next = c->next;
      xmlNodeAddContent(c, next->content);
      // xmlFreeNode does not unlink, so without this step the sibling list would keep pointing at
      // freed memory.
      xmlUnlinkNode(next);
      xmlFreeNode(next);
    } else {
      c = c->next;
    }
  }
}

}  // namespace ombrix
