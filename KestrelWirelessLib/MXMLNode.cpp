/*
 * Wraps libxml2 trees in reference-counted nodes, elements and documents that can be parsed,
 * built, searched by XPath and written out as text. A wrapper points at a raw libxml2 node and
 * shares an MXMLTree, whose last holder frees the memory, so a node wrapper may outlive its
 * document wrapper. The raw node's _private field leads back to the wrapper, and wrapInTree hands
 * out a living wrapper before it makes another. Documents enter through mxmlAdopt, which sets that
 * link on the document; without it wrapInTree does not record the wrappers it makes. A node built
 * alone starts with a tree of its own and takes over the tree of whatever it is added to.
 */
#include "KestrelWirelessLib/MXMLNode.h"

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>

#include "KestrelWirelessLib/KWLinkSource.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/URL.h"
#include "platform/net/HttpClient.h"
#include "platform/xml/XmlElement.h"

namespace ombrix {

// What a wrapper keeps alive: a whole document, or a node tree that belongs to none yet.
struct MXMLTree {
  // At most one of the two pointers is set: the document constructor fills doc, while copy() and
  // the factories for detached nodes fill freeRoot.
  xmlDoc* doc = nullptr;
  xmlNode* freeRoot = nullptr;
  // A detached root may have been linked into another tree since it was made. A parent or a
  // document on it shows that the other tree now frees it, so freeing it here as well would be a
  // double free.
  ~MXMLTree() {
    if (doc) {
      xmlFreeDoc(doc);
    } else if (freeRoot && !freeRoot->parent && !freeRoot->doc) {
      xmlFreeNode(freeRoot);
    }
  }
};

namespace {

using platform::String;

// Text of an entity's replacement is followed this deep, and a node's text is cut at this
// size, so that nested entities cannot multiply into an unbounded string.
constexpr int kMXMLMaxEntityDepth = 8;
constexpr size_t kMXMLMaxTextBytes = 8 * 1024 * 1024;

// A null pointer becomes an empty string, so the string builders can append absent names and
// content without a test.
String mxmlText(const xmlChar* text) {
  return text ? platform::fromUtf8(reinterpret_cast<const char*>(text)) : String();
}

std::string mxmlUtf8(const String& text) {
  return platform::toUtf8(text);
}

// The pointer borrows the string's buffer. In a call such as mxmlChars(mxmlUtf8(name)) the
// temporary lives until the call returns, which is enough because the libxml2 functions used that
// way copy the text.
const xmlChar* mxmlChars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

// Entity references, processing instructions and DTD nodes are not in the set, so wrapInTree
// answers null for them and children() leaves them out.
bool mxmlWrapped(int kind) {
  return kind == XML_ELEMENT_NODE || kind == XML_ATTRIBUTE_NODE || kind == XML_TEXT_NODE ||
         kind == XML_CDATA_SECTION_NODE || kind == XML_COMMENT_NODE || kind == XML_DOCUMENT_NODE ||
         kind == XML_HTML_DOCUMENT_NODE;
}

// Walks a sibling list and joins its text, without descending into elements: for <a>x<b>y</b>z</a>
// the children of a give "xz". Callers start at depth 0, so references at depths 0 to 7 are
// replaced and those met at depth 8 add nothing.
void appendNodeListText(const xmlDoc* doc, const xmlNode* node, int depth, std::string& out) {
  for (; node && out.size() < kMXMLMaxTextBytes; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) out += reinterpret_cast<const char*>(node->content);
    } else if (node->type == XML_ENTITY_REF_NODE && depth < kMXMLMaxEntityDepth) {
      const xmlEntity* entity = xmlGetDocEntity(doc, node->name);
      // The entity's parsed children are preferred because they can hold further references, which
      // the recursion follows; the raw content is the fallback and is added as it stands.
      if (entity && entity->children)
        appendNodeListText(doc, entity->children, depth + 1, out);
      else if (entity && entity->content)
        out += reinterpret_cast<const char*>(entity->content);
    }
  }
  // The loop tests the size before it appends, so one long node can still carry the string past
  // the limit; this cuts the excess.
  if (out.size() > kMXMLMaxTextBytes) out.resize(kMXMLMaxTextBytes);
}

// libxml2 reports through two kinds of callback, a structured one and a printf-style one, so
// silencing it takes a handler for each.
void mxmlIgnoreError(void*, xmlErrorPtr) {}
void mxmlIgnoreGenericError(void*, const char*, ...) {}

platform::Error mxmlParseError() {
  return platform::Error(String(MXMLErrorDomain), 1, String());
}

// The comparison is case-sensitive and exact: "br" matches, "BR" does not.
bool mxmlIsVoidElement(const xmlChar* name) {
  static constexpr const char* kShort[] = {"br", "area",  "link", "img",  "param",
                                           "hr", "input", "col",  "base", "meta"};
  const char* text = reinterpret_cast<const char*>(name);
  if (!text) return false;
  for (const char* candidate : kShort)
    if (std::string_view(text) == candidate) return true;
  return false;
}

// The value is collected with its entity references replaced, then each double quote becomes
// &quot; so that it cannot end the attribute early. Testing single UTF-16 units is enough, as no
// half of a surrogate pair equals a quote.
void appendQuotedAttribute(const xmlDoc* doc, const xmlAttr* attribute, String& out) {
  std::string value;
  appendNodeListText(doc, attribute->children, 0, value);
  out += u" " + mxmlText(attribute->name) + u"=\"";
  for (char16_t c : platform::fromUtf8(value)) {
    if (c == u'"')
      out += u"&quot;";
    else
      out.push_back(c);
  }
  out += u"\"";
}

// The string form of any node kind of a parsed tree; kinds without one add nothing.
void appendStringForm(const xmlNode* node, String& out) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      // In a namespace-aware tree node->name is the local name, and declarations are kept apart
      // from properties, so neither prefixes nor xmlns appear in the output.
      out += u"<" + mxmlText(node->name);
      for (const xmlAttr* a = node->properties; a; a = a->next)
        appendQuotedAttribute(node->doc, a, out);
      // The short form needs both a listed name and no children: an empty br gives <br/>, while an
      // empty p gives <p></p>.
      if (!node->children && mxmlIsVoidElement(node->name)) {
        out += u"/>";
        return;
      }
      out += u">";
      for (const xmlNode* c = node->children; c; c = c->next) appendStringForm(c, out);
      out += u"</" + mxmlText(node->name) + u">";
      return;
    }
    case XML_ATTRIBUTE_NODE:
      appendQuotedAttribute(node->doc, reinterpret_cast<const xmlAttr*>(node), out);
      return;
    case XML_TEXT_NODE:
      out += mxmlText(node->content);
      return;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: {
      // Only the root element is written; comments or instructions beside it are left out.
      const xmlNode* root = xmlDocGetRootElement(reinterpret_cast<const xmlDoc*>(node));
      if (root) appendStringForm(root, out);
      return;
    }
    default:  // CDATA sections, comments, and the kinds that are never wrapped
      return;
  }
}

// Makes the document wrapper that takes ownership of doc. The pointer is cast to MXMLNode_* before
// it goes into the void* field because readers cast it back to exactly that type; storing the
// derived pointer would rely on both having the same address.
std::shared_ptr<MXMLDocument_> mxmlAdopt(xmlDoc* doc) {
  auto wrapper = std::make_shared<MXMLDocument_>(doc);
  doc->_private = static_cast<MXMLNode_*>(wrapper.get());
  return wrapper;
}

}  // namespace

// ---- MXMLNode_ ----

MXMLNode_::MXMLNode_(xmlNode* node, std::shared_ptr<MXMLTree> tree)
    : node_(node), tree_(std::move(tree)) {}

MXMLNode_::~MXMLNode_() {
  // The link is cleared only if it still names this wrapper, since another wrapper may have taken
  // the node over. The node can still be read here: tree_ is released after the destructor body.
  if (node_ && node_->_private == static_cast<void*>(this)) node_->_private = nullptr;
  // A namespace made by namespaceWithName belongs to no node, so its wrapper frees it.
  if (ns_ && !node_) xmlFreeNs(ns_);
}

// Namespace wrappers have no node_ and would fail here, so methods that serve them, such as kind()
// and stringValue(), must test ns_ first.
bool MXMLNode_::checkNode() const {
  if (node_) return true;
  platform::assertionFailure(u"MXMLNode does not have attached libxml2 _node.");
  return false;
}

std::shared_ptr<MXMLNode_> MXMLNode_::wrapInTree(xmlNode* node,
                                                 const std::shared_ptr<MXMLTree>& tree) {
  if (!node) return nullptr;
  // Handing out the living wrapper keeps one identity per node, so asking twice for the same child
  // of a wrapped document gives the same object while it lives. If the lock fails, a new wrapper
  // is made.
  if (node->_private) {
    auto* known = static_cast<MXMLNode_*>(node->_private);
    if (std::shared_ptr<MXMLNode_> alive = known->weak_from_this().lock()) return alive;
  }
  if (!mxmlWrapped(node->type)) return nullptr;
  std::shared_ptr<MXMLNode_> wrapper;
  if (node->type == XML_ELEMENT_NODE)
    wrapper = std::make_shared<MXMLElement_>(node, tree);
  else if (node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE)
    return nullptr;  // a document is wrapped only when it is read or made
  else
    wrapper = std::make_shared<MXMLNode_>(node, tree);
  // Without a document wrapper, as in a detached tree, the new wrapper is not recorded, and the
  // next request for the same node makes another one.
  if (node->doc && node->doc->_private) {
    // The two casts undo mxmlAdopt's: first back to the MXMLNode_* that was stored, then down to
    // the document.
    auto* document = static_cast<MXMLDocument_*>(static_cast<MXMLNode_*>(node->doc->_private));
    document->addToPool(wrapper);
    node->_private = static_cast<MXMLNode_*>(wrapper.get());
  }
  return wrapper;
}

// The tree is borrowed from the document's wrapper. If there is none, the result holds no tree and
// does not keep the node alive, so the caller must.
std::shared_ptr<MXMLNode_> MXMLNode_::nodeWithLibXMLNode(xmlNode* node) {
  std::shared_ptr<MXMLTree> tree;
  if (node && node->doc && node->doc->_private)
    tree = static_cast<MXMLNode_*>(node->doc->_private)->tree_;
  return wrapInTree(node, tree);
}

std::shared_ptr<MXMLNode_> MXMLNode_::wrap(xmlNode* node) const {
  return wrapInTree(node, tree_);
}

std::shared_ptr<MXMLNode_> MXMLNode_::copy() const {
  if (!checkNode()) return nullptr;
  // The 1 asks for a recursive copy. The result has no parent and no document, so it needs an
  // MXMLTree of its own to free it.
  xmlNode* copied = xmlCopyNode(node_, 1);
  if (!copied) return nullptr;
  auto tree = std::make_shared<MXMLTree>();
  tree->freeRoot = copied;
  std::shared_ptr<MXMLNode_> wrapper;
  if (copied->type == XML_ELEMENT_NODE)
    wrapper = std::make_shared<MXMLElement_>(copied, tree);
  else
    wrapper = std::make_shared<MXMLNode_>(copied, tree);
  copied->_private = wrapper.get();
  return wrapper;
}

int32_t MXMLNode_::kind() const {
  if (ns_) return XML_NAMESPACE_DECL;
  return checkNode() ? static_cast<int32_t>(node_->type) : 0;
}

std::optional<String> MXMLNode_::name() const {
  // A namespace wrapper's name is its prefix; a default namespace has none and gives no value.
  if (ns_) return ns_->prefix ? std::optional(mxmlText(ns_->prefix)) : std::nullopt;
  if (!checkNode() || !node_->name) return std::nullopt;
  return mxmlText(node_->name);
}

std::optional<String> MXMLNode_::prefix() const {
  if (!node_ || !node_->ns || !node_->ns->prefix) return std::nullopt;
  return mxmlText(node_->ns->prefix);
}

std::optional<String> MXMLNode_::URI() const {
  if (!node_ || !node_->ns || !node_->ns->href) return std::nullopt;
  return mxmlText(node_->ns->href);
}

std::optional<String> MXMLNode_::stringValue() const {
  if (ns_) return mxmlText(ns_->href);
  if (!checkNode()) return std::nullopt;
  if (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE ||
      node_->type == XML_COMMENT_NODE)
    return node_->content ? std::optional(mxmlText(node_->content)) : std::nullopt;
  // No children gives no value, but children without text of their own give an empty string: <a/>
  // differs from <a><b/></a>.
  if (!node_->children) return std::nullopt;
  std::string text;
  appendNodeListText(node_->doc, node_->children, 0, text);
  return platform::fromUtf8(text);
}

void MXMLNode_::setStringValue(const String& /*value*/) {
  platform::assertionFailure(u"TODO");
}

// Counts all earlier siblings, wrapped kinds or not, so the number fits childAtIndex() but can
// differ from the position in children().
uint32_t MXMLNode_::index() const {
  uint32_t count = 0;
  if (!checkNode()) return 0;
  for (const xmlNode* n = node_->prev; n; n = n->prev) ++count;
  return count;
}

// The document counts as an ancestor: a root element is at level 1 inside a document and at 0
// while detached.
uint32_t MXMLNode_::level() const {
  uint32_t count = 0;
  if (!checkNode()) return 0;
  for (const xmlNode* n = node_->parent; n; n = n->parent) ++count;
  return count;
}

std::shared_ptr<MXMLDocument_> MXMLNode_::rootDocument() const {
  if (!checkNode() || !node_->doc || !node_->doc->_private) return nullptr;
  auto* document = static_cast<MXMLNode_*>(node_->doc->_private);
  // The lock gives null if the document wrapper is already on its way out.
  return std::static_pointer_cast<MXMLDocument_>(document->weak_from_this().lock());
}

// Unlike the sibling and child lookups, this never makes a wrapper: a parent that has none at the
// moment gives null.
std::shared_ptr<MXMLNode_> MXMLNode_::parent() const {
  if (!checkNode() || !node_->parent || !node_->parent->_private) return nullptr;
  return static_cast<MXMLNode_*>(node_->parent->_private)->weak_from_this().lock();
}

uint32_t MXMLNode_::childCount() const {
  uint32_t count = 0;
  if (!checkNode()) return 0;
  for (const xmlNode* n = node_->children; n; n = n->next) ++count;
  return count;
}

MXMLNode_::NodeList MXMLNode_::children() const {
  NodeList list;
  if (!checkNode()) return list;
  for (xmlNode* n = node_->children; n; n = n->next)
    if (std::shared_ptr<MXMLNode_> child = wrap(n)) list.push_back(std::move(child));
  return list;
}

// Positions count raw libxml2 nodes. In <a>x<?p?><b/></a> index 0 is the text, 1 gives null
// because instructions are not wrapped, and 2 is b; childCount() is 3 while children() has two
// entries. An index past the end also gives null.
std::shared_ptr<MXMLNode_> MXMLNode_::childAtIndex(uint32_t index) const {
  if (!checkNode()) return nullptr;
  xmlNode* n = node_->children;
  for (uint32_t i = 0; n && i < index; ++i) n = n->next;
  return n ? wrap(n) : nullptr;
}

std::shared_ptr<MXMLNode_> MXMLNode_::previousSibling() const {
  return checkNode() ? wrap(node_->prev) : nullptr;
}

std::shared_ptr<MXMLNode_> MXMLNode_::nextSibling() const {
  return checkNode() ? wrap(node_->next) : nullptr;
}

String MXMLNode_::XMLStringWithOptions(uint32_t options) const {
  String out;
  return _XMLStringWithOptions(options, out);
}

String& MXMLNode_::_XMLStringWithOptions(uint32_t /*options*/, String& out) const {
  if (ns_ || !checkNode()) return out;
  appendStringForm(node_, out);
  return out;
}

MXMLNode_::NodeList MXMLNode_::nodesForXPath(const String& xpath, platform::Error* error) const {
  return nodesForXPath(xpath, {}, error);
}

MXMLNode_::NodeList MXMLNode_::nodesForXPath(const String& xpath,
                                             const std::map<String, String>& namespaceMappings,
                                             platform::Error* /*error*/) const {
  NodeList list;
  if (!checkNode() || !node_->doc) return list;
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(node_->doc), xmlXPathFreeContext);
  if (!context) return list;
  // Relative expressions start from this node, while those beginning with a slash start from the
  // document.
  context->node = node_;
  context->error = mxmlIgnoreError;
  // Prefixes in the expression are resolved through these mappings, not through the document's own
  // declarations, so a caller must pass each prefix it uses.
  for (const auto& [prefix, uri] : namespaceMappings)
    xmlXPathRegisterNs(context.get(), mxmlChars(mxmlUtf8(prefix)), mxmlChars(mxmlUtf8(uri)));
  // The generic error handler is libxml2 global state, so the old one is saved and put back right
  // after the evaluation. An early return in between would leave error output silenced for other
  // users of the library.
  const xmlGenericErrorFunc previous = xmlGenericError;
  void* previousContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, mxmlIgnoreGenericError);
  const std::string expression = mxmlUtf8(xpath);
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathEvalExpression(mxmlChars(expression), context.get()), xmlXPathFreeObject);
  xmlSetGenericErrorFunc(previousContext, previous);
  // An expression that fails and one that yields a number, string or boolean, such as count(//a),
  // both end as an empty list.
  if (!result || result->type != XPATH_NODESET || !result->nodesetval) return list;
  for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
    xmlNode* found = result->nodesetval->nodeTab[i];
    // A namespace entry is really an xmlNs. Its type can be read at the same offset, but wrapping
    // it would take its next pointer for _private, so it must be skipped first.
    if (!found || found->type == XML_NAMESPACE_DECL) continue;
    if (std::shared_ptr<MXMLNode_> wrapper = wrap(found)) list.push_back(std::move(wrapper));
  }
  return list;
}

String MXMLNode_::description() const {
  const char16_t* className =
      dynamic_cast<const MXMLElement_*>(this) ? u"MXMLElement_" : u"MXMLNode_";
  return platform::format(u"<%@ %p [%p] %@ %@>", String(className), static_cast<const void*>(this),
                          static_cast<const void*>(node_), name().value_or(u"(null)"), XMLString());
}

std::shared_ptr<MXMLDocument_> MXMLNode_::document() {
  xmlDoc* doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc) {
    platform::assertionFailure(u"xmlNewDoc failed");
    return nullptr;
  }
  return mxmlAdopt(doc);
}

std::shared_ptr<MXMLDocument_> MXMLNode_::documentWithRootElement(
    const std::shared_ptr<MXMLElement_>& element) {
  std::shared_ptr<MXMLDocument_> doc = document();
  // A missing element still gives a usable, empty document.
  if (!doc || !element || !element->node_) return doc;
  xmlDocSetRootElement(reinterpret_cast<xmlDoc*>(doc->node_), element->node_);
  // Dropping the element's old tree must follow the linking above: ~MXMLTree spares the node only
  // once it has a parent or a document.
  element->tree_ = doc->tree_;
  element->node_->_private = static_cast<MXMLNode_*>(element.get());
  doc->addToPool(element);
  return doc;
}

std::shared_ptr<MXMLElement_> MXMLNode_::elementWithName(const String& name) {
  xmlNode* node = xmlNewNode(nullptr, mxmlChars(mxmlUtf8(name)));
  if (!node) return nullptr;
  auto tree = std::make_shared<MXMLTree>();
  tree->freeRoot = node;
  auto element = std::make_shared<MXMLElement_>(node, tree);
  node->_private = static_cast<MXMLNode_*>(element.get());
  return element;
}

std::shared_ptr<MXMLElement_> MXMLNode_::elementWithName(const String& name, const String& URI) {
  std::shared_ptr<MXMLElement_> element = elementWithName(name);
  if (!element) return nullptr;
  // The null prefix makes this the default namespace, and xmlSetNs then puts the element itself in
  // it; declaring it alone would not.
  xmlNs* ns = xmlNewNs(element->node_, mxmlChars(mxmlUtf8(URI)), nullptr);
  if (ns) xmlSetNs(element->node_, ns);
  return element;
}

std::shared_ptr<MXMLElement_> MXMLNode_::elementWithNameAndStringValue(const String& name,
                                                                       const String& stringValue) {
  std::shared_ptr<MXMLElement_> element = elementWithName(name);
  if (element) element->setStringValue(stringValue);
  return element;
}

std::shared_ptr<MXMLNode_> MXMLNode_::namespaceWithName(const String& prefix, const String& value) {
  xmlNs* ns = xmlNewNs(nullptr, mxmlChars(mxmlUtf8(value)), mxmlChars(mxmlUtf8(prefix)));
  if (!ns) {
    platform::assertionFailure(u"xmlNewNs failed");
    return nullptr;
  }
  // The wrapper has a namespace and no node. addNamespace() copies the declaration, so this one
  // stays with the wrapper.
  auto wrapper = std::make_shared<MXMLNode_>(nullptr);
  wrapper->ns_ = ns;
  return wrapper;
}

std::shared_ptr<MXMLNode_> MXMLNode_::processingInstructionWithName(const String& name,
                                                                    const String& value) {
  xmlNode* node = xmlNewPI(mxmlChars(mxmlUtf8(name)), mxmlChars(mxmlUtf8(value)));
  if (!node) {
    platform::assertionFailure(u"xmlNewPI failed");
    return nullptr;
  }
  auto tree = std::make_shared<MXMLTree>();
  tree->freeRoot = node;
  // wrapInTree makes no wrapper for this kind, so it is built directly here.
  return std::make_shared<MXMLNode_>(node, tree);
}

// ---- MXMLDocument_ ----

MXMLDocument_::MXMLDocument_(xmlDoc* doc) : MXMLNode_(reinterpret_cast<xmlNode*>(doc)) {
  // From here the document is owned by the shared tree and not by this wrapper, so nodes that hold
  // the tree keep it allocated after the wrapper is gone.
  tree_ = std::make_shared<MXMLTree>();
  tree_->doc = doc;
}

MXMLDocument_::~MXMLDocument_() {
  // Pooled wrappers are let go while the document is still allocated, because their destructors
  // may write to its nodes.
  nodePool_.clear();
  if (node_ && node_->_private == static_cast<MXMLNode_*>(this)) node_->_private = nullptr;
}

std::shared_ptr<MXMLDocument_> MXMLDocument_::initWithXMLString(const String& text,
                                                                uint32_t options,
                                                                platform::Error* error) {
  if (error) *error = platform::Error();
  const std::string bytes = platform::toUtf8(text);
  xmlDoc* doc = nullptr;
  if (options & MXMLDocumentTidyHTML) {
    // The HTML parser is called directly, so the byte limit that XmlLimits carries is applied by
    // hand, before the size is narrowed to int.
    if (bytes.size() > platform::xml::XmlLimits().maxBytes) {
      if (error) *error = mxmlParseError();
      return nullptr;
    }
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context) return nullptr;
    // The handlers have to be in place before the read, which is when messages would be reported.
    context->sax->error = mxmlIgnoreGenericError;
    context->sax->warning = mxmlIgnoreGenericError;
    context->sax->serror = mxmlIgnoreError;
    context->vctxt.error = mxmlIgnoreGenericError;
    context->vctxt.warning = mxmlIgnoreGenericError;
    // The encoding is given because the bytes were just made by toUtf8, whatever charset the
    // markup declares. HTML_PARSE_RECOVER accepts malformed markup and HTML_PARSE_NONET forbids
    // network fetches.
    doc = htmlCtxtReadMemory(
        context, bytes.data(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    htmlFreeParserCtxt(context);
  } else {
    platform::xml::XmlLimits limits;
    // Recovery lets a malformed document still yield the part that could be parsed.
    limits.recover = true;
    doc = platform::xml::readXmlDocument(bytes, nullptr, limits, true).release();
  }
  if (!doc) {
    if (error) *error = mxmlParseError();
    return nullptr;
  }
  return mxmlAdopt(doc);
}

// The input is read as XML whatever the options say; the HTML route exists only in
// initWithXMLString. Empty data skips the parser and reports the parse error.
std::shared_ptr<MXMLDocument_> MXMLDocument_::initWithData(const platform::Data& data,
                                                           uint32_t /*options*/,
                                                           platform::Error* error) {
  if (!data.empty()) {
    platform::xml::XmlLimits limits;
    limits.recover = true;
    platform::xml::XmlDocPtr doc = platform::xml::readXmlDocument(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), nullptr, limits,
        true);
    if (doc) return mxmlAdopt(doc.release());
  }
  if (error) *error = mxmlParseError();
  return nullptr;
}

std::shared_ptr<MXMLDocument_> MXMLDocument_::initWithContentsOfURL(const String& url,
                                                                    uint32_t options,
                                                                    platform::Error* error) {
  if (error) *error = platform::Error();
  const std::optional<platform::URL> parsed = platform::URL::parse(url);
  // A null result with an empty error means that the URL did not parse or that no bytes were
  // obtained; request and parse failures fill the error in.
  if (!parsed) return nullptr;
  std::optional<platform::Data> bytes;
  if (parsed->scheme() == u"file") {
    bytes = platform::readFileContents(platform::pathFromString(parsed->path()));
  } else {
    platform::HttpRequest request;
    request.cookieJar = platform::CookieJar::kSdk;
    request.source = kestrelSource().allowance();
    request.url = platform::toUtf8(url);
    // The request blocks the calling thread until it ends.
    platform::HttpResult result = platform::HttpClient::sendSynchronous(std::move(request));
    if (result.error) {
      if (error) *error = result.error->toError();
      return nullptr;
    }
    bytes = std::move(result.body);
  }
  if (!bytes) return nullptr;
  return initWithData(*bytes, options, error);
}

std::shared_ptr<MXMLElement_> MXMLDocument_::rootElement() const {
  xmlNode* root = xmlDocGetRootElement(reinterpret_cast<xmlDoc*>(node_));
  // The cast holds because wrapInTree makes an MXMLElement_ for each element node; a document
  // without a root gives null.
  return std::static_pointer_cast<MXMLElement_>(wrap(root));
}

platform::Data MXMLDocument_::XMLDataWithOptions(uint32_t /*options*/) const {
  xmlChar* bytes = nullptr;
  int size = 0;
  // This is libxml2's own serializer, so the bytes include the XML declaration and nodes outside
  // the root, unlike the string form built by appendStringForm.
  xmlDocDumpMemory(reinterpret_cast<xmlDoc*>(node_), &bytes, &size);
  platform::Data data;
  if (bytes && size > 0) data.assign(bytes, bytes + size);
  // The buffer comes from libxml2's allocator and must go back to it, once its bytes are copied.
  xmlFree(bytes);
  return data;
}

String MXMLDocument_::XMLStringWithOptions(uint32_t options) const {
  std::shared_ptr<MXMLElement_> root = rootElement();
  return root ? root->XMLStringWithOptions(options) : String();
}

String& MXMLDocument_::_XMLStringWithOptions(uint32_t /*options*/, String& out) const {
  appendStringForm(node_, out);
  return out;
}

std::shared_ptr<MXMLNode_> MXMLDocument_::copy() const {
  xmlDoc* copied = xmlCopyDoc(reinterpret_cast<xmlDoc*>(node_), 1);
  return copied ? mxmlAdopt(copied) : nullptr;
}

String MXMLDocument_::description() const {
  String text = platform::format(u"<%@ %p [%p]> ", String(u"MXMLDocument_"),
                                 static_cast<const void*>(this), static_cast<const void*>(node_));
  xmlChar* bytes = nullptr;
  int size = 0;
  xmlDocDumpFormatMemory(reinterpret_cast<xmlDoc*>(node_), &bytes, &size, 1);
  if (bytes && size > 0)
    text += platform::fromUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
  xmlFree(bytes);
  return text;
}

// The index counts raw child nodes. With two children, 1 inserts before the second, while 2 or
// more runs off the list and appends.
void MXMLDocument_::insertChild(const std::shared_ptr<MXMLNode_>& child, uint32_t index) {
  if (!child || !child->node_) return;
  xmlNode* before = node_->children;
  for (uint32_t i = 0; before && i < index; ++i) before = before->next;
  if (before)
    xmlAddPrevSibling(before, child->node_);
  else
    xmlAddChild(node_, child->node_);
  child->tree_ = tree_;
  addToPool(child);
}

void MXMLDocument_::addChild(const std::shared_ptr<MXMLNode_>& child) {
  if (!child || !child->node_) return;
  xmlAddChild(node_, child->node_);
  child->tree_ = tree_;
  addToPool(child);
}

// ---- MXMLElement_ ----

MXMLNode_::NodeList MXMLElement_::elementsForName(const String& name) const {
  NodeList list;
  if (!checkNode()) return list;
  // Only direct children are compared, by exact local name: in a namespace-aware tree <k:item> is
  // found as "item", not as "k:item".
  const std::string wanted = mxmlUtf8(name);
  for (xmlNode* n = node_->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && n->name && wanted == reinterpret_cast<const char*>(n->name))
      if (std::shared_ptr<MXMLNode_> child = wrap(n)) list.push_back(std::move(child));
  return list;
}

MXMLNode_::NodeList MXMLElement_::attributes() const {
  NodeList list;
  if (!checkNode()) return list;
  // xmlAttr begins with the same fields as xmlNode, which is what makes the cast usable for
  // wrapping.
  for (xmlAttr* a = node_->properties; a; a = a->next)
    if (std::shared_ptr<MXMLNode_> wrapper = wrap(reinterpret_cast<xmlNode*>(a)))
      list.push_back(std::move(wrapper));
  return list;
}

std::shared_ptr<MXMLNode_> MXMLElement_::attributeForName(const String& name) const {
  if (!checkNode()) return nullptr;
  const std::string wanted = mxmlUtf8(name);
  for (xmlAttr* a = node_->properties; a; a = a->next)
    if (a->name && wanted == reinterpret_cast<const char*>(a->name))
      return wrap(reinterpret_cast<xmlNode*>(a));
  return nullptr;
}

String& MXMLElement_::_XMLStringWithOptions(uint32_t /*options*/, String& out) const {
  if (checkNode()) appendStringForm(node_, out);
  return out;
}

void MXMLElement_::addChild(const std::shared_ptr<MXMLNode_>& child) {
  if (!child || !child->node_ || !node_) {
    platform::assertionFailure(u"_node should not be null");
    return;
  }
  // A fresh element from elementWithName() or a result of copy() passes this test; a node taken
  // from a parsed document does not.
  if (child->node_->parent || child->node_->doc) {
    platform::assertionFailure(
        u"Cannot addChild with a node that already is part of a document. Copy it first!");
    return;
  }
  xmlNode* added = xmlAddChild(node_, child->node_);
  // A text node may be merged into the text before it (and freed); the wrapper then stands
  // for the merged node.
  if (added && added != child->node_) child->node_ = added;
  // The child now shares this element's tree, so holding the child alone keeps the surrounding
  // nodes allocated too.
  child->tree_ = tree_;
}

void MXMLElement_::addNamespace(const std::shared_ptr<MXMLNode_>& ns) {
  if (!checkNode() || !ns || !ns->ns_) return;
  // The element gets a declaration of its own, so that it never points at the wrapper's.
  xmlNs* declared = xmlNewNs(node_, ns->ns_->href, ns->ns_->prefix);
  // xmlNewNs gives null when the element already declares that prefix, and its namespace then
  // stays as it was. Otherwise the newest declaration becomes the element's own namespace.
  if (declared) xmlSetNs(node_, declared);
}

void MXMLElement_::setStringValue(const String& value) {
  if (!checkNode()) return;
  const std::string text = mxmlUtf8(value);
  // xmlNewText takes raw text, so characters such as & and < need no escaping. The node goes after
  // the existing children: on an element holding "a", the value "b" gives "ab".
  xmlNode* textNode = xmlNewText(mxmlChars(text));
  // On success the tree owns the text node, or has merged and freed it, so it is freed here only
  // when the add fails.
  if (textNode && !xmlAddChild(node_, textNode)) xmlFreeNode(textNode);
}

std::shared_ptr<MXMLElement_> MXMLElement_::subelement(const String& name) {
  std::shared_ptr<MXMLElement_> element = elementWithName(name);
  if (element) addChild(element);
  return element;
}

}  // namespace ombrix
