// The notes dialog "dlgNotiz_vo": the description BESCHREIB and the notes
// BESONDERES of the project on which a table stands. Its caption is the
// project's title; the texts are read when it is built. The caller writes
// them back when it has closed.
#pragma once

#include <string>

#include "foundation/trace.h"
#include "platform/gui/dialog.h"
#include "platform/xbase/server.h"

namespace qx::ui {
class MLESTANDARD;
}

namespace qx::projectdays {

// Layout "dlgNotiz_vo".
class DLGNOTIZ_VO : public gui::Dialog {
 public:
  explicit DLGNOTIZ_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();

  ui::MLESTANDARD* edit(const std::string& name) const;
};

class DLGNOTIZ : public DLGNOTIZ_VO {
 public:
  // `server` stands on the project; it is only read here.
  DLGNOTIZ(gui::Window* owner, xbase::DBSERVER* server);

  int Show() { return showDialog(); }
  void PSHCLOSE() { QX_TRACE("DLGNOTIZ:PSHCLOSE"); endDialog(1); }

  // The texts of the two edits (CR LF line ends).
  std::string BESCHREIBUNG() const;
  std::string BESONDERES() const;
};

}  // namespace qx::projectdays
