// The element tree's queries on one fixture tree, what addChild refuses and moves, and walks
// and tear-down of a very deep tree.
#include "tests/support/TestPrelude.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "uikit/PHtmlElement.h"

namespace {

using ombrix::PHtmlElement;
using ombrix::PHtmlElementPtr;
using platform::String;
using platform::View;

class PHtmlElementTest : public ::testing::Test {
 protected:
  // root
  //   "Hello "
  //   a
  //     b
  //       "inner"
  //     img
  //   <container>
  //     "left out"
  //   b
  //     "bold"
  //     i
  //       "deep"
  //   "end"
  PHtmlElementTest() {
    root->addChild(hello);
    root->addChild(link);
    link->addChild(linkBold);
    linkBold->addChild(inner);
    link->addChild(img);
    root->addChild(box);
    box->addChild(PHtmlElement::text(u"left out"));
    root->addChild(bold);
    bold->addChild(PHtmlElement::text(u"bold"));
    bold->addChild(italic);
    italic->addChild(PHtmlElement::text(u"deep"));
    root->addChild(PHtmlElement::text(u"end"));
  }

  static std::shared_ptr<View> widget() { return std::make_shared<View>(); }

  PHtmlElementPtr root = PHtmlElement::container();
  PHtmlElementPtr hello = PHtmlElement::text(u"Hello ");
  PHtmlElementPtr link = PHtmlElement::element(u"a");
  PHtmlElementPtr linkBold = PHtmlElement::element(u"b");
  PHtmlElementPtr inner = PHtmlElement::text(u"inner");
  PHtmlElementPtr img = PHtmlElement::element(u"img");
  PHtmlElementPtr box = PHtmlElement::container();
  PHtmlElementPtr bold = PHtmlElement::element(u"b");
  PHtmlElementPtr italic = PHtmlElement::element(u"i");
};

TEST_F(PHtmlElementTest, NewNodesAndStyles) {
  PHtmlElement node;
  EXPECT_EQ(node.type(), ombrix::kHtmlContainerNode);
  EXPECT_TRUE(node.tag().empty());
  EXPECT_EQ(node.color(), 0);
  EXPECT_EQ(node.fontSize(), 12);
  EXPECT_EQ(node.fontStyle(), 0);
  EXPECT_EQ(node.parent(), nullptr);
  EXPECT_TRUE(node.children().empty() && node.widgets().empty() && node.attributes().empty());

  ombrix::PFontStyle style;
  EXPECT_EQ(style.size, 0);
  EXPECT_EQ(style.bold, -1);
  EXPECT_EQ(style.italic, -1);
  EXPECT_FALSE(style.color);

  link->putAttribute(u"href", u"x");
  EXPECT_EQ(link->attribute(u"href"), platform::Value(u"x"));
  link->putAttribute(u"href", platform::Value());
  EXPECT_TRUE(link->attribute(u"href").isAbsent());
}

TEST_F(PHtmlElementTest, ParentLinkAndTagThroughNestedTags) {
  EXPECT_EQ(inner->parent(), linkBold.get());
  EXPECT_EQ(inner->findParentLink(), link.get());
  EXPECT_EQ(img->findParentLink(), link.get());
  EXPECT_EQ(link->findParentLink(), link.get());
  EXPECT_EQ(hello->findParentLink(), nullptr);
  EXPECT_EQ(root->findParentLink(), nullptr);
  EXPECT_EQ(inner->findParentTag(u"b"), linkBold.get());
  EXPECT_EQ(italic->findParentTag(u"b"), bold.get());
  EXPECT_EQ(italic->findParentTag(u"font"), nullptr);

  EXPECT_TRUE(link->isLink());
  EXPECT_FALSE(PHtmlElement::element(u"A")->isLink());  // tags compare as given
  EXPECT_FALSE(PHtmlElement::text(u"a")->isLink());     // a text node is no element
  EXPECT_TRUE(PHtmlElement::element(u"br")->isBreak());
}

TEST_F(PHtmlElementTest, RelatedElementOfAViewIsTheFirstOwnerInDocumentOrder) {
  auto shared = widget();
  auto own = widget();
  bold->addWidget(shared);
  italic->addWidget(shared);
  inner->addWidget(own);
  EXPECT_EQ(root->findRelatedElement(shared.get()), bold.get());
  EXPECT_EQ(italic->findRelatedElement(shared.get()), italic.get());
  EXPECT_EQ(root->findRelatedElement(own.get()), inner.get());
  // A view made for no node, and from a subtree that does not hold it.
  EXPECT_EQ(root->findRelatedElement(widget().get()), nullptr);
  EXPECT_EQ(bold->findRelatedElement(own.get()), nullptr);
  EXPECT_EQ(root->findRelatedElement(nullptr), nullptr);
}

TEST_F(PHtmlElementTest, LastWidgetSearchesTheChildrenFromTheLast) {
  auto own = widget();
  link->addWidget(own);
  // The element's own widgets do not count once it has children.
  EXPECT_EQ(link->lastWidget(), nullptr);

  auto first = widget(), second = widget(), later = widget();
  inner->addWidget(first);
  inner->addWidget(second);
  EXPECT_EQ(link->lastWidget(), second);
  img->addWidget(later);
  EXPECT_EQ(link->lastWidget(), later);
  // The last child ("end") has none, so the search goes back to bold's subtree and so on.
  EXPECT_EQ(root->lastWidget(), later);
  EXPECT_EQ(hello->lastWidget(), nullptr);
}

TEST_F(PHtmlElementTest, CollectsTextThroughElementsInDocumentOrder) {
  String text = u">";
  root->collectChildText(text);
  // The container's text is left out: only elements are descended into.
  EXPECT_EQ(text, u">Hello innerbolddeepend");
  String boldText;
  bold->collectChildText(boldText);
  EXPECT_EQ(boldText, u"bolddeep");
}

TEST_F(PHtmlElementTest, TraversalIsPreOrder) {
  struct Recorder : ombrix::PHtmlElementHandler {
    void handlePElement(PHtmlElement& element, int32_t actionId) override {
      seen.push_back(element.tag());
      ids.push_back(actionId);
    }
    std::vector<String> seen;
    std::vector<int32_t> ids;
  } recorder;
  link->traversalWithHandler(recorder, 7);
  EXPECT_EQ(recorder.seen, (std::vector<String>{u"a", u"b", u"inner", u"img"}));
  EXPECT_EQ(recorder.ids, (std::vector<int32_t>(4, 7)));
}

TEST_F(PHtmlElementTest, AddChildKeepsATree) {
  // Cycles are refused: the node itself, an ancestor, and nothing at all.
  EXPECT_FALSE(link->addChild(link));
  EXPECT_FALSE(linkBold->addChild(root));
  EXPECT_FALSE(inner->addChild(link));
  EXPECT_FALSE(link->addChild(nullptr));
  EXPECT_EQ(link->children().size(), 2u);

  // A node added elsewhere moves there, so no node is laid out twice.
  EXPECT_TRUE(bold->addChild(img));
  EXPECT_EQ(img->parent(), bold.get());
  EXPECT_EQ(link->children().size(), 1u);
  EXPECT_EQ(bold->children().back(), img);
  EXPECT_EQ(img->findParentLink(), nullptr);

  // A child that outlives its parent forgets it.
  PHtmlElementPtr orphan = PHtmlElement::element(u"a");
  {
    auto parent = PHtmlElement::element(u"div");
    parent->addChild(orphan);
  }
  EXPECT_EQ(orphan->parent(), nullptr);
  EXPECT_EQ(orphan->findParentTag(u"div"), nullptr);
}

TEST(PHtmlElementDeepTest, VeryDeepTreesAreWalkedAndFreedWithoutRecursion) {
  constexpr int kDepth = 300000;
  auto root = PHtmlElement::element(u"a");
  PHtmlElement* leaf = root.get();
  for (int i = 0; i < kDepth; ++i) {
    auto child = PHtmlElement::element(u"b");
    PHtmlElement* next = child.get();
    leaf->addChild(std::move(child));
    leaf = next;
  }
  auto view = std::make_shared<View>();
  leaf->addChild(PHtmlElement::text(u"bottom"));
  leaf->addWidget(view);
  EXPECT_EQ(leaf->findParentLink(), root.get());
  EXPECT_EQ(root->findRelatedElement(view.get()), leaf);
  EXPECT_EQ(root->lastWidget(), nullptr);  // the leaf has a child without widgets
  String text;
  root->collectChildText(text);
  EXPECT_EQ(text, u"bottom");
  struct Counter : ombrix::PHtmlElementHandler {
    void handlePElement(PHtmlElement&, int32_t) override { ++count; }
    int count = 0;
  } counter;
  root->traversalWithHandler(counter, 0);
  EXPECT_EQ(counter.count, kDepth + 2);
  root.reset();  // would overflow the stack if each level freed the next
}

}  // namespace
