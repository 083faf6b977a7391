// The main window: the MDI frame with the painted background, the status
// bar and its clock, the main menu with toolbar and key, the closing
// dialogue, and the commands that run through it by name.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/help.h"
#include "platform/gui/menu.h"
#include "platform/gui/shell.h"
#include "platform/xbase/table.h"

namespace qx::ui {
class WINPAINT;
}

namespace qx::app {

// The maker's copyright line of the background and the about dialog.
extern const char* const kCopyright;

// Opens a document with the desktop's program for it (xdg-open, no shell).
// Nothing happens when the file is missing. Tests replace the opener.
using DesktopOpener = ui::DesktopOpener;
DesktopOpener& desktopOpener();
// True when the file existed and was handed to the opener.
bool openDocument(const std::string& path);

// Erases every file (not the subfolders) of the import folder of the
// settings folder CINIPFAD; links are erased, never followed. True.
bool KILLIMPORTDATEIEN();

class WINSHELL : public gui::ShellWindow {
 public:
  explicit WINSHELL(gui::CommandTarget* owner);  // INIT
  ~WINSHELL() override;

  ui::WINPAINT* OWINPAINT = nullptr;

  void SHOW(int showState = 1);
  bool QUERYCLOSE();
  void CLOSE();
  void ENDE();
  void FENSTERALLESCHLIESSEN();
  void NETZWERK();  // "Netzwerk": the data folder on a shared folder

  void SCHUELER();
  void PROJEKTE();
  void FREIERZUGRIFF();
  void FILECHECK();       // table structure check and reorganisation at start
  void REORGANISATION();  // "&Daten reorganisieren"
  void REORGANISATION_ALT();
  void NEUPASSWORT();  // "&Passwort ändern"
  void BACKUP();       // "&Sicherheitskopie..." > "&Schreiben"
  void BACKUP_ZIP();
  void RESTORE();      // "&Sicherheitskopie..." > "&Lesen"
  void RESTORE_ZIP();

  void HELPABOUTDIALOG();
  void HELPINDEX();
  bool showHelp() override;  // F1: as HELPINDEX
  void QXHANDBUCH();
  void SYSTEMINFO();
  void RESTOREORIGINALFENSTER();
  void SHELLWITHTEXTUREDBITMAP2();
  void EINSTELLUNG();
  void PROTOKOLL();
  void INFO();
  void QXPRO30NEU();
  void DEMODATEI();  // five sample pupils into the empty sample table

  gui::Menu* mainMenu() const { return menu_.get(); }
  // Greys every item of the main menu whose command nothing carries out
  // (no method of this window, no class of that name); enables the others.
  void updateCommandItems();

 protected:
  bool queryClose() override { return QUERYCLOSE(); }
  void onClose() override { CLOSE(); }

 private:
  std::unique_ptr<gui::Menu> menu_;
};

// The sample table of DEMODATEI in the data folder, and its fields.
extern const char* const kDemoTable;
std::vector<xbase::FieldDef> demoTableFields();

// Registers the class commands of this program (HOTLINE); called by WINSHELL.
void registerAppClasses();

}  // namespace qx::app
