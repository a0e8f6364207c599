/*
 * Reads decision reasons from the server and posts changes to them, keeping no copy between calls.
 * CreateReason is SaveReason with id 0, and GetReasonsOfType filters what GetReasons read.
 */
#include "velmora/services/ws_reasons.h"

#include "velmora/services/ws_service_call.h"

namespace velmora {

void GetReasons(TReasons& reasons) {
  reasons.clear();
  IWSResponsePtr response;
  if (!Client().SendRequest(httpGET, Client().BuildUrl(u"reasons"), nullptr, response)) return;
  for (const common::TXmlNode* node : response->GetXmlDoc()->GetRootNode()->GetChildNodesByName(u"Reason")) {
    TReason reason = ReadReasonNode(node);
    // An entry that comes back with id -1 is left out.
    if (reason.Id != -1) reasons.push_back(std::move(reason));
  }
}

void GetReasonsOfType(uint8_t reasonType, TReasons& reasons) {
  GetReasons(reasons);
  // The filter runs here, so asking for one type still fetches all reasons.
  std::erase_if(reasons, [&](const TReason& r) { return r.ReasonType != reasonType; });
}

void SaveReason(int32_t id, StringView caption, uint8_t reasonType) {
  auto request = std::make_shared<TWSRequest>();
  request->AddNode(u"Reason");
  request->AddValue(u"caption", caption);
  request->AddValue(u"type", static_cast<int32_t>(reasonType));
  PostOrRaise<EReasonUpdateFailed>(Client().BuildUrl(u"reasons", id), request);
}

void CreateReason(StringView caption, uint8_t reasonType) { SaveReason(0, caption, reasonType); }

// For ids {4, 2} and beforeId 9 the request holds reason 4, then reason 2, each with before_id 9.
void ReorderReasons(const std::vector<int32_t>& ids, int32_t beforeId) {
  auto request = std::make_shared<TWSRequest>();
  for (int32_t id : ids) {
    request->AddNode(u"Reason");
    request->AddValue(u"id", id);
    request->AddValue(u"before_id", beforeId);
  }
  PostOrRaise<EReasonUpdateFailed>(Client().BuildUrl(u"reasons", 0, u"", u"reorder"), request);
}

void DeleteReason(int32_t id) {
  SendOrRaise<EReasonUpdateFailed>(httpDelete, Client().BuildUrl(u"reasons", id), nullptr);
}

}  // namespace velmora
