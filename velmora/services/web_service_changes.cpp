#include "velmora/services/web_service_changes.h"

#include "libs/common/xml_child_values.h"
#include "libs/typs/translation.h"
#include "platform/rtl/rtl_convert.h"
#include "platform/rtl/rtl_format.h"

namespace velmora {

using namespace platform::rtl;
using common::TXmlNode;
using typs::TranslateKey;
using typs::TranslateKeyFmt;

namespace {

struct TRecordKind {
  const char16_t* Controller;
  const char16_t* One;   // the noun for one record
  const char16_t* Many;  // for several
};

constexpr TRecordKind kKinds[] = {
    {u"welds", u"[change]weld", u"[change]welds"},
    {u"bonds", u"[change]bond", u"[change]bonds"},
    {u"images", u"[change]image", u"[change]images"},
    {u"hot_spots", u"[change]hot spot", u"[change]hot spots"},
    {u"parts", u"[change]part", u"[change]parts"},
    {u"groups", u"[change]group", u"[change]groups"},
    {u"presets", u"[change]algorithm preset", u"[change]algorithm presets"},
    {u"reasons", u"[change]decision reason", u"[change]decision reasons"},
    {u"revisions", u"[change]template revision", u"[change]template revisions"},
    {u"routes", u"[change]route", u"[change]routes"},
    {u"route_items", u"[change]route stop", u"[change]route stops"},
    {u"users", u"[change]user", u"[change]users"},
    {u"categories", u"[change]category", u"[change]categories"},
    {u"weld_columns", u"[change]weld column", u"[change]weld columns"},
    {u"bond_columns", u"[change]bond column", u"[change]bond columns"},
    {u"inspections", u"[change]inspection", u"[change]inspections"},
};

// Calls that sign in or out: they change no record.
bool IsSignIn(StringView controller, StringView action) {
  return controller == u"users" && (action == u"login" || action == u"get_token" || action == u"end_session");
}

bool IsNumber(StringView s) {
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// What the request document names: the ids and names of the records in
// it, and the record they belong to.
struct TRequestFacts {
  std::vector<String> Ids, Names;
  String Owner;  // " of route 5", " on image 3", " of part 2"
};

String Quoted(const String& name) { return u"\u201C" + name + u"\u201D"; }

TRequestFacts ReadFacts(const IWSRequest* request) {
  TRequestFacts facts;
  const auto* doc = dynamic_cast<const TWSRequest*>(request);
  const TXmlNode* root = doc && doc->GetXmlDoc() ? doc->GetXmlDoc()->GetRootNode() : nullptr;
  if (!root) return facts;
  for (const TXmlNode* child : root->ChildNodes) {
    if (child->GetName() == u"names") {
      facts.Names.push_back(Trim(child->GetInnerText()));
      continue;
    }
    String text;
    if (common::TryGetChildText(child, u"id", text) && !Trim(text).empty()) facts.Ids.push_back(Trim(text));
    if (common::TryGetChildText(child, u"name", text) && !Trim(text).empty()) facts.Names.push_back(Trim(text));
  }
  const auto owner = [&](const char16_t* element, const char16_t* words) {
    String id;
    if (facts.Owner.empty() && common::TryGetChildText(root, element, id) && IsNumber(Trim(id)) && Trim(id) != u"0")
      facts.Owner = u" " + TranslateKeyFmt(words, {Trim(id)});
  };
  owner(u"route_id", u"[change]of route %s");
  owner(u"image_id", u"[change]on image %s");
  owner(u"part_id", u"[change]of part %s");
  return facts;
}

String JoinList(const std::vector<String>& items, bool quote) {
  String text;
  for (size_t i = 0; i < items.size(); ++i) text += (i ? u", " : u"") + (quote ? Quoted(items[i]) : items[i]);
  return text;
}

}  // namespace

String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request) {
  if (verb == httpGET) return {};
  String rest(path.substr(0, path.find(u'?')));
  while (!rest.empty() && rest.front() == u'/') rest.erase(0, 1);
  const std::vector<String> parts = SplitString(rest, u'/');
  if (parts.empty() || parts[0].empty()) return {};
  const String& controller = parts[0];
  String action, id;
  if (parts.size() > 1 && IsNumber(parts[1])) {
    id = parts[1];
  } else if (parts.size() > 1) {
    action = parts[1];
    if (parts.size() > 2 && IsNumber(parts[2])) id = parts[2];
  }
  if (IsSignIn(controller, action)) return {};

  const TRecordKind* kind = nullptr;
  for (const TRecordKind& k : kKinds)
    if (controller == k.Controller) kind = &k;
  // An address of no known kind of record is named as it is.
  if (!kind) return TranslateKeyFmt(u"[change]the change sent to /%s", {rest});
  const String one = TranslateKey(kind->One), many = TranslateKey(kind->Many);
  const TRequestFacts facts = ReadFacts(request);
  // The records meant: the id of the address, else those of the request.
  const std::vector<String> ids = !id.empty() ? std::vector<String>{id} : facts.Ids;
  const String records = ids.empty()    ? many + facts.Owner
                         : ids.size() == 1 ? one + u" " + ids[0] + facts.Owner
                                           : many + u" " + JoinList(ids, false) + facts.Owner;

  if (verb == httpDelete || action == u"delete") return TranslateKeyFmt(u"[change]deleting %s", {records});
  if (action.empty() && id.empty()) {
    if (facts.Names.size() == 1)
      return TranslateKeyFmt(u"[change]adding the new %s %s", {one, Quoted(facts.Names[0]) + facts.Owner});
    return TranslateKeyFmt(u"[change]adding a new %s", {one + facts.Owner});
  }
  if (action == u"addMany" || action == u"import") {
    const String names = facts.Names.empty() ? String() : u" " + JoinList(facts.Names, true);
    return TranslateKeyFmt(u"[change]adding the new %s", {many + names + facts.Owner});
  }
  if (action == u"copy") return TranslateKeyFmt(u"[change]copying %s", {records});
  if (action == u"reorder") return TranslateKeyFmt(u"[change]changing the order of %s", {records});
  if (action == u"restore") return TranslateKeyFmt(u"[change]restoring %s", {records});
  if (action == u"change_password") return TranslateKeyFmt(u"[change]changing the password of %s", {records});
  if (action == u"update_image_id") return TranslateKeyFmt(u"[change]changing the image of %s", {records});
  return TranslateKeyFmt(u"[change]saving changes to %s", {records});
}

}  // namespace velmora
