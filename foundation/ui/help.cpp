/*
 * Finds help files and other documents and hands them to the desktop. `SHOWHELP` tries the
 * caller's names first, then the help file, then the manual, and stops at the first one that
 * `openDocument` accepts. `openDocument` checks the case-resolved path and passes it to whatever
 * function `desktopOpener` holds at that moment, so a replacement opener receives the resolved
 * path. When no file is found, only the "not installed" box is shown.
 */
#include "foundation/ui/help.h"

#include <QDesktopServices>
#include <QUrl>

#include <system_error>

#include "foundation/globals.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"

namespace qx::ui {

DesktopOpener& desktopOpener() {
  // Built on the first call. Because a reference is returned, assigning to it replaces the opener
  // for every later call.
  static DesktopOpener opener = [](const std::string& path) {
    // Qt hands the URL to xdg-open as one argument; no shell is involved.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
      gui::FABMESSAGEINFO(nothingOpenedText(path), "Hinweis");
  };
  return opener;
}

bool openDocument(const std::string& path) {
  const std::string real = win::resolveCase(path);
  // An empty result from `resolveCase` counts as not found, and the opener is not called.
  if (real.empty() || !win::pathExists(real)) return false;
  // An emptied opener is skipped, but true is still returned because the file exists.
  if (desktopOpener()) desktopOpener()(real);
  return true;
}

std::string nothingOpenedText(const std::string& path) {
  return "\u201E" + path +
         "\u201C konnte nicht geöffnet werden: Auf diesem Computer ist kein Programm eingerichtet, das "
         "diese Datei oder diesen Ordner anzeigt. Es wurde nichts verändert.\r\n\r\nBitte öffnen Sie "
         "sie mit dem Dateimanager, oder lassen Sie vom Betreuer des Computers ein Programm dazu einrichten "
         "(xdg-open).";
}

std::string noBrowserText(const std::string& address) {
  return "Die Internetseite \u201E" + address +
         "\u201C konnte nicht geöffnet werden: Auf diesem Computer ist kein Internet-Browser eingerichtet."
         "\r\n\r\nBitte geben Sie die Adresse selbst in einem Browser ein, oder lassen Sie vom Betreuer des "
         "Computers einen Browser einrichten (xdg-open).";
}

std::string helpMissingText(const std::string& folder) {
  return "Die Hilfe ist auf diesem Computer nicht installiert.\r\n\r\nEs fehlen die Hilfedatei \"" +
         std::string(kHelpFile) + "\" und das Handbuch \"" + kManualFile + "\" im Programmordner\r\n" + folder;
}

bool SHOWHELP(const std::vector<std::string>& files) {
  const std::string folder = globalText("CPRGPFAD");
  std::vector<std::string> tried = files;
  tried.push_back(kHelpFile);
  tried.push_back(kManualFile);
  // Names are appended to the folder as they stand, so `CPRGPFAD` must already end in a separator.
  for (const std::string& name : tried)
    if (openDocument(folder + name)) return true;
  gui::FABMESSAGEINFO(helpMissingText(folder), "Hilfe");
  return false;
}

}  // namespace qx::ui
