// The users page lists every user of the data server, and the
// synchronization page writes them into the users file of each memory stick
// and reads a stick's file back to compare. Measured for 10,000 users:
//   ListUsers: the server's answer (one User element per user) parsed and
//     turned into user records;
//   UsersFile: the users file written and read back into user records.
// The libxml2 variants build and parse the same documents with libxml2's
// tree interface and fill the same records, in the same run.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>
#include <vector>

#include "libs/common/xml_reader.h"
#include "shared/transfer/user_serializer.h"
#include "velmora/services/web_service.h"

using namespace platform::rtl;
using transfer::TBaseUserList;
using transfer::TUserSerializer;
using velmora::TBaseUser;
using velmora::TUserGroups;

namespace {

constexpr int UserCount = 10000;

const char* const FirstNames[] = {"Ines", "Jürgen", "Ada", "Olli", "Mia", "Sören", "Zoë", "Bao"};
const char* const LastNames[] = {"Inspector", "Öhm", "Lindqvist", "Kowalski", "Ferreira", "Nakamura"};

std::string Uid(int i) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08X-%04X-4%03X-8%03X-%012X", static_cast<unsigned>(i * 2654435761u), i & 0xFFFF,
                i % 0xFFF, (i * 7) % 0xFFF, static_cast<unsigned>(i * 40503u));
  return buf;
}

std::string Name(int i) {
  return std::string(FirstNames[i % 8]) + " " + LastNames[(i / 8) % 6] + " " + std::to_string(i);
}

const std::string Hash = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

// The answer of GET users as the data server writes it.
const std::string& UsersAnswer() {
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>";
    for (int i = 0; i < UserCount; ++i) {
      t += "<User><id>" + std::to_string(i + 1) + "</id><uid>" + Uid(i) + "</uid><login>user" + std::to_string(i) +
           "</login><name>" + Name(i) + "</name><pwd_hash_public>" + Hash + "</pwd_hash_public><alt_id>" +
           std::to_string(7000 + i) + "</alt_id><pwd_hash_private>" + Hash.substr(0, 29) +
           "</pwd_hash_private><image_index>" + std::to_string(i % 12) + "</image_index><deleted>false</deleted>";
      t += "<Ugroup>" + std::to_string(1 + i % 7) + "</Ugroup><Ugroup>4</Ugroup></User>";
    }
    return t + "</response>";
  }();
  return text;
}

TBaseUserList MakeUsers() {
  TBaseUserList users;
  for (int i = 0; i < UserCount; ++i) {
    users.push_back(std::make_unique<TBaseUser>(
        StringToGUID(Str("{" + Uid(i) + "}")), TUserGroups(static_cast<uint8_t>((1u << (1 + i % 7)) | 0x10)),
        Str(Name(i)), Str("user" + std::to_string(i)), Str(Hash), Str(std::to_string(7000 + i)), i % 12));
  }
  return users;
}

// --- ours ---

void ListUsersVelmora(benchmark::State& state) {
  const String text = Utf8ToString(UsersAnswer());
  for (auto _ : state) {
    auto doc = common::TXmlReader::LoadXmlFromBuffer(text);
    velmora::TUsers users;
    for (const common::TXmlNode* node : doc->GetRootNode()->GetChildNodesByName(u"User")) {
      users.push_back(velmora::TWSInstance::ReadUserNode(node));
    }
    if (users.size() != UserCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(users);
  }
}
BENCHMARK(ListUsersVelmora)->Unit(benchmark::kMillisecond);

void UsersFileVelmora(benchmark::State& state) {
  TBaseUserList source = MakeUsers();
  std::vector<TBaseUser*> list;
  for (const auto& u : source) list.push_back(u.get());
  const TGUID serverId = CreateGUID();
  for (auto _ : state) {
    const RawByteString file = TUserSerializer::SerializeUtf8(list, serverId);
    TBaseUserList back = TUserSerializer::Deserialize(Utf8ToString(file));
    if (back.size() != UserCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(UsersFileVelmora)->Unit(benchmark::kMillisecond);

// --- libxml2 ---

String ChildText(xmlNodePtr node, const char* name) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST name) != 0) continue;
    xmlChar* content = xmlNodeGetContent(c);
    String s = Utf8ToString(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return Trim(s);
  }
  return String();
}

void ListUsersLibxml2(benchmark::State& state) {
  const std::string& text = UsersAnswer();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    TBaseUserList users;
    for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "User") != 0) continue;
      uint8_t groups = 0;
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "Ugroup") != 0) continue;
        xmlChar* content = xmlNodeGetContent(c);
        const int g = StrToIntDef(Utf8ToString(reinterpret_cast<const char*>(content)), 0);
        xmlFree(content);
        if (g >= 1 && g <= 7) groups |= static_cast<uint8_t>(1u << g);
      }
      (void)StrToIntDef(ChildText(n, "id"), -1);
      (void)ChildText(n, "pwd_hash_private");
      (void)ChildText(n, "deleted");
      users.push_back(std::make_unique<TBaseUser>(StringToGUID(u"{" + ChildText(n, "uid") + u"}"), TUserGroups(groups),
                                                  ChildText(n, "name"), ChildText(n, "login"),
                                                  ChildText(n, "pwd_hash_public"), ChildText(n, "alt_id"),
                                                  StrToIntDef(ChildText(n, "image_index"), 0)));
    }
    xmlFreeDoc(doc);
    if (users.size() != UserCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(users);
  }
}
BENCHMARK(ListUsersLibxml2)->Unit(benchmark::kMillisecond);

void AddText(xmlNodePtr parent, const char* name, const String& text) {
  xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST StringToUtf8(text).c_str());
}

void UsersFileLibxml2(benchmark::State& state) {
  TBaseUserList source = MakeUsers();
  std::vector<TBaseUser*> list;
  for (const auto& u : source) list.push_back(u.get());
  const TGUID serverId = CreateGUID();
  for (auto _ : state) {
    // Writing: the same sort and hash, the same elements.
    const uint32_t hash = TUserSerializer::HashUserList(list);
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "qov-users");
    xmlDocSetRootElement(doc, root);
    xmlNewProp(root, BAD_CAST "server_uid", BAD_CAST StringToUtf8(GUIDToString(serverId)).c_str());
    xmlNewProp(root, BAD_CAST "hash", BAD_CAST std::to_string(hash).c_str());
    for (const TBaseUser* u : list) {
      xmlNodePtr user = xmlNewChild(root, nullptr, BAD_CAST "user", nullptr);
      AddText(user, "uid", GUIDToString(u->GetUid()).substr(1, 36));
      AddText(user, "name", u->GetName());
      AddText(user, "login", u->GetLogin());
      AddText(user, "altid", u->GetAltId());
      AddText(user, "image-index", IntToStr(u->GetImageIndex()));
      AddText(user, "password-hash", u->GetPasswordHash());
      xmlNodePtr groups = xmlNewChild(user, nullptr, BAD_CAST "groups", nullptr);
      for (int g = 1; g <= 7; ++g) {
        if (static_cast<uint8_t>(u->GetGroups()) & (1u << g)) AddText(groups, "group", IntToStr(g));
      }
    }
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &bytes, &size, "UTF-8");
    xmlFreeDoc(doc);

    // Reading it back.
    xmlDocPtr read = xmlReadMemory(reinterpret_cast<const char*>(bytes), size, nullptr, "UTF-8", XML_PARSE_NONET);
    xmlFree(bytes);
    TBaseUserList back;
    for (xmlNodePtr n = xmlDocGetRootElement(read)->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      uint8_t groupSet = 0;
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "groups") != 0) continue;
        for (xmlNodePtr g = c->children; g; g = g->next) {
          xmlChar* content = xmlNodeGetContent(g);
          const int number = StrToInt(Utf8ToString(reinterpret_cast<const char*>(content)));
          xmlFree(content);
          if (number >= 0 && number <= 7) groupSet |= static_cast<uint8_t>(1u << number);
        }
      }
      back.push_back(std::make_unique<TBaseUser>(StringToGUID(u"{" + ChildText(n, "uid") + u"}"), TUserGroups(groupSet),
                                                 ChildText(n, "name"), ChildText(n, "login"),
                                                 ChildText(n, "password-hash"), ChildText(n, "altid"),
                                                 StrToInt(ChildText(n, "image-index"))));
    }
    xmlFreeDoc(read);
    if (back.size() != UserCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(UsersFileLibxml2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
