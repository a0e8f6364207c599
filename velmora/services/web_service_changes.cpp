#include "velmora/services/web_service_changes.h"

#include <algorithm>

#include "libs/common/xml_child_values.h"
#include "libs/common/xml_reader.h"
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
// The name of the record a record without a name of its own stands for
// (a route stop's weld), empty when unknown.
String NameReferredTo(const TRecordKind& kind, const String& id, const TRecordNames* names) {
  if (!names) return {};
  const TRecordNames::TOwner target = names->ReferenceOf(kind.Element, id);
  return target.Element.empty() ? String() : names->NameOf(target.Element, target.Name);
}

// One record as the user knows it: by its name, a record without one by
// the record it stands for (a route stop by its weld) and the record it
// belongs to, an image by its part, and only when neither is known by its
// number. `ownerNamed` tells whether the words name the record it belongs to.
String RecordWords(const TRecordKind& kind, const String& id, const TRecordNames* names, bool* ownerNamed = nullptr) {
  if (ownerNamed) *ownerNamed = false;
  if (names) {
    const String name = names->NameOf(kind.Element, id);
    if (!name.empty()) return TranslateKey(kind.One) + u" " + Quoted(name);
    const TRecordNames::TOwner owner = names->OwnerOf(kind.Element, id);
    const TRecordKind* ownerKind = KindOfElement(owner.Element);
    if (ownerKind && !owner.Name.empty()) {
      if (ownerNamed) *ownerNamed = true;
      const String ownerWords = TranslateKey(ownerKind->One) + u" " + Quoted(owner.Name);
      const String referred = NameReferredTo(kind, id, names);
      if (!referred.empty())
        return TranslateKeyFmt(u"[change]%s of %s", {TranslateKey(kind.One) + u" " + Quoted(referred), ownerWords});
      return TranslateKeyFmt(u"[change]one of the %s of %s", {TranslateKey(kind.Many), ownerWords});
    }
  }
  return TranslateKey(kind.One) + u" " + id;
}

// Several records: their names (or the names of what they stand for, or
// their numbers), at most `kNamedAtMost` of them.
String RecordsWords(const TRecordKind& kind, const std::vector<String>& ids, const TRecordNames* names) {
  std::vector<String> items;
  for (const String& id : ids) {
    String name = names ? names->NameOf(kind.Element, id) : String();
    if (name.empty()) name = NameReferredTo(kind, id, names);
    items.push_back(name.empty() ? id : Quoted(name));
  }
  return TranslateKey(kind.Many) + u" " + JoinList(items);
}

const TRecordKind* KindOfController(StringView controller);

// What the request document names: the ids and names of the records in
// it, and the record they belong to.
struct TRequestFacts {
  std::vector<String> Ids, Names;
  String Owner;  // " of route “R-1”", " on an image of part “P-2”", " of part “P-2”"
  String For;    // the welds and bonds of records without a name: " for bond “B-7”"
};

TRequestFacts ReadFacts(const IWSRequest* request, const TRecordNames* names) {
  TRequestFacts facts;
  const auto* doc = dynamic_cast<const TWSRequest*>(request);
  const TXmlNode* root = doc && doc->GetXmlDoc() ? doc->GetXmlDoc()->GetRootNode() : nullptr;
  if (!root) return facts;
  std::vector<String> welds, bonds;
  for (const TXmlNode* child : root->ChildNodes) {
    if (child->GetName() == u"names") {
      facts.Names.push_back(Trim(child->GetInnerText()));
      continue;
    }
    String text;
    if (common::TryGetChildText(child, u"id", text) && !Trim(text).empty()) facts.Ids.push_back(Trim(text));
    if (common::TryGetChildText(child, u"name", text) && !Trim(text).empty()) {
      facts.Names.push_back(Trim(text));
      continue;
    }
    // A record without a name (a hot spot, a route stop) is for a weld or a bond.
    if (common::TryGetChildText(child, u"bond_id", text) && IsNumber(Trim(text)) && Trim(text) != u"0")
      bonds.push_back(Trim(text));
    else if (common::TryGetChildText(child, u"weld_id", text) && IsNumber(Trim(text)) && Trim(text) != u"0")
      welds.push_back(Trim(text));
  }
  for (auto [ids, controller] : {std::pair{&welds, u"welds"}, std::pair{&bonds, u"bonds"}}) {
    if (ids->empty()) continue;
    const TRecordKind& kind = *KindOfController(controller);
    const String words = ids->size() == 1 ? RecordWords(kind, ids->front(), names) : RecordsWords(kind, *ids, names);
    facts.For += facts.For.empty() ? u" " + TranslateKeyFmt(u"[change]for %s", {words}) : u", " + words;
  }
  // The record the change belongs to: named at the root of the request, or
  // for records without a name in the record (a new image's part).
  const auto owner = [&](const char16_t* element, const char16_t* controller, const char16_t* words) {
    String id;
    if (!facts.Owner.empty()) return;
    bool found = common::TryGetChildText(root, element, id);
    for (const TXmlNode* child : root->ChildNodes)
      if (!found && facts.Names.empty() && child->CanHaveChildren())
        found = common::TryGetChildText(child, element, id);
    if (!found || !IsNumber(Trim(id)) || Trim(id) == u"0") return;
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
  // "Part"), also inside a list of their own ("<welds><Weld>", as a read of
  // several records answers); the walk keeps its own stack, however deep
  // the answer.
  const auto isRecord = [](const TXmlNode* node) {
    const String& name = node->GetName();
    return !name.empty() && name[0] >= u'A' && name[0] <= u'Z';
  };
  std::vector<const TXmlNode*> pending{root};
  while (!pending.empty()) {
    const TXmlNode* node = pending.back();
    pending.pop_back();
    for (const TXmlNode* child : node->ChildNodes)
      if (child->CanHaveChildren() && !child->GetName().empty()) pending.push_back(child);
    if (node == root || !isRecord(node)) continue;
    String id, name;
    if (!common::TryGetChildText(node, u"id", id) || !IsNumber(Trim(id))) continue;
    common::TryGetChildText(node, u"name", name);
    TEntry entry;
    entry.Name = Trim(name);
    String target;
    if (common::TryGetChildText(node, u"bond_id", target) && IsNumber(Trim(target)) && Trim(target) != u"0")
      entry.Refers = {u"Bond", Trim(target)};
    else if (common::TryGetChildText(node, u"weld_id", target) && IsNumber(Trim(target)) && Trim(target) != u"0")
      entry.Refers = {u"Weld", Trim(target)};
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

TRecordNames::TOwner TRecordNames::ReferenceOf(StringView element, StringView id) const {
  const auto it = FEntries.find(Key(element, id));
  return it == FEntries.end() ? TOwner{} : it->second.Refers;
}

String TRecordNames::Key(StringView element, StringView id) { return String(element) + u"/" + String(id); }

// ---------------------------------------------------------------- the server's answer

namespace {

// The status of an answer without its protocol: "500 Internal Server Error".
String StatusWords(int32_t code, const String& statusLine) {
  String status = Trim(statusLine);
  const size_t space = status.find(u' ');
  if (StartsStr(u"HTTP", status) && space != String::npos) status = Trim(status.substr(space + 1));
  return status.empty() ? IntToStr(code) : status;
}

// A server's own words are shown up to this many characters.
constexpr size_t kServerTextChars = 300;

// What the server says in its own words: the texts of its "errors"
// document, else its body as plain text (the tags of an error page or
// document left out), on one line and cut short.
String ServerText(const String& body) {
  String raw;
  std::unique_ptr<common::TXmlDocument> doc;
  try {
    if (!body.empty()) doc = common::TXmlReader::LoadXmlFromBuffer(body);
  } catch (const common::EXmlException&) {
    // no document: plain text
  }
  const common::TXmlNodes errors = doc ? doc->GetRootNode()->GetChildNodesByName(u"errors") : common::TXmlNodes();
  if (!errors.empty()) {
    for (const TXmlNode* child : errors.front()->ChildNodes) raw += child->GetInnerText() + u" ";
  } else {
    bool inTag = false;
    for (char16_t c : body) {
      if (c == u'<') inTag = true;
      if (!inTag) raw += c;
      if (c == u'>') inTag = false, raw += u' ';
    }
  }
  String text;
  for (char16_t c : raw) {
    const bool blank = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
    if (blank && (text.empty() || text.back() == u' ')) continue;
    text += blank ? u' ' : c;
  }
  text = Trim(text);
  if (text.size() > kServerTextChars) {
    text.resize(kServerTextChars);
    // Not half a character.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    text = Trim(text) + u"\u2026";
  }
  return text;
}

// The text between the first <tag ...> and </tag> of `body`, ignoring case;
// empty when there is none.
String ElementText(const String& body, StringView tag) {
  const String lower = LowerCase(body);
  const String open = u"<" + String(tag), close = u"</" + String(tag);
  size_t at = lower.find(open);
  while (at != String::npos) {
    const size_t after = at + open.size();
    // "<title" but not "<titles".
    if (after < lower.size() && (lower[after] == u'>' || lower[after] == u' ' || lower[after] == u'\t' ||
                                 lower[after] == u'\r' || lower[after] == u'\n'))
      break;
    at = lower.find(open, after);
  }
  if (at == String::npos) return {};
  const size_t start = lower.find(u'>', at);
  if (start == String::npos) return {};
  const size_t end = lower.find(close, start + 1);
  if (end == String::npos) return {};
  return body.substr(start + 1, end - start - 1);
}

// What a page or a body says, shortly: a web page's title when it has one.
String Gist(const String& body) {
  const String title =
      LowerCase(body).find(u"<html") != String::npos ? ServerText(ElementText(body, u"title")) : String();
  return title.empty() ? ServerText(body) : title;
}

}  // namespace

String ServerAnswerWords(int32_t code, const String& statusLine, const String& body) {
  const String text = Gist(body);
  return StatusWords(code, statusLine) + (text.empty() ? String() : u": \u201C" + text + u"\u201D");
}

String ServerAnswerMessage(const String& change, int32_t code, const String& statusLine, const String& body) {
  const String answer = ServerAnswerWords(code, statusLine, body);
  if (change.empty()) return typs::TranslateKeyFmt(u"[server-error]The server answered with an error: %s", {answer});
  // "Not found": what the change is for is gone, most likely deleted by
  // another user meanwhile (a gateway's own page for it says no more).
  if (code == 404)
    return typs::TranslateKeyFmt(
        u"[server-error]The server refused %s (%s): another user may have deleted it. The change was not made.",
        {change, answer});
  if (code >= 400 && code < 500)
    return typs::TranslateKeyFmt(u"[server-error]The server refused %s (%s). The change was not made.",
                                 {change, answer});
  return typs::TranslateKeyFmt(
      u"[server-error]The server failed on %s (%s). The change may have been made: check it before you repeat it.",
      {change, answer});
}

// ---------------------------------------------------------------- answers not understood

namespace {

// The media type of a Content-Type value, lower case, without parameters.
String MediaType(StringView contentType) {
  const size_t semicolon = contentType.find(u';');
  return LowerCase(Trim(contentType.substr(0, semicolon == StringView::npos ? contentType.size() : semicolon)));
}

bool IsXmlType(const String& media) {
  return media == u"text/xml" || media == u"application/xml" ||
         (media.size() > 4 && media.compare(media.size() - 4, 4, u"+xml") == 0);
}

// A page of a web server: an HTML document, well-formed or not.
bool LooksLikePage(const String& body, const common::TXmlDocument* parsed) {
  if (parsed) return SameText(parsed->GetRootNode()->GetName(), u"html");
  // An XML declaration, a comment or a doctype may come first.
  const String lower = LowerCase(StringView(body).substr(0, std::min<size_t>(body.size(), 1024)));
  return lower.find(u"<!doctype html") != String::npos || lower.find(u"<html") != String::npos;
}

String WithGist(const String& words, const String& gist) {
  return gist.empty() ? words : words + u": \u201C" + gist + u"\u201D";
}

}  // namespace

String UnreadableAnswer(const String& body, StringView contentType, const common::TXmlDocument* parsed) {
  if (std::all_of(body.begin(), body.end(), [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }))
    return TranslateKey(u"[server-error]it was empty");
  const String media = MediaType(contentType);
  const bool htmlType = media == u"text/html" || media == u"application/xhtml+xml";
  if (LooksLikePage(body, parsed) || (htmlType && !parsed)) {
    const String page = media.empty() ? TranslateKey(u"[server-error]it was a web page")
                                      : TranslateKeyFmt(u"[server-error]it was a web page (%s)", {media});
    return WithGist(page, Gist(body));
  }
  // A server that forgets to name its documents XML is still read; an
  // answer that says it is something else is not.
  if (!media.empty() && !IsXmlType(media) && !htmlType && media != u"text/plain")
    return WithGist(TranslateKeyFmt(u"[server-error]it was of the type %s", {media}), Gist(body));
  if (!parsed) return WithGist(TranslateKey(u"[server-error]it was no XML"), Gist(body));
  return {};
}

String UnreadableAnswerMessage(const String& change, const String& read, const String& reason) {
  if (!change.empty())
    return TranslateKeyFmt(
        u"[server-error]The server's answer to %s could not be read: %s. The change may have been made: the page "
        u"shows again what the server holds; check it there before you repeat it.",
        {change, reason});
  if (!read.empty())
    return TranslateKeyFmt(u"[server-error]The server's answer to reading %s could not be read: %s.", {read, reason});
  return TranslateKeyFmt(u"[server-error]The server's answer could not be read: %s.", {reason});
}

String NotFoundMessage(const String& read, int32_t code, const String& statusLine, const String& body) {
  if (read.empty()) return ServerAnswerMessage(String(), code, statusLine, body);
  const String answer = ServerAnswerWords(code, statusLine, body);
  return TranslateKeyFmt(u"[server-error]The server no longer has %s (%s): another user may have deleted it.",
                         {read, answer});
}

// ---------------------------------------------------------------- DescribeChange

namespace {

// The controller, action and id of a path below the server's base.
struct TCallPath {
  String Controller, Action, Id, Rest;
};

TCallPath SplitCallPath(StringView path) {
  TCallPath call;
  call.Rest = String(path.substr(0, path.find(u'?')));
  while (!call.Rest.empty() && call.Rest.front() == u'/') call.Rest.erase(0, 1);
  const std::vector<String> parts = SplitString(call.Rest, u'/');
  if (parts.empty()) return call;
  call.Controller = parts[0];
  if (parts.size() > 1 && IsNumber(parts[1])) {
    call.Id = parts[1];
  } else if (parts.size() > 1) {
    call.Action = parts[1];
    if (parts.size() > 2 && IsNumber(parts[2])) call.Id = parts[2];
  }
  return call;
}

const TRecordKind* KindOfController(StringView controller) {
  for (const TRecordKind& k : kKinds)
    if (controller == k.Controller) return &k;
  return nullptr;
}

}  // namespace

String DescribeRead(StringView path, const TRecordNames* names) {
  const TCallPath call = SplitCallPath(path);
  const TRecordKind* kind = KindOfController(call.Controller);
  if (!kind) return {};
  if (!call.Id.empty()) return RecordWords(*kind, call.Id, names);
  return TranslateKey(kind->Many);
}

std::vector<String> ChangeRecordControllers() {
  std::vector<String> controllers;
  for (const TRecordKind& k : kKinds) controllers.push_back(k.Controller);
  return controllers;
}

String DescribeChange(THttpVerb verb, StringView path, const IWSRequest* request, const TRecordNames* names) {
  if (verb == httpGET) return {};
  const TCallPath call = SplitCallPath(path);
  if (call.Controller.empty()) return {};
  const String& action = call.Action;
  const String& id = call.Id;
  const String& rest = call.Rest;
  if (IsSignIn(call.Controller, action)) return {};

  const TRecordKind* kind = KindOfController(call.Controller);
  // An address of no known kind of record is named as it is.
  if (!kind) return TranslateKeyFmt(u"[change]the change sent to /%s", {rest});
  const String one = TranslateKey(kind->One), many = TranslateKey(kind->Many);
  const TRequestFacts facts = ReadFacts(request, names);
  // The records meant: the id of the address, else those of the request.
  const std::vector<String> ids = !id.empty() ? std::vector<String>{id} : facts.Ids;
  // A single record's words may name what it belongs to already.
  const String records = [&] {
    if (ids.empty()) return many + facts.For + facts.Owner;
    if (ids.size() > 1) return RecordsWords(*kind, ids, names) + facts.Owner;
    bool ownerNamed = false;
    const String words = RecordWords(*kind, ids[0], names, &ownerNamed);
    return ownerNamed ? words : words + facts.Owner;
  }();

  if (verb == httpDelete || action == u"delete") return TranslateKeyFmt(u"[change]deleting %s", {records});
  if (action.empty() && id.empty()) {
    if (facts.Names.size() == 1)
      return TranslateKeyFmt(u"[change]adding the new %s %s", {one, Quoted(facts.Names[0]) + facts.Owner});
    return TranslateKeyFmt(u"[change]adding a new %s", {one + facts.For + facts.Owner});
  }
  if (action == u"addMany" || action == u"import") {
    std::vector<String> quoted;
    for (const String& name : facts.Names) quoted.push_back(Quoted(name));
    const String list = quoted.empty() ? String() : u" " + JoinList(quoted);
    return TranslateKeyFmt(u"[change]adding the new %s", {many + list + facts.For + facts.Owner});
  }
  if (action == u"copy") return TranslateKeyFmt(u"[change]copying %s", {records});
  if (action == u"reorder") return TranslateKeyFmt(u"[change]changing the order of %s", {records});
  if (action == u"restore") return TranslateKeyFmt(u"[change]restoring %s", {records});
  if (action == u"change_password") return TranslateKeyFmt(u"[change]changing the password of %s", {records});
  if (action == u"update_image_id") return TranslateKeyFmt(u"[change]changing the image of %s", {records});
  return TranslateKeyFmt(u"[change]saving changes to %s", {records});
}

}  // namespace velmora
