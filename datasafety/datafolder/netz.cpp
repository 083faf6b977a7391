/*
 * Builds the Qt dialog for setting the data folder. NETZ_VO lays out a tab control with a
 * peer-to-peer page (path field, folder chooser, access test) and a server page (path field,
 * folder chooser), each a NetzPage built from its own control table. NETZ binds the button names
 * to its handlers and fills page 1 with the stored [Setup] Datenverzeichnis of the settings file.
 * On OK it hands both paths, a message-box adapter and the host callbacks to netzOk, closing only
 * when the result says so. WINSHELL_NETZWERK shows the dialog centred and modal.
 */
#include "datasafety/datafolder/netz.h"

#include <QLabel>
#include <QTabBar>
#include <QTabWidget>

#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/trace.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/shell.h"

namespace qx::datasafety {

using gui::ControlKind;

namespace {

// The boxes of the dialog.
class QtNetzUi : public NetzUi {
 public:
  // Maps the NetzUi calls to message boxes. warning uses the alert box, which takes no owner
  // window.
  explicit QtNetzUi(gui::Window* owner) : owner_(owner) {}
  void info(const std::string& text, const std::string& caption) override { gui::INFOBOX(owner_, caption, text); }
  void warning(const std::string& text, const std::string& caption) override { gui::FABMESSAGEALERT(text, caption); }
  void exclamation(const std::string& text, const std::string& caption) override {
    gui::messageBox(owner_, caption, text, gui::MB_OK | gui::MB_ICONEXCLAMATION);
  }
  bool question(const std::string& text, const std::string& caption) override {
    // No is the default button, so Enter declines. The result is true only for Yes.
    return gui::messageBox(owner_, caption, text, gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2) ==
           gui::IDYES;
  }

 private:
  gui::Window* owner_;
};

}  // namespace

NetzPage::NetzPage(QWidget* parent, gui::CommandTarget* dialog, const std::vector<gui::ControlTemplate>& controls,
                   const gui::DialogUnits& units)
    : QWidget(parent) {
  // The owning dialog is set before the controls are built from the table in dialog units.
  setOwner(dialog);
  form_.build(this, *this, controls, units);
}

// --- layout ------------------------------------------------------------------

gui::DialogTemplate NETZ_VO::layoutTable() {
  // Coordinates are dialog units (x, y, width, height). The tab control is listed as a group box,
  // but its create function makes a QTabWidget so that the constructor's controlAs<QTabWidget>
  // finds one.
  gui::DialogTemplate t;
  t.resource = "NETZ_VO";
  t.caption = "Netzfunktionen einrichten";
  t.w = 356;
  t.h = 209;
  gui::ControlTemplate tabs = gui::layoutRow(100, ControlKind::GroupBox, "NETZTABCONTROL", "", 5, 4, 346, 180);
  tabs.create = [](QWidget* parent) { return static_cast<QWidget*>(new QTabWidget(parent)); };
  t.controls = {
      tabs,
      gui::layoutRow(103, ControlKind::PushButton, "PSHHILFE", "&Hilfe", 5, 189, 50, 14),
      gui::layoutRow(101, ControlKind::DefPushButton, "PSHOK", "&OK", 242, 189, 52, 14),
      gui::layoutRow(102, ControlKind::PushButton, "PSHCANCEL", "&Abbrechen", 299, 189, 52, 14),
  };
  return t;
}

std::vector<gui::ControlTemplate> NETZ_VO::page1Table() {
  gui::ControlTemplate edit = gui::layoutRow(100, ControlKind::SingleLineEdit, "SLEPFADNETZ", "", 62, 100, 226, 13);
  // Without this create function the field would not be an SLESTANDARD, and the dynamic_cast in
  // the constructor would give null.
  edit.create = [](QWidget* parent) { return static_cast<QWidget*>(new ui::SLESTANDARD(parent, 100)); };
  return {
      gui::layoutRow(108, ControlKind::GroupBox, "GROUPBOX1", "", 3, 2, 330, 160),
      gui::layoutRow(106, ControlKind::FixedText, "TXT1",
                     "Hier können Sie dem Programm mittteilen,  dass die Daten von einem anderen Computer", 12, 12,
                     316, 10),
      gui::layoutRow(107, ControlKind::FixedText, "TXT2", "gelesen werden sollen.", 12, 22, 316, 10),
      gui::layoutRow(105, ControlKind::FixedText, "TXT3",
                     "Dazu sollte jedoch bereits eine Netzverbindung existieren und das Programm auch auf diesem", 12,
                     38, 316, 10),
      gui::layoutRow(104, ControlKind::FixedText, "TXT4", "anderen Computer bereits installiert sein.", 12, 48, 316,
                     10),
      gui::layoutRow(103, ControlKind::FixedText, "TXT6", "Bitte geben Sie den Pfad zum neuen Datenverzeichnis ein:",
                     12, 66, 316, 10),
      gui::layoutRow(102, ControlKind::FixedText, "TXT7", "Angezeigt wird zuerst die aktuelle Einstellung.", 12, 78,
                     316, 10),
      gui::layoutRow(101, ControlKind::FixedText, "TXT8", "Pfadeingabe:", 12, 102, 48, 10),
      edit,
      gui::layoutRow(109, ControlKind::PushButton, "PSHPFAD", "...", 292, 100, 22, 13),
      gui::layoutRow(110, ControlKind::PushButton, "PSHTEST", "Auf uneingeschränkten Zugriff testen!", 62, 122, 160,
                     16),
  };
}

std::vector<gui::ControlTemplate> NETZ_VO::page2Table() {
  gui::ControlTemplate edit = gui::layoutRow(100, ControlKind::SingleLineEdit, "SLESERVERPFAD", "", 12, 120, 276, 13);
  // Same as on page 1: the constructor's cast to SLESTANDARD depends on this create function.
  edit.create = [](QWidget* parent) { return static_cast<QWidget*>(new ui::SLESTANDARD(parent, 100)); };
  return {
      gui::layoutRow(108, ControlKind::GroupBox, "GROUPBOX1", "", 3, 2, 329, 160),
      gui::layoutRow(107, ControlKind::FixedText, "TXT1",
                     "Falls Sie das Datenverzeichnis auf einen Server legen wollen, so können Sie dies hier tun.", 12,
                     12, 316, 10),
      gui::layoutRow(106, ControlKind::FixedText, "TXT2",
                     "Sie brauchen lediglich den Pfad zu diesem gewünschten Verzeichnis eingeben.", 12, 22, 316, 10),
      gui::layoutRow(105, ControlKind::FixedText, "TXT4",
                     "Falls es noch nicht existiert wird es angelegt und bereits vorhandene Daten, wie auch andere",
                     12, 38, 316, 10),
      gui::layoutRow(104, ControlKind::FixedText, "TXT5", "wichtige Dateien, werden dann in das Verzeichnis kopiert.",
                     12, 48, 316, 10),
      gui::layoutRow(103, ControlKind::FixedText, "TXT7", "Danach MUSS das Programm neu gestartet werden!", 12, 64,
                     316, 10),
      gui::layoutRow(102, ControlKind::FixedText, "TXT8", "Bitte geben Sie gegebenenfalls den Pfad ein:", 12, 84, 316,
                     10),
      gui::layoutRow(101, ControlKind::FixedText, "TXT9",
                     "Beispiel:   /mnt/server/daten            (kein / am Schluß!!!)", 12, 98, 316, 10),
      edit,
      gui::layoutRow(109, ControlKind::PushButton, "PSHPFADSERVER", "...", 292, 120, 22, 13),
  };
}

NETZ_VO::NETZ_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {
  // The pages are built with the dialog's own units, so they scale with it.
  NETZTABCONTROL = controlAs<QTabWidget>("NETZTABCONTROL");
  NETZTABCONTROL_PAGE1 = new NetzPage(NETZTABCONTROL, this, page1Table(), units());
  NETZTABCONTROL_PAGE2 = new NetzPage(NETZTABCONTROL, this, page2Table(), units());
  NETZTABCONTROL_PAGE1->setObjectName("NETZTABCONTROL_PAGE1");
  NETZTABCONTROL_PAGE2->setObjectName("NETZTABCONTROL_PAGE2");
  NETZTABCONTROL->addTab(NETZTABCONTROL_PAGE1, "Peer-to-Peer");
  NETZTABCONTROL->addTab(NETZTABCONTROL_PAGE2, "Server");
  // dynamic_cast gives null when the named control is missing or of another kind.
  SLEPFADNETZ = dynamic_cast<ui::SLESTANDARD*>(NETZTABCONTROL_PAGE1->control("SLEPFADNETZ"));
  SLESERVERPFAD = dynamic_cast<ui::SLESTANDARD*>(NETZTABCONTROL_PAGE2->control("SLESERVERPFAD"));
  // The restart warning on the server page is shown in bold.
  if (QWidget* w = NETZTABCONTROL_PAGE2->control("TXT7")) w->setFont(gui::makeFont("MS Shell Dlg", 8, gui::FontBold));
}

// --- the dialog ----------------------------------------------------------------

NETZ::NETZ(gui::Window* owner, NetzHost host) : NETZ_VO(owner), host_(std::move(host)) {
  QX_TRACE("NETZ:INIT");
  // Dialog buttons are registered on the dialog, and page buttons on the page that holds them.
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  addCommand("PSHHILFE", [this] { PSHHILFE(); });
  NETZTABCONTROL_PAGE1->addCommand("PSHPFAD", [this] { PSHPFAD(); });
  NETZTABCONTROL_PAGE1->addCommand("PSHTEST", [this] { PSHTEST(); });
  NETZTABCONTROL_PAGE2->addCommand("PSHPFADSERVER", [this] { PSHPFADSERVER(); });
  NETZTABCONTROL->setCurrentIndex(0);
  highlightTabs();
  QX_LINE();
  // The stored text goes in as it is, so netzOk sees page 1 as changed only once the user edits
  // it.
  PfadNetz(INIFILE(globalSettingsFolder() + globalText("QXINIDATEI")).GETSTRING("Setup", "Datenverzeichnis"));
}

void NETZ::highlightTabs() {
  // The selected tab is the highlighted one: its text is bold.
  NETZTABCONTROL->tabBar()->setStyleSheet("QTabBar::tab:selected { font-weight: bold; }");
}

std::string NETZ::PfadNetz() const { return SLEPFADNETZ->TextValue(); }
void NETZ::PfadNetz(const std::string& text) { SLEPFADNETZ->TextValue(text); }
std::string NETZ::PfadServer() const { return SLESERVERPFAD->TextValue(); }
void NETZ::PfadServer(const std::string& text) { SLESERVERPFAD->TextValue(text); }

namespace {

// The folder dialog; nothing when cancelled.
std::optional<std::string> chooseFolder(gui::Window* owner) {
  // The chooser starts with no folder given.
  return gui::folderDialog(owner, "Verzeichnis wählen", "");
}

}  // namespace

void NETZ::PSHPFAD() {
  QX_TRACE("NETZTABCONTROL_PAGE1:PSHPFAD");
  const auto folder = chooseFolder(this);
  // A cancelled chooser clears the field. A chosen folder gets CHECKPATH's form with its trailing
  // "/".
  PfadNetz(folder ? CHECKPATH(*folder) : std::string());
}

void NETZ::PSHPFADSERVER() {
  QX_TRACE("NETZTABCONTROL_PAGE2:PSHPFADSERVER");
  const auto folder = chooseFolder(this);
  // The server path is only trimmed; serverBranch drops trailing slashes itself.
  PfadServer(folder ? ALLTRIM(*folder) : std::string());
}

void NETZ::PSHTEST() {
  QX_TRACE("NETZTABCONTROL_PAGE1:PSHTEST");
  QX_LINE();
  // accessTest returns the text and caption together; ok picks an info box over an alert.
  const AccessVerdict v = accessTest(PfadNetz());
  if (v.ok)
    gui::FABMESSAGEINFO(v.text, v.caption);
  else
    gui::FABMESSAGEALERT(v.text, v.caption);
  SLEPFADNETZ->setFocus();
}

void NETZ::PSHOK() {
  QX_TRACE("NETZ:PSHOK");
  QtNetzUi ui(this);
  QX_LINE();
  // The result is kept for lastResult. The dialog stays open when netzOk asks for it, for example
  // for a path with spaces.
  result_ = netzOk(PfadNetz(), PfadServer(), ui, host_);
  if (result_.closeDialog) endDialog(1);
}

void NETZ::PSHCANCEL() {
  QX_TRACE("NETZ:PSHCANCEL");
  // The note is shown over the owner window after the dialog has ended.
  endDialog(0);
  gui::INFOBOX(ownerWindow(), "Hinweis", "Es wurden keine Einstellungen gespeichert!");
}

void NETZ::PSHHILFE() {
  QX_TRACE("NETZ:PSHHILFE");
  QX_LINE();
  // Help is routed to the owner as the command HELPINDEX, and only when there is an owner.
  if (owner()) gui::routeCommand(*owner(), "HELPINDEX");
}

void WINSHELL_NETZWERK(gui::Window* shell, NetzHost host) {
  QX_TRACE("WINSHELL:NETZWERK");
  NETZ dlg(shell, std::move(host));
  dlg.center();
  QX_LINE();
  // showDialog is modal; its result is not used.
  dlg.showDialog();
}

}  // namespace qx::datasafety
