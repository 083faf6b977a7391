#include "app/winshell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <filesystem>
#include <system_error>

#include "app/dlgpwneu.h"
#include "app/dlgsysinfo.h"
#include "app/hotline.h"
#include "app/menus/menshell.h"
#include "app/wdlgabout.h"
#include "data/access/dtwfreebrowser.h"
#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/ui/qtui.h"
#include "datasafety/commands.h"
#include "datasafety/datafolder/netz.h"
#include "datasafety/import/mediumimport.h"
#include "datasafety/import/takeover.h"
#include "datasafety/vers3/restorevers3.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/paths.h"
#include "foundation/ui/basewindows.h"
#include "foundation/ui/help.h"
#include "foundation/ui/winpaint.h"
#include "online/inetupdate.h"
#include "online/onlinecommands.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"
#include "platform/xbase/server.h"
#include "projectdays/dtaschueler.h"
#include "projectdays/print/printreports.h"
#include "projectdays/projects/dtaprojekte.h"
#include "foundation/trace.h"

namespace qx::app {

const char* const kCopyright = "Copyright © WOX-Soft GmbH. Alle Rechte vorbehalten.";

DesktopOpener& desktopOpener() { return ui::desktopOpener(); }

bool openDocument(const std::string& path) { return ui::openDocument(path); }

bool KILLIMPORTDATEIEN() {
  QX_TRACE("KILLIMPORTDATEIEN");
  namespace fs = std::filesystem;
  // Only below a real settings folder: an empty or relative value would
  // point at "/Import" or at the current folder.
  QX_LINE();
  std::string settings = CHECKPATH(globalSettingsFolder());
  // For example, "" or "data/" returns here without deleting anything. Every path reports true.
  if (settings.size() < 2 || settings[0] != '/') return true;
  std::string folder = win::resolveCase(settings + "Import");
  std::error_code ec;
  // The import folder itself must be a real folder, not a link elsewhere.
  if (!win::isRealFolder(folder)) return true;
  // The loop stops at the first iteration error, leaving the remaining entries in place.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (win::isRealFolder(it->path().string())) continue;  // subfolders stay
    std::error_code rec;
    fs::remove(it->path(), rec);  // a link goes, its target stays; failures stay silent
  }
  return true;
}

void registerAppClasses() {
  // HOTLINE is a factory, not a command. If the owner is not a gui::Window, the dialog gets a null
  // owner.
  gui::ClassRegistry::add("HOTLINE", [](gui::CommandTarget* owner) {
    HOTLINE dlg(dynamic_cast<gui::Window*>(owner));
    dlg.showDialog();
  });
  online::registerOnlineClasses();
}

WINSHELL::WINSHELL(gui::CommandTarget* owner) {
  QX_TRACE("WINSHELL:INIT");
  setOwner(owner);
  // This must come before updateCommandItems, which enables the HOTLINE item through
  // ClassRegistry::has.
  registerAppClasses();
  setCaption(globalText("QXTITEL"));
  SHELLWITHTEXTUREDBITMAP2();
  if (OWINPAINT) {
    auto font = std::make_shared<ui::FONT>(QStringLiteral("Arial Cyr"), 8);
    ui::WINRECT rect({}, {}, -10, -10);
    OWINPAINT->ADDTEXT(std::make_shared<ui::WINTEXT>(kCopyright, font, ui::COLOR::predefined(6),
                                                     ui::COLOR::predefined(0), &rect,
                                                     ui::kDtRight | ui::kDtBottom | ui::kDtSingleLine));
    OWINPAINT->REFRESH();
  }
  // enableStatusBar may return null, and then there is no clock.
  if (auto* bar = enableStatusBar()) bar->displayTime();
  QX_LINE();
  setWindowIcon(ui::APPICON().icon());

  addCommand("HELPABOUTDIALOG", [this] { HELPABOUTDIALOG(); });
  addCommand("HELPINDEX", [this] { HELPINDEX(); });
  addCommand("EINSTELLUNG", [this] { EINSTELLUNG(); });
  addCommand("PROTOKOLL", [this] { PROTOKOLL(); });
  addCommand("INFO", [this] { INFO(); });
  addCommand("DEMODATEI", [this] { DEMODATEI(); });
  addCommand("ENDE", [this] { ENDE(); });
  addCommand("FENSTERALLESCHLIESSEN", [this] { FENSTERALLESCHLIESSEN(); });
  addCommand("FREIERZUGRIFF", [this] { FREIERZUGRIFF(); });
  addCommand("FILECHECK", [this] { FILECHECK(); });
  addCommand("SCHUELER", [this] { SCHUELER(); });
  addCommand("PROJEKTE", [this] { PROJEKTE(); });
  addCommand("SHELLWITHTEXTUREDBITMAP2", [this] { SHELLWITHTEXTUREDBITMAP2(); });
  addCommand("NEUPASSWORT", [this] { NEUPASSWORT(); });
  addCommand("QXPRO30NEU", [this] { QXPRO30NEU(); });
  addCommand("SYSTEMINFO", [this] { SYSTEMINFO(); });
  addCommand("QXHANDBUCH", [this] { QXHANDBUCH(); });
  addCommand("RESTOREORIGINALFENSTER", [this] { RESTOREORIGINALFENSTER(); });
  addCommand("REORGANISATION_ALT", [this] { REORGANISATION_ALT(); });
  addCommand("REORGANISATION", [this] { REORGANISATION(); });
  // Backups and their restore.
  addCommand("BACKUP", [this] { BACKUP(); });
  addCommand("BACKUP_ZIP", [this] { BACKUP_ZIP(); });
  addCommand("RESTORE", [this] { RESTORE(); });
  addCommand("RESTORE_ZIP", [this] { RESTORE_ZIP(); });
  addCommand("NETZWERK", [this] { NETZWERK(); });
  // Pupils from the card-index program, restores of version-3 backups.
  addCommand("EINLESEN_DIREKT", [this] { datasafety::EINLESEN_DIREKT(this); });
  addCommand("EINLESENABFRAGE", [this] { datasafety::EINLESENABFRAGE(this); });
  addCommand("EINLESEN_DISK", [this] { datasafety::EINLESEN_DISK(this); });
  addCommand("RESTORE_VERS3", [this] { datasafety::RESTORE_VERS3(this); });
  // The print-outs of the project days.
  addCommand("PRINTPROJEKTE", [this] { projectdays::WINSHELL_PRINTPROJEKTE(this); });
  addCommand("PRINTPROLISTE", [this] { projectdays::WINSHELL_PRINTPROLISTE(this); });
  addCommand("PRINTBESCHREIB", [this] { projectdays::WINSHELL_PRINTBESCHREIB(this); });
  addCommand("KLASSENWAHL", [this] { projectdays::WINSHELL_KLASSENWAHL(this); });
  addCommand("GESAMTLISTE", [this] { projectdays::WINSHELL_GESAMTLISTE(this); });
  addCommand("KLASSENERGEBNIS", [this] { projectdays::WINSHELL_KLASSENERGEBNIS(this); });
  addCommand("PROJEKTLISTE", [this] { projectdays::WINSHELL_PROJEKTLISTE(this); });
  addCommand("PRINTSTATISTIK", [this] { projectdays::WINSHELL_PRINTSTATISTIK(this); });
  // News feed, web links and the read-me viewer of the help menu.
  online::addOnlineCommands(*this);
  // Online updates.
  addCommand("CHECKUPDATE", [this] { online::WINSHELL_CHECKUPDATE(this); });
  addCommand("CHECKUPDATESTART", [this] { online::WINSHELL_CHECKUPDATESTART(this); });
  addCommand("INETUPDATE", [this] { online::WINSHELL_INETUPDATE(this); });

  QX_LINE();
  // The menu is built after all addCommand calls, because updateCommandItems asks hasCommand for
  // each item.
  menu_ = MENSHELL(this);
  setMenu(menu_.get());
  updateCommandItems();
}

// The menu is detached before menu_ is destroyed along with the members.
WINSHELL::~WINSHELL() { setMenu(nullptr); }

void WINSHELL::updateCommandItems() {
  if (!menu_) return;
  for (const std::string& c : menu_->commands())
    menu_->enableItem(c, hasCommand(c) || gui::ClassRegistry::has(c));
}

void WINSHELL::SHOW(int showState) {
  QX_TRACE("WINSHELL:SHOW");
  // Only 3 maximises. Every other value shows the window normally.
  if (showState == 3)
    showMaximized();
  else
    showNormal();
}

bool WINSHELL::QUERYCLOSE() {
  QX_TRACE("WINSHELL:QUERYCLOSE");
  // The second button is the default. Any answer but Yes returns false and keeps the window open.
  if (gui::TEXTBOX(nullptr, globalText("QXPRGNAME"), "Programm wirklich beenden?",
                   gui::MB_YESNO | gui::MB_ICONQUESTION | gui::MB_DEFBUTTON2) != gui::IDYES)
    return false;
  // The backup question is asked only while a BACKUP command is registered.
  if (hasCommand("BACKUP") &&
      gui::TEXTBOX(nullptr, "Abfrage", "Wollen Sie eine Sicherheitskopie anlegen?\r\nTipp: empfehlenswert!",
                   gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES)
    runCommand("BACKUP");
  QX_LINE();
  // The import folder is emptied after the optional backup, so a backup taken here still sees its
  // files.
  KILLIMPORTDATEIEN();
  return true;
}

void WINSHELL::CLOSE() {
  QX_TRACE("WINSHELL:CLOSE");
  if (gui::CommandTarget* o = owner()) {
    // If the owner does not handle QUIT and is a gui::Application, the application quits directly.
    // Any other owner is left as it is.
    if (!o->runCommand("QUIT")) {
      if (auto* app = dynamic_cast<gui::Application*>(o)) app->quit();
    }
  }
}

void WINSHELL::ENDE() { QX_TRACE("WINSHELL:ENDE"); close(); }

void WINSHELL::FENSTERALLESCHLIESSEN() { QX_TRACE("WINSHELL:FENSTERALLESCHLIESSEN"); closeChildren(); }

void WINSHELL::NETZWERK() {
  QX_TRACE("WINSHELL:NETZWERK");
  datasafety::NetzHost host;
  // Any child window counts as a data window.
  host.hasDataWindows = [this] { return !children().empty(); };
  host.closeDataWindows = [this] {
    closeChildren();
    // The windows go at the next turn of the event loop; their tables must be closed now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  QX_LINE();
  datasafety::WINSHELL_NETZWERK(this, host);
}

void WINSHELL::SCHUELER() { QX_TRACE("WINSHELL:SCHUELER"); projectdays::WINSHELL_SCHUELER(this); }

void WINSHELL::PROJEKTE() { QX_TRACE("WINSHELL:PROJEKTE"); projectdays::WINSHELL_PROJEKTE(this); }

void WINSHELL::FREIERZUGRIFF() { QX_TRACE("WINSHELL:FREIERZUGRIFF"); data::FREIERZUGRIFF(this); }

void WINSHELL::FILECHECK() {
  QX_TRACE("WINSHELL:FILECHECK");
  // The maintenance UI uses this window for its dialogs. FILECHECK, REORGANISATION and
  // REORGANISATION_ALT build one the same way.
  data::QtMaintenanceUi ui(this);
  QX_LINE();
  data::FILECHECK(ui);
}

void WINSHELL::REORGANISATION() {
  QX_TRACE("WINSHELL:REORGANISATION");
  data::QtMaintenanceUi ui(this);
  QX_LINE();
  data::REORGANISATION(ui);
}

void WINSHELL::REORGANISATION_ALT() {
  QX_TRACE("WINSHELL:REORGANISATION_ALT");
  data::QtMaintenanceUi ui(this);
  QX_LINE();
  data::REORGANISATION_ALT(ui);
}

void WINSHELL::NEUPASSWORT() { QX_TRACE("WINSHELL:NEUPASSWORT"); changePassword(this); }

void WINSHELL::BACKUP() { QX_TRACE("WINSHELL:BACKUP"); datasafety::WINSHELL_BACKUP(this); }
void WINSHELL::BACKUP_ZIP() { QX_TRACE("WINSHELL:BACKUP_ZIP"); datasafety::WINSHELL_BACKUP_ZIP(this); }
void WINSHELL::RESTORE() { QX_TRACE("WINSHELL:RESTORE"); datasafety::WINSHELL_RESTORE(this); }
void WINSHELL::RESTORE_ZIP() { QX_TRACE("WINSHELL:RESTORE_ZIP"); datasafety::WINSHELL_RESTORE_ZIP(this); }

void WINSHELL::HELPABOUTDIALOG() {
  QX_TRACE("WINSHELL:HELPABOUTDIALOG");
  std::string school = globalText("CNS"), place = globalText("CSO");
  WDLGABOUT dlg(this);
  dlg.APPLICATION(globalText("QXPRGNAME"));
  dlg.VERSION("Version " + globalText("QXVERSION"));
  // The two globals end up on two label lines, because the dialog turns "\r\n" into a line break.
  dlg.ORGANIZATION(school + "\r\n" + place);
  dlg.COPYRIGHT(kCopyright);
  dlg.ERSTELLUNG(globalText("ERSTELLUNGSDATUM"));
  // Centred at its own size: a maximised fixed dialog shows nothing more.
  dlg.center();
  dlg.showDialog();
}

void WINSHELL::HELPINDEX() { QX_TRACE("WINSHELL:HELPINDEX"); ui::SHOWHELP(); }

// Always reports the help as shown, whatever SHOWHELP did.
bool WINSHELL::showHelp() {
  HELPINDEX();
  return true;
}

void WINSHELL::QXHANDBUCH() {
  QX_TRACE("WINSHELL:QXHANDBUCH");
  const std::string manual = globalText("CPRGPFAD") + ui::kManualFile;
  // The name check ignores case. If the file is missing, the message names the file and the
  // program folder, and nothing opens.
  if (!win::isRegularFileNoCase(manual)) {
    gui::FABMESSAGEINFO("Das Handbuch ist auf diesem Computer nicht installiert.\r\n\r\nEs fehlt die Datei \"" +
                            std::string(ui::kManualFile) + "\" im Programmordner\r\n" + globalText("CPRGPFAD"),
                        "Handbuch");
    return;
  }
  // Only a Yes opens the manual with the desktop's PDF handler.
  if (gui::FABMESSAGEYESNO("Zur Anzeige des Handbuchs muss ein PDFReader\r\n(z. Bsp. AcrobatReader) auf Ihrem PC "
                           "installiert sein.\r\n\r\nWollen Sie das Handbuch anzeigen?",
                           "Abfrage", 1))
    openDocument(manual);
}

void WINSHELL::SYSTEMINFO() {
  QX_TRACE("WINSHELL:SYSTEMINFO");
  DLGSYSINFO dlg(this);
  dlg.showDialog();
}

void WINSHELL::RESTOREORIGINALFENSTER() {
  QX_TRACE("WINSHELL:RESTOREORIGINALFENSTER");
  INIFILE ini(globalSettingsFolder() + globalText("QXINIDATEI"));
  // These four sections hold the saved window sizes and positions that the message refers to.
  for (const char* section : {"Projekte", "Schueler", "FreierZugriff", "SystemInfo"}) ini.DELETESECTION(section);
  gui::FABMESSAGEINFO("Größe und Position der Fenster wurde zurückgesetzt.", "Info");
}

void WINSHELL::SHELLWITHTEXTUREDBITMAP2() {
  QX_TRACE("WINSHELL:SHELLWITHTEXTUREDBITMAP2");
  QX_LINE();
  // Each call replaces OWINPAINT with a new painter.
  OWINPAINT = ui::SETPAINT(this, ui::kPaintTiled, QStringLiteral("Water"), std::string("QX-Projekt"));
  if (OWINPAINT) OWINPAINT->REFRESH();
}

void WINSHELL::EINSTELLUNG() { QX_TRACE("WINSHELL:EINSTELLUNG"); gui::FABMESSAGEINFO("Auf des SETUP"); }
void WINSHELL::PROTOKOLL() { QX_TRACE("WINSHELL:PROTOKOLL"); gui::FABMESSAGEINFO("Protokoll"); }
void WINSHELL::INFO() { QX_TRACE("WINSHELL:INFO"); gui::FABMESSAGEINFO("Info aufrufen"); }

const char* const kDemoTable = "Demo.dbf";

// Each row gives the name, the dBase type (C character, N numeric), the length and the decimals.
// KL_NR therefore holds up to three digits.
std::vector<xbase::FieldDef> demoTableFields() {
  return {{"KLASSE", 'C', 14, 0},   {"KL_NR", 'N', 3, 0},     {"SCHULART", 'C', 1, 0},
          {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"GESCHLECHT", 'C', 1, 0}};
}

void WINSHELL::DEMODATEI() {
  QX_TRACE("WINSHELL:DEMODATEI");
  struct Sample {
    const char* zuname;
    const char* vorname;
    const char* geschlecht;
  };
  static const Sample samples[] = {{"Becker", "Jonas", "m"},
                                   {"Schmidt", "Lukas", "m"},
                                   {"Wagner", "Lena", "w"},
                                   {"Hoffmann", "Marie", "w"},
                                   {"Schulz", "Felix", "m"}};
  std::string file = win::resolveCase(globalDataFolder() + kDemoTable);
  std::error_code ec;
  // A missing sample table is made; anything else of that name is opened
  // and checked by the table server, which reports what is wrong.
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found &&
      !xbase::Table::create(file, demoTableFields()).ok()) {
    gui::TEXTBOX(this, "Hinweis",
                 "Die Datei " + std::string(kDemoTable) +
                     " konnte nicht angelegt werden.\r\nEs wurden keine DEMO-Daten angelegt.",
                 gui::MB_ICONSTOP);
    return;
  }
  QX_LINE();
  xbase::DBSERVER table(file);
  // If the table cannot be opened, nothing is written and no message is shown here.
  if (!table.USED()) return;
  QX_LINE();
  // Sample data is written only into an empty table, so existing records are never mixed with it.
  if (table.RECCOUNT() > 0) {
    gui::TEXTBOX(this, "Hinweis", "Die Datei ist nicht leer, deshalb können\r\nkeine DEMO-Daten angelegt werden!",
                 gui::MB_ICONSTOP);
    QX_LINE();
    (void)table.CLOSE();  // nothing written
    return;
  }
  bool ok = true;
  for (const Sample& s : samples) {
    QX_LINE();
    // The && short-circuits, so after the first failed append or field write no further record is
    // touched.
    ok = ok && table.APPEND() && table.FIELDPUT("KLASSE", xbase::Value(std::string("9Z"))) &&
         table.FIELDPUT("KL_NR", xbase::Value(9.0)) && table.FIELDPUT("SCHULART", xbase::Value(std::string("2"))) &&
         table.FIELDPUT("ZUNAME_S", xbase::Value(std::string(s.zuname))) && table.FIELDPUT("VORNAME_S", xbase::Value(std::string(s.vorname))) &&
         table.FIELDPUT("GESCHLECHT", xbase::Value(std::string(s.geschlecht)));
  }
  QX_LINE();
  // CLOSE comes first, so it runs even after a failure. ok is true only if both the writes and the
  // close succeeded.
  ok = table.CLOSE() && ok;
  if (!ok) {
    gui::TEXTBOX(this, "Hinweis",
                 "Die DEMO-Daten konnten nicht vollständig angelegt werden.\r\nBitte prüfen Sie die Datei " +
                     std::string(kDemoTable) + " im Datenverzeichnis.",
                 gui::MB_ICONSTOP);
    return;
  }
  // The count of 5 matches the five entries in samples.
  gui::TEXTBOX(this, "Hinweis", "Es wurden 5 Prüflinge der Klasse 9Z angelegt!", gui::MB_ICONINFORMATION);
}

void WINSHELL::QXPRO30NEU() {
  QX_TRACE("WINSHELL:QXPRO30NEU");
  // The program file as one argument, never through a shell; here it may
  // also carry no ".exe".
  for (const char* name : {"QXPro30Neu.exe", "QXPro30Neu"}) {
    QFileInfo fi(QString::fromStdString(win::resolveCase(globalText("CPRGPFAD") + name)));
    if (fi.isFile() && fi.isExecutable()) {
      QProcess::startDetached(fi.absoluteFilePath(), {});
      return;
    }
  }
}

}  // namespace qx::app
