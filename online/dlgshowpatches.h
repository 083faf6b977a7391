// The read-me viewer: the update's change history "BitteLesen.txt" of the
// update folder, read-only, with a print-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ui/basewindows.h"

class QPlainTextEdit;

namespace qx::online {

inline constexpr const char* kReadMeName = "BitteLesen.txt";

// The largest read-me file the viewer reads, and the most lines and the
// longest line it shows (what a change history never comes near, and what
// the text field still shows at once).
inline constexpr std::uint64_t kReadMeLimit = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kReadMeLines = 50000;
inline constexpr std::uint64_t kReadMeLineChars = 2000;

// The text the viewer shows for the file (Windows-1252, CR LF): its
// contents, "BitteLesen.txt nicht gefunden!" when it is missing, or blanks
// of its size when it cannot be read (error then holds the box text that
// says so in German; the system's own text goes to the log). A file over
// kReadMeLimit is not read, nor shown with more than kReadMeLines lines or
// a line over kReadMeLineChars: a short line, and notice holds the box text
// that says so.
std::string readMeText(const std::string& path, std::string* error, std::string* notice = nullptr);
// The box text for a read-me file of that many bytes, over the limit.
std::string readMeTooLargeText(std::uint64_t size);

class DLGSHOWPATCHES : public ui::DLGWINDOW {
 public:
  explicit DLGSHOWPATCHES(gui::Window* owner);
  static gui::DialogTemplate layout();

  void PSHOK();     // "Schließen"
  void PSHPRINT();  // "Drucken"

  QPlainTextEdit* MLTEXT() const;
  // The lines of the text field, as they are printed.
  std::vector<std::string> lines() const;
};

// WINSHELL:SHOWPATCHES: the viewer, modal and centred, over the owner.
void SHOWPATCHES(gui::Window* owner);

}  // namespace qx::online
