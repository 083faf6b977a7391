#include "foundation/strings.h"
#include "foundation/trace.h"

namespace qx {

namespace {

std::string trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<std::string> STRING2ARRAY(std::string_view text, std::string_view delimiter) {
  QX_TRACE("STRING2ARRAY");
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    parts.push_back(trimBlanks(text));
    return parts;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t d = text.find(delimiter, pos);
    if (d == std::string_view::npos) {
      parts.push_back(trimBlanks(text.substr(pos)));
      return parts;
    }
    parts.push_back(trimBlanks(text.substr(pos, d - pos)));
    pos = d + delimiter.size();
  }
}

std::vector<std::string> SPLITSTRING(std::string_view text, std::string_view delimiter) {
  QX_TRACE("SPLITSTRING");
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  if (!delimiter.empty()) {
    for (std::size_t d; (d = text.find(delimiter)) != std::string_view::npos;) {
      parts.emplace_back(text.substr(0, d));
      text.remove_prefix(d + delimiter.size());
    }
  }
  if (text.find_first_not_of(' ') != std::string_view::npos) parts.emplace_back(text);
  return parts;
}

std::string TOKEN2(std::string_view text, std::string_view delimiter, long n) {
  QX_TRACE("TOKEN2");
  if (delimiter.empty()) return n <= 1 ? std::string(text) : std::string();
  // Parts: the length the text loses when every delimiter is removed, plus one.
  std::size_t occurrences = 0;
  for (std::size_t p = text.find(delimiter); p != std::string_view::npos;
       p = text.find(delimiter, p + delimiter.size()))
    ++occurrences;
  const long count = static_cast<long>(occurrences * delimiter.size()) + 1;
  if (n > count) return "";
  for (long i = 1; i < n; ++i) {
    std::size_t d = text.find(delimiter);
    if (d == std::string_view::npos) return "";
    text.remove_prefix(d + 1);
  }
  return std::string(text.substr(0, text.find(delimiter)));
}

bool CHECKWINDOWPLACEMENT(std::string_view text) { QX_TRACE("CHECKWINDOWPLACEMENT"); return SPLITSTRING(text, ",").size() == 10; }

}  // namespace qx
