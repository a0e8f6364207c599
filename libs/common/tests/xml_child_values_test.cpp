#include "libs/common/xml_child_values.h"

#include <gtest/gtest.h>

#include "libs/common/xml_reader.h"

using namespace common;
using namespace platform::rtl;

namespace {
std::unique_ptr<TXmlDocument> Parse(const char* xml) { return TXmlReader::LoadXmlFromBuffer(Str(xml)); }
}  // namespace

TEST(XmlChildValues, TextIsTrimmedAndJoined) {
  auto doc = Parse("<r><v> 42 </v><e></e><s>a<!--c--> b\n</s><g><x>in grandchild</x></g><p><q><id>7</id></q></p></r>");
  const TXmlNode* r = doc->GetRootNode();
  String text;
  EXPECT_TRUE(TryGetChildText(r, u"v", text));
  EXPECT_EQ(text, u"42");
  EXPECT_FALSE(TryGetChildText(r, u"missing", text));
  EXPECT_EQ(text, u"");
  EXPECT_EQ(GetChildString(r, u"v", u"d"), u"42");
  EXPECT_EQ(GetChildString(r, u"e", u"d"), u"");
  EXPECT_EQ(GetChildString(r, u"missing", u"d"), u"d");
  EXPECT_EQ(GetChildString(r, u"s", u"d"), u"a b");
  EXPECT_EQ(GetChildString(r, u"g", u"d"), u"");
  EXPECT_EQ(GetChildInteger(r, u"p/q/id", 0), 7);
}

TEST(XmlChildValues, Integers) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{" 42 ", 42}, {"-17", -17}, {"$1F", 31}, {"0x10", 16},
               {"abc", -5},  {"", -5},     {"12a", -5}, {"2147483648", -5}};
  for (const Case& c : cases) {
    TXmlDocument doc(u"r");
    new TXmlText(new TXmlNode(doc.GetRootNode(), u"v"), Str(c.text));
    EXPECT_EQ(GetChildInteger(doc.GetRootNode(), u"v", -5), c.expected) << c.text;
  }
  TXmlDocument doc(u"r");
  EXPECT_EQ(GetChildInteger(doc.GetRootNode(), u"v", -5), -5);
}

TEST(XmlChildValues, UnsignedStopsBelowAllOnes) {
  struct Case {
    const char* text;
    uint32_t expected;
  } cases[] = {{"4294967294", 4294967294u}, {"4294967295", 9}, {"-1", 9}, {"0", 0}, {"x", 9},
               {"$FFFFFFFE", 4294967294u}};
  for (const Case& c : cases) {
    TXmlDocument doc(u"r");
    new TXmlText(new TXmlNode(doc.GetRootNode(), u"v"), Str(c.text));
    EXPECT_EQ(GetChildUInt32(doc.GetRootNode(), u"v", 9), c.expected) << c.text;
  }
}

TEST(XmlChildValues, Booleans) {
  auto doc = Parse("<r><t>TRUE</t><f>false</f><n>-1</n><z>0</z><e> </e><bad>yes</bad></r>");
  const TXmlNode* r = doc->GetRootNode();
  EXPECT_TRUE(GetChildBoolean(r, u"t", false));
  EXPECT_FALSE(GetChildBoolean(r, u"f", true));
  EXPECT_TRUE(GetChildBoolean(r, u"n", false));
  EXPECT_FALSE(GetChildBoolean(r, u"z", true));
  EXPECT_TRUE(GetChildBoolean(r, u"e", true));
  EXPECT_TRUE(GetChildBoolean(r, u"missing", true));
  EXPECT_THROW(GetChildBoolean(r, u"bad", true), EConvertError);
}

TEST(XmlChildValues, Guids) {
  auto doc =
      Parse("<r><g>6f9619ff-8b86-d011-b42d-00c04fc964ff</g><b>{6F9619FF-8B86-D011-B42D-00C04FC964FF}</b><e/></r>");
  const TXmlNode* r = doc->GetRootNode();
  const TGUID expected = StringToGUID(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  EXPECT_EQ(GetChildGuid(r, u"g", GUID_NULL), expected);
  EXPECT_EQ(GetChildGuid(r, u"e", expected), expected);
  EXPECT_EQ(GetChildGuid(r, u"missing", expected), expected);
  EXPECT_THROW(GetChildGuid(r, u"b", GUID_NULL), EConvertError);
}

TEST(XmlChildValues, WritersAppendOneElementEach) {
  TXmlDocument doc(u"request");
  TXmlNode* r = doc.GetRootNode();
  AddChildText(r, u"name", u"a&b");
  AddChildText(r, u"empty", u"");
  AddChildInteger(r, u"i", -2147483647 - 1);
  AddChildInt64(r, u"l", 9000000000LL);
  AddChildGuid(r, u"g", StringToGUID(u"{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
  EXPECT_EQ(doc.GetAsString(),
            "<request><name>a&amp;b</name><empty /><i>-2147483648</i><l>9000000000</l>"
            "<g>6F9619FF-8B86-D011-B42D-00C04FC964FF</g></request>");
  ASSERT_EQ(r->ChildNodes[1]->GetChildNodeCount(), 1);  // an empty text, not nothing
  EXPECT_EQ(GetChildGuid(r, u"g", GUID_NULL), StringToGUID(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
}
