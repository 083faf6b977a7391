// The read-me viewer: the update's change history "BitteLesen.txt" of the
// update folder, read-only, with a print-out.
#pragma once

#include <string>
#include <vector>

#include "foundation/ui/basewindows.h"

class QPlainTextEdit;

namespace qx::online {

inline constexpr const char* kReadMeName = "BitteLesen.txt";

// The text the viewer shows for the file (Windows-1252, CR LF): its
// contents, "BitteLesen.txt nicht gefunden!" when it is missing, or blanks
// of its size when it cannot be read (error then holds the system's text).
std::string readMeText(const std::string& path, std::string* error);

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
