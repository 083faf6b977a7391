/*
 * The dialog "Sicherheitskopie einlesen" lets the user pick a source drive in an editable combo
 * box, then one of seven weekday slots or "Pfad zur Sicherheitskopie selbst bestimmen". Choosing a
 * drive other than A from the list fills the seven day labels from datasafety::TAGEINFOS and
 * enables only the slot buttons that data marks usable. The labels at the top show the last
 * registered backup from the settings file. "Weiter" checks that a drive and a day are given and
 * ends with 1 or 2; the caller reads LAUFWERK and TAG.
 */
#include "datasafety/dlgrestore.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include "datasafety/core/backup.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/trace.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/win/drivetable.h"

namespace qx::datasafety {

namespace {

// These are the radio buttons in the order of their numbers: index i stands for the text i + 1
// that TAG returns. So "1" is Montag and "8" the own path; TAGEINFOS and dayEnabled's slots reach
// only the first seven.
const char* const kDays[] = {"RBDMONTAG",  "RBDDIENSTAG", "RBDMITTWOCH", "RBDDONNERSTAG",
                             "RBDFREITAG", "RBDSAMSTAG",  "RBDSONNTAG",  "RBDEIGEN"};

// The fixed text is created through the template's create hook as a ui::MYFIXEDTEXT that carries
// the control id.
gui::ControlTemplate fixedText(int id, const std::string& name, int x, int y, int w, int h) {
  gui::ControlTemplate c = gui::layoutRow(id, gui::ControlKind::FixedText, name, "", x, y, w, h);
  c.create = [id](QWidget* parent) -> QWidget* { return new ui::MYFIXEDTEXT(parent, id); };
  return c;
}

}  // namespace

gui::DialogTemplate DLGRESTORE_VO::layoutTable() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgRestore_vo";
  t.caption = "Sicherheitskopie einlesen";
  t.w = 179;
  t.h = 290;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      gui::layoutRow(111, K::GroupBox, "GROUPBOX1", "Quell-Laufwerk", 7, 4, 67, 53),
      gui::layoutRow(118, K::GroupBox, "GROUPBOX3", "Letzte registrierte Sicherung:", 7, 59, 165, 48),
      gui::layoutRow(119, K::GroupBox, "RBDGROUPTAGE", "Wochentag", 6, 111, 165, 157),
      gui::layoutRow(100, K::ComboBox, "CMBDRIVES", "", 14, 14, 53, 54),
      gui::layoutRow(101, K::RadioButton, "RBDMONTAG", "Montag", 17, 131, 53, 11),
      gui::layoutRow(102, K::RadioButton, "RBDDIENSTAG", "Dienstag", 17, 147, 53, 11),
      gui::layoutRow(103, K::RadioButton, "RBDMITTWOCH", "Mittwoch", 17, 162, 53, 11),
      gui::layoutRow(104, K::RadioButton, "RBDDONNERSTAG", "Donnerstag", 17, 177, 53, 11),
      gui::layoutRow(105, K::RadioButton, "RBDFREITAG", "Freitag", 17, 193, 53, 11),
      gui::layoutRow(106, K::RadioButton, "RBDSAMSTAG", "Samstag", 17, 208, 53, 11),
      gui::layoutRow(107, K::RadioButton, "RBDSONNTAG", "Sonntag", 17, 224, 53, 11),
      gui::layoutRow(108, K::RadioButton, "RBDEIGEN", "Pfad zur Sicherheitskopie selbst bestimmen", 17, 252, 152,
                     12),
      gui::layoutRow(109, K::PushButton, "PSHOK", "Weiter", 35, 273, 53, 13, gui::StyleNone,
                     "Einlesen der Sicherheitsopie starten oder ein anderes Quellverzeichnis auswählen"),
      gui::layoutRow(110, K::PushButton, "PSHCANCEL", "Abbrechen", 90, 273, 53, 13, gui::StyleNone,
                     "Vorgang abbrechen"),
      fixedText(112, "TXTDATUM", 14, 78, 54, 13),
      fixedText(113, "TXTUHRZEIT", 81, 78, 51, 13),
      fixedText(114, "TXTLAUFWERK", 138, 78, 28, 13),
      gui::layoutRow(115, K::FixedText, "FIXEDTEXT3", "Datum", 14, 68, 46, 10),
      gui::layoutRow(116, K::FixedText, "FIXEDTEXT4", "Uhrzeit", 81, 68, 46, 10),
      gui::layoutRow(117, K::FixedText, "FIXEDTEXT5", "Laufwerk", 138, 68, 32, 10),
      fixedText(120, "TXTTAG1", 81, 131, 85, 11),
      fixedText(121, "TXTTAG2", 81, 147, 85, 11),
      fixedText(122, "TXTTAG3", 81, 162, 85, 11),
      fixedText(123, "TXTTAG4", 81, 177, 85, 11),
      fixedText(124, "TXTTAG5", 81, 193, 85, 11),
      fixedText(125, "TXTTAG6", 81, 208, 85, 11),
      fixedText(126, "TXTTAG7", 81, 224, 85, 11),
      gui::layoutRow(127, K::FixedText, "FIXEDTEXT13", "Automatisch gefundene Sicherheitskopien", 28, 120, 137, 10),
  };
  return t;
}

DLGRESTORE_VO::DLGRESTORE_VO(gui::Window* owner) : ui::DLGWINDOW(owner, layoutTable(), true) {}

DLGRESTORE::DLGRESTORE(gui::Window* owner) : DLGRESTORE_VO(owner) {
  QX_TRACE("DLGRESTORE:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  const QFont sans = gui::makeFont("Microsoft Sans Serif", 8);
  for (int day = 1; day <= 7; ++day)
    if (QWidget* w = control("TXTTAG" + std::to_string(day))) w->setFont(sans);
  if (QWidget* w = control("FIXEDTEXT13")) w->setFont(gui::makeFont("Microsoft Sans Serif", 8, gui::FontItalic));
  if (QComboBox* c = drives()) {
    // The template's height includes the drop-down list; the box is one line.
    c->resize(c->width(), c->sizeHint().height());
    // The box is editable, so LAUFWERK also returns a typed text; entries the user adds go in
    // alphabetical order beside the sorted roots.
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::InsertAlphabetically);
    QStringList roots;
    QX_LINE();
    for (const std::string& r : GETALLDISKS()) roots << QString::fromStdString(r);
    roots.sort();
    c->addItems(roots);
    // Each tooltip names the folder behind a root's letter; a root with no entry in the drive
    // table gets none.
    for (int i = 0; i < c->count(); ++i)
      if (auto d = win::driveByLetter(c->itemText(i).toStdString()[0]))
        c->setItemData(i, QString::fromStdString(d->folder), Qt::ToolTipRole);
    // Nothing is chosen at the start, so PSHOK asks for a drive until the user picks or types one.
    c->setCurrentIndex(-1);
    c->setEditText(QString());
    // Only the activated signal reads the slots; editing the text by itself leaves the day lines
    // as they are.
    QObject::connect(c, qOverload<int>(&QComboBox::activated), this, [this] { LISTBOXSELECT(); });
  }
  // These are the last registered backup's Laufwerk, Datum and Uhrzeit from the safety section of
  // the settings file named by the global QXINIDATEI.
  INIFILE ini(globalSettingsFolder() + globalText("QXINIDATEI"));
  auto show = [&](const char* name, const char* key) {
    if (auto* l = controlAs<QLabel>(name)) l->setText(QString::fromStdString(ini.GETSTRING(kSafetySection, key)));
  };
  show("TXTLAUFWERK", "Laufwerk");
  show("TXTDATUM", "Datum");
  show("TXTUHRZEIT", "Uhrzeit");
  center();
}

QComboBox* DLGRESTORE::drives() const { return controlAs<QComboBox>("CMBDRIVES"); }

std::string DLGRESTORE::LAUFWERK() const {
  QX_TRACE("DLGRESTORE:LAUFWERK:ACCESS");
  return drives() ? drives()->currentText().toStdString() : std::string();
}

std::string DLGRESTORE::TAG() const {
  QX_TRACE("DLGRESTORE:TAG:ACCESS");
  // The first checked of the eight buttons wins; with none checked, as before any choice, the
  // result is "0".
  for (int i = 0; i < 8; ++i)
    if (auto* r = controlAs<QRadioButton>(kDays[i]); r && r->isChecked()) return std::to_string(i + 1);
  return "0";
}

void DLGRESTORE::LISTBOXSELECT() {
  QX_TRACE("DLGRESTORE:LISTBOXSELECT");
  std::string drive = LAUFWERK();
  // Drive A is never read.
  QX_LINE();
  // For an empty text or drive A or a, nothing is read and the slots keep their previous text and
  // state.
  if (!drive.empty() && drive[0] != 'A' && drive[0] != 'a') TAGEINFOS(drive);
}

void DLGRESTORE::TAGEINFOS(const std::string& drive) {
  QX_TRACE("DLGRESTORE:TAGEINFOS");
  QX_LINE();
  // The result is read at indexes 0 to 6, so it must hold at least seven lines; the eighth button,
  // the own path, is never touched here.
  auto lines = datasafety::TAGEINFOS(drive);
  for (int day = 1; day <= 7; ++day) {
    const SlotLine& line = lines[static_cast<std::size_t>(day - 1)];
    if (auto* l = controlAs<QLabel>("TXTTAG" + std::to_string(day))) l->setText(QString::fromStdString(line.text));
    if (QWidget* r = control(kDays[day - 1])) r->setEnabled(line.enabled);
  }
}

std::string DLGRESTORE::dayText(int day) const {
  auto* l = controlAs<QLabel>("TXTTAG" + std::to_string(day));
  return l ? l->text().toStdString() : std::string();
}

// day runs from 1 to 8 as an index into kDays; a missing button counts as disabled.
bool DLGRESTORE::dayEnabled(int day) const {
  QWidget* r = control(kDays[day - 1]);
  return r && r->isEnabled();
}

void DLGRESTORE::PSHOK() {
  QX_TRACE("DLGRESTORE:PSHOK");
  if (LAUFWERK().empty()) {
    gui::FABMESSAGEINFO("Bitte ein Laufwerk auswählen!", "Info");
    if (QComboBox* c = drives()) c->setFocus();
    return;
  }
  const std::string tag = TAG();
  if (tag == "0") {
    gui::FABMESSAGEINFO("Es wurde kein Tag zum Einlesen gewählt.", "Info");
    return;
  }
  // The own path ends the dialog with 1 at once, without the question asked for a weekday slot.
  if (tag == "8") {
    endDialog(1);
    return;
  }
  int reply = gui::FABMESSAGEYESNOCANCEL("Wollen Sie die gewählte Sicherung tatsächlich einlesen", "Abfrage", 3);
  // Yes ends with 1 and No with 2; any other answer, such as Cancel, keeps the dialog open.
  if (reply == gui::IDYES) endDialog(1);
  else if (reply == gui::IDNO) endDialog(2);
}

void DLGRESTORE::PSHCANCEL() {
  QX_TRACE("DLGRESTORE:PSHCANCEL");
  // Unlike the drive picker, cancelling here shows no box.
  endDialog(2);
}

}  // namespace qx::datasafety
