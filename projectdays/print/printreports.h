// The print commands of the main window (module PrintReports) and the class
// list. Each command is a free function taking the main window; every report
// object is owned by it. addPrintCommands gives the main window the eight
// commands by name, so data windows route them to their owner.
//
// The class and project filters are handed to the report layer as values
// (KLASSE equals the class, PROJEKT equals the number); a class name is
// never pasted into an expression.
#pragma once

#include <string>
#include <vector>

#include "platform/xbase/status.h"

namespace qx::gui {
class Window;
}

namespace qx::projectdays {

void WINSHELL_PRINTPROJEKTE(gui::Window* shell);
void WINSHELL_PRINTPROLISTE(gui::Window* shell);
void WINSHELL_PRINTBESCHREIB(gui::Window* shell);
void WINSHELL_GESAMTLISTE(gui::Window* shell);
void WINSHELL_PRINTSTATISTIK(gui::Window* shell);
void WINSHELL_KLASSENWAHL(gui::Window* shell);
void WINSHELL_KLASSENERGEBNIS(gui::Window* shell);
void WINSHELL_PROJEKTLISTE(gui::Window* shell);

// The main window's commands "PRINTPROJEKTE", ..., "PROJEKTLISTE".
void addPrintCommands(gui::Window& shell);

// The classes of the pupils table of the data folder (CDATPFAD): each
// class once, in the order of the first record that has it, blank-padded
// as stored. An empty table gives an empty list; so does a table that
// cannot be opened or read, whose failure goes to `unread`.
std::vector<std::string> GETEXISTKLASSEN(xbase::Status* unread = nullptr);

// The pupils window's "&Drucken": shows DLGSCHDRUCK owned by the data
// window and routes the chosen command to the window's owner. The projects
// window's "&Drucken" likewise with DLGPRODRUCK. Returns the choice (0: none).
int runSchuelerPrintChoice(gui::Window& dataWindow);
int runProjektePrintChoice(gui::Window& dataWindow);
// The command name of a choice (empty for 0 or out of range).
std::string schuelerPrintCommand(int choice);
std::string projektePrintCommand(int choice);

}  // namespace qx::projectdays
