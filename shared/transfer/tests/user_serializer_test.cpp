/*
 * Checks how user lists are hashed, written, validated and read back. A hand-written users.xml
 * anchors the tests: its hash was worked out from the byte layout, so a change of field order or
 * byte order in the hash shows up even if writer and reader still agree. The other tests build
 * users with User, keep them in an owning TBaseUserList and pass plain pointers from Pointers to
 * the serializer. Two forms of HashUserList matter throughout: the vector form sorts the caller's
 * list, the span form leaves it alone.
 */
#include "shared/transfer/user_serializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/rtl/rtl_files.h"

namespace transfer {
namespace {

using namespace platform::rtl;
using velmora::TUserGroups;

// The same id stands in users.xml and in the document heads below, so a test that reads either can
// compare against it.
const TGUID ServerId = StringToGUID(u"{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}");

String HandWrittenFile() { return Utf8ToString(ReadAllBytes(Str(VELMORA_TEST_DATA "/users.xml"))); }

// Takes the uid without braces and adds them. The constructor wants the password hash before the
// alternative id, the reverse of the order here, so take care when changing either list.
std::unique_ptr<TBaseUser> User(const char* uid, const char* name, uint8_t groups = 0, int32_t image = 0,
                                const char* login = "", const char* alt = "", const char* hash = "") {
  return std::make_unique<TBaseUser>(StringToGUID(Str(std::string("{") + uid + "}")), TUserGroups(groups), Str(name),
                                     Str(login), Str(hash), Str(alt), image);
}

// The pointers are borrowed: the list must outlive them, and replacing a user in it leaves the old
// pointer dangling.
std::vector<TBaseUser*> Pointers(const TBaseUserList& users) {
  std::vector<TBaseUser*> result;
  for (const auto& u : users) result.push_back(u.get());
  return result;
}

// The canonical form of an XML text, by xmllint.
std::string Canonical(const std::string& xml) {
  const std::string path = (std::filesystem::temp_directory_path() / "velmora-users-c14n.xml").string();
  WriteAllBytesAtomic(Str(path), xml);
  std::string out;
  // Canonical form evens out attribute order, quoting and the spelling of empty elements, so two
  // documents compare by content. Whitespace between elements still counts.
  FILE* p = popen(("xmllint --c14n " + path).c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A nonzero status means that xmllint could not parse the text or could not be run.
  EXPECT_EQ(pclose(p), 0);
  std::filesystem::remove(path);
  return out;
}

TEST(UserSerializerTest, HandWrittenFileReadsAndHashes) {
  const String text = HandWrittenFile();
  TGUID serverId;
  uint32_t hash = 0;
  ASSERT_TRUE(TUserSerializer::IsValid(text, serverId, hash));
  EXPECT_EQ(serverId, ServerId);
  // Changes with any hashed field of any user in the file, so an edit there needs a new value here
  // and in the file's hash attribute.
  EXPECT_EQ(hash, 426756786u);

  TBaseUserList users = TUserSerializer::Deserialize(text);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]->GetName(), u"Ada Admin");
  EXPECT_EQ(users[0]->GetAltId(), u"A-1 & <2>");
  // Bits 1 to 7, one for each group that a file can list.
  EXPECT_EQ(static_cast<uint8_t>(users[0]->GetGroups()), 0xFE);
  EXPECT_EQ(users[1]->GetName(), u"Jürgen Öhm");
  // A negative index is legal. It is hashed as its 32-bit pattern, four bytes of FF.
  EXPECT_EQ(users[1]->GetImageIndex(), -1);
  EXPECT_EQ(users[1]->GetLogin(), u"");
  EXPECT_EQ(users[2]->GetLogin(), u"inspector");
  EXPECT_EQ(GUIDToString(users[2]->GetUid()), u"{0F8D2C4A-6B1E-4F37-9A05-D2C6E8B1F3A7}");

  // The hash written by hand from the byte layout is the one computed here,
  // and writing the users again gives the same document.
  std::vector<TBaseUser*> list = Pointers(users);
  // Puts the list out of order on purpose, so that an equal hash proves the sorting and not the
  // order of the file.
  std::swap(list[0], list[2]);
  EXPECT_EQ(TUserSerializer::HashUserList(std::span<TBaseUser* const>(list)), hash);
  EXPECT_EQ(list[0]->GetName(), u"Ines Inspector") << "the array form keeps the caller's order";
  const RawByteString written = TUserSerializer::SerializeUtf8(list, ServerId);
  EXPECT_EQ(list[0]->GetName(), u"Ada Admin") << "sorted in place";
  EXPECT_EQ(Canonical(written), Canonical(StringToUtf8(text)));
}

TEST(UserSerializerTest, SortsByUidBytesInMemoryOrder) {
  // Data1 lies little-endian: 01000000 starts with byte 00, 00000002 with 02.
  TBaseUserList users;
  users.push_back(User("00000002-0000-0000-0000-000000000000", "B"));
  users.push_back(User("00000000-0000-0000-0000-000000000001", "C"));
  users.push_back(User("01000000-0000-0000-0000-000000000000", "A"));
  users.push_back(User("00000000-0000-0000-0000-000000000000", "D"));
  std::vector<TBaseUser*> list = Pointers(users);
  // Called only for its side effect of sorting the list in place.
  TUserSerializer::HashUserList(list);
  std::string order;
  for (const TBaseUser* u : list) order += StringToUtf8(u->GetName());
  // D is all zeros. C differs from it only in the last byte, A already in the fourth (00 00 00 01)
  // and B in the first (02).
  EXPECT_EQ(order, "DCAB");
}

TEST(UserSerializerTest, HashCoversEverythingButTheLogin) {
  // Without users no byte is added, so the hash stays at its FNV start value.
  EXPECT_EQ(TUserSerializer::HashUserList(std::span<TBaseUser* const>()), 2166136261u);
  // Builds new users on each call, since a list owns its users and each case below replaces one.
  auto base = [] {
    TBaseUserList l;
    l.push_back(User("11111111-2222-3333-4444-555555555555", "Ines", 0x12, 3, "ines", "77", "h"));
    l.push_back(User("AAAAAAAA-2222-3333-4444-555555555555", "Olli", 0x80, 0, "olli"));
    return l;
  };
  TBaseUserList a = base();
  // The vector form needs a named list it can sort, so the temporary goes in as a span. It lives
  // until the end of the statement, long enough for the call.
  const uint32_t reference = TUserSerializer::HashUserList(std::span<TBaseUser* const>(Pointers(a)));
  std::vector<TBaseUser*> reversed = Pointers(a);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(TUserSerializer::HashUserList(reversed), reference);

  struct Change {
    const char* what;
    std::unique_ptr<TBaseUser> user;
    bool changes;
  };
  // Each entry differs from the first user of base in exactly one field. The name case adds only a
  // trailing space: the hash sees names untrimmed, while Deserialize trims them.
  Change changes[] = {
      {"login", User("11111111-2222-3333-4444-555555555555", "Ines", 0x12, 3, "other", "77", "h"), false},
      {"name", User("11111111-2222-3333-4444-555555555555", "Ines ", 0x12, 3, "ines", "77", "h"), true},
      {"alt id", User("11111111-2222-3333-4444-555555555555", "Ines", 0x12, 3, "ines", "78", "h"), true},
      {"image", User("11111111-2222-3333-4444-555555555555", "Ines", 0x12, 4, "ines", "77", "h"), true},
      {"group", User("11111111-2222-3333-4444-555555555555", "Ines", 0x13, 3, "ines", "77", "h"), true},
      {"hash", User("11111111-2222-3333-4444-555555555555", "Ines", 0x12, 3, "ines", "77", "H"), true},
      {"uid", User("11111111-2222-3333-4444-555555555556", "Ines", 0x12, 3, "ines", "77", "h"), true},
  };
  for (Change& c : changes) {
    TBaseUserList l = base();
    // The user is moved out, so only the description and the flag of the case may be used after
    // this.
    l[0] = std::move(c.user);
    const uint32_t h = TUserSerializer::HashUserList(std::span<TBaseUser* const>(Pointers(l)));
    EXPECT_EQ(h != reference, c.changes) << c.what;
  }
}

TEST(UserSerializerTest, EmptyListAndGroupZero) {
  std::vector<TBaseUser*> none;
  const String empty = TUserSerializer::Serialize(none, ServerId);
  TBaseUserList back = TUserSerializer::Deserialize(empty);
  EXPECT_TRUE(back.empty());
  EXPECT_NE(empty.find(u"hash=\"2166136261\""), String::npos) << StringToUtf8(empty);
  // The root tag does not match, because its name has qov- between the bracket and users.
  EXPECT_EQ(empty.find(u"<user"), String::npos);

  // Group 0 counts in the hash but the file lists only groups 1 to 7.
  TBaseUserList users;
  // 0x03 is groups 0 and 1. Only group 1 reaches the file, so 0x02 comes back and the hash of the
  // users read differs from the one written.
  users.push_back(User("11111111-2222-3333-4444-555555555555", "Ines", 0x03));
  std::vector<TBaseUser*> list = Pointers(users);
  const uint32_t hash = TUserSerializer::HashUserList(list);
  TBaseUserList read = TUserSerializer::Deserialize(TUserSerializer::Serialize(list, ServerId));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(static_cast<uint8_t>(read[0]->GetGroups()), 0x02);
  EXPECT_NE(TUserSerializer::HashUserList(Pointers(read)), hash);
}

TEST(UserSerializerTest, Validity) {
  // The server uid may come with or without braces but needs its dashes. The hash must fit 32
  // bits: 4294967295 is the largest accepted, one more is refused and not wrapped to 0. Decimal
  // digits of other scripts count as digits. A wrong root name, an unclosed root and empty text
  // are all refused.
  struct Case {
    const char* text;
    bool valid;
    uint32_t hash;
  } cases[] = {
      {R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="4294967295"/>)", true, 4294967295u},
      {R"(<qov-users server_uid="5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5" hash="0"/>)", true, 0},
      {R"(<qov-users server_uid="5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5" hash="١٢٣"/>)", true, 123},
      {R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="4294967296"/>)", false, 0},
      {R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="-1"/>)", false, 0},
      {R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash=""/>)", false, 0},
      {R"(<qov-users server_uid="5F0C2A7E3B1D4C8E9A26D41B7E93C0F5" hash="1"/>)", false, 0},
      {R"(<qov-users hash="1"/>)", false, 0},
      {R"(<users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="1"/>)", false, 0},
      {R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="1">)", false, 0},
      {"not xml at all", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    TGUID id;
    // A start value that no valid case expects, so a hash that was never assigned is noticed.
    uint32_t hash = 7;
    std::unique_ptr<common::TXmlDocument> doc;
    EXPECT_EQ(TUserSerializer::IsValid(Str(c.text), id, hash, doc), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(hash, c.hash) << c.text;
      EXPECT_EQ(id, ServerId);
    }
  }
}

TEST(UserSerializerTest, IncompleteUsersAndBadNumbers) {
  const char* head = R"(<qov-users server_uid="{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}" hash="1">)";
  const std::string complete =
      "<uid>11111111-2222-3333-4444-555555555555</uid><name>N</name><altid/><image-index>1</image-index>"
      "<password-hash/>";
  // Three users, of which only the last survives. The empty altid and password-hash elements in it
  // count as present; what matters is that the element exists.
  const std::string text = std::string(head) +
                           // no altid: skipped
                           "<user><uid>11111111-2222-3333-4444-555555555555</uid><name>N</name>"
                           "<image-index>1</image-index><password-hash/></user>"
                           // flagged for an account update: skipped
                           "<user>" +
                           complete +
                           "<network_account_update_required/></user>"
                           // no login, groups out of range ignored
                           "<user>" +
                           complete +
                           "<groups><group>0</group><group>9</group><group>5</group></groups></user>"
                           "</qov-users>";
  TBaseUserList users = TUserSerializer::Deserialize(Str(text));
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]->GetLogin(), u"");
  // Group 5 is bit 0x20 and group 0 is bit 0x01; 9 is dropped. The reader thus takes a group 0
  // that the writer does not put into a file.
  EXPECT_EQ(static_cast<uint8_t>(users[0]->GetGroups()), 0x21);

  // A missing element skips one user, but a value that is present and unreadable raises, and the
  // call returns no users at all. The three cases are a bad uid, a bad image index and a bad group
  // number.
  for (const char* bad : {"<uid>nope</uid><name/><altid/><image-index>1</image-index><password-hash/>",
                          "<uid>11111111-2222-3333-4444-555555555555</uid><name/><altid/><image-index>x</image-index>"
                          "<password-hash/>",
                          "<uid>11111111-2222-3333-4444-555555555555</uid><name/><altid/><image-index>1</image-index>"
                          "<password-hash/><groups><group>two</group></groups>"}) {
    EXPECT_THROW(TUserSerializer::Deserialize(Str(std::string(head) + "<user>" + bad + "</user></qov-users>")),
                 EConvertError)
        << bad;
  }
}

}  // namespace
}  // namespace transfer
