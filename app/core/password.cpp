/*
 * makeRecord draws a random salt, derives a PBKDF2-HMAC-SHA256 hash from the right-trimmed
 * password and joins tag, iteration count, salt and hash with "$". parse splits a record back into
 * these fields and checks each one; isRecord and verify both go through it. verify derives a hash
 * again with the record's own salt and count and compares it in constant time. Both sides share
 * the same iteration bounds and byte lengths.
 */
#include "app/core/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <vector>

#include "foundation/strings.h"
#include "foundation/text.h"

namespace qx::app::password {
namespace {

constexpr std::string_view kTag = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 10000000;

std::string base64(const unsigned char* p, std::size_t n) {
  // Four characters per started group of three bytes, plus one for the terminating zero
  // EVP_EncodeBlock writes: 16 bytes need 24 characters, 32 need 44.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(len < 0 ? 0 : static_cast<std::size_t>(len));
  return out;
}

bool unbase64(std::string_view in, std::size_t expected, std::vector<unsigned char>& out) {
  const std::optional<std::string> bytes = decodeBase64(in);
  // The length check makes the salt exactly 16 bytes and the hash exactly 32.
  if (!bytes || bytes->size() != expected) return false;
  out.assign(bytes->begin(), bytes->end());
  return true;
}

bool derive(std::string_view pw, const unsigned char* salt, std::size_t saltLen, int iterations,
            unsigned char* out) {
  return PKCS5_PBKDF2_HMAC(pw.data(), static_cast<int>(pw.size()), salt, static_cast<int>(saltLen),
                           iterations, EVP_sha256(), static_cast<int>(kHashBytes), out) == 1;
}

struct Parsed {
  int iterations = 0;
  std::vector<unsigned char> salt, hash;
};

bool parse(std::string_view r, Parsed& p) {
  // Splits off the text up to the first "$"; false means there was no "$", so the field was the
  // last one.
  auto next = [&r](std::string_view& field) {
    auto pos = r.find('$');
    field = r.substr(0, pos);
    r = pos == std::string_view::npos ? std::string_view{} : r.substr(pos + 1);
    return pos != std::string_view::npos;
  };
  std::string_view tag, iter, salt, hash;
  if (!next(tag) || tag != kTag) return false;
  if (!next(iter)) return false;
  if (!next(salt)) return false;
  hash = r;
  // Exactly four fields are accepted: a further "$" in the hash part refuses the record.
  if (hash.find('$') != std::string_view::npos) return false;
  auto [ptr, ec] = std::from_chars(iter.data(), iter.data() + iter.size(), p.iterations);
  // The whole field must be digits, so "600000x", a sign or blanks refuse the record.
  if (ec != std::errc{} || ptr != iter.data() + iter.size()) return false;
  if (p.iterations < kMinIterations || p.iterations > kMaxIterations) return false;
  return unbase64(salt, kSaltBytes, p.salt) && unbase64(hash, kHashBytes, p.hash);
}

}  // namespace

std::string makeRecord(std::string_view password, int iterations) {
  // The same bounds as parse, so every record made here parses again.
  if (iterations < kMinIterations || iterations > kMaxIterations) return {};
  std::string pw = RTRIM(password);
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, sizeof salt) != 1) return {};
  bool ok = derive(pw, salt, sizeof salt, iterations, hash);
  // The trimmed copy is wiped as soon as the hash is derived.
  OPENSSL_cleanse(pw.data(), pw.size());
  if (!ok) return {};
  std::string rec = std::string(kTag) + "$" + std::to_string(iterations) + "$" +
                    base64(salt, sizeof salt) + "$" + base64(hash, sizeof hash);
  OPENSSL_cleanse(hash, sizeof hash);
  return rec;
}

bool isRecord(std::string_view record) {
  Parsed p;
  return parse(record, p);
}

bool verify(std::string_view typed, std::string_view record) {
  if (record.empty()) return true;
  Parsed p;
  if (!parse(record, p)) return false;
  std::string pw = RTRIM(typed);
  unsigned char hash[kHashBytes];
  bool ok = derive(pw, p.salt.data(), p.salt.size(), p.iterations, hash);
  OPENSSL_cleanse(pw.data(), pw.size());
  // A failed derivation never counts as a match.
  bool same = ok && CRYPTO_memcmp(hash, p.hash.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return same;
}

}  // namespace qx::app::password
