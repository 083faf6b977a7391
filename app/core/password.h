// Start password records: salted PBKDF2-SHA256, compared in constant time.
//
// A record reads "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
// Before hashing, blanks on the right are dropped (they never counted);
// leading blanks and case count. An empty record means "no password set".
#pragma once

#include <string>
#include <string_view>

namespace qx::app::password {

inline constexpr int kDefaultIterations = 600000;
inline constexpr std::size_t kMaxLength = 10;  // characters

// A new record for the password (fresh random salt). Empty on failure.
std::string makeRecord(std::string_view password, int iterations = kDefaultIterations);

// True when the text is a well-formed record.
bool isRecord(std::string_view record);

// The login rule: an empty record accepts every entry; a well-formed record
// accepts exactly its password; anything else (a store that could not be
// read) accepts nothing.
[[nodiscard]] bool verify(std::string_view typed, std::string_view record);

}  // namespace qx::app::password
