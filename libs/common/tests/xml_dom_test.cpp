#include "libs/common/xml_dom.h"

#include <gtest/gtest.h>

#include "libs/common/tests/xml_test_util.h"

using namespace common;
using namespace platform::rtl;
using xml_test::Dump;

TEST(XmlDom, DocumentStartsWithNamedRootAndNoDeclaration) {
  TXmlDocument doc(u"request");
  ASSERT_NE(doc.GetRootNode(), nullptr);
  EXPECT_EQ(doc.GetRootNode()->GetName(), u"request");
  EXPECT_EQ(doc.GetRootNode()->GetDocument(), &doc);
  EXPECT_EQ(doc.GetRootNode()->GetParent(), nullptr);
  EXPECT_FALSE(doc.UseXMLDecl);
  EXPECT_TRUE(doc.DocType.empty() && doc.Encoding.empty() && doc.XmlVersion.empty());
}

TEST(XmlDom, ChildrenTakeParentAndDocument) {
  TXmlDocument doc(u"r");
  TXmlNode* a = new TXmlNode(doc.GetRootNode(), u"a");
  TXmlNode* b = new TXmlNode(a, u"b");
  new TXmlText(a, u"x");
  EXPECT_EQ(b->GetParent(), a);
  EXPECT_EQ(b->GetDocument(), &doc);
  EXPECT_EQ(a->GetChildNodeCount(), 2);
  EXPECT_EQ(Dump(doc.GetRootNode()), "<r><a><b></>T(x)</></>");
}

TEST(XmlDom, LeafNodesRefuseChildren) {
  TXmlDocument doc(u"r");
  TXmlNode* leaves[] = {new TXmlText(doc.GetRootNode(), u"t"), new TXmlRawText(doc.GetRootNode(), "r"),
                        new TXmlCData(doc.GetRootNode(), "c"), new TXmlComment(doc.GetRootNode(), "m")};
  for (TXmlNode* leaf : leaves) {
    EXPECT_FALSE(leaf->CanHaveChildren());
    try {
      new TXmlNode(leaf, u"x");
      FAIL() << "no exception";
    } catch (const EXmlException& e) {
      EXPECT_EQ(e.Message(), u"Invalid child node.");
    }
    EXPECT_TRUE(leaf->ChildNodes.empty());
  }
  EXPECT_EQ(doc.GetRootNode()->GetChildNodeCount(), 4);
}

TEST(XmlDom, MissingParentIsAnAssertion) {
  EXPECT_THROW(new TXmlNode(static_cast<TXmlNode*>(nullptr), u"x"), EAssertionFailed);
  EXPECT_THROW(new TXmlNode(static_cast<TXmlDocument*>(nullptr)), EAssertionFailed);
}

TEST(XmlDom, DeletingNodesUnlinksThem) {
  TXmlDocument doc(u"r");
  TXmlNode* root = doc.GetRootNode();
  TXmlNode* a = new TXmlNode(root, u"a");
  new TXmlNode(root, u"b");
  new TXmlNode(a, u"deep");
  delete a;
  EXPECT_EQ(Dump(root), "<r><b></></>");
  root->DeleteChildNode(0);
  EXPECT_TRUE(root->ChildNodes.empty());
  EXPECT_THROW(root->DeleteChildNode(0), EAssertionFailed);
  delete root;
  EXPECT_EQ(doc.GetRootNode(), nullptr);
}

TEST(XmlDom, NewRootReplacesTheOldOne) {
  TXmlDocument doc(u"old");
  new TXmlNode(doc.GetRootNode(), u"child");
  TXmlNode* root = new TXmlNode(&doc);
  EXPECT_EQ(doc.GetRootNode(), root);
  EXPECT_TRUE(root->GetName().empty());
}

TEST(XmlDom, VeryDeepTreesAreFreedWithoutRecursion) {
  auto doc = std::make_unique<TXmlDocument>(u"r");
  TXmlNode* node = doc->GetRootNode();
  for (int i = 0; i < 500000; ++i) node = new TXmlNode(node, u"n");
  doc.reset();  // would overflow the stack if freed recursively
  SUCCEED();
}

TEST(XmlDom, Attributes) {
  TXmlDocument doc(u"r");
  TXmlNode* n = doc.GetRootNode();
  n->AddAttribute(u"a", u"1");
  n->AddAttribute(u"a", u"2");
  n->SetAttribute(u"b", u"3");
  EXPECT_EQ(n->GetAttributeCount(), 3);
  EXPECT_EQ(n->GetAttribute(u"a"), u"1");
  n->SetAttribute(u"a", u"x");
  EXPECT_EQ(n->GetAttributeItem(0)->Value, u"x");
  EXPECT_EQ(n->GetAttributeItem(1)->Value, u"2");
  EXPECT_EQ(n->IndexOfAttribute(u"b"), 2);
  EXPECT_EQ(n->IndexOfAttribute(u"B"), -1);
  EXPECT_TRUE(n->HasAttribute(u"b"));
  EXPECT_EQ(n->GetAttribute(u"missing"), u"");
  EXPECT_EQ(n->GetAttributeItem(-1), nullptr);
  EXPECT_EQ(n->GetAttributeItem(3), nullptr);
  EXPECT_FALSE(n->DeleteAttribute(-1));
  EXPECT_FALSE(n->DeleteAttribute(3));
  EXPECT_EQ(n->GetAttributeCount(), 3);
  EXPECT_TRUE(n->DeleteAttribute(0));
  EXPECT_EQ(n->GetAttribute(u"a"), u"2");
  n->ClearAttributes();
  EXPECT_EQ(n->GetAttributeCount(), 0);
}

TEST(XmlDom, FindChildNodeBacktracksOverSameNamedSiblings) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  TXmlNode* a1 = new TXmlNode(r, u"a");
  TXmlNode* a2 = new TXmlNode(r, u"a");
  TXmlNode* b = new TXmlNode(a2, u"b");
  TXmlNode* c = new TXmlNode(b, u"c");
  EXPECT_EQ(r->FindChildNode(u"a"), a1);
  EXPECT_EQ(r->FindChildNode(u"a/"), a1);
  EXPECT_EQ(r->FindChildNode(u"a/b"), b);
  EXPECT_EQ(r->FindChildNode(u"a/b/c"), c);
  EXPECT_EQ(r->FindChildNode(u""), nullptr);
  EXPECT_EQ(r->FindChildNode(u"/a"), nullptr);
  EXPECT_EQ(r->FindChildNode(u"a//b"), nullptr);
  EXPECT_EQ(r->FindChildNode(u"A"), nullptr);
  EXPECT_EQ(r->FindChildNode(u"a/x"), nullptr);
}

TEST(XmlDom, ChildNodesByNameAndCount) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  TXmlNode* a1 = new TXmlNode(r, u"a");
  TXmlNode* t = new TXmlText(r, u"t");
  TXmlNode* a2 = new TXmlNode(r, u"a");
  TXmlNode* m = new TXmlComment(r, "m");
  EXPECT_EQ(r->GetChildNodesByName(u"a"), (TXmlNodes{a1, a2}));
  EXPECT_EQ(r->GetChildNodesByName(u""), (TXmlNodes{t, m}));
  EXPECT_TRUE(r->GetChildNodesByName(u"zz").empty());
  EXPECT_EQ(r->CountChildNodes(u"a"), 2);
  EXPECT_EQ(r->CountChildNodes(u"b"), 0);
}

TEST(XmlDom, InnerTextJoinsDirectTextAndRawText) {
  TXmlDocument doc(u"r");
  TXmlNode* r = doc.GetRootNode();
  new TXmlText(r, u"a");
  new TXmlComment(r, "no");
  new TXmlRawText(r, "\xC3\xA9");  // bytes taken as characters 0-255
  new TXmlCData(r, "no");
  new TXmlText(new TXmlNode(r, u"child"), u"no");
  new TXmlText(r, u"b");
  EXPECT_EQ(r->GetInnerText(), String(u"a\u00C3\u00A9b"));
  TXmlDocument onlyElement(u"r");
  new TXmlText(new TXmlNode(onlyElement.GetRootNode(), u"c"), u"x");
  EXPECT_EQ(onlyElement.GetRootNode()->GetInnerText(), u"");
}

TEST(XmlDom, WrapRootKeepsTheOldRootWithItsAttributes) {
  TXmlDocument doc(u"inner");
  TXmlNode* old = doc.GetRootNode();
  old->AddAttribute(u"k", u"v");
  new TXmlText(old, u"x");
  doc.WrapRoot(u"outer");
  EXPECT_EQ(Dump(doc.GetRootNode()), "<outer><inner k=[v]>T(x)</></>");
  EXPECT_EQ(old->GetParent(), doc.GetRootNode());
  EXPECT_EQ(doc.GetRootNode()->GetParent(), nullptr);
}

TEST(XmlDom, CopyChildNodeCopiesDeeplyFromAnotherDocument) {
  TXmlDocument src(u"s");
  TXmlNode* e = new TXmlNode(src.GetRootNode(), u"e");
  e->AddAttribute(u"a", u"1");
  e->AddAttribute(u"a", u"2");
  new TXmlText(e, u"t");
  new TXmlRawText(e, "r");
  new TXmlCData(e, "c");
  auto* comment = new TXmlComment(e, "m");
  comment->SetWhiteSpaceBefore(cswEmptyLine);
  new TXmlNode(new TXmlNode(e, u"x"), u"y");

  TXmlDocument dst(u"d");
  dst.GetRootNode()->CopyChildNode(e);
  EXPECT_EQ(Dump(dst.GetRootNode()), "<d><e a=[1] a=[2]>T(t)R(r)C(c)M(m)<x><y></></></></>");
  TXmlNode* copy = dst.GetRootNode()->ChildNodes[0];
  EXPECT_NE(copy, e);
  EXPECT_EQ(copy->ChildNodes[4]->GetDocument(), &dst);
  EXPECT_EQ(static_cast<TXmlComment*>(copy->ChildNodes[3])->GetWhiteSpaceBefore(), cwsNone);
  EXPECT_THROW(src.GetRootNode()->CopyChildNode(e), EAssertionFailed);
}

// Nodes from the heap and from the document's arena live in one tree: each
// kind is freed by `delete` with its subtree, and whatever is left goes with
// the document (the address sanitizer build reports any leak).
TEST(XmlDom, HeapAndArenaNodesMix) {
  auto doc = std::make_unique<TXmlDocument>(u"root");
  TXmlNode* root = doc->GetRootNode();
  TXmlNode* a = new (doc.get()) TXmlNode(root, u"a");
  TXmlNode* b = new TXmlNode(a, u"b");  // heap, below an arena node
  new (doc.get()) TXmlText(b, u"a text longer than any small-string buffer");
  TXmlNode* c = new (doc.get()) TXmlNode(b, u"c");  // arena, below a heap node
  new TXmlCData(c, std::string(100, 'x'));
  new (doc.get()) TXmlRawText(root, std::string(100, 'r'));
  TXmlNode* a2 = new TXmlNode(root, u"a");
  a2->AddAttribute(u"attribute-name", u"value longer than a small-string buffer");
  EXPECT_EQ(&a->GetName(), &a2->GetName());  // one copy of a name per document
  EXPECT_EQ(a2->GetAttributeItem(0)->Name.data(), doc->InternName(u"attribute-name").data());

  delete b;  // a heap node with an arena subtree
  EXPECT_EQ(a->GetChildNodeCount(), 0);
  new (doc.get()) TXmlComment(a, std::string(100, 'm'));
  delete a;  // an arena node with a heap-owning child
  EXPECT_EQ(Dump(root), "<root>R(" + std::string(100, 'r') + ")<a attribute-name=[value longer than a small-string buffer]></></>");

  a2->SetAttribute(u"attribute-name", u"changed");
  new (doc.get()) TXmlCData(a2, std::string(100, 'y'));
  doc.reset();  // frees the heap node a2, the raw text and the CDATA section
}

TEST(XmlDom, ArenaNodesJoinOnlyTheirOwnDocument) {
  TXmlDocument doc(u"root"), other(u"other");
  EXPECT_THROW(new (&other) TXmlNode(doc.GetRootNode(), u"a"), EAssertionFailed);
  EXPECT_EQ(doc.GetRootNode()->GetChildNodeCount(), 0);
}
