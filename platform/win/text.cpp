#include "platform/win/text.h"

namespace qx::win {

namespace {

std::string_view trimOf(std::string_view s, std::string_view what, bool left) {
  const auto e = s.find_last_not_of(what);
  if (e == std::string_view::npos) return {};
  const auto b = left ? s.find_first_not_of(what) : 0;
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string_view trimBlanks(std::string_view s) { return trimOf(s, " ", true); }
std::string_view trimBlanksRight(std::string_view s) { return trimOf(s, " ", false); }
std::string_view trimBlanksAndTabs(std::string_view s) { return trimOf(s, " \t", true); }

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace qx::win
