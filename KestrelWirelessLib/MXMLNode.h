#pragma once
// The Kestrel SDK's XML document object model over libxml2's tree: MXMLNode_ wraps one node,
// MXMLDocument_ a whole document, MXMLElement_ an element. The tree stays libxml2's; a wrapper
// that belongs to a parsed or built document is remembered on its node (one wrapper per node)
// and held by the document's pool.
//
// Lifetime: every wrapper keeps the libxml2 storage it points into alive, so a node kept after
// its document wrapper is gone still reads valid memory. Outside input: documents are read
// through the platform's bounded reader in recovery mode (no network, no external entities);
// node kinds that are not wrapped (entity references, processing instructions, DTD parts)
// are skipped when walking or writing a parsed tree, never fatal.
// Threads: a document and its wrappers are used by one thread at a time.
#include <libxml/tree.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/String.h"

namespace ombrix {

class MXMLDocument_;
class MXMLElement_;
struct MXMLTree;  // the libxml2 storage a wrapper points into

inline constexpr const char16_t* MXMLErrorDomain = u"MXMLErrorDomain";
// The option bit that reads a string as HTML.
inline constexpr uint32_t MXMLDocumentTidyHTML = 0x200;

class MXMLNode_ : public std::enable_shared_from_this<MXMLNode_> {
 public:
  using NodeList = std::vector<std::shared_ptr<MXMLNode_>>;

  // The node's wrapper: the one remembered on it, or a new one (remembered when the node
  // belongs to a wrapped document). Null for a null node or a kind that is not wrapped.
  static std::shared_ptr<MXMLNode_> nodeWithLibXMLNode(xmlNode* node);
  // A wrapper of the node, not remembered.
  explicit MXMLNode_(xmlNode* node, std::shared_ptr<MXMLTree> tree = nullptr);
  virtual ~MXMLNode_();
  MXMLNode_(const MXMLNode_&) = delete;
  MXMLNode_& operator=(const MXMLNode_&) = delete;

  xmlNode* node() const { return node_; }
  // A deep copy that belongs to no document.
  virtual std::shared_ptr<MXMLNode_> copy() const;

  int32_t kind() const;
  std::optional<platform::String> name() const;
  std::optional<platform::String> localName() const { return name(); }
  std::optional<platform::String> prefix() const;
  std::optional<platform::String> URI() const;
  std::optional<platform::String> stringValue() const;
  virtual void setStringValue(const platform::String& value);
  uint32_t index() const;
  uint32_t level() const;
  std::shared_ptr<MXMLDocument_> rootDocument() const;
  std::shared_ptr<MXMLNode_> parent() const;
  uint32_t childCount() const;
  NodeList children() const;
  std::shared_ptr<MXMLNode_> childAtIndex(uint32_t index) const;
  std::shared_ptr<MXMLNode_> previousSibling() const;
  std::shared_ptr<MXMLNode_> nextSibling() const;

  platform::String XMLString() const { return XMLStringWithOptions(0); }
  virtual platform::String XMLStringWithOptions(uint32_t options) const;
  // Appends this node's string form.
  virtual platform::String& _XMLStringWithOptions(uint32_t options, platform::String& out) const;

  // Never fails: anything but a non-empty node set gives an empty list; `error` is not set.
  NodeList nodesForXPath(const platform::String& xpath, platform::Error* error) const;
  NodeList nodesForXPath(const platform::String& xpath,
                         const std::map<platform::String, platform::String>& namespaceMappings,
                         platform::Error* error) const;

  virtual platform::String description() const;

  // Building.
  static std::shared_ptr<MXMLDocument_> document();
  static std::shared_ptr<MXMLDocument_> documentWithRootElement(
      const std::shared_ptr<MXMLElement_>& element);
  static std::shared_ptr<MXMLElement_> elementWithName(const platform::String& name);
  static std::shared_ptr<MXMLElement_> elementWithName(const platform::String& name,
                                                       const platform::String& URI);
  static std::shared_ptr<MXMLElement_> elementWithNameAndStringValue(
      const platform::String& name, const platform::String& stringValue);
  static std::shared_ptr<MXMLNode_> namespaceWithName(const platform::String& prefix,
                                                      const platform::String& value);
  static std::shared_ptr<MXMLNode_> processingInstructionWithName(const platform::String& name,
                                                                  const platform::String& value);

  // The namespace a namespace wrapper stands for (null for other wrappers).
  xmlNs* namespaceNode() const { return ns_; }

 protected:
  friend class MXMLDocument_;
  friend class MXMLElement_;
  // The wrapper of a node reached from this one (same storage).
  std::shared_ptr<MXMLNode_> wrap(xmlNode* node) const;
  static std::shared_ptr<MXMLNode_> wrapInTree(xmlNode* node,
                                               const std::shared_ptr<MXMLTree>& tree);
  bool checkNode() const;

  xmlNode* node_;
  xmlNs* ns_ = nullptr;  // owned when not attached
  std::shared_ptr<MXMLTree> tree_;
};

class MXMLDocument_ : public MXMLNode_ {
 public:
  static std::shared_ptr<MXMLDocument_> initWithXMLString(const platform::String& text,
                                                          uint32_t options, platform::Error* error);
  static std::shared_ptr<MXMLDocument_> initWithData(const platform::Data& data, uint32_t options,
                                                     platform::Error* error);
  // A file: URL or an http(s) URL read whole.
  static std::shared_ptr<MXMLDocument_> initWithContentsOfURL(const platform::String& url,
                                                              uint32_t options,
                                                              platform::Error* error);
  // Takes the document over.
  explicit MXMLDocument_(xmlDoc* doc);
  ~MXMLDocument_() override;

  std::shared_ptr<MXMLElement_> rootElement() const;
  platform::Data XMLData() const { return XMLDataWithOptions(0); }
  platform::Data XMLDataWithOptions(uint32_t options) const;
  platform::String XMLStringWithOptions(uint32_t options) const override;
  platform::String& _XMLStringWithOptions(uint32_t options, platform::String& out) const override;
  std::shared_ptr<MXMLNode_> copy() const override;
  const NodeList& nodePool() const { return nodePool_; }
  void addToPool(std::shared_ptr<MXMLNode_> node) { nodePool_.push_back(std::move(node)); }
  platform::String description() const override;

  void insertChild(const std::shared_ptr<MXMLNode_>& child, uint32_t index);
  void addChild(const std::shared_ptr<MXMLNode_>& child);

 private:
  NodeList nodePool_;
};

class MXMLElement_ : public MXMLNode_ {
 public:
  using MXMLNode_::MXMLNode_;

  NodeList elementsForName(const platform::String& name) const;
  NodeList attributes() const;
  std::shared_ptr<MXMLNode_> attributeForName(const platform::String& name) const;
  platform::String& _XMLStringWithOptions(uint32_t options, platform::String& out) const override;

  void addChild(const std::shared_ptr<MXMLNode_>& child);
  void addNamespace(const std::shared_ptr<MXMLNode_>& ns);
  void setStringValue(const platform::String& value) override;
  std::shared_ptr<MXMLElement_> subelement(const platform::String& name);
};

}  // namespace ombrix
