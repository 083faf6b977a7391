#include "app/core/schoolparam.h"

#include <cstdio>

#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// Numeric value as the run time reads it: leading blanks skipped, an
// optional sign, digits up to the first non-digit; 0 when there is none.
long leadingNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  return negative ? -n : n;
}

}  // namespace

bool CHECKPARAMETER(long number) { QX_TRACE("CHECKPARAMETER"); return number > 0; }

SchoolParameter parseSchoolParameter(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    line += a;
  }
  line = ALLTRIM(line);
  SchoolParameter p;
  if (line.empty()) return p;

  auto pos = line.find("/S:");
  std::string from = pos == std::string::npos ? line : line.substr(pos);
  p.parameterText = utf8Left(from, 6);
  // Without "/S:" the text names no school: no number is read from it.
  std::string digits = pos != std::string::npos && p.parameterText.size() > 3
                           ? p.parameterText.substr(3) : std::string();
  long n = leadingNumber(digits);
  if (!CHECKPARAMETER(n)) {
    p.refused = true;
    return p;
  }
  p.number = n;
  char buf[24];  // room for any long
  std::snprintf(buf, sizeof buf, "%03ld", n);
  p.school = buf;
  return p;
}

std::string refusedParameterText(const std::string& parameterText) {
  return joinLines({"Sie haben folgenden Parameter an QX-Projekt übergeben:", "", parameterText, "",
                    "Dieser Parameter ist ungültig!",
                    "QX-Projekt wird KEINEN Parameter berücksichtigen!", "",
                    "Beispiel für einen korrekten Parameter: /S:001 (Schule 1)"});
}

}  // namespace qx::app
