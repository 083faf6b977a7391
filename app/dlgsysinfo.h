// The system-information dialog "Systeminfo" and the small system queries
// behind it.
#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>

#include "foundation/ui/basewindows.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace qx::app {

std::uint16_t SYSINFO_GETSCREENX();
std::uint16_t SYSINFO_GETSCREENY();
int SYSINFO_GETSCREENFONTSIZE();
std::uint16_t SYSINFO_GETSCREENCOLORDEPTH();
// The command line of this process: the program path in double quotes,
// then the parameters separated by blanks.
std::string commandLine();
// Program file name without folder and extension, from a command line.
std::string SYSINFO_GETEXENAME(const std::string& commandLine);
std::string SYSINFO_GETEXENAME();
// The parameters after the quoted program path, trimmed.
std::string SYSINFO_GETEXEPARAMS(const std::string& commandLine);
std::string SYSINFO_GETEXEPARAMS();
// The user's documents folder for CSIDL_PERSONAL (5), else the home folder.
std::string SYSINFO_GETFOLDERLOCATION(int csidl);
// The work area of the desktop, y counted upwards from the screen bottom.
QRect SYSINFO_GETSCREENWORKAREA();

class SYSTEMINFORMATION {
 public:
  SYSTEMINFORMATION();  // INIT
  std::string COMPUTERNAME;
  std::string USERNAME;
  std::string USERHOME;
  QSize SCREENSIZE;
  QRect SCREENWORKAREA;
  int SCREENFONTSIZE = 0;
  std::uint16_t SCREENCOLORDEPTH = 0;
  std::string EXENAME;
  std::string EXEPATH;
  std::string EXEPARAMS;
};

// The facts of the text, collected apart so that the text can be checked.
struct SysInfoFacts {
  std::string computer, exeName, exeFile, exeFolder, settingsFolder, dataFolder, reportFolder, user, ieVersion;
  int colourDepth = 0, fontSize = 0, width = 0, height = 0;
};
SysInfoFacts currentSysInfoFacts();
// The text of the dialog: label, tab, value, CR LF per line.
std::string sysInfoText(const SysInfoFacts& f);

// Layout "dlgSysInfo_vo".
class DLGSYSINFO_VO : public ui::DLGWINDOW {
 public:
  explicit DLGSYSINFO_VO(gui::Window* owner);
  static gui::DialogTemplate layout();

  QPlainTextEdit* MLINFO = nullptr;
  QPushButton* PSHOK_ = nullptr;
  QPushButton* PSHEXPLORER_ = nullptr;
  QComboBox* CMBPFADE = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QSize startSize_;
  QRect infoStart_, okStart_;
};

class DLGSYSINFO : public DLGSYSINFO_VO {
 public:
  explicit DLGSYSINFO(gui::Window* owner);  // INIT
  void PSHOK();
  void PSHEXPLORER();
  // The version of a database server the program does not use: empty.
  std::string GETADSVERSION(const std::string& unused = {}) const;
  std::string text() const;
};

}  // namespace qx::app
