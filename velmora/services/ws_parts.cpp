/*
 * Turns the data server's answers about parts and groups into model objects and sends changes to
 * them back. Readers send a GET, stop when the server refuses, and walk the children of the
 * answer's root. Full part elements go through ReadPartNode, while GetGroup and the lists with
 * locations build slimmer parts. Creating, copying and updating posts a request of one Part or
 * Group node through a helper that is given the exception type to raise. The named setters end in
 * UpdatePartField or UpdateGroupField.
 */
#include "velmora/services/ws_parts.h"

#include "libs/common/xml_child_values.h"
#include "velmora/services/location_nodes.h"
#include "velmora/services/part_serializer.h"
#include "velmora/services/ws_service_call.h"

namespace velmora {

using namespace platform::rtl;
using common::GetChildInteger;
using common::GetChildString;

namespace {

const TXmlNode* PartsRoot(const IWSResponsePtr& response) { return response->GetXmlDoc()->GetRootNode(); }

// Fills parts and locations from a single answer. The element type of the list picks the reader at
// compile time: TWeld takes ReadWeldList and any other type falls to ReadBondList, so a third kind
// of location would need a branch of its own.
template <typename R>
void ReadAllPartsWith(TParts& parts, std::vector<R>& locations) {
  parts.clear();
  IWSResponsePtr response;
  const bool ok =
      Client().SendRequest(httpGET, Client().BuildUrl(u"parts", 0, u"with_locations=true", u"all"), nullptr, response);
  if (ok) {
    if constexpr (std::is_same_v<R, TWeld>)
      locations = ReadWeldList(PartsRoot(response), u"Part");
    else
      locations = ReadBondList(PartsRoot(response), u"Part");
  }
  // A refused call gets here as well, so the response and its document are both tested before the
  // root is used.
  if (!response || !response->GetXmlDoc()) return;
  for (const TXmlNode* n : PartsRoot(response)->GetChildNodesByName(u"Part")) {
    std::unique_ptr<TPart> part;
    // The four empty lists stand where ReadPartNode passes the Image, Bond, Weld and Route nodes.
    TPartDeserializer::DeserializePartFromNode(n, {}, {}, {}, {}, part);
    if (part) parts.push_back(std::move(part));
  }
}

}  // namespace

// The node must not be null, since its children are looked up at once. Bonds come before welds in
// the call; all four lists have the same type, so swapping two of them would still compile and mix
// up the indexes.
std::unique_ptr<TPart> ReadPartNode(const TXmlNode* node) {
  std::unique_ptr<TPart> part;
  TPartDeserializer::DeserializePartFromNode(node, node->GetChildNodesByName(u"Image"),
                                             node->GetChildNodesByName(u"Bond"), node->GetChildNodesByName(u"Weld"),
                                             node->GetChildNodesByName(u"Route"), part);
  return part;
}

// Null means either a refusal or an answer without a Part element; the caller cannot tell which.
std::unique_ptr<TPart> GetPart(int32_t id) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", id), nullptr, response)) return nullptr;
  const TXmlNode* node = PartsRoot(response)->FindChildNode(u"Part");
  return node ? ReadPartNode(node) : nullptr;
}

void GetAllParts(TParts& parts) {
  parts.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"parts", 0, u"", u"all"), nullptr, response)) return;
  // An element that yields no part is dropped, so the list can be shorter than the answer.
  for (const TXmlNode* n : PartsRoot(response)->GetChildNodesByName(u"Part"))
    if (auto part = ReadPartNode(n)) parts.push_back(std::move(part));
}

std::unique_ptr<TGroup> GetGroup(int32_t id) {
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"groups", id), nullptr, response)) return nullptr;
  const TXmlNode* g = PartsRoot(response)->FindChildNode(u"Group");
  if (!g) return nullptr;
  TSubGroups subGroups;
  // A Group element without children is passed over; it would otherwise become an entry with id -1
  // and an empty name. Deeper levels are not read: a subgroup keeps just its id, name and comment.
  for (const TXmlNode* n : g->GetChildNodesByName(u"Group"))
    if (n->GetChildNodeCount() > 0)
      subGroups.push_back(
          {GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""), GetChildString(n, u"comment", u"")});
  TParts parts;
  for (const TXmlNode* n : g->GetChildNodesByName(u"Part")) {
    if (n->GetChildNodeCount() == 0) continue;
    // These parts carry the numbers of bonds and welds but empty index lists for them, while
    // images and routes do get their indexes. A missing count becomes -1, which keeps it apart
    // from a real count of 0. Bond count comes before weld count, and both are integers, so the
    // order has to be kept by hand.
    parts.push_back(std::make_unique<TPart>(
        GetChildInteger(n, u"id", -1), GetChildString(n, u"name", u""), GetChildInteger(n, u"group_id", -1),
        GetChildString(n, u"measurement_type", u""), GetChildInteger(n, u"bond_count", -1),
        GetChildInteger(n, u"weld_count", -1), TLocationIndexes{}, TLocationIndexes{},
        ReadImageIndexNodes(n->GetChildNodesByName(u"Image")), ReadRouteIndexNodes(n->GetChildNodesByName(u"Route")),
        GetChildString(n, u"meta", u""), GetChildString(n, u"comment", u"")));
  }
  return std::make_unique<TGroup>(GetChildInteger(g, u"id", -1), GetChildString(g, u"name", u""),
                                  GetChildInteger(g, u"parent_id", -1), std::move(parts), std::move(subGroups),
                                  GetChildString(g, u"comment", u""));
}

void GetAllPartsWelds(TParts& parts, TWelds& welds) { ReadAllPartsWith(parts, welds); }
void GetAllPartsBonds(TParts& parts, TBonds& bonds) { ReadAllPartsWith(parts, bonds); }

// A groupId of 0 or -1 adds no group_id, so the -1 that readers use for a missing group is never
// sent as if it were one.
IWSRequestPtr BuildPartRequest(StringView name, StringView measurementType, StringView meta, const TGUID& uid,
                               int32_t groupId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Part");
  request->AddValue(u"name", name);
  request->AddValue(u"measurement_type", measurementType);
  request->AddValue(u"meta", meta);
  if (uid != GUID_NULL) request->AddValue(u"uid", uid);
  if (groupId > 0) request->AddValue(u"group_id", groupId);
  return request;
}

// GUID_NULL keeps the uid out of the request. A result of -1 means the post went through but the
// answer held no Part/id; a refusal raises instead.
int32_t CreatePart(StringView name, int32_t groupId, StringView measurementType, StringView meta) {
  return PostOrRaise<EPartUpdateFailed>(Client().BuildUrl(u"parts"),
                                        BuildPartRequest(name, measurementType, meta, GUID_NULL, groupId))
      ->ReadValue(u"Part/id", -1);
}

int32_t CopyPart(int32_t id, int32_t groupId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Part");
  if (groupId > 0) request->AddValue(u"group_id", groupId);
  return PostOrRaise<EPartUpdateFailed>(Client().BuildUrl(u"parts", id, u"", u"copy"), request)
      ->ReadValue(u"Part/id", -1);
}

int32_t DuplicatePart(int32_t id) {
  // Null covers a refusal and a missing Part element, and both raise below before anything is
  // copied.
  const std::unique_ptr<TPart> part = GetPart(id);
  // Copying into an unknown group would file the copy in the wrong place.
  if (!part) throw EPartUpdateFailed(u"Part " + IntToStr(id) + u" could not be read");
  // A part whose group is -1 or 0 is copied without a group_id, because CopyPart sends only ids
  // above 0.
  return CopyPart(id, part->GroupId());
}

int32_t CreateGroup(StringView name, int32_t parentId) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Group");
  request->AddValue(u"name", name);
  if (parentId > 0) request->AddValue(u"parent_id", parentId);
  return PostOrRaise<EGroupUpdateFailed>(Client().BuildUrl(u"groups"), request)->ReadValue(u"Group/id", -1);
}

int32_t CopyGroup(int32_t id) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Group");
  return PostOrRaise<EGroupUpdateFailed>(Client().BuildUrl(u"groups", id, u"", u"copy"), request)
      ->ReadValue(u"Group/id", -1);
}

// Changes one field per request. The field name goes into the Part node as given and is not
// checked here, so it must be spelled as the server knows it.
void UpdatePartField(int32_t id, StringView field, StringView value) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Part");
  request->AddValue(field, value);
  PostOrRaise<EPartUpdateFailed>(Client().BuildUrl(u"parts", id), request);
}

void UpdateGroupField(int32_t id, StringView field, StringView value) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Group");
  request->AddValue(field, value);
  PostOrRaise<EGroupUpdateFailed>(Client().BuildUrl(u"groups", id), request);
}

void DeletePart(int32_t id) { SendOrRaise<EPartUpdateFailed>(httpDelete, Client().BuildUrl(u"parts", id), nullptr); }
void DeleteGroup(int32_t id) { SendOrRaise<EGroupUpdateFailed>(httpDelete, Client().BuildUrl(u"groups", id), nullptr); }

// Sends the group whatever its value: SetPartGroup(7, 0) posts group_id 0, where CreatePart with
// group 0 posts no group_id at all. SetGroupParent differs from CreateGroup in the same way.
void SetPartGroup(int32_t id, int32_t groupId) { UpdatePartField(id, u"group_id", IntToStr(groupId)); }
void SetPartName(int32_t id, StringView name) { UpdatePartField(id, u"name", name); }
void SetPartMeasurementType(int32_t id, StringView type) { UpdatePartField(id, u"measurement_type", type); }
void SetPartMeta(int32_t id, StringView meta) { UpdatePartField(id, u"meta", meta); }
void SetPartComment(int32_t id, StringView comment) { UpdatePartField(id, u"comment", comment); }
void SetGroupParent(int32_t id, int32_t parentId) { UpdateGroupField(id, u"parent_id", IntToStr(parentId)); }
void SetGroupName(int32_t id, StringView name) { UpdateGroupField(id, u"name", name); }
void SetGroupComment(int32_t id, StringView comment) { UpdateGroupField(id, u"comment", comment); }

}  // namespace velmora
