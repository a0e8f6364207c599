// The document model and readers as they were before documents got their own
// arena: the reference that the current readers' trees are compared with.
//
// The in-memory XML tree: a document owning one root element; elements with
// ordered attributes and ordered children (elements, text, raw text, CDATA
// sections, comments) and back-links to their parent and document.
//
// Ownership: the document owns its root, an element owns its attributes and
// its children. Nodes are created with `new` on their parent (or document),
// which takes them over; `delete node` unlinks the node from its parent (or
// clears the document's root) and frees its subtree. Names compare exactly;
// there is no namespace handling.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace common::xml_old {

using platform::rtl::RawByteString;
using platform::rtl::String;
using platform::rtl::StringView;

// A failure of the XML model, readers or writers; ErrorCode is one of the
// readers' error codes, 0 for other failures.
class EXmlException : public platform::rtl::Exception {
 public:
  explicit EXmlException(String message, int32_t errorCode = 0) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int32_t ErrorCode;
};

struct TXmlAttribute {
  String Name;
  String Value;
};
using PXmlAttribute = TXmlAttribute*;

// Zero-based line and UTF-16 column (the second reader: byte column) of a
// node's start tag in its source; zero for nodes built in code.
struct TXmlSourceInfo {
  int32_t LineNum = 0;
  int32_t Utf16Pos = 0;
};

// The line break the writers ensure before or after a comment.
enum TXmlCommentWhiteSpace { cwsNone, cwsNewLine, cswEmptyLine };

class TXmlNode;
class TXmlDocument;
// Child lists handed out by lookups; the nodes stay owned by their parent.
using TXmlNodes = std::vector<TXmlNode*>;

class TXmlDocument {
 public:
  // A document whose root is a new element of that name.
  explicit TXmlDocument(StringView rootNodeName);
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  TXmlNode* GetRootNode() const { return FRootNode; }
  // A new root of that name whose only child is the old root.
  void WrapRoot(StringView newRootNodeName);

  String DocType;   // the document type declaration's content; empty: none
  String Encoding;  // named in the written declaration; empty: "utf-8"
  bool UseXMLDecl = false;
  String XmlVersion;  // empty: "1.0"

 private:
  friend class TXmlNode;
  TXmlNode* FRootNode = nullptr;  // owned
};

// An element, and the base of the other node kinds.
class TXmlNode {
 public:
  // A new element appended as the parent's last child; the parent owns it.
  // Raises EXmlException "Invalid child node." when the parent cannot hold
  // children.
  TXmlNode(TXmlNode* parent, StringView name);
  // A new root element of the document, which owns it; an existing root is
  // freed first.
  explicit TXmlNode(TXmlDocument* document) : TXmlNode(document, u"") {}
  virtual ~TXmlNode();
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  virtual bool CanHaveChildren() const { return true; }

  int32_t GetAttributeCount() const { return static_cast<int32_t>(FAttributes.size()); }
  int32_t GetChildNodeCount() const { return static_cast<int32_t>(ChildNodes.size()); }
  TXmlDocument* GetDocument() const { return FDocument; }
  const String& GetName() const { return FName; }
  TXmlNode* GetParent() const { return FParent; }
  const TXmlSourceInfo& GetSourceInfo() const { return FSourceInfo; }
  void SetSourceInfo(const TXmlSourceInfo& info) { FSourceInfo = info; }

  // Appends an attribute, also when one of that name exists.
  void AddAttribute(StringView name, StringView value);
  // Sets the first attribute of that name, or appends one.
  void SetAttribute(StringView name, StringView value);
  // The first attribute's value; empty when there is none.
  String GetAttribute(StringView name) const;
  bool HasAttribute(StringView name) const { return IndexOfAttribute(name) >= 0; }
  // None when the index is out of range.
  PXmlAttribute GetAttributeItem(int32_t index) const;
  int32_t IndexOfAttribute(StringView name) const;
  // False, and no change, when the index is out of range.
  bool DeleteAttribute(int32_t index);
  void ClearAttributes();

  void ClearChildNodes();
  void DeleteChildNode(int32_t childIndex);  // the index must be valid
  int32_t CountChildNodes(StringView childName) const;
  TXmlNodes GetChildNodesByName(StringView name) const;
  // The element along a "/"-separated path of names, or none. Same-named
  // siblings are tried in order: "a/b" finds the b under the first a that
  // has one.
  TXmlNode* FindChildNode(StringView path) const;
  // The direct text and raw-text children joined (raw bytes taken as
  // characters 0 to 255); text below child elements is not included.
  String GetInnerText() const;
  // Appends a deep copy of a node of another document.
  void CopyChildNode(const TXmlNode* sourceNode);

  // Owned children in document order.
  std::vector<TXmlNode*> ChildNodes;

 private:
  friend class TXmlDocument;
  TXmlNode(TXmlDocument* document, StringView name);
  void Unlink();

  std::vector<std::unique_ptr<TXmlAttribute>> FAttributes;
  TXmlDocument* FDocument = nullptr;
  String FName;
  TXmlNode* FParent = nullptr;
  TXmlSourceInfo FSourceInfo;
};

class TXmlText : public TXmlNode {
 public:
  TXmlText(TXmlNode* parent, String text) : TXmlNode(parent, u""), FText(std::move(text)) {}
  bool CanHaveChildren() const override { return false; }
  const String& GetText() const { return FText; }
  void SetText(StringView text) { FText = text; }

 private:
  String FText;  // unescaped
};

// UTF-8 text the writers emit without escaping.
class TXmlRawText : public TXmlNode {
 public:
  TXmlRawText(TXmlNode* parent, RawByteString bytes) : TXmlNode(parent, u""), RawData(std::move(bytes)) {}
  bool CanHaveChildren() const override { return false; }
  RawByteString RawData;
};

class TXmlCData : public TXmlNode {
 public:
  TXmlCData(TXmlNode* parent, RawByteString content) : TXmlNode(parent, u""), FContent(std::move(content)) {}
  bool CanHaveChildren() const override { return false; }
  const RawByteString& GetContent() const { return FContent; }
  void SetContent(std::string_view content) { FContent = content; }

 private:
  RawByteString FContent;  // UTF-8
};

class TXmlComment : public TXmlNode {
 public:
  TXmlComment(TXmlNode* parent, RawByteString text) : TXmlNode(parent, u""), FText(std::move(text)) {}
  bool CanHaveChildren() const override { return false; }
  const RawByteString& GetText() const { return FText; }
  void SetText(std::string_view text) { FText = text; }
  TXmlCommentWhiteSpace GetWhiteSpaceBefore() const { return FWhiteSpaceBefore; }
  void SetWhiteSpaceBefore(TXmlCommentWhiteSpace ws) { FWhiteSpaceBefore = ws; }
  TXmlCommentWhiteSpace GetWhiteSpaceAfter() const { return FWhiteSpaceAfter; }
  void SetWhiteSpaceAfter(TXmlCommentWhiteSpace ws) { FWhiteSpaceAfter = ws; }

 private:
  RawByteString FText;  // UTF-8
  TXmlCommentWhiteSpace FWhiteSpaceBefore = cwsNone;
  TXmlCommentWhiteSpace FWhiteSpaceAfter = cwsNone;
};

}  // namespace common::xml_old
