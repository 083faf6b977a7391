/*
 * Hashes files and checks an Ed25519 signature through OpenSSL's EVP interface. sha256Hex reads
 * only a regular file, gives up when fstat or the bytes read exceed maxBytes, and returns
 * lower-case hex or empty. verifySignature decodes the key and the signature before one verify
 * call.
 */
#include "online/core/updatesignature.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <optional>

#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/files.h"

namespace qx::online::update {

namespace {


// Key and signature texts come from settings and files: blanks and a line end around them are allowed.
bool decodeBase64(std::string_view in, std::size_t expected, std::string& out) {
  std::string t = ALLTRIM(in);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  std::optional<std::string> bytes = qx::decodeBase64(t);
  // The decoded length must be exact: 32 for the key, 64 for a signature.
  if (!bytes || bytes->size() != expected) return false;
  out = std::move(*bytes);
  return true;
}

}  // namespace

std::string sha256Hex(const std::string& path, std::uint64_t maxBytes) {
  int fd = win::openRegularFile(path);
  if (fd < 0) return {};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return {};
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::uint64_t total = 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried; 0 ends the file normally, and a negative result
    // fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    total += static_cast<std::uint64_t>(n);
    ok = total <= maxBytes && EVP_DigestUpdate(ctx, buf, static_cast<std::size_t>(n)) == 1;
  }
  ::close(fd);
  unsigned char md[32];
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 32;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // High nibble first: byte 0x3f gives '3f', so 32 bytes give 64 characters.
  for (unsigned char b : md) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

bool verifySignature(std::string_view data, std::string_view signature, std::string_view publicKeyBase64) {
  std::string key, sig;
  if (!decodeBase64(publicKeyBase64, 32, key)) return false;
  // The base64 text of 64 bytes is 88 characters, so a 64-byte input is always the raw form.
  if (signature.size() == 64)
    sig = std::string(signature);
  else if (!decodeBase64(signature, 64, sig))
    return false;
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (!pkey) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 takes no separate digest, hence the null digest and the single DigestVerify over all
  // the data.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

}  // namespace qx::online::update
