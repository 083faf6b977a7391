// The about dialog: program name, version, build date, copyright line and
// the school that uses the program.
#pragma once

#include <string>

#include "foundation/ui/basewindows.h"

namespace qx::app {

// Layout "wdlgAbout_GEN".
class WDLGABOUT_GEN : public ui::DLGWINDOW {
 public:
  explicit WDLGABOUT_GEN(gui::Window* owner);  // INIT
  static gui::DialogTemplate layout();
};

class WDLGABOUT : public WDLGABOUT_GEN {
 public:
  explicit WDLGABOUT(gui::Window* owner);  // INIT

  void APPLICATION(const std::string& text);
  void VERSION(const std::string& text);
  void ERSTELLUNG(const std::string& text);
  void COPYRIGHT(const std::string& text);
  void ORGANIZATION(const std::string& text);

  void PBOK();
  // The text a control shows now (tests, screenshots).
  std::string controlText(int id) const;

 private:
  void setControlText(int id, const std::string& text);
};

}  // namespace qx::app
