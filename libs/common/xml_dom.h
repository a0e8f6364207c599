// The in-memory XML tree: a document owning one root element; elements with
// ordered attributes and ordered children (elements, text, raw text, CDATA
// sections, comments) and back-links to their parent and document.
//
// Ownership: the document owns its root, an element owns its attributes and
// its children. Nodes are created with `new` on their parent (or document),
// which takes them over; `delete node` unlinks the node from its parent (or
// clears the document's root) and frees its subtree. Names compare exactly;
// there is no namespace handling.
//
// Memory: a document keeps its nodes, child and attribute lists, texts and
// names in an arena of its own and gives it back in one step when it goes.
// Element and attribute names are stored once per document. Nodes made with
// plain `new` come from the heap, those made with `new (document)` from the
// arena; `delete` frees either kind, and the arena's share stays reserved
// until the document goes. Texts replaced later likewise stay in the arena.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtl/rtl_exception.h"
#include "platform/rtl/rtl_string.h"

namespace common {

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

class TXmlNode;
class TXmlDocument;
class TXmlReader;
class TXmlReaderV2;
namespace xml_detail {
template <typename C>
class TXmlParser;
}

// Name and value of an attribute. Both are kept by the node's document:
// the name among the document's names, the value in its arena.
struct TXmlAttribute {
  StringView Name;
  StringView Value;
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

// Child lists handed out by lookups; the nodes stay owned by their parent.
using TXmlNodes = std::vector<TXmlNode*>;

// Blocks of memory given out in order and given back all at once. Chunks
// grow with the amount asked for, so small documents stay small.
class TXmlArena {
 public:
  TXmlArena() = default;
  ~TXmlArena();
  TXmlArena(const TXmlArena&) = delete;
  TXmlArena& operator=(const TXmlArena&) = delete;

  // Memory aligned to 8 bytes; raises std::bad_alloc.
  void* Allocate(size_t size) {
    size = (size + 7) & ~size_t(7);
    if (static_cast<size_t>(FEnd - FNext) < size) return AllocateSlow(size);
    void* p = FNext;
    FNext += size;
    return p;
  }
  // Room for count UTF-16 code units, to be filled and then trimmed with
  // Shrink when it is the last allocation.
  char16_t* AllocateChars(size_t count) { return static_cast<char16_t*>(Allocate(count * sizeof(char16_t))); }
  // Gives back the tail of the last allocation, of oldSize bytes at block,
  // keeping newSize bytes; nothing when another allocation followed it.
  void Shrink(void* block, size_t oldSize, size_t newSize) {
    char* start = static_cast<char*>(block);
    if (start + ((oldSize + 7) & ~size_t(7)) == FNext) FNext = start + ((newSize + 7) & ~size_t(7));
  }
  // Bytes reserved from the system.
  size_t GetReserved() const { return FReserved; }
  // Returns to the system the large blocks kept for reuse by the next
  // documents.
  static void ReleaseCache();

 private:
  void* AllocateSlow(size_t size);

  struct TChunk {
    TChunk* Previous;
    size_t Size;
    bool Mapped;  // in huge pages, not from the C library
  };
  char* FNext = nullptr;
  char* FEnd = nullptr;
  TChunk* FChunks = nullptr;
  size_t FReserved = 0;
};

// A text already stored in a document's arena: taken over without a copy.
struct TXmlStoredText {
  StringView Text;
};

// The first eight UTF-16 units of a name, zero-padded, as two words: the
// readers get it from their name scan, the name table keys on it.
struct TXmlNameHead {
  uint64_t Lo = 0;
  uint64_t Hi = 0;
};

// A list of pointers in a document's arena: this head, then the items. A
// node holds one word for each of its lists, pointing to the shared empty
// head (never written) until the list gets its first item.
struct TXmlListHead {
  uint32_t Count = 0;
  uint32_t Capacity = 0;
  template <typename T>
  T* Items() const {
    return reinterpret_cast<T*>(const_cast<TXmlListHead*>(this) + 1);
  }
};
namespace xml_detail {
inline constinit TXmlListHead EmptyList{};
}

// The children of an element in document order. The list lives in the
// document's arena; nodes join and leave it through TXmlNode.
class TXmlNodeList {
 public:
  using value_type = TXmlNode*;
  using const_iterator = TXmlNode* const*;
  using iterator = const_iterator;

  const_iterator begin() const { return FHead->Items<TXmlNode*>(); }
  const_iterator end() const { return FHead->Items<TXmlNode*>() + FHead->Count; }
  size_t size() const { return FHead->Count; }
  bool empty() const { return FHead->Count == 0; }
  TXmlNode* operator[](size_t index) const { return FHead->Items<TXmlNode*>()[index]; }
  TXmlNode* front() const { return FHead->Items<TXmlNode*>()[0]; }
  TXmlNode* back() const { return FHead->Items<TXmlNode*>()[FHead->Count - 1]; }
  // A copy, for walks that free children on the way.
  operator TXmlNodes() const { return TXmlNodes(begin(), end()); }

 private:
  friend class TXmlNode;
  friend class TXmlDocument;
  void Append(TXmlNode* node, TXmlArena& arena);
  void Remove(TXmlNode* node);  // searched from the end
  // The list becomes a copy of count nodes, exactly as large.
  void Assign(TXmlNode* const* nodes, size_t count, TXmlArena& arena);

  TXmlListHead* FHead = &xml_detail::EmptyList;
};

class TXmlDocument {
 public:
  // A document whose root is a new element of that name.
  explicit TXmlDocument(StringView rootNodeName);
  ~TXmlDocument();
  TXmlDocument(const TXmlDocument&) = delete;
  TXmlDocument& operator=(const TXmlDocument&) = delete;

  TXmlNode* GetRootNode() const { return FRootNode; }
  // The document written by TXmlWriter, UTF-8.
  RawByteString GetAsString() const;
  // A new root of that name whose only child is the old root.
  void WrapRoot(StringView newRootNodeName);

  // The document's copy of a name: one per distinct name.
  const String& InternName(StringView name);
  // As InternName, for a name whose head is already known (the readers).
  const String& InternName(const char16_t* name, size_t size, const TXmlNameHead& head);
  // As InternName, for a name of ASCII bytes.
  const String& InternAsciiName(const char* name, size_t size, const TXmlNameHead& head);
  // A copy of the text in the document's arena.
  StringView StoreText(StringView text);
  TXmlArena& GetArena() { return FArena; }

  String DocType;   // the document type declaration's content; empty: none
  String Encoding;  // named in the written declaration; empty: "utf-8"
  bool UseXMLDecl = false;
  String XmlVersion;  // empty: "1.0"

 private:
  friend class TXmlNode;
  void GrowNames();

  TXmlArena FArena;
  TXmlNode* FRootNode = nullptr;  // owned
  template <typename C>
  const String& FindName(const C* name, size_t size, const TXmlNameHead& head);
  // Open addressing over the stored names; a power of two in size.
  struct TNameSlot {
    const String* Name;
    uint64_t Hash;
    TXmlNameHead Head;
    size_t Size;
  };
  std::vector<TNameSlot> FNameSlots;
  std::vector<std::unique_ptr<String>> FNames;
  // Nodes that hold memory outside the arena (heap nodes, byte strings):
  // only these are destroyed one by one when the document goes, the rest
  // goes with the arena.
  std::vector<TXmlNode*> FOwningNodes;
  bool FDestroying = false;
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

  // `new TXmlNode(...)` takes the node from the heap, `new (document)
  // TXmlNode(...)` from the document's arena (the document must be the one
  // the node joins); `delete` handles both.
  static void* operator new(size_t size);
  static void* operator new(size_t size, TXmlDocument* document);
  static void operator delete(void* block);
  static void operator delete(void* block, TXmlDocument* document);

  virtual bool CanHaveChildren() const { return true; }

  int32_t GetAttributeCount() const { return static_cast<int32_t>(FAttributes->Count); }
  int32_t GetChildNodeCount() const { return static_cast<int32_t>(ChildNodes.size()); }
  TXmlDocument* GetDocument() const {
    return reinterpret_cast<TXmlDocument*>(Origin() & ~kFromHeap);
  }
  const String& GetName() const { return *FName; }
  TXmlNode* GetParent() const { return FParent; }
  const TXmlSourceInfo& GetSourceInfo() const { return FSourceInfo; }
  void SetSourceInfo(const TXmlSourceInfo& info) { FSourceInfo = info; }

  // Appends an attribute, also when one of that name exists.
  void AddAttribute(StringView name, StringView value);
  // As AddAttribute, with a value already in the document's arena.
  void AddAttribute(StringView name, TXmlStoredText value);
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
  void ClearAttributes() {
    if (FAttributes->Count != 0) FAttributes->Count = 0;
  }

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
  TXmlNodeList ChildNodes;

 protected:
  // For node kinds whose contents live outside the arena: the document then
  // walks its tree when it goes, so that their destructors run.
  void HoldsOwnMemory();

 protected:
  // The readers' way in: an element (or, with the empty name, a node of
  // another kind) below an element of the same document, taken from that
  // document's arena, with its name already stored there. The reader joins
  // it to its parent's list with AssignChildren once the list is complete.
  struct TFromReader {};
  TXmlNode(TXmlNode* parent, const String& storedName, TFromReader) : FName(&storedName), FParent(parent) {}

 private:
  friend class TXmlDocument;
  template <typename C>
  friend class xml_detail::TXmlParser;
  friend class TXmlReaderV2;
  TXmlNode(TXmlDocument* document, StringView name);
  // An attribute whose name and value are already stored in the document.
  void AppendAttribute(const String& storedName, StringView storedValue);
  // The readers' last step for an element: its lists, exactly as large,
  // the attribute records in one block.
  void AssignChildren(TXmlNode* const* children, size_t count) { ChildNodes.Assign(children, count, GetDocument()->FArena); }
  void AssignAttributes(const TXmlAttribute* attributes, size_t count);
  // Takes a child that its constructor appended off the list again, for a
  // reader that assigns the list itself.
  void Unlist(TXmlNode* child) { ChildNodes.Remove(child); }
  void Unlink();
  void CheckOrigin(const TXmlDocument* document) const;
  void CountIfOwning();

  // Every node is preceded by one word: its document, with the lowest bit
  // set when the node came from the heap rather than the document's arena.
  static constexpr uintptr_t kFromHeap = 1;
  uintptr_t Origin() const {
    uintptr_t origin;
    std::memcpy(&origin, reinterpret_cast<const char*>(this) - sizeof origin, sizeof origin);
    return origin;
  }
  void SetDocument(TXmlDocument* document) {
    const uintptr_t origin = reinterpret_cast<uintptr_t>(document) | (Origin() & kFromHeap);
    std::memcpy(reinterpret_cast<char*>(this) - sizeof origin, &origin, sizeof origin);
  }

  const String* FName = nullptr;
  TXmlNode* FParent = nullptr;
  TXmlListHead* FAttributes = &xml_detail::EmptyList;  // of TXmlAttribute*
  TXmlSourceInfo FSourceInfo;
  int32_t FOwningIndex = -1;  // in the document's FOwningNodes; -1: none
};

class TXmlText : public TXmlNode {
 public:
  TXmlText(TXmlNode* parent, StringView text) : TXmlNode(parent, u"") { Keep(GetDocument()->StoreText(text)); }
  TXmlText(TXmlNode* parent, TXmlStoredText text) : TXmlNode(parent, u"") { Keep(text.Text); }
  bool CanHaveChildren() const override { return false; }
  StringView GetText() const { return StringView(FData, FLength); }
  void SetText(StringView text) { Keep(GetDocument()->StoreText(text)); }

 private:
  template <typename C>
  friend class xml_detail::TXmlParser;
  friend class TXmlReaderV2;
  // The readers' way in; emptyName is the document's empty name.
  TXmlText(TXmlNode* parent, const String& emptyName, TXmlStoredText text, TFromReader tag)
      : TXmlNode(parent, emptyName, tag) {
    Keep(text.Text);
  }

  void Keep(StringView stored) {
    FData = stored.data();
    FLength = static_cast<uint32_t>(stored.size());
  }
  // The text, unescaped, in the document's arena. The length comes first so
  // that it fills the space left at the end of the base.
  uint32_t FLength = 0;
  const char16_t* FData = nullptr;
};

// UTF-8 text the writers emit without escaping.
class TXmlRawText : public TXmlNode {
 public:
  TXmlRawText(TXmlNode* parent, RawByteString bytes) : TXmlNode(parent, u""), RawData(std::move(bytes)) {
    HoldsOwnMemory();
  }
  bool CanHaveChildren() const override { return false; }
  RawByteString RawData;
};

class TXmlCData : public TXmlNode {
 public:
  TXmlCData(TXmlNode* parent, RawByteString content) : TXmlNode(parent, u""), FContent(std::move(content)) {
    HoldsOwnMemory();
  }
  bool CanHaveChildren() const override { return false; }
  const RawByteString& GetContent() const { return FContent; }
  void SetContent(std::string_view content) { FContent = content; }

 private:
  RawByteString FContent;  // UTF-8
};

class TXmlComment : public TXmlNode {
 public:
  TXmlComment(TXmlNode* parent, RawByteString text) : TXmlNode(parent, u""), FText(std::move(text)) {
    HoldsOwnMemory();
  }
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

// Inline: the readers take every node this way.
inline void* TXmlNode::operator new(size_t size, TXmlDocument* document) {
  void* block = document->FArena.Allocate(size + sizeof(uintptr_t));
  const auto origin = reinterpret_cast<uintptr_t>(document);
  std::memcpy(block, &origin, sizeof origin);
  return static_cast<char*>(block) + sizeof origin;
}

}  // namespace common
