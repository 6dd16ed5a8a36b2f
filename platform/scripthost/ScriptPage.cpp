/*
 * Turns a page's HTML into the list of things its script host will run. The markup is checked
 * against the caps first, then parsed into a libxml2 tree, which one walk in document order copies
 * into a ScriptPage. The tree is freed on return, so the result holds only its own strings.
 */
#include "platform/scripthost/ScriptPage.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/xml/XmlElement.h"

namespace platform {
namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && node->name &&
         xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// An absent attribute gives nullopt, a present but empty one gives "". So a script tag with a bare
// src counts as having a source, and its inline text is dropped.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (!a->name || xmlStrcasecmp(a->name, reinterpret_cast<const xmlChar*>(name)) != 0) continue;
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
  }
  return std::nullopt;
}

std::string content(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Iterative, so that deeply nested markup cannot exhaust the stack.
void walk(const xmlNode* root, ScriptPage& page) {
  const xmlNode* node = root;
  bool haveTitle = false;
  while (node) {
    if (named(node, "script")) {
      ScriptPage::Script script;
      script.src = attribute(node, "src");
      if (!script.src) script.text = content(node);
      page.scripts.push_back(std::move(script));
    } else if (named(node, "title") && !haveTitle) {
      page.title = content(node);
      haveTitle = true;
    } else if (named(node, "body")) {
      if (auto onload = attribute(node, "onload")) page.onload = std::move(*onload);
    }
    // Scripts and titles hold text only: their children need no visit.
    if (node->children && !named(node, "script") && !named(node, "title")) {
      node = node->children;
      continue;
    }
    while (node && !node->next && node != root) node = node->parent;
    // The climb stops at the nearest ancestor with a next sibling: after a title that ends the
    // head, it rises to head and moves on to body. Reaching the root ends the walk.
    if (!node || node == root) break;
    node = node->next;
  }
}

}  // namespace

ScriptPage extractScriptPage(std::string_view html) {
  ScriptPage page;
  if (html.empty()) return page;
  // The size test comes first because the parser takes its length as an int, and the cast below
  // must not overflow.
  if (html.size() > static_cast<size_t>(INT_MAX) || !xml::htmlWithinLimits(html)) {
    page.withinLimits = false;
    return page;
  }
  std::unique_ptr<xmlDoc, DocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                         HTML_PARSE_NONET | HTML_PARSE_NOBLANKS));
  // A failed parse looks like an empty page: withinLimits stays true.
  if (!doc) return page;
  if (const xmlNode* root = xmlDocGetRootElement(doc.get())) walk(root, page);
  return page;
}

}  // namespace platform
