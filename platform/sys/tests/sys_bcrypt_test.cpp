/*
 * Checks the bcrypt functions and the system's random source. Known hashes, unusable settings and
 * salt generation are tested inside the process. One test then trades hashes with mkpasswd and
 * Python's bcrypt through a shell, in both directions, and is skipped where either tool is
 * missing. A hash doubles as the settings that reproduce it, so many checks pass a hash back in
 * and expect the same string.
 */
#include "platform/sys/sys_bcrypt.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include "platform/sys/sys_random.h"

using platform::sys::bcrypt;
using platform::sys::bcrypt_gensalt;

namespace {

// The hash is both the settings argument and the expected result. The password is a C string, so
// it ends at its first NUL.
struct Vector {
  const char* password;
  const char* hash;
};

// Published vectors of the OpenBSD implementation and of Openwall's
// crypt_blowfish, including 8-bit passwords and the 72-byte limit.
const Vector kVectors[] = {
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
    {"\xa3", "$2a$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
    {"\xa3", "$2y$05$/OK.fbVrR/bpIqNJ5ianF.Sa7shbm4.OzKpvFnX1pQLmQW96oUlCq"},
    {"\xff\xff\xa3", "$2y$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
    {"\xff\xff\xa3", "$2b$05$/OK.fbVrR/bpIqNJ5ianF.CE5elHaaO4EbggVDjb8P19RukzXSM3e"},
    {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
    {"", "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s."},
    {"a", "$2a$06$m0CrhHm10qJ3lXRY.5zDGO3rS2KdeeWLuGmsfGlMfOxih58VYVfxe"},
    {"abc", "$2a$06$If6bvum7DFjUnE9p2uDeDu0YHzrHM6tf.iqN8.yx.jNN1ILEf7h0i"},
    {"abcdefghijklmnopqrstuvwxyz", "$2a$06$.rCVZVOThsIa97pEDOxvGuRRgzG64bvtJ0938xuqzv18d3ZpQhstC"},
    {"~!@#$%^&*()      ~!@#$%^&*()PNBFRD", "$2a$06$fPIsBO8qRqkjj273rfaOI.HtSV9jLDpTbZn782DC6/t7qT67P6FfO"},
};

// Returns standard output without its trailing line ends, so callers can compare it directly. The
// exit status is dropped, and a failed popen looks the same as a command that prints nothing.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace

TEST(Bcrypt, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.hash);
    // The 31 characters after the settings must not influence the result. A full hash has 60: 7
    // for prefix and cost, 22 for the salt, 31 for the digest.
    EXPECT_EQ(bcrypt(v.password, v.hash), v.hash);                             // under the full hash
    EXPECT_EQ(bcrypt(v.password, std::string(v.hash).substr(0, 29)), v.hash);  // under its settings
  }
}

TEST(Bcrypt, UnusableSettingsGiveEmpty) {
  // In turn: nothing at all, a salt cut short, an unsupported prefix, another scheme, a cost out
  // of range, and salt characters outside bcrypt's alphabet.
  for (const char* s : {"", "$2a$05$short", "$2x$05$CCCCCCCCCCCCCCCCCCCCC.", "$1$abcdefgh$",
                        "$2a$99$CCCCCCCCCCCCCCCCCCCCC.", "$2a$05$CCCCCCCCCCCCCCCCCCCC!!"})
    EXPECT_EQ(bcrypt("pw", s), "") << s;
}

TEST(Bcrypt, GensaltEncodesPrefixCostAndBytes) {
  const std::string bytes(16, '\0');
  // Sixteen bytes are 128 bits, which at six bits a character need 22 characters. Zero bits are
  // written as '.', and the cost is padded to two digits.
  EXPECT_EQ(bcrypt_gensalt("$2a$", 5, bytes), "$2a$05$......................");
  EXPECT_EQ(bcrypt_gensalt("$2b$", 12, bytes).substr(0, 7), "$2b$12$");
  EXPECT_EQ(bcrypt_gensalt("$2y$", 4, bytes).size(), 29u);
  EXPECT_EQ(bcrypt_gensalt("$2x$", 5, bytes), "");
  // Costs 3 and 32 lie just outside the range of 4 to 31.
  EXPECT_EQ(bcrypt_gensalt("$2a$", 3, bytes), "");
  EXPECT_EQ(bcrypt_gensalt("$2a$", 32, bytes), "");
  EXPECT_EQ(bcrypt_gensalt("$2a$", 5, "short"), "");
}

// Hashes of other implementations check with ours and the other way round.
TEST(Bcrypt, AgreesWithMkpasswdAndPythonBcrypt) {
  // The word ok is printed only if the import succeeds. An import error is merged into the output
  // and makes the comparison fail as well.
  if (Shell("command -v mkpasswd").empty() || Shell("/usr/bin/python3 -c 'import bcrypt' 2>&1 && echo ok") != "ok")
    GTEST_SKIP() << "mkpasswd (whois) or python3-bcrypt missing";
  const std::string fromMkpasswd = Shell("mkpasswd -m bcrypt -R 5 'Secret 1'");
  ASSERT_EQ(fromMkpasswd.size(), 60u);
  EXPECT_EQ(bcrypt("Secret 1", fromMkpasswd), fromMkpasswd);
  EXPECT_NE(bcrypt("secret 1", fromMkpasswd), fromMkpasswd);

  const std::string fromPython = Shell(
      "/usr/bin/python3 -c \"import bcrypt; print(bcrypt.hashpw(b'Gr\\xc3\\xbc\\xc3\\x9fe', "
      "bcrypt.gensalt(5, b'2a')).decode())\"");
  ASSERT_EQ(fromPython.size(), 60u);
  // The literal is split because a hex escape takes every hex digit that follows: "\x9fe" would be
  // read as one escape, not as \x9f and the letter e.
  EXPECT_EQ(bcrypt("Gr\xc3\xbc\xc3\x9f"
                   "e",
                   fromPython),
            fromPython);

  std::string random(16, '\0');
  platform::sys::GetRandomBytes(random.data(), random.size());
  // The $2b$ prefix matters for the last check, which compares the whole string with what mkpasswd
  // prints.
  const std::string ours = bcrypt("Secret 1", bcrypt_gensalt("$2b$", 5, random));
  ASSERT_EQ(ours.size(), 60u);
  std::string quoted;  // for a double-quoted shell word
  // Within double quotes the shell would expand $2 as a parameter, so "$2b$05$" is passed as
  // "\$2b\$05\$". The other characters of a hash need no escape.
  for (char c : ours) quoted += c == '$' ? std::string("\\$") : std::string(1, c);
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"import bcrypt; print(bcrypt.checkpw(b'Secret 1', b'" + quoted + "'))\""),
            "True");
  EXPECT_EQ(Shell("/usr/bin/python3 -c \"import bcrypt; print(bcrypt.checkpw(b'Secret 2', b'" + quoted + "'))\""),
            "False");
  // mkpasswd makes a hash of the same salt and cost as ours.
  EXPECT_EQ(Shell("mkpasswd -m bcrypt -R 5 -S '" + ours.substr(7, 22) + "' 'Secret 1'"), ours);
}

TEST(RandomBytes, FillsFromTheSystemSource) {
  std::set<std::string> seen;
  // A repeated draw would leave the set with fewer than eight entries.
  for (int i = 0; i < 8; ++i) seen.insert(platform::sys::RandomBytes(16));
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(platform::sys::RandomBytes(0), "");
  EXPECT_EQ(platform::sys::RandomBytes(100000).size(), 100000u);
}
