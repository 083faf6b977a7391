// The program-level settings file "QXStart.ini" in the program folder,
// section [Setup]: the settings root, the server addresses, the update key.
#pragma once

#include <string>

namespace qx {

inline constexpr const char* kStartIniName = "QXStart.ini";

// Its path, or empty when it is not there.
std::string startIniPath(const std::string& programFolder);
// A blank or missing entry gives the default; values come trimmed.
std::string startIniValue(const std::string& programFolder, const char* key, const std::string& def);
std::string updatePublicKey(const std::string& programFolder);  // "UpdateSchluessel"
std::string rssAddress(const std::string& programFolder);        // "RSSAdresse"
std::string updateAddress(const std::string& programFolder);     // "UpdateAdresse"

}  // namespace qx
