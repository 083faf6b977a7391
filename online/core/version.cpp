/*
 * Turns version texts into numbers for comparison and into digit-and-dot text for display;
 * isVersion builds on shownVersion, and CHECKVERSION on versionParts.
 */
#include "online/core/version.h"

#include <array>

#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"

namespace qx::online {

std::array<long, 3> versionParts(std::string_view v) {
  std::array<long, 3> out{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    auto dot = v.find('.');
    std::string part = ALLTRIM(v.substr(0, dot));
    long n = 0;
    std::size_t k = 0;
    bool neg = false;
    if (k < part.size() && (part[k] == '-' || part[k] == '+')) neg = part[k++] == '-';
    // Digits stop once n reaches 100000000, so '1234567890' gives 123456789 without overflow; ' 2
    // .x.07' gives {2, 0, 7}.
    for (; k < part.size() && part[k] >= '0' && part[k] <= '9' && n < 100000000; ++k)
      n = n * 10 + (part[k] - '0');
    out[i] = neg ? -n : n;
    // Fewer than three parts leave the rest 0: '5' gives {5, 0, 0}.
    if (dot == std::string_view::npos) break;
    v = v.substr(dot + 1);
  }
  return out;
}

bool isVersion(std::string_view version) {
  const std::string shown = shownVersion(version);
  return !shown.empty() && shown.front() >= '0' && shown.front() <= '9';
}

std::string shownVersion(std::string_view version) {
  std::string out;
  for (char c : version) {
    if (c == ' ' || c == '\t') continue;
    // Blanks and tabs are skipped anywhere: ' 2. 1b' gives '2.1'.
    if (!((c >= '0' && c <= '9') || c == '.') || out.size() == kShownVersionChars) break;
    out += c;
  }
  return out;
}

bool CHECKVERSION(std::string_view newVersion, std::string_view currentVersion) {
  QX_TRACE("CHECKVERSION");
  auto n = versionParts(newVersion);
  auto c = versionParts(currentVersion);
  if (n[0] != c[0]) return n[0] > c[0];
  if (n[1] != c[1]) return n[1] > c[1];
  return n[2] > c[2];
}

}  // namespace qx::online
