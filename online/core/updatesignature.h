// The signature and the hashes of an update's files.
//
// "filelist.inf.sig" holds an Ed25519 signature over the exact bytes of
// "filelist.inf" (64 raw bytes or their base64 text). The public key is
// the base64 text of the 32 raw key bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/core/updatelist.h"

namespace qx::online::update {

// Empty when the path is no regular file, unreadable or larger than maxBytes.
std::string sha256Hex(const std::string& path, std::uint64_t maxBytes = kUpdateFileLimit);
[[nodiscard]] bool verifySignature(std::string_view data, std::string_view signature,
                                   std::string_view publicKeyBase64);

}  // namespace qx::online::update
