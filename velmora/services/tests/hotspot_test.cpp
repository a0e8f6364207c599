// The hot-spot geometry text.
#include <gtest/gtest.h>

#include "platform/rtl/rtl_encoding_error.h"
#include "velmora/services/templates_base.h"

using namespace velmora;

// The text is compared character by character, so even the spaces after the commas and after the
// ts colon belong to the format. A label may have negative coordinates; an empty target list or a
// negative target coordinate throws.
TEST(HotSpotText, WrittenInItsExactLayout) {
  EXPECT_EQ(THotSpotSerializer::Encode({-5, 6}, {{7, 8}, {0, 100}}),
            u"{\"lx\":-5, \"ly\":6, \"ts\": [{\"x\":7, \"y\":8}, {\"x\":0, \"y\":100}]}");
  EXPECT_THROW(THotSpotSerializer::Encode({1, 1}, {}), platform::rtl::EEncodingError);
  EXPECT_THROW(THotSpotSerializer::Encode({1, 1}, {{-1, 5}}), platform::rtl::EEncodingError);
}

TEST(HotSpotText, ReadsBothFormsAndRoundTrips) {
  TVectorW label{99, 99};
  TVectorsW targets;
  // The short form with tx and ty holds one target and decodes to a list of one.
  ASSERT_TRUE(THotSpotSerializer::Decode(u"{\"lx\":5,\"ly\":6,\"tx\":7,\"ty\":8}", label, targets));
  EXPECT_EQ(label, (TVectorW{5, 6}));
  EXPECT_EQ(targets, (TVectorsW{{7, 8}}));
  const TVectorsW many{{1, 2}, {3, 4}, {5, 6}};
  // Both outputs are reused here: decoding replaces the earlier target instead of appending to it.
  // The label value -250 is still accepted, while -251 is refused below.
  ASSERT_TRUE(THotSpotSerializer::Decode(THotSpotSerializer::Encode({-250, -250}, many), label, targets));
  EXPECT_EQ(label, (TVectorW{-250, -250}));
  EXPECT_EQ(targets, many);
}

TEST(HotSpotText, RejectsBadGeometryAndText) {
  const char16_t* bad[] = {
      u"{\"lx\":5,\"ly\":6,\"tx\":7,\"ty\":8,\"ts\":[{\"x\":1,\"y\":1}]}",  // both forms
      u"{\"lx\":5,\"ly\":6}",                                               // neither
      u"{\"lx\":-251,\"ly\":0,\"ts\":[{\"x\":1,\"y\":1}]}",
      u"{\"lx\":null,\"ly\":0,\"ts\":[{\"x\":1,\"y\":1}]}",
      u"{\"lx\":0,\"ly\":0,\"ts\":[{\"x\":-1,\"y\":5}]}",
      u"{\"lx\":0,\"ly\":0,\"ts\":[{\"x\":1}]}",
      u"{\"lx\":0,\"ly\":0,\"ts\":[]}",
      u"{\"lx\":\"a\",\"ly\":0,\"ts\":[{\"x\":1,\"y\":1}]}",
      u"{\"lx\":70000,\"ly\":0,\"ts\":[{\"x\":1,\"y\":1}]}",
      u"[1,2]",
      u"not json",
      u"",
  };
  for (const char16_t* text : bad) {
    // Both outputs start filled to show what failure does to them: the targets are emptied, but
    // the label keeps its old value.
    TVectorW label{42, 43};
    TVectorsW targets{{1, 1}};
    EXPECT_FALSE(THotSpotSerializer::Decode(text, label, targets)) << platform::rtl::StringToUtf8(text);
    EXPECT_TRUE(targets.empty());
    EXPECT_EQ(label, (TVectorW{42, 43}));
  }
  TVectorW label;
  TVectorsW targets;
  // Zero is a valid target coordinate; -1 is not.
  EXPECT_TRUE(THotSpotSerializer::Decode(u"{\"lx\":0,\"ly\":0,\"ts\":[{\"x\":0,\"y\":0}]}", label, targets));
}
