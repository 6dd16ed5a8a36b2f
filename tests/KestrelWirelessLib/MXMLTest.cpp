/*
 * Tests the libxml2-based XML wrapper: parsing from several sources, walking and querying the
 * tree, writing it out again and building one by hand. Nodes are handed out as shared pointers,
 * and the tests compare those pointers, because one node must keep one wrapper. The parse helper
 * covers in-memory XML; other sources are tried separately. These are plain tests without the
 * Kestrel fixture, so whatever one of them installs globally it also has to remove.
 */
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>

#include "KWTestSupport.h"
#include "KestrelWirelessLib/MXMLNode.h"
#include "platform/foundation/Assertion.h"

namespace {

using namespace ombrix;
using platform::String;

// Options of 0 mean plain XML. The result is null when no document can be made, and the reason
// goes to error if the caller passed one.
std::shared_ptr<MXMLDocument_> parse(const std::string& xml, platform::Error* error = nullptr) {
  return MXMLDocument_::initWithData(kwtest::bytesOf(xml), 0, error);
}

TEST(MXMLTest, OneWrapperPerNodeAndTreeQueries) {
  const std::string xml =
      "<root a=\"1\">\n  <item>one</item>\n  <item>two</item>\n  <other/>\n</root>";
  std::shared_ptr<MXMLDocument_> doc = parse(xml);
  ASSERT_TRUE(doc);
  std::shared_ptr<MXMLElement_> root = doc->rootElement();
  EXPECT_EQ(root, doc->rootElement());
  EXPECT_EQ(root->parent(), std::static_pointer_cast<MXMLNode_>(doc));
  // Levels count from the document, so the root element, as its child, is at 1.
  EXPECT_EQ(root->level(), 1u);
  EXPECT_EQ(root->rootDocument(), doc);

  // Whitespace text nodes are children; elementsForName skips them.
  EXPECT_EQ(root->childCount(), 7u);
  EXPECT_EQ(root->children().size(), 7u);
  // The seven children are four whitespace texts around three elements, so the two items sit at
  // indexes 1 and 3 of the full child list.
  const auto items = root->elementsForName(u"item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], root->childAtIndex(1));
  EXPECT_EQ(items[0]->index(), 1u);
  EXPECT_EQ(root->childAtIndex(0)->index(), 0u);
  // An index past the end gives null rather than failing.
  EXPECT_EQ(root->childAtIndex(99), nullptr);
  EXPECT_EQ(items[1]->stringValue(), String(u"two"));
  EXPECT_EQ(root->attributeForName(u"a")->stringValue(), String(u"1"));

  // A second parse of the same bytes is a document of its own.
  std::shared_ptr<MXMLDocument_> again = parse(xml);
  EXPECT_NE(again->rootElement(), root);

  // A kept node outlives its document wrapper and still reads.
  std::shared_ptr<MXMLNode_> kept = items[1];
  // Nodes keep the underlying tree alive themselves. After both resets the text can still be read,
  // and so can the neighbour: the whitespace between the second item and other.
  root.reset();
  doc.reset();
  EXPECT_EQ(kept->stringValue(), String(u"two"));
  EXPECT_EQ(kept->nextSibling()->kind(), XML_TEXT_NODE);

  // A nested element whose parent was never wrapped has no parent.
  std::shared_ptr<MXMLDocument_> nested = parse("<a><b><c/></b></a>");
  // XPath wraps only the nodes it finds, and parent looks for an existing wrapper instead of
  // making one. Code that needs parent has to come down from the root first, as the root test
  // above did.
  const auto found = nested->nodesForXPath(u"//c", nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->parent(), nullptr);
}

TEST(MXMLTest, StringForm) {
  struct Case {
    const char* xml;
    const char* form;
  } cases[] = {
      {"<img/>", "<img/>"},
      {"<p/>", "<p></p>"},
      {"<img><x/></img>", "<img><x></x></img>"},
      {"<a t='say \"hi\"'/>", "<a t=\"say &quot;hi&quot;\"></a>"},
      {"<a>fish &amp; chips</a>", "<a>fish & chips</a>"},
      {"<a>x<!-- gone --><![CDATA[hidden]]>y</a>", "<a>xy</a>"},
      {"<a><?pi skipped?>z</a>", "<a>z</a>"},
  };
  // The table pins the format: img closes itself when empty while p gets an end tag, quotes in
  // attributes are escaped but & in text is not, and comments, CDATA and processing instructions
  // are dropped. The string therefore need not be valid XML, as "fish & chips" shows.
  for (const Case& c : cases) {
    std::shared_ptr<MXMLDocument_> doc = parse(c.xml);
    ASSERT_TRUE(doc) << c.xml;
    EXPECT_EQ(kwtest::utf8(doc->XMLString()), c.form) << c.xml;
  }
  std::shared_ptr<MXMLDocument_> doc = parse("<a>1</a>");
  // Unlike XMLString, the data form carries the XML declaration and a final newline.
  const platform::Data data = doc->XMLData();
  EXPECT_EQ(std::string(data.begin(), data.end()), "<?xml version=\"1.0\"?>\n<a>1</a>\n");
}

TEST(MXMLTest, XPathAndParseErrors) {
  std::shared_ptr<MXMLDocument_> doc = parse("<r><x/><x/></r>");
  // Code 5 is a marker that the XPath calls must leave alone. A number result, no match and a
  // malformed expression all give an empty list, so a caller cannot tell them apart.
  platform::Error untouched(u"keep", 5, u"");
  EXPECT_TRUE(doc->nodesForXPath(u"count(//x)", &untouched).empty());
  EXPECT_TRUE(doc->nodesForXPath(u"//nothing", &untouched).empty());
  EXPECT_TRUE(doc->nodesForXPath(u"((", &untouched).empty());
  EXPECT_EQ(untouched.code(), 5);
  EXPECT_EQ(doc->nodesForXPath(u"/r/x", nullptr).size(), 2u);
  // In XPath 1.0 a name without a prefix means no namespace, so /r/x misses elements under a
  // default namespace. The prefix k exists only in the query; it matches through its URI.
  std::shared_ptr<MXMLDocument_> spaced = parse("<r xmlns=\"urn:k\"><x/></r>");
  EXPECT_TRUE(spaced->nodesForXPath(u"/r/x", nullptr).empty());
  EXPECT_EQ(spaced->nodesForXPath(u"/k:r/k:x", {{u"k", u"urn:k"}}, nullptr).size(), 1u);

  platform::Error error;
  EXPECT_FALSE(parse("", &error));
  EXPECT_EQ(error.domain(), u"MXMLErrorDomain");
  EXPECT_EQ(error.code(), 1);
  // Malformed but recoverable input still gives a document.
  std::shared_ptr<MXMLDocument_> recovered = parse("<r><open>text</r>");
  ASSERT_TRUE(recovered);
  // The parser closes the unclosed element itself, so it still ends up as a child of the root.
  EXPECT_EQ(recovered->rootElement()->elementsForName(u"open").size(), 1u);
  EXPECT_FALSE(parse("no markup at all", &error));

  // An entity defined in the document is expanded into text, to a bounded size.
  std::shared_ptr<MXMLDocument_> entities =
      parse("<!DOCTYPE r [<!ENTITY e \"ee\"><!ENTITY f \"&e;&e;\">]><r>&f;</r>");
  ASSERT_TRUE(entities);
  // Expansion is nested: f stands for e twice and e for "ee", which gives four letters.
  EXPECT_EQ(entities->rootElement()->stringValue(), String(u"eeee"));
}

TEST(MXMLTest, OtherSources) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.path() / "answer.xml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is parsed.
  std::ofstream(file) << "<kwads><status code=\"success\"/></kwads>";
  platform::Error error;
  std::shared_ptr<MXMLDocument_> fromFile =
      MXMLDocument_::initWithContentsOfURL(u"file://" + platform::stringFromPath(file), 0, &error);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->rootElement()->name(), String(u"kwads"));
  EXPECT_FALSE(MXMLDocument_::initWithContentsOfURL(u"file:///nonexistent/x.xml", 0, &error));

  // The HTML option accepts an open p, a lone br and a bare &, and supplies the html root that the
  // input lacks.
  std::shared_ptr<MXMLDocument_> html =
      MXMLDocument_::initWithXMLString(u"<p>one<br>two & three", MXMLDocumentTidyHTML, &error);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->rootElement()->name(), String(u"html"));
  EXPECT_EQ(html->nodesForXPath(u"//br", nullptr).size(), 1u);
  std::shared_ptr<MXMLDocument_> xml = MXMLDocument_::initWithXMLString(u"<a>b</a>", 0, &error);
  ASSERT_TRUE(xml);
  const std::string description = kwtest::utf8(xml->rootElement()->description());
  // The address differs from run to run, so only the text before and after it is compared.
  EXPECT_EQ(description.rfind("<MXMLElement_ 0x", 0), 0u) << description;
  EXPECT_NE(description.find(" a <a>b</a>>"), std::string::npos) << description;
}

TEST(MXMLTest, BuildingTrees) {
  std::vector<String> failures;
  // Misuse is reported through the assertion handler; collecting the messages lets the test go on
  // after one. The handler refers to a local vector and has to be removed before the test returns.
  platform::setAssertionHandler([&](const String& message) { failures.push_back(message); });
  std::shared_ptr<MXMLElement_> root = MXMLNode_::elementWithName(u"root");
  std::shared_ptr<MXMLElement_> child = root->subelement(u"child");
  child->setStringValue(u"a \"b\"");
  std::shared_ptr<MXMLDocument_> doc = MXMLNode_::documentWithRootElement(root);
  EXPECT_EQ(kwtest::utf8(doc->XMLString()), "<root><child>a \"b\"</child></root>");
  EXPECT_EQ(doc->rootElement(), root);

  root->addChild(child);  // already placed
  EXPECT_EQ(failures.size(), 1u);
  // The second addChild of child was refused because it already has a parent. A copy has none, so
  // it can be placed, and the tree then holds two children with equal text.
  std::shared_ptr<MXMLNode_> copy = child->copy();
  root->addChild(copy);
  EXPECT_EQ(kwtest::utf8(doc->XMLString()),
            "<root><child>a \"b\"</child><child>a \"b\"</child></root>");
  std::shared_ptr<MXMLNode_> ns = MXMLNode_::namespaceWithName(u"k", u"urn:k");
  // The added namespace also becomes the element's own, which is why URI and prefix now answer
  // with it.
  root->addNamespace(ns);
  EXPECT_EQ(root->URI(), String(u"urn:k"));
  EXPECT_EQ(root->prefix(), String(u"k"));
  std::shared_ptr<MXMLNode_> text = doc->nodesForXPath(u"//text()", nullptr).front();
  text->setStringValue(u"x");
  EXPECT_EQ(failures.back(), u"TODO");
  platform::setAssertionHandler(nullptr);
}

}  // namespace
