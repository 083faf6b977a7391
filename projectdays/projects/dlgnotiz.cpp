/*
 * Builds the notes dialog from a fixed control table and fills its two multi-line edits from the
 * record a table stands on. The layout table gives each multi-line edit a factory that creates a
 * MLESTANDARD with the row's id, which is why edit() can find them by name with a cast. The layout
 * constructor sets a fixed-pitch font and the wrapping of both edits. DLGNOTIZ reads caption,
 * description and notes from the server once, when it is built. After the dialog has closed,
 * BESCHREIBUNG and BESONDERES hand the edited texts back to the caller.
 */
#include "projectdays/projects/dlgnotiz.h"

#include <QMenu>

#include "foundation/ui/editcontrols.h"
#include "platform/gui/fonts.h"
#include "foundation/trace.h"

namespace qx::projectdays {

using gui::ControlKind;

gui::DialogTemplate DLGNOTIZ_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "dlgNotiz_vo";
  t.caption = "DataDialog Caption";
  t.w = 322;
  t.h = 201;
  t.controls = {
      gui::layoutRow(100, ControlKind::MultiLineEdit, "BESCHREIB", "", 7, 15, 306, 85),
      gui::layoutRow(101, ControlKind::MultiLineEdit, "BESONDERES", "", 8, 120, 306, 49),
      gui::layoutRow(102, ControlKind::FixedText, "FIXEDTEXT1", "Projektbeschreibung", 8, 3, 113, 12),
      gui::layoutRow(103, ControlKind::FixedText, "FIXEDTEXT2", "Besonderes", 10, 107, 53, 12),
      gui::layoutRow(104, ControlKind::PushButton, "PSHCLOSE", "&Schließen", 247, 177, 67, 15),
  };
  // Only the multi-line edits get a factory. The id is copied so that the lambda does not refer to
  // the row `c`, which lives in a template that is returned by value.
  for (gui::ControlTemplate& c : t.controls)
    if (c.kind == ControlKind::MultiLineEdit) {
      const int id = c.id;
      c.create = [id](QWidget* parent) { return static_cast<QWidget*>(new ui::MLESTANDARD(parent, id)); };
    }
  return t;
}

DLGNOTIZ_VO::DLGNOTIZ_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  QX_TRACE("DLGNOTIZ_VO:INIT");
  const QFont courier = gui::makeFont("Courier New", 9);
  if (ui::MLESTANDARD* e = edit("BESCHREIB")) {
    e->setFont(courier);
    // The description wraps at the edit's width and never scrolls sideways. The notes in
    // BESONDERES keep their lines unwrapped and scroll horizontally as needed.
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  if (ui::MLESTANDARD* e = edit("BESONDERES")) {
    e->setFont(courier);
    e->setLineWrapMode(QPlainTextEdit::NoWrap);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
}

// Null when no control has this name or the control is not a MLESTANDARD, so every caller checks
// the pointer.
ui::MLESTANDARD* DLGNOTIZ_VO::edit(const std::string& name) const {
  return dynamic_cast<ui::MLESTANDARD*>(control(name));
}

DLGNOTIZ::DLGNOTIZ(gui::Window* owner, xbase::DBSERVER* server) : DLGNOTIZ_VO(owner) {
  QX_TRACE("DLGNOTIZ:INIT");
  addCommand("PSHCLOSE", [this] { PSHCLOSE(); });
  // Without a server the dialog keeps the template's caption and its edits stay empty.
  if (!server) return;
  setCaption(xbase::textOf(server->FIELDGET("TITEL")));
  if (ui::MLESTANDARD* e = edit("BESCHREIB")) e->TextValue(xbase::textOf(server->FIELDGET("BESCHREIB")));
  if (ui::MLESTANDARD* e = edit("BESONDERES")) e->TextValue(xbase::textOf(server->FIELDGET("BESONDERES")));
}

std::string DLGNOTIZ::BESCHREIBUNG() const {
  QX_TRACE("DLGNOTIZ:BESCHREIBUNG:ACCESS");
  const ui::MLESTANDARD* e = edit("BESCHREIB");
  return e ? e->TextValue() : std::string();
}

std::string DLGNOTIZ::BESONDERES() const {
  QX_TRACE("DLGNOTIZ:BESONDERES:ACCESS");
  const ui::MLESTANDARD* e = edit("BESONDERES");
  return e ? e->TextValue() : std::string();
}

}  // namespace qx::projectdays
