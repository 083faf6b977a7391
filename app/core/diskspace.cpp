/*
 * Measures free megabytes under a path, writes them with a decimal comma and builds the German
 * low-space warning; StartSequence::diskSpaceEnds uses all three against kWarnBelowMb and
 * kEndBelowMb.
 */
#include "app/core/diskspace.h"

#include <cstdio>

#include "foundation/strings.h"
#include "foundation/text.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"

namespace qx::app {

double freeMegabytes(const std::string& path) {
  auto bytes = win::freeBytes(path);
  // A negative result tells callers the space is unknown.
  if (!bytes) return -1.0;
  // Bytes divided by 1024 twice: 52428800 bytes give 50.0.
  return static_cast<double>(static_cast<long double>(*bytes) / 1024.0L / 1024.0L);
}

std::string formatMegabytes(double mb) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", mb);
  std::string s = buf;
  // 12.5 becomes "12.50", then "12,50".
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string lowDiskText(double mb, const std::string& programName) {
  std::string first = "Ihre Festplatte hat nur noch " + ALLTRIM(formatMegabytes(mb) + " MB ") +
                      " freien Speicherplatz!";
  std::string last = "der Festplatte, bevor Sie " + programName + " wieder starten!";
  return joinLines({first, "", "Bei weniger als 10 MB freiem Speicher wird das Programm",
                    "automatisch beendet. Sorgen Sie dann für freien Platz auf", last});
}

}  // namespace qx::app
