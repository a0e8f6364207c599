/*
 * Reads and changes the welds and bonds of parts, their categories and their optional columns
 * through requests to the data server. Welds and bonds work alike, so the public functions for
 * reading, adding and importing are thin wrappers that choose a template by the record type, and
 * TKind supplies what differs between the two. Reads that the server refuses leave an empty or
 * unchanged result, while changes go through PostOrRaise or SendOrRaise and raise. Batch changes
 * put one element per record into a single request, which PostLocations sends to the controller of
 * the given kind.
 */
#include "velmora/services/ws_locations.h"

#include <algorithm>

#include "libs/common/xml_child_values.h"
#include "velmora/services/location_nodes.h"
#include "velmora/services/part_serializer.h"
#include "velmora/services/ws_images.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;
using common::TXmlNode;

namespace {

const TXmlNode* Root(const IWSResponsePtr& response) { return response->GetXmlDoc()->GetRootNode(); }

// Ids 4 and 9 give ids=4,9. An empty list would give a bare ids=, which GetLocationsById avoids by
// returning first.
String IdsQuery(const std::vector<int32_t>& ids) {
  String q = u"ids=";
  for (size_t i = 0; i < ids.size(); ++i) q += (i ? u"," : u"") + IntToStr(ids[i]);
  return q;
}

// Controller names the URL part and Element the XML element of a kind. Both treat every value
// other than ltBond as a weld, so callers must pass a valid kind.
const char16_t* Controller(TLocationType type) { return type == ltBond ? u"bonds" : u"welds"; }
const char16_t* Element(TLocationType type) { return type == ltBond ? u"Bond" : u"Weld"; }

// The twin operations of welds and bonds.
template <typename R>
struct TKind;

// Both specialisations must offer the same member names, because the templates below use them
// without knowing the kind. E is the exception raised when a change to this kind fails.
template <>
struct TKind<TWeld> {
  using E = EWeldUpdateFailed;
  static constexpr TLocationType Type = ltWeld;
  static TWeld Read(const TXmlNode* n) { return ReadWeldNode(n); }
  static TWelds ReadList(const TXmlNode* root, StringView group) { return ReadWeldList(root, group); }
  static void WriteFull(TXmlNode* n, int32_t partId, const TWeld& w) { WriteFullWeld(n, partId, w); }
  static bool AllEmpty(const TWelds& list) { return AllWeldsEmpty(list); }
};

template <>
struct TKind<TBond> {
  using E = EBondUpdateFailed;
  static constexpr TLocationType Type = ltBond;
  static TBond Read(const TXmlNode* n) { return ReadBondNode(n); }
  static TBonds ReadList(const TXmlNode* root, StringView group) { return ReadBondList(root, group); }
  static void WriteFull(TXmlNode* n, int32_t partId, const TBond& b) { WriteFullBond(n, partId, b); }
  static bool AllEmpty(const TBonds& list) { return AllBondsEmpty(list); }
};

// Returns false on refusal and leaves out as it was, so a caller that ignores the result must pass
// in an empty list, as ExportImageToJson does.
template <typename R>
bool GetPartLocations(int32_t partId, std::vector<R>& out) {
  IWSResponsePtr response;
  const String query = TKind<R>::Type == ltBond ? u"join=bonds" : u"join=welds";
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", partId, query), nullptr, response)) return false;
  out = TKind<R>::ReadList(Root(response), u"Part");
  return true;
}

template <typename R>
void GetPartWithLocations(int32_t partId, std::unique_ptr<TPart>& part, TImagesWithThumbnails& images,
                          std::vector<R>& out) {
  // Everything is cleared ahead of the request, so a refusal leaves a null part and two empty
  // lists rather than data of an earlier part.
  part.reset();
  images.clear();
  out.clear();
  IWSResponsePtr response;
  const String query = TKind<R>::Type == ltBond ? u"join=bonds" : u"join=welds";
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", partId, query), nullptr, response)) return;
  out = TKind<R>::ReadList(Root(response), u"Part");
  const TXmlNode* node = Root(response)->FindChildNode(u"Part");
  // Without a Part element the part stays null, so callers have to test it even after an accepted
  // request.
  if (!node) return;
  ReadPartImages(node, partId, images);
  // The joined kind comes as whole records, deleted ones included; the
  // part's index lists hold only the records that are not deleted.
  common::TXmlNodes welds = node->GetChildNodesByName(u"Weld"), bonds = node->GetChildNodesByName(u"Bond");
  common::TXmlNodes& joined = TKind<R>::Type == ltBond ? bonds : welds;
  // Drops pointers from the local list only; neither the document nor the records already read
  // into out are touched. The list that was not joined needs no such filter.
  std::erase_if(joined, [](const TXmlNode* n) { return common::GetChildInteger(n, u"deleted", 0) != 0; });
  // Bonds come before welds here. Both arguments have the same type, so the compiler would not
  // notice a swap.
  TPartDeserializer::DeserializePartFromNode(node, node->GetChildNodesByName(u"Image"), bonds, welds,
                                             node->GetChildNodesByName(u"Route"), part);
}

// Clears out even when nothing is asked for, so an empty id list and a refused request both give
// an empty result. The answer groups its records under bonds or welds, not under Part as in the
// part queries.
template <typename R>
void GetLocationsById(const std::vector<int32_t>& ids, std::vector<R>& out) {
  out.clear();
  if (ids.empty()) return;
  constexpr TLocationType type = TKind<R>::Type;
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(Controller(type), 0, IdsQuery(ids), u"viewMany"), nullptr,
                            response))
    return;
  out = TKind<R>::ReadList(Root(response), type == ltBond ? u"bonds" : u"welds");
}

// The record an accepted change answers with; an answer without it cannot
// be read (and the change may have been made all the same).
template <typename R>
R ReadAnswerElement(const IWSResponsePtr& response) {
  const TXmlNode* node = Root(response)->FindChildNode(Element(TKind<R>::Type));
  // This call has to leave by exception, since the line after it would otherwise read from a null
  // node.
  if (!node) Client().RaiseAnswerLacks(response, Element(TKind<R>::Type));
  return TKind<R>::Read(node);
}

// Posts the full record and reads back the server's version of it. stored is assigned last, so it
// keeps its old value when the post or the reading raises.
template <typename R>
void AddLocation(int32_t partId, const R& record, R& stored) {
  auto request = std::make_shared<TWSRequest>();
  TKind<R>::WriteFull(request->AddNode(Element(TKind<R>::Type)), partId, record);
  stored =
      ReadAnswerElement<R>(PostOrRaise<typename TKind<R>::E>(Client().BuildUrl(Controller(TKind<R>::Type)), request));
}

// Sends the entries that are not empty; answers the root of the answer and
// how many were sent, or null when there was nothing to send.
template <typename R>
IWSResponsePtr SendImport(int32_t partId, const std::vector<R>& list, size_t& sent) {
  // Counted here because the list's size is no measure of the answer: of five entries with two
  // empty, three are sent and three should come back.
  sent = 0;
  if (TKind<R>::AllEmpty(list)) return nullptr;
  auto request = std::make_shared<TWSRequest>();
  for (const R& r : list) {
    if (r.IsEmpty()) continue;
    TKind<R>::WriteFull(request->AddNode(Element(TKind<R>::Type)), partId, r);
    ++sent;
  }
  return PostOrRaise<typename TKind<R>::E>(Client().BuildUrl(Controller(TKind<R>::Type), 0, u"", u"import"), request);
}

// True only when the answer has as many elements as were sent. False therefore covers both a short
// answer and a list with nothing to send, while a failed post raises.
template <typename R>
bool ImportLocations(int32_t partId, const std::vector<R>& list) {
  size_t sent = 0;
  const IWSResponsePtr response = SendImport(partId, list, sent);
  return response && Root(response)->GetChildNodesByName(Element(TKind<R>::Type)).size() == sent;
}

template <typename R>
void ImportLocationsAndRead(int32_t partId, const std::vector<R>& list, std::vector<R>& stored) {
  stored.clear();
  size_t sent = 0;
  const IWSResponsePtr response = SendImport(partId, list, sent);
  // With nothing to send, stored stays empty and is not sized to the list, so callers must check
  // its size before using the list's indexes.
  if (!response) return;
  // The answer lists the entries sent, in order; empty entries were not sent.
  const common::TXmlNodes answers = Root(response)->GetChildNodesByName(Element(TKind<R>::Type));
  // Keeps stored[i] matched to list[i]. For the entries A, empty, C and the answers a, c, the
  // result is a, a default record, c.
  stored.resize(list.size());
  size_t next = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].IsEmpty()) continue;
    // If the answer is short, the remaining records stay default constructed instead of reading
    // past its end.
    if (next < answers.size()) stored[i] = TKind<R>::Read(answers[next]);
    ++next;
  }
}

// Shared end of the batch changes. It drops the answer, so these functions tell success only by
// not raising. The id passed to BuildUrl is 0 because the records are named inside the request.
void PostLocations(TLocationType type, StringView action, const IWSRequestPtr& request) {
  PostOrRaise<ELocationUpdateFailed>(Client().BuildUrl(Controller(type), 0, u"", action), request);
}

// Both kinds of category come from one controller and are told apart by type: 1 for welds, 2 for
// bonds. A refused request gives an empty list.
void ReadCategories(int32_t type, TLocationCategories& out) {
  out.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"categories", 0, u"type=" + IntToStr(type)), nullptr, response))
    return;
  for (const TXmlNode* n : Root(response)->GetChildNodesByName(u"Category")) out.push_back(ReadCategoryNode(n));
}

// Creates and changes alike: the Create functions pass id 0, the Save functions the id of an
// existing category. A failure raises EWeldCategoryUpdateFailed for bond categories too.
void SaveCategory(int32_t type, int32_t id, StringView name, uint32_t color, TLocationCategory& category) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Category");
  request->AddValue(u"name", name);
  request->AddValue(u"color", ColorToWire(color));
  request->AddValue(u"type", type);
  const IWSResponsePtr response = PostOrRaise<EWeldCategoryUpdateFailed>(Client().BuildUrl(u"categories", id), request);
  // An Id of -1 tells the caller that the change was accepted but the answer held no category. The
  // other fields then keep what the caller had in them.
  category.Id = -1;
  if (const TXmlNode* n = Root(response)->FindChildNode(u"Category")) category = ReadCategoryNode(n);
}

}  // namespace

// The record type, and with it the TKind used, is deduced from the list argument in this and the
// following wrappers.
bool GetPartWelds(int32_t partId, TWelds& welds) { return GetPartLocations(partId, welds); }
bool GetPartBonds(int32_t partId, TBonds& bonds) { return GetPartLocations(partId, bonds); }
void GetPartWithWelds(int32_t partId, std::unique_ptr<TPart>& part, TImagesWithThumbnails& images, TWelds& welds) {
  GetPartWithLocations(partId, part, images, welds);
}
void GetPartWithBonds(int32_t partId, std::unique_ptr<TPart>& part, TImagesWithThumbnails& images, TBonds& bonds) {
  GetPartWithLocations(partId, part, images, bonds);
}
void GetWeldsById(const std::vector<int32_t>& ids, TWelds& welds) { GetLocationsById(ids, welds); }
void GetBondsById(const std::vector<int32_t>& ids, TBonds& bonds) { GetLocationsById(ids, bonds); }
void GetWeldCategories(TLocationCategories& categories) { ReadCategories(1, categories); }
void GetBondCategories(TLocationCategories& categories) { ReadCategories(2, categories); }

void ReadColumns(TLocationType type, TLocationOptionalColumns& columns) {
  // Checked because the choices below would silently treat any other value as a weld.
  VELMORA_ASSERT(type == ltWeld || type == ltBond, "ReadColumns AType is invalid");
  columns.clear();
  IWSResponsePtr response;
  const String controller = type == ltBond ? u"bond_columns" : u"weld_columns";
  if (!Client().SendRequest(httpGET, Client().BuildUrl(controller), nullptr, response)) return;
  columns = ReadColumnNodes(Root(response), type == ltBond ? u"BondColumn" : u"WeldColumn");
}

// Sends just a name and a reference, where AddWeld sends a full record, and fills weld from the
// answer. ref_id is sent even when it is 0.
void CreateWeld(int32_t partId, StringView name, int32_t refId, TWeld& weld) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Weld");
  request->AddValue(u"part_id", partId);
  request->AddValue(u"name", name);
  request->AddValue(u"ref_id", refId);
  weld = ReadAnswerElement<TWeld>(PostOrRaise<EWeldUpdateFailed>(Client().BuildUrl(u"welds"), request));
}

void CreateBond(int32_t partId, StringView name, int32_t refId, TBond& bond) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Bond");
  request->AddValue(u"name", name);
  request->AddValue(u"part_id", partId);
  // A refId of 0 is left out of the request altogether, unlike in CreateWeld.
  if (refId != 0) request->AddValue(u"ref_id", refId);
  bond = ReadAnswerElement<TBond>(PostOrRaise<EBondUpdateFailed>(Client().BuildUrl(u"bonds"), request));
}

void AddWeld(int32_t partId, const TWeld& weld, TWeld& stored) { AddLocation(partId, weld, stored); }
void AddBond(int32_t partId, const TBond& bond, TBond& stored) { AddLocation(partId, bond, stored); }
bool ImportWelds(int32_t partId, const TWelds& welds) { return ImportLocations(partId, welds); }
bool ImportBonds(int32_t partId, const TBonds& bonds) { return ImportLocations(partId, bonds); }
void ImportWeldsAndRead(int32_t partId, const TWelds& welds, TWelds& stored) {
  ImportLocationsAndRead(partId, welds, stored);
}
void ImportBondsAndRead(int32_t partId, const TBonds& bonds, TBonds& stored) {
  ImportLocationsAndRead(partId, bonds, stored);
}

// Puts all welds into one update request; withComment is handed to the writer of each element.
// Nothing is read back, so the caller's records are not refreshed.
void UpdateWeld(const TWelds& welds, bool withComment) {
  auto request = std::make_shared<TWSRequest>();
  for (const TWeld& w : welds) WriteUpdateWeld(request->AddNode(u"Weld"), w, withComment);
  PostLocations(ltWeld, u"update", request);
}

void UpdateBond(const TBonds& bonds, bool withComment) {
  auto request = std::make_shared<TWSRequest>();
  for (const TBond& b : bonds) WriteUpdateBond(request->AddNode(u"Bond"), b, withComment);
  PostLocations(ltBond, u"update", request);
}

// part_id is written once and then one names value per entry, in the order of the list. Duplicate
// names are not filtered here. The new records are not returned, so a caller that needs their ids
// has to read the part again.
void NewLocations(TLocationType type, int32_t partId, const std::vector<String>& names) {
  VELMORA_ASSERT(!names.empty(), "NewLocations ANames length is zero or fewer");
  auto request = std::make_shared<TWSRequest>();
  request->AddValue(u"part_id", partId);
  for (const String& name : names) request->AddValue(u"names", name);
  PostLocations(type, u"addMany", request);
}

// The ids must all be of the given kind, as the kind alone selects the controller and the element
// name.
void DeleteLocationsById(TLocationType type, const std::vector<int32_t>& ids) {
  auto request = std::make_shared<TWSRequest>();
  for (int32_t id : ids) {
    request->AddNode(Element(type));
    request->AddValue(u"id", id);
  }
  PostLocations(type, u"delete", request);
}

// Swaps the front and back stack of each location. The three lists run in parallel, entry i of
// each describing one location, and entries beyond the shortest list are ignored.
void FlipLocationStacks(TLocationType type, const std::vector<int32_t>& ids, const std::vector<int32_t>& fronts,
                        const std::vector<int32_t>& backs) {
  if (ids.empty()) return;
  auto request = std::make_shared<TWSRequest>();
  bool any = false;
  for (size_t i = 0; i < ids.size() && i < fronts.size() && i < backs.size(); ++i) {
    const int32_t front = fronts[i], back = backs[i];
    // Equal sides need no change; this also covers locations where both sides are unset.
    if (front == back) continue;
    request->AddNode(Element(type));
    request->AddValue(u"id", ids[i]);
    // An unset side is sent as an empty text, so the UnsetValue marker itself does not reach the
    // server. Front 2 with back unset becomes an empty stack_front and stack_back 2.
    if (back == UnsetValue) {
      request->AddValue(u"stack_back", front);
      request->AddValue(u"stack_front", u"");
    } else if (front == UnsetValue) {
      request->AddValue(u"stack_front", back);
      request->AddValue(u"stack_back", u"");
    } else {
      // Front 2 and back 5 become stack_front 5 and stack_back 2.
      request->AddValue(u"stack_front", back);
      request->AddValue(u"stack_back", front);
    }
    any = true;
  }
  // If every entry was skipped the request has no elements, and it is not sent.
  if (any) PostLocations(type, u"update", request);
}

// Applies to welds alone; a call for bonds returns without sending anything. The three lists run
// in parallel up to the shortest.
void UpdateNuggetSizes(TLocationType type, const std::vector<int32_t>& ids, const std::vector<int32_t>& mins,
                       const std::vector<int32_t>& targets) {
  if (ids.empty() || type == ltBond) return;
  auto request = std::make_shared<TWSRequest>();
  for (size_t i = 0; i < ids.size() && i < mins.size() && i < targets.size(); ++i) {
    // A negative value on either side leaves that weld out entirely, so a valid minimum is not
    // sent without its target. Zero is a value and is sent.
    if (mins[i] < 0 || targets[i] < 0) continue;
    request->AddNode(u"Weld");
    request->AddValue(u"id", ids[i]);
    request->AddValue(u"diameter_min", mins[i]);
    request->AddValue(u"diameter_target", targets[i]);
  }
  PostLocations(ltWeld, u"update", request);
}

// Gives one field the same value in all the records listed. fieldName goes into the request as it
// stands, so it must be the server's name for the field.
void UpdateLocationsField(TLocationType type, const std::vector<int32_t>& ids, StringView fieldName, StringView value) {
  auto request = std::make_shared<TWSRequest>();
  for (int32_t id : ids) {
    request->AddNode(Element(type));
    request->AddValue(u"id", id);
    request->AddValue(fieldName, value);
  }
  PostLocations(type, u"update", request);
}

// Unlike UpdateLocationsField, each record brings its own fields and values, so one request can
// change different fields in different records.
void UpdateLocationFieldValues(TLocationType type, const std::vector<TLocationFieldValues>& locations) {
  if (locations.empty()) return;
  auto request = std::make_shared<TWSRequest>();
  for (const TLocationFieldValues& l : locations) {
    request->AddNode(Element(type));
    request->AddValue(u"id", l.Id);
    for (const auto& [field, value] : l.Fields) request->AddValue(field, value);
  }
  PostLocations(type, u"update", request);
}

void SaveWeldCategory(int32_t id, StringView name, uint32_t color, TLocationCategory& category) {
  SaveCategory(1, id, name, color, category);
}
void SaveBondCategory(int32_t id, StringView name, uint32_t color, TLocationCategory& category) {
  SaveCategory(2, id, name, color, category);
}
void CreateWeldCategory(StringView name, uint32_t color, TLocationCategory& category) {
  SaveCategory(1, 0, name, color, category);
}
void CreateBondCategory(StringView name, uint32_t color, TLocationCategory& category) {
  SaveCategory(2, 0, name, color, category);
}
// The id alone names the category and no type is sent, which is why DeleteBondCategory can use the
// same call. Bond callers must therefore expect EWeldCategoryUpdateFailed.
void DeleteWeldCategory(int32_t id) {
  SendOrRaise<EWeldCategoryUpdateFailed>(httpDelete, Client().BuildUrl(u"categories", id), nullptr);
}
void DeleteBondCategory(int32_t id) { DeleteWeldCategory(id); }

// The column is named by the id in the URL, so the element carries just the new visibility as 1 or
// 0. The optional column lists held by callers are not changed; ReadColumns fetches the new state.
void UpdateColumns(TLocationType type, int32_t id, bool visible) {
  VELMORA_ASSERT(type == ltWeld || type == ltBond, "UpdateColumns AType is invalid");
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(type == ltBond ? u"BondColumn" : u"WeldColumn");
  request->AddValue(u"visible", visible ? 1 : 0);
  PostOrRaise<EWeldColumnUpdateFailed>(Client().BuildUrl(type == ltBond ? u"bond_columns" : u"weld_columns", id),
                                       request);
}

}  // namespace velmora
