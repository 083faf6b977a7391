// Folders, named values and default settings of a school.
//
// Every routine reads and writes the named values (foundation/globals.h)
// as the start sequence sets them: CINIPFAD before PFADE, CDATPFAD and
// CUPDATEPFAD before INIDATEI. No routine reports an error.
#pragma once

#include <functional>
#include <string>

#include "foundation/startini.h"

namespace qx::app {

inline constexpr const char* kProgramName = "QX-Projekt";
inline constexpr const char* kVersion = "4.2.001";
inline constexpr const char* kBuildDate = "(29.03.2015)";
inline constexpr const char* kSettingsFileName = "QXProjekt.ini";
inline constexpr const char* kSchoolStoreName = "QXSchule.ini";

// The settings root: QXStart.ini's [Setup] "IniPfad" + "WOX-Soft/QXProjekt/"
// when that entry is not blank, else the common application-data folder +
// "WOX-Soft/QXProjekt/".
std::string settingsRootFor(const std::string& programFolder);
// When "IniPfad" names a folder longer than the system allows (in all, or
// one of its names): the text that says so; empty otherwise.
std::string settingsRootProblem(const std::string& programFolder);
// A path longer than PATH_MAX, or with a name longer than NAME_MAX ("/"
// and "\" separate names).
bool pathTooLong(std::string_view path);
// The common application-data folder, ending with "/".
std::string commonAppData();

// "User_" + computer name + "_" + user name.
std::string userFolderName(const std::string& computer, const std::string& user);

void PFADE(const std::string& school);
bool VERZEICHNIS(const std::string& school);
// When "QXProjekt.ini" of the settings folder exists but cannot be read or
// lacks its data-folder entry: the text that says so (the data folder is
// then unknown, never the default); empty otherwise.
std::string dataFolderProblem();
// Takes over the older single-school layout once. info shows the notice,
// and the files that could not be copied (the result is then false).
[[nodiscard]] bool CHECKWS_UPDATE(const std::string& settingsFolder,
                                  const std::function<void(const std::string&, const std::string&)>& info);
// Program constants. exeName is the program's file name.
void GENERATEGLOBALS(const std::string& exeName, const std::string& programFolder);
void INIDATEI();
void CHECKIE();

}  // namespace qx::app
