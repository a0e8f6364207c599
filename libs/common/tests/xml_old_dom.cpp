#include "libs/common/tests/xml_old_dom.h"

#include <algorithm>


namespace common::xml_old {

using namespace platform::rtl;

// ---------------------------------------------------------------------------
// TXmlDocument

TXmlDocument::TXmlDocument(StringView rootNodeName) {
  new TXmlNode(this, rootNodeName);  // the document owns it from here on
}

TXmlDocument::~TXmlDocument() { delete FRootNode; }

void TXmlDocument::WrapRoot(StringView newRootNodeName) {
  VELMORA_ASSERT(FRootNode != nullptr, "TXmlDocument.WrapRoot");
  TXmlNode* oldRoot = FRootNode;
  FRootNode = nullptr;  // so that the new root does not free it
  TXmlNode* newRoot = nullptr;
  try {
    newRoot = new TXmlNode(this, newRootNodeName);
    newRoot->ChildNodes.push_back(oldRoot);
  } catch (...) {
    delete newRoot;  // out of memory: keep the document as it was
    FRootNode = oldRoot;
    throw;
  }
  oldRoot->FParent = newRoot;
}

// ---------------------------------------------------------------------------
// TXmlNode

TXmlNode::TXmlNode(TXmlNode* parent, StringView name) {
  VELMORA_ASSERT(parent != nullptr, "TXmlNode.Create");
  if (!parent->CanHaveChildren()) throw EXmlException(u"Invalid child node.");
  FName = name;
  parent->ChildNodes.push_back(this);
  FParent = parent;
  FDocument = parent->FDocument;
}

TXmlNode::TXmlNode(TXmlDocument* document, StringView name) : FName(name) {
  VELMORA_ASSERT(document != nullptr, "TXmlNode.Create");
  delete document->FRootNode;
  document->FRootNode = this;
  FDocument = document;
}

TXmlNode::~TXmlNode() {
  Unlink();
  ClearAttributes();
  ClearChildNodes();
}

void TXmlNode::Unlink() {
  if (FParent != nullptr) {
    auto& siblings = FParent->ChildNodes;
    // Searched from the end: clearing frees the last child first.
    for (size_t i = siblings.size(); i-- > 0;) {
      if (siblings[i] == this) {
        siblings.erase(siblings.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
    FParent = nullptr;
  }
  if (FDocument != nullptr && FDocument->FRootNode == this) FDocument->FRootNode = nullptr;
}

void TXmlNode::AddAttribute(StringView name, StringView value) {
  FAttributes.push_back(std::make_unique<TXmlAttribute>(TXmlAttribute{String(name), String(value)}));
}

void TXmlNode::SetAttribute(StringView name, StringView value) {
  const int32_t index = IndexOfAttribute(name);
  if (index >= 0)
    FAttributes[static_cast<size_t>(index)]->Value = value;
  else
    AddAttribute(name, value);
}

String TXmlNode::GetAttribute(StringView name) const {
  const int32_t index = IndexOfAttribute(name);
  return index >= 0 ? FAttributes[static_cast<size_t>(index)]->Value : String();
}

PXmlAttribute TXmlNode::GetAttributeItem(int32_t index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  return FAttributes[static_cast<size_t>(index)].get();
}

int32_t TXmlNode::IndexOfAttribute(StringView name) const {
  for (size_t i = 0; i < FAttributes.size(); ++i)
    if (FAttributes[i]->Name == name) return static_cast<int32_t>(i);
  return -1;
}

bool TXmlNode::DeleteAttribute(int32_t index) {
  if (index < 0 || index >= GetAttributeCount()) return false;
  FAttributes.erase(FAttributes.begin() + index);
  return true;
}

void TXmlNode::ClearAttributes() {
  while (!FAttributes.empty()) FAttributes.pop_back();
}

void TXmlNode::ClearChildNodes() {
  // Frees the subtrees leaf first, last child first, without recursion, so
  // that a very deep tree cannot exhaust the stack and every removal finds
  // its node at the end of the parent's list.
  TXmlNode* node = this;
  for (;;) {
    if (!node->ChildNodes.empty()) {
      node = node->ChildNodes.back();
    } else if (node == this) {
      break;
    } else {
      TXmlNode* parent = node->FParent;
      delete node;
      node = parent;
    }
  }
}

void TXmlNode::DeleteChildNode(int32_t childIndex) {
  VELMORA_ASSERT(childIndex >= 0 && childIndex < GetChildNodeCount(), "TXmlNode.DeleteChildNode");
  delete ChildNodes[static_cast<size_t>(childIndex)];
}

int32_t TXmlNode::CountChildNodes(StringView childName) const {
  return static_cast<int32_t>(
      std::count_if(ChildNodes.begin(), ChildNodes.end(), [&](const TXmlNode* n) { return n->FName == childName; }));
}

TXmlNodes TXmlNode::GetChildNodesByName(StringView name) const {
  TXmlNodes result;
  for (TXmlNode* child : ChildNodes)
    if (child->FName == name) result.push_back(child);
  return result;
}

TXmlNode* TXmlNode::FindChildNode(StringView path) const {
  const size_t slash = path.find(u'/');
  const StringView head = path.substr(0, slash);
  const StringView rest = slash == StringView::npos ? StringView() : path.substr(slash + 1);
  if (head.empty()) return nullptr;
  for (TXmlNode* child : ChildNodes) {
    if (child->FName != head) continue;
    if (rest.empty()) return child;
    if (TXmlNode* found = child->FindChildNode(rest)) return found;
  }
  return nullptr;
}

String TXmlNode::GetInnerText() const {
  String result;
  for (const TXmlNode* child : ChildNodes) {
    if (auto text = dynamic_cast<const TXmlText*>(child)) {
      result += text->GetText();
    } else if (auto raw = dynamic_cast<const TXmlRawText*>(child)) {
      for (char b : raw->RawData) result.push_back(static_cast<char16_t>(static_cast<uint8_t>(b)));
    }
  }
  return result;
}

void TXmlNode::CopyChildNode(const TXmlNode* sourceNode) {
  VELMORA_ASSERT(sourceNode != nullptr && sourceNode->FDocument != FDocument, "TXmlNode.CopyChildNode");
  if (auto text = dynamic_cast<const TXmlText*>(sourceNode)) {
    new TXmlText(this, text->GetText());
  } else if (auto raw = dynamic_cast<const TXmlRawText*>(sourceNode)) {
    new TXmlRawText(this, raw->RawData);
  } else if (auto cdata = dynamic_cast<const TXmlCData*>(sourceNode)) {
    new TXmlCData(this, cdata->GetContent());
  } else if (auto comment = dynamic_cast<const TXmlComment*>(sourceNode)) {
    new TXmlComment(this, comment->GetText());
  } else {
    TXmlNode* copy = new TXmlNode(this, sourceNode->FName);
    for (const auto& attr : sourceNode->FAttributes) copy->AddAttribute(attr->Name, attr->Value);
    for (const TXmlNode* child : sourceNode->ChildNodes) copy->CopyChildNode(child);
  }
}

}  // namespace common::xml_old
