/*
 * Checks Base64 coding in both directions: known pairs, line breaks in long output, and the texts
 * that decoding must refuse.
 */
#include "platform/rtl/rtl_base64.h"

#include <gtest/gtest.h>

using namespace platform::rtl;

TEST(Base64, Rfc4648VectorsRoundTrip) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(EncodeBase64(plain), coded);
    EXPECT_EQ(DecodeBase64(coded), plain);
  }
}

TEST(Base64, BreaksLinesAfterEverySeventySixCharacters) {
  const std::string data(57 * 2, '\xfb');  // 57 bytes make exactly 76 characters
  const RawByteString text = EncodeBase64(data);
  // 114 bytes make 152 characters, and the single break between the two lines adds 2.
  ASSERT_EQ(text.size(), 76u * 2 + 2);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.find("\r\n", 78), std::string::npos);  // none after the last line
  // One byte past a full line is enough to cause a break, with the four characters for the last
  // byte following it.
  EXPECT_EQ(EncodeBase64(std::string(58, 'a')).substr(76, 2), "\r\n");
  EXPECT_EQ(DecodeBase64(text), data);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(DecodeBase64(EncodeBase64(all)), all);
}

TEST(Base64, RejectsMalformedText) {
  // Covers padding that is short, excessive or misplaced, a character outside the alphabet, and a
  // lone "Z", whose 6 bits cannot fill a byte. White space, below, is skipped.
  for (const char* bad : {"Zg=", "Z", "Zm9v!", "Zg==Zg==", "=Zg=", "Zm=v", "Zg===", "Z==="})
    EXPECT_THROW(DecodeBase64(bad), EBase64Error) << bad;
  EXPECT_EQ(DecodeBase64(" Zm9v\r\nYmFy \t"), "foobar");
}
