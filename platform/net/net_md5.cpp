/*
 * Turns bytes or a whole file into MD5 hex text through OpenSSL functions looked up at run time.
 * Bytes already in memory take one call; a file is fed block by block through TMD5Stream, and both
 * ways end in DigestText. They share one process-wide function table, and getting it raises
 * EIdException when the library does not load. A stream is built, updated as often as needed, then
 * finished once.
 */
#include "platform/net/net_md5.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/net/net_http.h"
#include "platform/rtl/rtl_dynlib.h"
#include "platform/rtl/rtl_files.h"

namespace platform::net {

namespace {

// OpenSSL's libcrypto is opened by the first digest (a sign-in, a revision
// upload), not at program start, where its relocations would be paid for
// nothing.
struct TLibCryptoMd5 {
  decltype(&EVP_Digest) Digest = nullptr;
  decltype(&EVP_md5) Md5 = nullptr;
  decltype(&EVP_MD_CTX_new) CtxNew = nullptr;
  decltype(&EVP_MD_CTX_free) CtxFree = nullptr;
  decltype(&EVP_DigestInit_ex) DigestInit = nullptr;
  decltype(&EVP_DigestUpdate) DigestUpdate = nullptr;
  decltype(&EVP_DigestFinal_ex) DigestFinal = nullptr;
  // Ties each exported name to the pointer that receives its address. The pointers start null and
  // are usable only after Load has returned true.
  platform::rtl::TLazyLibrary Library{
      "libcrypto.so.3",
      "MD5 digests cannot be made",
      {platform::rtl::LazySymbol("EVP_Digest", Digest), platform::rtl::LazySymbol("EVP_md5", Md5),
       platform::rtl::LazySymbol("EVP_MD_CTX_new", CtxNew), platform::rtl::LazySymbol("EVP_MD_CTX_free", CtxFree),
       platform::rtl::LazySymbol("EVP_DigestInit_ex", DigestInit),
       platform::rtl::LazySymbol("EVP_DigestUpdate", DigestUpdate),
       platform::rtl::LazySymbol("EVP_DigestFinal_ex", DigestFinal)}};
};

// The static is built once even if threads race to the first digest. Load is checked on every
// call, so no caller gets a table that failed to load.
const TLibCryptoMd5& LibCryptoMd5() {
  static TLibCryptoMd5 loader;
  if (!loader.Library.Load())
    throw EIdException(platform::rtl::Str("MD5 digest failed: ") +
                       platform::rtl::Utf8ToString(loader.Library.ErrorText()));
  return loader;
}

platform::rtl::String DigestText(const unsigned char* digest, unsigned int length) {
  static const char16_t hex[] = u"0123456789ABCDEF";
  platform::rtl::String text;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x3F gives '3' (0x3F >> 4 = 3), then 'F' (0x3F & 15 = 15).
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

}  // namespace

platform::rtl::String MD5HashAsHex(std::string_view bytes) {
  const TLibCryptoMd5& crypto = LibCryptoMd5();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (crypto.Digest(bytes.data(), bytes.size(), digest, &length, crypto.Md5(), nullptr) != 1)
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
  return DigestText(digest, length);
}

platform::rtl::String MD5FileHashAsHex(platform::rtl::StringView fileName) {
  using namespace platform::rtl;
  // Built before the file is opened, so a missing libcrypto raises while there is no handle to
  // close.
  TMD5Stream digest;
  const THandle file = FileOpen(fileName, fmOpenRead);
  if (file == INVALID_HANDLE_VALUE) throw EFOpenError(u"Cannot open file \"" + String(fileName) + u"\".");
  // Closes the handle on every way out, including the throws below.
  struct TClose {
    THandle h;
    ~TClose() { FileClose(h); }
  } close{file};
  // On the stack: a megabyte from the heap for every file hashed made the
  // process shrink its heap each time, a flush of every thread's address
  // translations.
  char block[64 << 10];
  for (;;) {
    const int32_t n = FileRead(file, block, static_cast<int32_t>(sizeof block));
    if (n < 0) throw EReadError(u"Cannot read file \"" + String(fileName) + u"\".");
    if (n == 0) break;
    // Only the n bytes just read are hashed, so a short block leaves no stale bytes in the digest.
    digest.Update(std::string_view(block, static_cast<size_t>(n)));
  }
  return digest.HexDigest();
}

TMD5Stream::TMD5Stream() {
  const TLibCryptoMd5& crypto = LibCryptoMd5();
  EVP_MD_CTX* ctx = crypto.CtxNew();
  if (!ctx || crypto.DigestInit(ctx, crypto.Md5(), nullptr) != 1) {
    // A constructor that throws gets no destructor call, so the context must be freed here.
    if (ctx) crypto.CtxFree(ctx);
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
  }
  FContext = ctx;
}

TMD5Stream::~TMD5Stream() { LibCryptoMd5().CtxFree(static_cast<EVP_MD_CTX*>(FContext)); }

void TMD5Stream::Update(std::string_view bytes) {
  if (LibCryptoMd5().DigestUpdate(static_cast<EVP_MD_CTX*>(FContext), bytes.data(), bytes.size()) != 1)
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
}

platform::rtl::String TMD5Stream::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (LibCryptoMd5().DigestFinal(static_cast<EVP_MD_CTX*>(FContext), digest, &length) != 1)
    throw EIdException(platform::rtl::Str("MD5 digest failed"));
  return DigestText(digest, length);
}

}  // namespace platform::net
