// The XML reply parser's mapping from XML to dictionaries, and the DOM beneath it.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VazavuDeruded/Utility/UtilXML/RUVParser.h"
#include "VazavuDeruded/Utility/UtilXML/XMLDocument.h"
#include "platform/foundation/Exception.h"
#include "platform/xml/XmlElement.h"
#include "tests/support/TempDir.h"

namespace ombrix {
namespace {

using platform::String;
using platform::Value;

// {K:v} for dictionaries, [a,b] for arrays, strings as they are.
std::string ruvTree(const Value& v) {
  if (v.isString()) return platform::toUtf8(v.string());
  std::string out;
  if (v.isArray()) {
    out = "[";
    for (const Value& item : v.arrayValue()) out += (out.size() > 1 ? "," : "") + ruvTree(item);
    return out + "]";
  }
  if (v.isDictionary()) {
    out = "{";
    for (const auto& [key, value] : v.dictionary())
      out += (out.size() > 1 ? "," : "") + platform::toUtf8(key.string()) + ":" + ruvTree(value);
    return out + "}";
  }
  return "?";
}

std::string parsed(std::string_view xml) {
  const platform::Data bytes(xml.begin(), xml.end());
  return ruvTree(Value(RUVParser::sharedParserInstance().parseXMLData(&bytes)));
}

TEST(RUVParser, MapsXmlToDictionaries) {
  const struct {
    const char* xml;
    const char* tree;
  } rows[] = {
      {"<R/>", "{R:{}}"},
      {"<R>\n  \t </R>", "{R:{}}"},
      {"<R a='1' b=''/>", "{R:{a:1}}"},
      {"<R a='1'>t</R>", "{R:t}"},
      {"<R><A>1</A><A>2</A></R>", "{R:{A:2}}"},
      {"<R><A><B>1</B></A><A><B>2</B></A></R>", "{R:{A:[{B:1},{B:2}]}}"},
      {"<R><A><B>1</B></A><A><B>2</B></A><A><B>3</B></A></R>", "{R:{A:[{B:1},{B:2},{B:3}]}}"},
      {"<R><A>1</A><A><B>2</B></A></R>", "{R:{A:[1,{B:2}]}}"},
      {"<R a='1'><a>2</a></R>", "{R:{a:2}}"},
      {"<R a='1'><a><b>2</b></a></R>", "{R:{a:[1,{b:2}]}}"},
      {"<R>x<B>1</B>y</R>", "{R:y}"},
      {"<R><A><B>1</B></A><A>t</A></R>", "{R:{A:t}}"},  // text replaces the array
      {"<R><![CDATA[data]]></R>", "{R:{}}"},
      {"<R><!-- c --><?pi x?></R>", "{R:{}}"},
      {"<p:R xmlns:p='urn:x' p:k='v'><p:A>1</p:A></p:R>", "{R:{k:v,A:1}}"},
      {"<R>a&amp;b&#65;</R>", "{R:a&bA}"},
      {"<R>  inner  blanks \n</R>", "{R:inner  blanks}"},
      {"<R>\xC2\xA0nbsp\xE2\x80\xA8</R>", "{R:nbsp}"},  // U+00A0 and U+2028 trimmed too
      {"<R a='1'><B>x</B><C/></R>", "{R:{a:1,B:x,C:{}}}"},
  };
  for (const auto& row : rows) EXPECT_EQ(parsed(row.xml), row.tree) << row.xml;
}

TEST(RUVParser, UnreadableInputGivesAnEmptyDictionaryAndNoError) {
  const std::vector<std::string> inputs = {"",
                                           "<R>\xFF\xFE</R>",
                                           "<R><A>1</A>",
                                           "just text",
                                           "<?xml version='1.0'?>",
                                           "<R>a\0</R>",
                                           std::string("<R>a\0b</R>", 10)};
  for (const std::string& input : inputs) {
    const platform::Data bytes(input.begin(), input.end());
    platform::Error error(u"untouched", 7, u"kept");
    EXPECT_TRUE(RUVParser::sharedParserInstance().parseXMLData(&bytes, &error).empty()) << input;
    EXPECT_EQ(error.domain(), u"untouched");
    EXPECT_EQ(error.code(), 7);
  }
  EXPECT_TRUE(RUVParser::sharedParserInstance().parseXMLData(nullptr).empty());
  EXPECT_TRUE(RUVParser::sharedParserInstance().parseXMLUsingDocument(nullptr).empty());
  // A zero byte ends the text: a whole document before it still reads.
  const std::string early("<R>1</R>\0<junk", 14);
  const platform::Data bytes(early.begin(), early.end());
  EXPECT_EQ(ruvTree(Value(RUVParser::sharedParserInstance().parseXMLData(&bytes))), "{R:1}");
}

TEST(RUVParser, ExternalEntitiesAreNeverRead) {
  testsupport::TempDir dir;
  const auto secret = dir.path() / "secret.txt";
  std::ofstream(secret) << "SECRET";
  const std::string xml =
      "<!DOCTYPE R [<!ENTITY e SYSTEM 'file://" + secret.string() + "'>]><R>a&e;b</R>";
  // The unexpanded reference splits the text; the last piece is the element's value.
  EXPECT_EQ(parsed(xml), "{R:b}");
  const XMLDocumentPtr doc = XMLReader::parseXML(xml);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->rootElement()->stringValue(), String(u"ab"));
  EXPECT_EQ(doc->XMLString().value_or(u"").find(u"SECRET"), String::npos);
}

TEST(XMLReader, ReportsNotWellFormedText) {
  platform::Error error;
  EXPECT_FALSE(XMLReader::parseXML("<R><A></R>", &error));
  EXPECT_EQ(error.domain(), kXMLParsingErrorDomain);
  EXPECT_EQ(error.code(), 0);
  EXPECT_FALSE(error.localizedDescription().empty());
}

class XMLDomTest : public ::testing::Test {
 protected:
  XMLDocumentPtr doc = XMLReader::parseXML(
      "<store xmlns:p='urn:p'><item id='1'><name>a</name><item id='2'/></item>"
      "<p:item id='3' kind='x'/>tail</store>");
  XMLElementPtr root = doc->rootElement();
};

TEST_F(XMLDomTest, NavigatesChildrenAndSiblings) {
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(root->firstChild()->name(), u"item");
  // The last child is the text after the elements, as children() lists it.
  XMLNodePtr last = root->lastChild();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isTextNode());
  EXPECT_EQ(last->stringValue(), String(u"tail"));
  EXPECT_EQ(last->index(), 2);
  EXPECT_TRUE(root->childAtIndex(2)->isEqual(*last));
  EXPECT_THROW(root->childAtIndex(3), platform::Exception);
  XMLElementPtr inner = root->firstChildNamed(u"item")->firstChildNamed(u"item");
  ASSERT_TRUE(inner);
  EXPECT_TRUE(inner->rootElement()->isEqual(*root));
  EXPECT_EQ(root->index(), 0x7FFFFFFF);
  EXPECT_EQ(root->descendants().size(), 6u);  // item, name, "a", item, p:item, "tail"
  EXPECT_EQ(root->childAtIndex(1)->description(), u"(E) item (/E)");
  EXPECT_EQ(XMLElement::elementWithXMLNode(root->childAtIndex(1)->libXMLNode(), root->tree())
                ->namespacePrefix(),
            String(u"p"));
}

TEST_F(XMLDomTest, QueriesSearchTheWholeDocument) {
  XMLElementPtr inner = root->firstChildNamed(u"item")->firstChildNamed(u"item");
  // From a nested element, "//item" still starts at the document's root.
  EXPECT_EQ(inner->descendantsNamed(u"item").size(), 2u);
  EXPECT_EQ(root->elementsWithAttributeNamed(u"id").size(), 3u);
  auto byValue = root->elementsWithAttributeNamedValue(u"kind", u"x");
  ASSERT_EQ(byValue.size(), 1u);
  EXPECT_EQ(byValue[0]->attributeNamed(u"id"), String(u"3"));
  // A prefix is registered from the namespace list (to the empty namespace), so the query
  // runs; an unknown prefix or one the context refuses fails the query with its reason.
  platform::Error error;
  auto prefixed = root->elementsForXPathPrepareNamespaces(u"//q:item", {u"q:item"}, &error);
  ASSERT_TRUE(prefixed);
  EXPECT_TRUE(prefixed->empty());
  EXPECT_FALSE(root->elementsForXPath(u"//q:item", &error));
  EXPECT_EQ(error.localizedDescription(), u"xmlXPathEvalExpression() failed.");
  EXPECT_FALSE(root->elementsForXPathPrepareNamespaces(u"//item", {u":item"}, &error));
  EXPECT_EQ(error.domain(), kXMLParsingErrorDomain);
  EXPECT_TRUE(root->childrenNamed(u"q:item").empty());
}

TEST_F(XMLDomTest, EditsAndSerializesEscaped) {
  XMLElementPtr box = XMLElement::elementWithName(u"box");
  box->addAttribute(u"a", u"x\"<&");
  box->addAttribute(u"b", u"2");
  box->addTextChild(u"1 < 2 & 3");
  XMLElementPtr child = box->addChildNamedWithTextContent(u"c", u"<t>");
  EXPECT_EQ(box->XMLString(),
            u"<box a=\"x&quot;&lt;&amp;\" b=\"2\">1 &lt; 2 &amp; 3<c>&lt;t&gt;</c></box>");
  EXPECT_EQ(child->stringValue(), String(u"<t>"));

  XMLNodePtr text = XMLNode::nodeWithString(u"end");
  box->insertChild(*text, box->childCount());  // at the count: appended
  EXPECT_TRUE(box->lastChild()->isEqual(*text));
  XMLElementPtr first = XMLElement::elementWithName(u"first");
  box->insertChild(*first, 0);
  EXPECT_TRUE(box->firstChild()->isEqual(*first));
  XMLElementPtr late = XMLElement::elementWithName(u"late");
  try {
    box->insertChild(*late, box->childCount() + 1);
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.reason(), u"-[XMLElement insertChild:atIndex:] index beyond bounds.");
  }
  EXPECT_THROW(box->addChild(*child), platform::Exception);  // already has a parent
  // A raw libxml2 node: appended when free, refused with the same text when it has a parent.
  box->addRawChild(xmlNewNode(nullptr, BAD_CAST "raw"));
  EXPECT_EQ(box->lastChild()->name(), String(u"raw"));
  try {
    box->addRawChild(child->libXMLNode());
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.reason(), u"Cannot add a child that already has a parent.");
  }
  EXPECT_THROW(box->addChildNamed(u""), platform::Exception);

  // A detached node lives on by itself and can be added elsewhere.
  child->detach();
  EXPECT_FALSE(child->parent());
  root->addChild(*child);
  EXPECT_TRUE(child->parent()->isEqual(*root));
  box->deleteAttributeNamed(u"a");
  EXPECT_FALSE(box->attributeNamed(u"a"));

  box->addTextChild(u"x");
  EXPECT_EQ(doc->XMLString().value_or(u"").find(u"<c>&lt;t&gt;</c></store>") != String::npos, true);
}

// The sibling adds take a free node only: one that has a parent is refused with the child
// rule's text and stays where it was; a free one is linked after or before.
TEST_F(XMLDomTest, SiblingAddsRefuseANodeThatHasAParent) {
  XMLElementPtr box = XMLElement::elementWithName(u"box");
  XMLElementPtr middle = box->addChildNamed(u"m");
  XMLElementPtr placed = box->addChildNamed(u"p");
  for (const bool next : {true, false}) {
    try {
      next ? middle->addNodeAsNextSibling(*placed) : middle->addNodeAsPreviousSibling(*placed);
      FAIL() << "no exception";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.reason(), u"Cannot add a child that already has a parent.");
    }
    EXPECT_EQ(box->XMLString(), u"<box><m></m><p></p></box>") << next;
  }
  XMLElementPtr after = XMLElement::elementWithName(u"a");
  XMLElementPtr before = XMLElement::elementWithName(u"b");
  middle->addNodeAsNextSibling(*after);
  middle->addNodeAsPreviousSibling(*before);
  EXPECT_EQ(box->XMLString(), u"<box><b></b><m></m><a></a><p></p></box>");
  EXPECT_TRUE(after->parent()->isEqual(*box));
}

TEST_F(XMLDomTest, ConsolidatesAdjacentText) {
  XMLElementPtr e = XMLReader::parseXML("<e><x/>a<y/>b</e>")->rootElement();
  e->childAtIndex(2)->detach();  // leaves two text nodes side by side
  ASSERT_EQ(e->childCount(), 3);
  e->consolidateConsecutiveTextNodes();
  ASSERT_EQ(e->childCount(), 2);
  EXPECT_EQ(e->lastChild()->stringValue(), String(u"ab"));
}

// Parses and queries on two threads while a third uses libxml2 through the platform reader:
// no parse cleans up libxml2's global state and every query has its own context.
TEST(XMLThreads, ParsesAndQueriesBesideAnotherLibxml2User) {
  constexpr int kRounds = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string xml = "<R><A n='" + std::to_string(t) + "'><B>" + std::to_string(i) +
                                "</B></A><A><B>x</B></A></R>";
        const platform::Data bytes(xml.begin(), xml.end());
        const RUVReplyDictionary reply = RUVParser::sharedParserInstance().parseXMLData(&bytes);
        if (ruvTree(Value(reply)) !=
            "{R:{A:[{n:" + std::to_string(t) + ",B:" + std::to_string(i) + "},{B:x}]}}")
          ++failures;
        const XMLDocumentPtr doc = XMLReader::parseXML(xml);
        if (!doc || doc->rootElement()->firstChildNamed(u"A")->descendantsNamed(u"B").size() != 2)
          ++failures;
      }
    });
  threads.emplace_back([&failures] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string xml = "<plist><dict><key>k</key></dict></plist>";
      if (!platform::xml::parseXml(platform::Data(xml.begin(), xml.end()))) ++failures;
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ombrix
