/*
 * The drive picker "Speichermedium" has a fixed flow. POSTINIT replaces the start list with the
 * preselection's list and marks the preselected root, and fill puts list_ into the sorted list
 * box. "alle Laufwerke anzeigen" swaps list_ for every drive. "Auswählen" or a double-click ends
 * the dialog with 1 only when an item is selected; "Abbrechen" ends it with 2 after a note.
 * GETKOPIERZIEL offers removable drives first, falls back to all drives, and turns the chosen root
 * into its letter.
 */
#include "datasafety/dlgkopierziel.h"

#include <QListWidget>

#include "datasafety/core/backup.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/win/drivetable.h"

namespace qx::datasafety {

gui::DialogTemplate DLGKOPIERZIEL_VO::layoutTable() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgKopierZiel_vo";
  t.caption = "Speichermedium";
  t.w = 130;
  t.h = 79;
  t.controls = {
      gui::layoutRow(100, K::ListBox, "LSTDRIVES", "", 7, 8, 53, 52, gui::Border),
      gui::layoutRow(101, K::PushButton, "PSHOK", "Auswählen", 68, 8, 54, 13),
      gui::layoutRow(102, K::PushButton, "PSHCANCEL", "Abbrechen", 68, 24, 54, 13),
      gui::layoutRow(103, K::PushButton, "PSHALLE", "alle Laufwerke anzeigen", 7, 64, 116, 12),
  };
  return t;
}

DLGKOPIERZIEL_VO::DLGKOPIERZIEL_VO(gui::Window* owner) : ui::DLGWINDOW(owner, layoutTable(), true) {}

DLGKOPIERZIEL::DLGKOPIERZIEL(gui::Window* owner, std::vector<std::string> list)
    : DLGKOPIERZIEL_VO(owner), list_(std::move(list)) {
  QX_TRACE("DLGKOPIERZIEL:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  addCommand("PSHALLE", [this] { PSHALLE(); });
  if (auto* l = drives()) {
    l->setSortingEnabled(true);
    // A double-click on a drive chooses it.
    QObject::connect(l, &QListWidget::itemDoubleClicked, this, [this] {
      QX_TRACE("DLGKOPIERZIEL:LISTBOXCLICK");
      PSHOK();
    });
  }
  QX_LINE();
  POSTINIT();
  center();
}

QListWidget* DLGKOPIERZIEL::drives() const { return controlAs<QListWidget>("LSTDRIVES"); }

void DLGKOPIERZIEL::fill() {
  QListWidget* l = drives();
  if (!l) return;
  l->clear();
  for (const std::string& root : list_) {
    auto* item = new QListWidgetItem(QString::fromStdString(root), l);
    // The folder the letter stands for, for whoever points at it.
    if (auto d = win::driveByLetter(root.empty() ? 0 : root[0])) item->setToolTip(QString::fromStdString(d->folder));
  }
  // No row is current after a refill, so ZIELDISK gives "" until the user picks one, and any
  // earlier mark is dropped.
  l->setCurrentRow(-1);
}

void DLGKOPIERZIEL::POSTINIT() {
  QX_TRACE("DLGKOPIERZIEL:POSTINIT");
  Value isBackup = GETGLOBAL("ISBACKUP");
  std::string stored;
  // The stored drive is read only when the global ISBACKUP is a logical true; otherwise preselect
  // gets an empty text.
  if (isBackup.isLogical() && isBackup.logical())
    stored = INIFILE(globalSettingsFolder() + "QXProjekt.INI").GETSTRING(kSafetySection, "Laufwerk");
  QX_LINE();
  PickerState st = preselect(list_, isBackup.isLogical() && isBackup.logical(), stored, GETALLDISKS);
  list_ = st.list;
  fill();
  // st.selected indexes st.list, but the list box sorts its rows, so the item is looked up by its
  // exact text. A negative index leaves nothing selected.
  if (st.selected >= 0 && drives()) {
    auto found = drives()->findItems(QString::fromStdString(list_[static_cast<std::size_t>(st.selected)]),
                                     Qt::MatchExactly);
    if (!found.isEmpty()) drives()->setCurrentItem(found.first());
  }
}

std::string DLGKOPIERZIEL::ZIELDISK() const {
  QX_TRACE("DLGKOPIERZIEL:ZIELDISK:ACCESS");
  QListWidget* l = drives();
  // A current item that is not selected does not count, so a row left current but deselected gives
  // "".
  if (!l || !l->currentItem() || !l->currentItem()->isSelected()) return {};
  return l->currentItem()->text().toStdString();
}

void DLGKOPIERZIEL::PSHOK() {
  QX_TRACE("DLGKOPIERZIEL:PSHOK");
  // Without a drive "Auswählen" would end in nothing: the user is asked for one.
  if (ZIELDISK().empty()) {
    gui::FABMESSAGEINFO("Bitte ein Laufwerk auswählen!", "Hinweis");
    return;
  }
  endDialog(1);
}

void DLGKOPIERZIEL::PSHCANCEL() {
  QX_TRACE("DLGKOPIERZIEL:PSHCANCEL");
  gui::FABMESSAGEINFO("Vorgang durch Anwender abgebrochen.", "Info");
  endDialog(2);
}

void DLGKOPIERZIEL::PSHALLE() {
  QX_TRACE("DLGKOPIERZIEL:PSHALLE");
  // Replaces the list shown, preselected mark included, since fill leaves no row current.
  list_ = GETALLDISKS();
  fill();
}

std::string GETKOPIERZIEL() {
  QX_TRACE("GETKOPIERZIEL");
  QX_LINE();
  std::vector<std::string> list = GETREMOVABLEDISKS();
  QX_LINE();
  // Without removable drives every drive is offered; the picker stays shut only when that list is
  // empty too.
  if (list.empty()) list = GETALLDISKS();
  if (list.empty()) {
    gui::FABMESSAGEALERT(
        "Es sind keine entfernbaren Speichermedien\r\n(Diskette, USB-Sticks, etc.) vorhanden.\r\nAbspeichern ist "
        "deshalb nicht möglich!",
        "Wichtiger Hinweis");
    return {};
  }
  DLGKOPIERZIEL dlg(nullptr, list);
  QX_LINE();
  if (dlg.showDialog() != 1) return {};
  std::string z = dlg.ZIELDISK();
  // Only the letter is returned, e.g. "E:\" gives "E"; a cancelled dialog or an empty choice gives
  // "".
  return z.empty() ? std::string() : z.substr(0, 1);
}

}  // namespace qx::datasafety
