// An Ed25519 key pair made for a test, as the publisher of updates holds one.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace qx::test {

// Owns one Ed25519 key pair generated on construction; copying is deleted so the destructor frees
// the key exactly once.
struct KeyPair {
  EVP_PKEY* key = nullptr;
  KeyPair() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~KeyPair() { EVP_PKEY_free(key); }
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  std::string publicBase64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &len);
    unsigned char out[64] = {};
    // The raw public key is 32 bytes, which base64 encodes as ceil(32/3)*4 = 44 characters, so 64
    // bytes holds them and the terminator; n excludes the terminator.
    int n = EVP_EncodeBlock(out, raw, static_cast<int>(len));
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  }
  std::string sign(const std::string& data) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, so the digest is null and EVP_DigestSign signs the whole
    // message in one call, giving 64 bytes.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t len = sizeof sig;
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
};

}  // namespace qx::test
