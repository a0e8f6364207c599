#include "libs/common/xml_dom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <type_traits>

#include "libs/common/xml_reference.h"
#include "libs/common/xml_writer.h"

namespace common {

using namespace platform::rtl;

namespace {

// Every node is preceded by one word that tells where it came from: the
// document, with kFromHeap set for nodes from the heap. `delete` frees heap
// nodes only.
constexpr size_t kNodeHeader = 8;
constexpr uintptr_t kFromHeap = 1;

uintptr_t NodeOrigin(const void* node) {
  uintptr_t origin;
  std::memcpy(&origin, static_cast<const char*>(node) - kNodeHeader, sizeof origin);
  return origin;
}

// Names are keyed on their first eight units, their length and, for longer
// names, their last unit: the few dozen names of a document differ there.
inline uint64_t HashName(const TXmlNameHead& head, size_t size, uint32_t last) {
  uint64_t h = (head.Lo * 0x9E3779B97F4A7C15ull) ^ ((head.Hi + last) * 0xC2B2AE3D27D4EB4Full) ^ size;
  return h ^ (h >> 29);
}

template <typename C>
TXmlNameHead HeadOf(const C* name, size_t size) {
  uint16_t units[8] = {};
  for (size_t i = 0; i < size && i < 8; ++i) units[i] = static_cast<uint16_t>(static_cast<std::make_unsigned_t<C>>(name[i]));
  TXmlNameHead head;
  std::memcpy(&head, units, sizeof head);
  return head;
}


// Text nodes are the most numerous: their length shares the last word of
// the base.
static_assert(sizeof(TXmlText) == sizeof(TXmlNode) + sizeof(void*));

const String& EmptyName() {
  static const String empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------
// TXmlArena

namespace xml_detail {

namespace {

// The C library's chunks of the documents a thread freed, kept for its next
// documents. Given back to the C library one by one, they leave free memory
// at the top of the heap, which the library then returns to the system
// (madvise, with a TLB shoot-down on every core), only to fault it in again
// for the next document: an import parses thousands in a row.
class TChunkCache {
 public:
  ~TChunkCache() {
    for (size_t i = 0; i < FCount; ++i) std::free(FChunks[i].Data);
    FCount = 0;
    Gone() = true;
  }
  // A kept chunk of at least `size` bytes (its size in `size`), or null.
  void* Take(size_t& size) {
    size_t best = kSlots;
    for (size_t i = 0; i < FCount; ++i)
      if (FChunks[i].Size >= size && (best == kSlots || FChunks[i].Size < FChunks[best].Size)) best = i;
    if (best == kSlots) return nullptr;
    void* chunk = FChunks[best].Data;
    size = FChunks[best].Size;
    FHeld -= size;
    FChunks[best] = FChunks[--FCount];
    return chunk;
  }
  // False when the chunk does not fit: the caller frees it.
  bool Keep(void* chunk, size_t size) {
    if (FCount == kSlots || FHeld + size > kMaxHeld) return false;
    FChunks[FCount++] = {chunk, size};
    FHeld += size;
    return true;
  }
  // True once the thread's cache is destroyed (documents freed later, by
  // other thread-local or static destructors, go straight to the library).
  static bool& Gone() {
    static thread_local bool gone = false;
    return gone;
  }

 private:
  static constexpr size_t kSlots = 64;
  static constexpr size_t kMaxHeld = size_t(2) << 20;
  struct TChunk {
    void* Data;
    size_t Size;
  };
  TChunk FChunks[kSlots] = {};
  size_t FCount = 0;
  size_t FHeld = 0;
};

TChunkCache* ThreadChunks() {
  if (TChunkCache::Gone()) return nullptr;
  static thread_local TChunkCache cache;
  return &cache;
}

}  // namespace

}  // namespace xml_detail

TXmlArena::~TXmlArena() {
  xml_detail::TChunkCache* kept = xml_detail::ThreadChunks();
  while (FChunks != nullptr) {
    TChunk* previous = FChunks->Previous;
    if (FChunks->Mapped)
      xml_detail::GiveBackHugePages(FChunks, FChunks->Size);
    else if (!kept || !kept->Keep(FChunks, FChunks->Size))
      std::free(FChunks);
    FChunks = previous;
  }
}

namespace xml_detail {

// Memory in whole huge pages, aligned to them, or null. A large document
// then takes one page fault per 2 MB instead of one per 4 KB.
void* MapHugePages(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + size;
  if (start + size + kHugePage > tail) munmap(reinterpret_cast<void*>(tail), start + size + kHugePage - tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
#else
  (void)size;
  return nullptr;
#endif
}

namespace {

// Large blocks freed by one document and kept for the next, as the C
// library keeps its heap: fresh pages cost the kernel's zeroing on every
// parse. Few and bounded, so that an idle program holds little.
class THugePageCache {
 public:
  void* Take(size_t& size) {
    std::lock_guard<std::mutex> lock(FMutex);
    size_t best = kSlots;
    for (size_t i = 0; i < FCount; ++i)
      if (FBlocks[i].Size >= size && (best == kSlots || FBlocks[i].Size < FBlocks[best].Size)) best = i;
    if (best == kSlots) return nullptr;
    void* block = FBlocks[best].Data;
    size = FBlocks[best].Size;
    FHeld -= size;
    FBlocks[best] = FBlocks[--FCount];
    return block;
  }
  // False when the block does not fit: the caller returns it to the system.
  bool Keep(void* block, size_t size) {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FCount == kSlots || FHeld + size > kMaxHeld) return false;
    FBlocks[FCount++] = {block, size};
    FHeld += size;
    return true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(FMutex);
    while (FCount > 0) {
      --FCount;
      munmap(FBlocks[FCount].Data, FBlocks[FCount].Size);
    }
    FHeld = 0;
  }

 private:
  static constexpr size_t kSlots = 4;
  static constexpr size_t kMaxHeld = size_t(64) << 20;
  struct TBlock {
    void* Data;
    size_t Size;
  };
  std::mutex FMutex;
  TBlock FBlocks[kSlots] = {};
  size_t FCount = 0;
  size_t FHeld = 0;
};

// Never destroyed: documents may be freed by static destructors.
THugePageCache& Cache() {
  static THugePageCache* cache = new THugePageCache;
  return *cache;
}

}  // namespace

void* TakeHugePages(size_t& size) {
  if (void* block = Cache().Take(size)) return block;
  return MapHugePages(size);
}

void GiveBackHugePages(void* block, size_t size) {
  if (!Cache().Keep(block, size)) munmap(block, size);
}

}  // namespace xml_detail

void TXmlArena::ReleaseCache() { xml_detail::Cache().Release(); }

namespace {

using xml_detail::kHugePage;

}  // namespace

void* TXmlArena::AllocateSlow(size_t size) {
  // Each chunk is at least as large as all before it together, up to 64 KB
  // from the C library; once a document holds 4 MB, its chunks come in huge
  // pages, again growing with the document, up to 32 MB. Large requests get
  // a chunk of their own size.
  const size_t header = (sizeof(TChunk) + 7) & ~size_t(7);
  TChunk* chunk = nullptr;
  size_t chunkSize = 0;
  if (FReserved >= (size_t(4) << 20)) {
    chunkSize = std::clamp<size_t>(FReserved / 2, kHugePage, size_t(32) << 20);
    if (chunkSize < size + header) chunkSize = size + header;
    chunkSize = (chunkSize + kHugePage - 1) & ~(kHugePage - 1);
    chunk = static_cast<TChunk*>(xml_detail::TakeHugePages(chunkSize));
    if (chunk != nullptr) chunk->Mapped = true;
  }
  if (chunk == nullptr) {
    chunkSize = std::clamp<size_t>(FReserved, 2048, size_t(64) << 10);
    if (chunkSize < size + header) chunkSize = size + header;
    xml_detail::TChunkCache* kept = xml_detail::ThreadChunks();
    chunk = kept ? static_cast<TChunk*>(kept->Take(chunkSize)) : nullptr;
    if (chunk == nullptr) chunk = static_cast<TChunk*>(std::malloc(chunkSize));
    if (chunk == nullptr) throw std::bad_alloc();
    chunk->Mapped = false;
  }
  chunk->Previous = FChunks;
  chunk->Size = chunkSize;
  FChunks = chunk;
  FReserved += chunkSize;
  char* start = reinterpret_cast<char*>(chunk) + header;
  FNext = start + size;
  FEnd = reinterpret_cast<char*>(chunk) + chunkSize;
  return start;
}

// ---------------------------------------------------------------------------
// TXmlNodeList

namespace {

// Appends an item, moving the list to room twice as large when it is full
// (the old room stays in the arena: lists only grow while a tree is built,
// so the waste is below the final size). The list's head afterwards.
TXmlListHead* ListAppend(TXmlListHead* head, void* item, TXmlArena& arena) {
  if (head->Count == head->Capacity) {
    const uint32_t capacity = head->Capacity == 0 ? 4 : head->Capacity * 2;
    auto* grown = static_cast<TXmlListHead*>(arena.Allocate(sizeof(TXmlListHead) + capacity * sizeof(void*)));
    grown->Count = head->Count;
    grown->Capacity = capacity;
    if (head->Count > 0) std::memcpy(grown->Items<void*>(), head->Items<void*>(), head->Count * sizeof(void*));
    head = grown;
  }
  head->Items<void*>()[head->Count++] = item;
  return head;
}

// A list of exactly these items.
TXmlListHead* ListOf(const void* items, size_t count, TXmlArena& arena) {
  if (count == 0) return &xml_detail::EmptyList;
  auto* head = static_cast<TXmlListHead*>(arena.Allocate(sizeof(TXmlListHead) + count * sizeof(void*)));
  head->Count = head->Capacity = static_cast<uint32_t>(count);
  std::memcpy(head->Items<void*>(), items, count * sizeof(void*));
  return head;
}

// Removes the item at index, moving the later ones down.
void ListRemove(TXmlListHead* head, uint32_t index) {
  void** items = head->Items<void*>();
  std::memmove(items + index, items + index + 1, (head->Count - index - 1) * sizeof(void*));
  --head->Count;
}

}  // namespace

void TXmlNodeList::Append(TXmlNode* node, TXmlArena& arena) { FHead = ListAppend(FHead, node, arena); }

void TXmlNodeList::Assign(TXmlNode* const* nodes, size_t count, TXmlArena& arena) {
  FHead = ListOf(nodes, count, arena);
}

void TXmlNodeList::Remove(TXmlNode* node) {
  // Searched from the end: clearing frees the last child first.
  TXmlNode* const* items = FHead->Items<TXmlNode*>();
  for (uint32_t i = FHead->Count; i-- > 0;) {
    if (items[i] == node) {
      ListRemove(FHead, i);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// TXmlDocument

TXmlDocument::TXmlDocument(StringView rootNodeName) {
  new (this) TXmlNode(this, rootNodeName);  // the document owns it from here on
}

TXmlDocument::~TXmlDocument() {
  // Arena nodes need no destructor and the tree needs no unlinking: only
  // the nodes holding memory of their own are destroyed, the last first.
  FDestroying = true;
  while (!FOwningNodes.empty()) {
    TXmlNode* node = FOwningNodes.back();
    if (NodeOrigin(node) & kFromHeap)
      delete node;
    else
      node->~TXmlNode();
  }
}

RawByteString TXmlDocument::GetAsString() const { return TXmlWriter().WriteToString(this); }

void TXmlDocument::WrapRoot(StringView newRootNodeName) {
  VELMORA_ASSERT(FRootNode != nullptr, "TXmlDocument.WrapRoot");
  TXmlNode* oldRoot = FRootNode;
  FRootNode = nullptr;  // so that the new root does not free it
  TXmlNode* newRoot = nullptr;
  try {
    newRoot = new (this) TXmlNode(this, newRootNodeName);
    newRoot->ChildNodes.Append(oldRoot, FArena);
  } catch (...) {
    delete newRoot;  // out of memory: keep the document as it was
    FRootNode = oldRoot;
    throw;
  }
  oldRoot->FParent = newRoot;
}

const String& TXmlDocument::InternName(StringView name) {
  return FindName(name.data(), name.size(), HeadOf(name.data(), name.size()));
}

const String& TXmlDocument::InternName(const char16_t* name, size_t size, const TXmlNameHead& head) {
  return FindName(name, size, head);
}

const String& TXmlDocument::InternAsciiName(const char* name, size_t size, const TXmlNameHead& head) {
  return FindName(name, size, head);
}

template <typename C>
const String& TXmlDocument::FindName(const C* name, size_t size, const TXmlNameHead& head) {
  if (size == 0) return EmptyName();
  if (FNames.size() * 2 >= FNameSlots.size()) GrowNames();
  const auto unit = [name](size_t i) { return static_cast<char16_t>(static_cast<std::make_unsigned_t<C>>(name[i])); };
  const uint64_t hash = HashName(head, size, size > 8 ? unit(size - 1) : 0);
  const size_t mask = FNameSlots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    TNameSlot& slot = FNameSlots[i];
    if (slot.Name == nullptr) {
      auto stored = std::make_unique<String>(size, u'\0');
      for (size_t k = 0; k < size; ++k) (*stored)[k] = unit(k);
      FNames.push_back(std::move(stored));
      slot = {FNames.back().get(), hash, head, size};
      return *slot.Name;
    }
    if (slot.Hash == hash && slot.Head.Lo == head.Lo && slot.Head.Hi == head.Hi && slot.Size == size) {
      // The head holds the first eight units: only longer names need more.
      const char16_t* stored = slot.Name->data();
      size_t k = 8;
      while (k < size && stored[k] == unit(k)) ++k;
      if (k >= size) return *slot.Name;
    }
  }
}

void TXmlDocument::GrowNames() {
  std::vector<TNameSlot> slots(FNameSlots.empty() ? 64 : FNameSlots.size() * 2, TNameSlot{nullptr, 0, {}, 0});
  const size_t mask = slots.size() - 1;
  for (const TNameSlot& slot : FNameSlots) {
    if (slot.Name == nullptr) continue;
    size_t i = slot.Hash & mask;
    while (slots[i].Name != nullptr) i = (i + 1) & mask;
    slots[i] = slot;
  }
  FNameSlots.swap(slots);
}

StringView TXmlDocument::StoreText(StringView text) {
  if (text.empty()) return {};
  char16_t* copy = FArena.AllocateChars(text.size());
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  return StringView(copy, text.size());
}

// ---------------------------------------------------------------------------
// TXmlNode

void* TXmlNode::operator new(size_t size) {
  void* block = std::malloc(size + kNodeHeader);
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, &kFromHeap, sizeof kFromHeap);
  return static_cast<char*>(block) + kNodeHeader;
}

void TXmlNode::operator delete(void* block) {
  if (block != nullptr && (NodeOrigin(block) & kFromHeap) != 0) std::free(static_cast<char*>(block) - kNodeHeader);
}

void TXmlNode::operator delete(void*, TXmlDocument*) {}

TXmlNode::TXmlNode(TXmlNode* parent, StringView name) {
  VELMORA_ASSERT(parent != nullptr, "TXmlNode.Create");
  if (!parent->CanHaveChildren()) throw EXmlException(u"Invalid child node.");
  TXmlDocument* document = parent->GetDocument();
  CheckOrigin(document);
  SetDocument(document);
  FName = &document->InternName(name);
  parent->ChildNodes.Append(this, document->FArena);
  FParent = parent;
  try {
    CountIfOwning();
  } catch (...) {
    Unlink();  // no destructor runs for a node whose constructor failed
    throw;
  }
}

TXmlNode::TXmlNode(TXmlDocument* document, StringView name) {
  VELMORA_ASSERT(document != nullptr, "TXmlNode.Create");
  CheckOrigin(document);
  FName = &document->InternName(name);
  delete document->FRootNode;
  document->FRootNode = this;
  SetDocument(document);
  try {
    CountIfOwning();
  } catch (...) {
    Unlink();
    throw;
  }
}

TXmlNode::~TXmlNode() {
  if (!GetDocument()->FDestroying) {
    Unlink();
    ClearAttributes();
    ClearChildNodes();
  }
  if (FOwningIndex >= 0) {
    // Swap-removal; the document removes from the end.
    auto& owning = GetDocument()->FOwningNodes;
    TXmlNode* last = owning.back();
    owning[static_cast<size_t>(FOwningIndex)] = last;
    last->FOwningIndex = FOwningIndex;
    owning.pop_back();
  }
}

// A node from a document's arena joins that document only.
void TXmlNode::CheckOrigin(const TXmlDocument* document) const {
  const uintptr_t origin = Origin();
  VELMORA_ASSERT((origin & kFromHeap) != 0 || origin == reinterpret_cast<uintptr_t>(document), "TXmlNode.Create");
}

void TXmlNode::CountIfOwning() {
  if (Origin() & kFromHeap) HoldsOwnMemory();
}

void TXmlNode::HoldsOwnMemory() {
  if (FOwningIndex >= 0) return;
  GetDocument()->FOwningNodes.push_back(this);
  FOwningIndex = static_cast<int32_t>(GetDocument()->FOwningNodes.size() - 1);
}

void TXmlNode::Unlink() {
  if (FParent != nullptr) {
    FParent->ChildNodes.Remove(this);
    FParent = nullptr;
  }
  TXmlDocument* document = GetDocument();
  if (document != nullptr && document->FRootNode == this) document->FRootNode = nullptr;
}

void TXmlNode::AddAttribute(StringView name, TXmlStoredText value) {
  AppendAttribute(GetDocument()->InternName(name), value.Text);
}

void TXmlNode::AppendAttribute(const String& storedName, StringView storedValue) {
  TXmlArena& arena = GetDocument()->FArena;
  auto* attribute = static_cast<TXmlAttribute*>(arena.Allocate(sizeof(TXmlAttribute)));
  new (attribute) TXmlAttribute{storedName, storedValue};
  FAttributes = ListAppend(FAttributes, attribute, arena);
}

void TXmlNode::AssignAttributes(const TXmlAttribute* attributes, size_t count) {
  if (count == 0) {
    FAttributes = &xml_detail::EmptyList;
    return;
  }
  // The head, the pointers and the records in one block.
  char* block = static_cast<char*>(
      GetDocument()->FArena.Allocate(sizeof(TXmlListHead) + count * (sizeof(TXmlAttribute*) + sizeof(TXmlAttribute))));
  auto* head = reinterpret_cast<TXmlListHead*>(block);
  head->Count = head->Capacity = static_cast<uint32_t>(count);
  TXmlAttribute** items = head->Items<TXmlAttribute*>();
  auto* records = reinterpret_cast<TXmlAttribute*>(items + count);
  for (size_t i = 0; i < count; ++i) {
    new (records + i) TXmlAttribute(attributes[i]);
    items[i] = records + i;
  }
  FAttributes = head;
}

void TXmlNode::AddAttribute(StringView name, StringView value) {
  AddAttribute(name, TXmlStoredText{GetDocument()->StoreText(value)});
}

void TXmlNode::SetAttribute(StringView name, StringView value) {
  const int32_t index = IndexOfAttribute(name);
  if (index >= 0)
    FAttributes->Items<TXmlAttribute*>()[index]->Value = GetDocument()->StoreText(value);
  else
    AddAttribute(name, value);
}

String TXmlNode::GetAttribute(StringView name) const {
  const int32_t index = IndexOfAttribute(name);
  return index >= 0 ? String(FAttributes->Items<TXmlAttribute*>()[index]->Value) : String();
}

PXmlAttribute TXmlNode::GetAttributeItem(int32_t index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  return FAttributes->Items<TXmlAttribute*>()[index];
}

int32_t TXmlNode::IndexOfAttribute(StringView name) const {
  TXmlAttribute* const* items = FAttributes->Items<TXmlAttribute*>();
  for (uint32_t i = 0; i < FAttributes->Count; ++i)
    if (items[i]->Name == name) return static_cast<int32_t>(i);
  return -1;
}

bool TXmlNode::DeleteAttribute(int32_t index) {
  if (index < 0 || index >= GetAttributeCount()) return false;
  ListRemove(FAttributes, static_cast<uint32_t>(index));
  return true;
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
      std::count_if(ChildNodes.begin(), ChildNodes.end(), [&](const TXmlNode* n) { return *n->FName == childName; }));
}

TXmlNodes TXmlNode::GetChildNodesByName(StringView name) const {
  TXmlNodes result;
  for (TXmlNode* child : ChildNodes)
    if (*child->FName == name) result.push_back(child);
  return result;
}

TXmlNode* TXmlNode::FindChildNode(StringView path) const {
  const size_t slash = path.find(u'/');
  const StringView head = path.substr(0, slash);
  const StringView rest = slash == StringView::npos ? StringView() : path.substr(slash + 1);
  if (head.empty()) return nullptr;
  for (TXmlNode* child : ChildNodes) {
    if (*child->FName != head) continue;
    if (rest.empty()) return child;
    if (TXmlNode* found = child->FindChildNode(rest)) return found;
  }
  return nullptr;
}

String TXmlNode::GetInnerText() const {
  String result;
  for (const TXmlNode* child : ChildNodes) {
    if (!child->FName->empty()) continue;  // an element
    if (auto text = dynamic_cast<const TXmlText*>(child)) {
      result += text->GetText();
    } else if (auto raw = dynamic_cast<const TXmlRawText*>(child)) {
      for (char b : raw->RawData) result.push_back(static_cast<char16_t>(static_cast<uint8_t>(b)));
    }
  }
  return result;
}

void TXmlNode::CopyChildNode(const TXmlNode* sourceNode) {
  VELMORA_ASSERT(sourceNode != nullptr && sourceNode->GetDocument() != GetDocument(), "TXmlNode.CopyChildNode");
  if (auto text = dynamic_cast<const TXmlText*>(sourceNode)) {
    new (GetDocument()) TXmlText(this, text->GetText());
  } else if (auto raw = dynamic_cast<const TXmlRawText*>(sourceNode)) {
    new (GetDocument()) TXmlRawText(this, raw->RawData);
  } else if (auto cdata = dynamic_cast<const TXmlCData*>(sourceNode)) {
    new (GetDocument()) TXmlCData(this, cdata->GetContent());
  } else if (auto comment = dynamic_cast<const TXmlComment*>(sourceNode)) {
    new (GetDocument()) TXmlComment(this, comment->GetText());
  } else {
    TXmlNode* copy = new (GetDocument()) TXmlNode(this, *sourceNode->FName);
    TXmlAttribute* const* items = sourceNode->FAttributes->Items<TXmlAttribute*>();
    for (uint32_t i = 0; i < sourceNode->FAttributes->Count; ++i) copy->AddAttribute(items[i]->Name, items[i]->Value);
    for (const TXmlNode* child : sourceNode->ChildNodes) copy->CopyChildNode(child);
  }
}

}  // namespace common
