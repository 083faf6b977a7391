// The project edit dialog "dlgEditProjekt_vo": number, title, leader,
// maximum, target group, room and cost of one project. The dialog does not
// touch the table; its caller fills the properties, shows it and, when
// ERGEBNIS is true, writes the record. Its button "&Projekt-Beschreibung"
// opens the notes dialog on the current record of the owner's table.
//
// Numbers pass through the edits in the program's number format with the
// decimal comma; a cost is also read with a decimal point. On "&OK" a text
// that is not a number, and a value that does not fit its table field
// (number 0..99, maximum 0..999, cost 0..99,99), is refused with a message
// and the dialog stays open.
#pragma once

#include <string>
#include <string_view>

#include "platform/gui/dialog.h"
#include "projectdays/core/numbertext.h"
#include "platform/xbase/server.h"

namespace qx::ui {
class SLESTANDARD;
}

namespace qx::projectdays {

// Whether the text, blanks aside, is empty or one number: a sign, digits
// and, unless `whole`, one decimal comma or point with digits.
bool isNumberText(std::string_view text, bool whole);
// Right-aligned in `width` characters with `decimals` decimals and the
// decimal comma; a number wider than `width` is written without padding.
std::string formatNumber(double value, int width, int decimals);

// The window that owns an edit dialog and offers its projects table.
class ProjectTableOwner {
 public:
  virtual ~ProjectTableOwner() = default;
  // The table standing on the project being edited; null when none.
  virtual xbase::DBSERVER* projectTable() = 0;
};

// Layout "dlgEditProjekt_vo".
class DLGEDITPROJEKT_VO : public gui::Dialog {
 public:
  explicit DLGEDITPROJEKT_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();

  // The edits by name: NR, TITEL, LEITER, MAX, ZIELGRUPPE, RAUM, KOSTEN.
  ui::SLESTANDARD* edit(const std::string& name) const;
};

class DLGEDITPROJEKT : public DLGEDITPROJEKT_VO {
 public:
  // `lEdit` false: a new project, "&Projekt-Beschreibung" disabled.
  DLGEDITPROJEKT(gui::Window* owner, bool lEdit);

  // Runs the dialog modally.
  int Show() { return showDialog(); }

  long NUMMER() const;
  void NUMMER(long value);
  long MAXIMAL() const;
  void MAXIMAL(long value);
  double KOSTEN() const;
  void KOSTEN(double value);
  std::string TITEL() const;
  void TITEL(const std::string& text);
  std::string LEITER() const;
  void LEITER(const std::string& text);
  std::string ZIELGRUPPE() const;
  void ZIELGRUPPE(const std::string& text);
  std::string RAUM() const;
  void RAUM(const std::string& text);
  // True only after "&OK".
  bool ERGEBNIS() const { return ergebnis_; }

  void PSHOK();
  void PSHCANCEL();
  void PSHNOTIZ();

  // The message for the first value that does not fit its field, and the
  // name of its edit; empty when every value fits.
  std::string rangeProblem(std::string* editName = nullptr) const;

 private:
  std::string text(const char* name) const;
  void setText(const char* name, const std::string& text);
  bool ergebnis_ = false;
};

}  // namespace qx::projectdays
