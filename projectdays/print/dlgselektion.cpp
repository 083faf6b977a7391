/*
 * A two-list selection dialog: the right list holds the supply, the left list holds the choice.
 * Entries move from supply to choice by a double-click, or by selecting several and pressing "<<
 * Aus&wahl". A double-click on a chosen entry removes it. Both lists stay sorted
 * case-insensitively through insertSorted, and ADDITEM refuses a text that is already chosen.
 * "&Ok" and "&Leeren" are enabled only while the choice is not empty; "&Ok" copies the choice into
 * auswahl_, and cancelling empties it.
 */
#include "projectdays/print/dlgselektion.h"

#include "foundation/strings.h"
#include "foundation/ui/help.h"

#include "foundation/globals.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <filesystem>

namespace qx::projectdays {

namespace {

// A name with no control is ignored.
void enable(gui::Dialog& d, const char* name, bool on) {
  if (QWidget* w = d.control(name)) w->setEnabled(on);
}

}  // namespace

// Linear walk past every entry that compares less than or equal ignoring case, so a new entry
// lands after its equals: inserting "ANNA" into "anna", "Berta" puts it at row 1.
void insertSorted(QListWidget* list, const std::string& text) {
  const QString s = QString::fromStdString(text);
  int at = 0;
  while (at < list->count() && QString::compare(list->item(at)->text(), s, Qt::CaseInsensitive) <= 0) ++at;
  list->insertItem(at, s);
}

gui::DialogTemplate DLGSELEKTION_VO::layoutTable() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgSelektion_vo";
  t.caption = "Auswahl-Fenster";
  t.w = 242;
  t.h = 128;
  t.controls = {
      gui::layoutRow(100, K::FixedText, "TXTAUSWAHL", "Auswahl:", 4, 2, 78, 12),
      gui::layoutRow(101, K::SingleLineEdit, "SLEAUSWAHL", "", 4, 14, 78, 14),
      gui::layoutRow(102, K::ListBox, "LSTAUSWAHL", "", 4, 33, 78, 74, gui::VScrollAlways | gui::Border),
      gui::layoutRow(103, K::PushButton, "PSHLEEREN", "&Leeren", 4, 110, 78, 13),
      gui::layoutRow(104, K::FixedText, "TXTVORRAT", "Vorrat", 92, 2, 78, 12),
      gui::layoutRow(105, K::ListBox, "LSTVORRAT", "", 92, 14, 79, 93, gui::VScrollAlways | gui::Border),
      gui::layoutRow(106, K::PushButton, "PSHAUSWAHL", "<< Aus&wahl", 92, 110, 78, 13),
      gui::layoutRow(107, K::DefPushButton, "PSHOK", "&Ok", 175, 14, 60, 16),
      gui::layoutRow(108, K::PushButton, "PSHCANCEL", "&Abbruch", 175, 34, 60, 15),
      gui::layoutRow(109, K::PushButton, "PSHHELP", "&Hilfe", 175, 91, 60, 16),
  };
  return t;
}

DLGSELEKTION_VO::DLGSELEKTION_VO(gui::Window* owner) : ui::DLGWINDOW(owner, layoutTable(), true) { QX_TRACE("DLGSELEKTION_VO:INIT"); }

DLGSELEKTION::DLGSELEKTION(gui::Window* owner) : DLGSELEKTION_VO(owner) {
  QX_TRACE("DLGSELEKTION:INIT");
  QListWidget* supply = supplyList();
  QListWidget* chosen = chosenList();
  // Several supply entries can be picked for one transfer; the choice allows one, since a
  // double-click removes a single entry.
  supply->setSelectionMode(QAbstractItemView::MultiSelection);
  chosen->setSelectionMode(QAbstractItemView::SingleSelection);
  QObject::connect(supply, &QListWidget::itemSelectionChanged, this, [this] { LISTBOXSELECT(); });
  QObject::connect(supply, &QListWidget::itemDoubleClicked, this, [this, supply](QListWidgetItem* item) {
    // LISTBOXCLICK works on the current item, so the clicked item is made current first.
    supply->setCurrentItem(item);
    LISTBOXCLICK(supply);
  });
  QObject::connect(chosen, &QListWidget::itemDoubleClicked, this, [this, chosen](QListWidgetItem* item) {
    chosen->setCurrentItem(item);
    LISTBOXCLICK(chosen);
  });
  if (auto* edit = controlAs<QLineEdit>("SLEAUSWAHL"))
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] { EDITCHANGE(); });
  addCommand("PSHLEEREN", [this] { PSHLEEREN(); });
  addCommand("PSHAUSWAHL", [this] { PSHAUSWAHL(); });
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  addCommand("PSHHELP", [this] { PSHHELP(); });
  // All three start disabled; updateButtons and LISTBOXSELECT enable them as the lists change.
  enable(*this, "PSHOK", false);
  enable(*this, "PSHLEEREN", false);
  enable(*this, "PSHAUSWAHL", false);
}

QListWidget* DLGSELEKTION::supplyList() const { return controlAs<QListWidget>("LSTVORRAT"); }
QListWidget* DLGSELEKTION::chosenList() const { return controlAs<QListWidget>("LSTAUSWAHL"); }

void DLGSELEKTION::VORRAT(const std::vector<std::string>& entries) {
  QX_TRACE("DLGSELEKTION:VORRAT:ASSIGN");
  for (const std::string& e : entries) insertSorted(supplyList(), e);
}

// Splits at each comma and trims each part: "Mathe, Kunst" gives "Mathe" and "Kunst". Two commas
// in a row yield an empty part, which is inserted like any other.
void DLGSELEKTION::VORRAT(const std::string& text) {
  QX_TRACE("DLGSELEKTION:VORRAT:ASSIGN");
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(ALLTRIM(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  VORRAT(parts);
}

void DLGSELEKTION::updateButtons() {
  const bool any = chosenList()->count() > 0;
  enable(*this, "PSHOK", any);
  enable(*this, "PSHLEEREN", any);
}

void DLGSELEKTION::ADDITEM(const std::string& entry) {
  QX_TRACE("DLGSELEKTION:ADDITEM");
  QListWidget* chosen = chosenList();
  const QString s = QString::fromStdString(entry);
  // The comparison is exact, so "Kunst" and "kunst" can both be chosen.
  for (int i = 0; i < chosen->count(); ++i)
    if (chosen->item(i)->text() == s) return;
  insertSorted(chosen, entry);
  updateButtons();
}

void DLGSELEKTION::LISTBOXSELECT() {
  QX_TRACE("DLGSELEKTION:LISTBOXSELECT");
  const int selected = static_cast<int>(supplyList()->selectedItems().size());
  // A count above one leaves the button as it was.
  if (selected == 0) enable(*this, "PSHAUSWAHL", false);
  if (selected == 1) enable(*this, "PSHAUSWAHL", true);
}

void DLGSELEKTION::LISTBOXCLICK(QListWidget* list) {
  QX_TRACE("DLGSELEKTION:LISTBOXCLICK");
  if (list == supplyList()) {
    if (QListWidgetItem* item = list->currentItem()) ADDITEM(item->text().toStdString());
    return;
  }
  if (list == chosenList()) {
    // Only an entry that is there is removed.
    if (QListWidgetItem* item = list->currentItem()) delete list->takeItem(list->row(item));
    updateButtons();
  }
}

void DLGSELEKTION::EDITCHANGE() {
  QX_TRACE("DLGSELEKTION:EDITCHANGE");
  auto* edit = controlAs<QLineEdit>("SLEAUSWAHL");
  QListWidget* chosen = chosenList();
  if (!edit) return;
  const QString prefix = edit->text();
  // The prefix is sought in the choice list, not the supply. An empty text matches the first
  // entry; no match leaves no current row.
  for (int i = 0; i < chosen->count(); ++i)
    if (chosen->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) {
      chosen->setCurrentRow(i);
      return;
    }
  chosen->setCurrentRow(-1);
}

void DLGSELEKTION::PSHLEEREN() {
  QX_TRACE("DLGSELEKTION:PSHLEEREN");
  chosenList()->clear();
  updateButtons();
}

void DLGSELEKTION::PSHAUSWAHL() {
  QX_TRACE("DLGSELEKTION:PSHAUSWAHL");
  QListWidget* supply = supplyList();
  std::vector<std::string> picked;
  // The selected supply entries stay in the supply; the selection is cleared afterwards so the
  // button state starts over.
  for (int i = 0; i < supply->count(); ++i)
    if (supply->item(i)->isSelected()) picked.push_back(supply->item(i)->text().toStdString());
  for (const std::string& p : picked) ADDITEM(p);
  enable(*this, "PSHAUSWAHL", false);
  supply->clearSelection();
}

void DLGSELEKTION::PSHOK() {
  QX_TRACE("DLGSELEKTION:PSHOK");
  // The entries come in the list's sorted order, not the order they were picked.
  auswahl_ = chosenEntries();
  endDialog(1);
}

void DLGSELEKTION::PSHCANCEL() {
  QX_TRACE("DLGSELEKTION:PSHCANCEL");
  auswahl_.clear();
  endDialog(2);
}

void DLGSELEKTION::cancelCommand() { PSHCANCEL(); }

void DLGSELEKTION::PSHHELP() { QX_TRACE("DLGSELEKTION:PSHHELP"); ui::SHOWHELP({"QX-Projekt.hlp"}); }

std::vector<std::string> DLGSELEKTION::chosenEntries() const {
  std::vector<std::string> out;
  for (int i = 0; i < chosenList()->count(); ++i) out.push_back(chosenList()->item(i)->text().toStdString());
  return out;
}

std::vector<std::string> DLGSELEKTION::supplyEntries() const {
  std::vector<std::string> out;
  for (int i = 0; i < supplyList()->count(); ++i) out.push_back(supplyList()->item(i)->text().toStdString());
  return out;
}

}  // namespace qx::projectdays
