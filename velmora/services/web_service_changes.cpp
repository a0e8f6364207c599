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
  const char16_t* Element;  // the element of such a record in the server's answers
  const char16_t* One;      // the noun for one record
  const char16_t* Many;     // for several
};

constexpr TRecordKind kKinds[] = {
    {u"welds", u"Weld", u"[change]weld", u"[change]welds"},
    {u"bonds", u"Bond", u"[change]bond", u"[change]bonds"},
    {u"images", u"Image", u"[change]image", u"[change]images"},
    {u"hot_spots", u"HotSpot", u"[change]hot spot", u"[change]hot spots"},
    {u"parts", u"Part", u"[change]part", u"[change]parts"},
    {u"groups", u"Group", u"[change]group", u"[change]groups"},
    {u"presets", u"Preset", u"[change]algorithm preset", u"[change]algorithm presets"},
    {u"reasons", u"Reason", u"[change]decision reason", u"[change]decision reasons"},
    {u"revisions", u"Revision", u"[change]template revision", u"[change]template revisions"},
    {u"routes", u"Route", u"[change]route", u"[change]routes"},
    {u"route_items", u"RouteItem", u"[change]route stop", u"[change]route stops"},
    {u"users", u"User", u"[change]user", u"[change]users"},
    {u"categories", u"Category", u"[change]category", u"[change]categories"},
    {u"weld_columns", u"WeldColumn", u"[change]weld column", u"[change]weld columns"},
    {u"bond_columns", u"BondColumn", u"[change]bond column", u"[change]bond columns"},
    {u"inspections", u"Inspection", u"[change]inspection", u"[change]inspections"},
};

const TRecordKind* KindOfElement(StringView element) {
  for (const TRecordKind& k : kKinds)
    if (element == k.Element) return &k;
  return nullptr;
}

// A list names this many records; the rest are counted.
constexpr size_t kNamedAtMost = 20;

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

String Quoted(const String& name) { return u"\u201C" + name + u"\u201D"; }

// The first `kNamedAtMost` items joined, then how many more there are.
String JoinList(const std::vector<String>& items) {
  String text;
  for (size_t i = 0; i < items.size() && i < kNamedAtMost; ++i) text += (i ? u", " : u"") + items[i];
  if (items.size() > kNamedAtMost)
    text = TranslateKeyFmt(u"[change]%s and %d more", {text, static_cast<int64_t>(items.size() - kNamedAtMost)});
  return text;
}

// One record as the user knows it: by its name, an image by its part, and
// only when neither is known by its number.
String RecordWords(const TRecordKind& kind, const String& id, const TRecordNames* names) {
  if (names) {
    const String name = names->NameOf(kind.Element, id);
    if (!name.empty()) return TranslateKey(kind.One) + u" " + Quoted(name);
    const TRecordNames::TOwner owner = names->OwnerOf(kind.Element, id);
    const TRecordKind* ownerKind = KindOfElement(owner.Element);
    if (ownerKind && !owner.Name.empty())
      return TranslateKeyFmt(u"[change]one of the %s of %s",
                             {TranslateKey(kind.Many), TranslateKey(ownerKind->One) + u" " + Quoted(owner.Name)});
  }
  return TranslateKey(kind.One) + u" " + id;
}

// Several records: their names (or numbers), at most `kNamedAtMost` of them.
String RecordsWords(const TRecordKind& kind, const std::vector<String>& ids, const TRecordNames* names) {
  std::vector<String> items;
  for (const String& id : ids) {
    const String name = names ? names->NameOf(kind.Element, id) : String();
    items.push_back(name.empty() ? id : Quoted(name));
  }
  return TranslateKey(kind.Many) + u" " + JoinList(items);
}

// What the request document names: the ids and names of the records in
// it, and the record they belong to.
struct TRequestFacts {
  std::vector<String> Ids, Names;
  String Owner;  // " of route “R-1”", " on an image of part “P-2”", " of part “P-2”"
};

TRequestFacts ReadFacts(const IWSRequest* request, const TRecordNames* names) {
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
  const auto owner = [&](const char16_t* element, const char16_t* controller, const char16_t* words) {
    String id;
    if (!facts.Owner.empty() || !common::TryGetChildText(root, element, id) || !IsNumber(Trim(id)) || Trim(id) == u"0")
      return;
    for (const TRecordKind& k : kKinds)
      if (String(controller) == k.Controller)
        facts.Owner = u" " + TranslateKeyFmt(words, {RecordWords(k, Trim(id), names)});
  };
  owner(u"route_id", u"routes", u"[change]of %s");
  owner(u"image_id", u"images", u"[change]on %s");
  owner(u"part_id", u"parts", u"[change]of %s");
  return facts;
}

}  // namespace

// ---------------------------------------------------------------- TRecordNames

void TRecordNames::Learn(const TXmlNode* root) {
  if (!root) return;
  // Records are the elements whose names begin with a capital ("Weld",
  // "Part"); the walk keeps its own stack, however deep the answer.
  std::vector<const TXmlNode*> pending{root};
  while (!pending.empty()) {
    const TXmlNode* node = pending.back();
    pending.pop_back();
    for (const TXmlNode* child : node->ChildNodes)
      if (child->CanHaveChildren() && !child->GetName().empty() && child->GetName()[0] >= u'A' &&
          child->GetName()[0] <= u'Z')
        pending.push_back(child);
    if (node == root) continue;
    String id, name;
    if (!common::TryGetChildText(node, u"id", id) || !IsNumber(Trim(id))) continue;
    common::TryGetChildText(node, u"name", name);
    TEntry entry;
    entry.Name = Trim(name);
    if (entry.Name.empty()) {
      const TXmlNode* parent = node->GetParent();
      String parentName;
      if (parent && parent != root && common::TryGetChildText(parent, u"name", parentName) && !Trim(parentName).empty())
        entry.Owner = {parent->GetName(), Trim(parentName)};
      // A record that only refers to others (a hot spot's weld) says nothing
      // of a name known before.
      if (entry.Owner.Name.empty()) continue;
    }
    // Bounded, whatever a server sends: a full table starts again.
    if (FEntries.size() >= kMaxEntries) FEntries.clear();
    FEntries[Key(node->GetName(), Trim(id))] = std::move(entry);
  }
}

String TRecordNames::NameOf(StringView element, StringView id) const {
  const auto it = FEntries.find(Key(element, id));
  return it == FEntries.end() ? String() : it->second.Name;
}

TRecordNames::TOwner TRecordNames::OwnerOf(StringView element, StringView id) const {
  const auto it = FEntries.find(Key(element, id));
  return it == FEntries.end() ? TOwner{} : it->second.Owner;
}

String TRecordNames::Key(StringView element, StringView id) { return String(element) + u"/" + String(id); }

// ---------------------------------------------------------------- DescribeChange

String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request, const TRecordNames* names) {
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
  const TRequestFacts facts = ReadFacts(request, names);
  // The records meant: the id of the address, else those of the request.
  const std::vector<String> ids = !id.empty() ? std::vector<String>{id} : facts.Ids;
  const String records = ids.empty()       ? many + facts.Owner
                         : ids.size() == 1 ? RecordWords(*kind, ids[0], names) + facts.Owner
                                           : RecordsWords(*kind, ids, names) + facts.Owner;

  if (verb == httpDelete || action == u"delete") return TranslateKeyFmt(u"[change]deleting %s", {records});
  if (action.empty() && id.empty()) {
    if (facts.Names.size() == 1)
      return TranslateKeyFmt(u"[change]adding the new %s %s", {one, Quoted(facts.Names[0]) + facts.Owner});
    return TranslateKeyFmt(u"[change]adding a new %s", {one + facts.Owner});
  }
  if (action == u"addMany" || action == u"import") {
    std::vector<String> quoted;
    for (const String& name : facts.Names) quoted.push_back(Quoted(name));
    const String list = quoted.empty() ? String() : u" " + JoinList(quoted);
    return TranslateKeyFmt(u"[change]adding the new %s", {many + list + facts.Owner});
  }
  if (action == u"copy") return TranslateKeyFmt(u"[change]copying %s", {records});
  if (action == u"reorder") return TranslateKeyFmt(u"[change]changing the order of %s", {records});
  if (action == u"restore") return TranslateKeyFmt(u"[change]restoring %s", {records});
  if (action == u"change_password") return TranslateKeyFmt(u"[change]changing the password of %s", {records});
  if (action == u"update_image_id") return TranslateKeyFmt(u"[change]changing the image of %s", {records});
  return TranslateKeyFmt(u"[change]saving changes to %s", {records});
}

}  // namespace velmora
