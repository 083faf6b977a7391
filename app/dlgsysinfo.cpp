/*
 * Collects facts about the screen, the command line, the program file, the user and the program's
 * folders, and shows them as label, tab and value lines in the resizable "Systeminfo" dialog. The
 * SYSINFO_ queries read Qt's primary screen and the process arguments anew at each call.
 * currentSysInfoFacts gathers them, with the program's global folder settings, into a
 * SysInfoFacts, and sysInfoText turns that into the text without needing a window. DLGSYSINFO_VO
 * builds the controls from its template and keeps the info edit and the OK button following the
 * frame. DLGSYSINFO fills the controls, restores the saved placement on opening and saves it on
 * OK.
 */
#include "app/dlgsysinfo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

#include "app/core/startsequence.h"
#include "app/winshell.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/ui/placement.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// May be null when there is no screen, so each query below tests it before use.
QScreen* screen() { return QGuiApplication::primaryScreen(); }

// A number as text without blanks.
std::string numberText(const Value& v) {
  // Whole values lose their decimals, so 11.0 gives 11; any other value uses its own text,
  // trimmed.
  double n = v.number();
  if (n == std::floor(n)) return std::to_string(static_cast<long long>(n));
  return ALLTRIM(v.asText());
}

}  // namespace

// Sizes are the whole screen geometry, not the work area; without a screen each query answers 0,
// and the font size answers 96.
std::uint16_t SYSINFO_GETSCREENX() { QX_TRACE("SYSINFO_GETSCREENX"); return screen() ? static_cast<std::uint16_t>(screen()->geometry().width()) : 0; }
std::uint16_t SYSINFO_GETSCREENY() { QX_TRACE("SYSINFO_GETSCREENY"); return screen() ? static_cast<std::uint16_t>(screen()->geometry().height()) : 0; }
int SYSINFO_GETSCREENFONTSIZE() { QX_TRACE("SYSINFO_GETSCREENFONTSIZE"); return screen() ? static_cast<int>(screen()->logicalDotsPerInchX()) : 96; }
std::uint16_t SYSINFO_GETSCREENCOLORDEPTH() { QX_TRACE("SYSINFO_GETSCREENCOLORDEPTH"); return screen() ? static_cast<std::uint16_t>(screen()->depth()) : 0; }

// Index 0 of the argument list is replaced by the program's absolute path in quotes; the other
// arguments follow one blank apart, with no quotes of their own, which is the shape the two
// parsers below expect.
std::string commandLine() {
  QStringList args = QCoreApplication::arguments();
  std::string line = "\"" + QCoreApplication::applicationFilePath().toStdString() + "\"";
  for (int i = 1; i < args.size(); ++i) line += " " + args[i].toStdString();
  return line;
}

// Takes the text from the second character up to the next double quote as the path, then drops the
// folder and the last extension; backslashes count as separators too. Example: for "/a/b.x" p the
// quote is at index 7, the path is /a/b.x, the last slash leaves b.x and the dot leaves b.
std::string SYSINFO_GETEXENAME(const std::string& cmd) {
  QX_TRACE("SYSINFO_GETEXENAME");
  std::string s = cmd;
  std::size_t quote = s.size() > 1 ? s.find('"', 1) : std::string::npos;
  if (quote != std::string::npos) s = s.substr(1, quote - 1);
  std::size_t slash = s.find_last_of("\\/");
  if (slash != std::string::npos) s = s.substr(slash + 1);
  std::size_t dot = s.rfind('.');
  if (dot != std::string::npos) s = s.substr(0, dot);
  return s;
}
std::string SYSINFO_GETEXENAME() { QX_TRACE("SYSINFO_GETEXENAME"); return SYSINFO_GETEXENAME(commandLine()); }

// Returns everything after the closing quote, trimmed: for "/a/b.x" p the quote is at 7, the rest
// is " p" and the answer is p. With no closing quote, or nothing after it, the answer is empty.
std::string SYSINFO_GETEXEPARAMS(const std::string& cmd) {
  QX_TRACE("SYSINFO_GETEXEPARAMS");
  std::size_t quote = cmd.size() > 1 ? cmd.find('"', 1) : std::string::npos;
  if (quote == std::string::npos || quote + 1 >= cmd.size()) return {};
  return ALLTRIM(cmd.substr(quote + 1));
}
std::string SYSINFO_GETEXEPARAMS() { QX_TRACE("SYSINFO_GETEXEPARAMS"); return SYSINFO_GETEXEPARAMS(commandLine()); }

// Only 5 selects the documents folder; every other number answers the home folder.
std::string SYSINFO_GETFOLDERLOCATION(int csidl) {
  QX_TRACE("SYSINFO_GETFOLDERLOCATION");
  if (csidl != 5) return ALLTRIM(win::homeFolder());
  return ALLTRIM(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
}

// Qt counts y downwards from the top, and this turns it into the distance from the screen's bottom
// edge to the work area's bottom. Example: a 1080-pixel screen whose work area ends at row 1039
// gives y = 1080 - 1040 = 40.
QRect SYSINFO_GETSCREENWORKAREA() {
  QX_TRACE("SYSINFO_GETSCREENWORKAREA");
  if (!screen()) return {};
  QRect work = screen()->availableGeometry();
  int h = screen()->geometry().height();
  return QRect(work.left(), h - (work.bottom() + 1), work.width(), work.height());
}

// The fields are a snapshot taken at construction and are not refreshed later. USERHOME holds the
// documents folder (5), not the home folder.
SYSTEMINFORMATION::SYSTEMINFORMATION() {
  QX_TRACE("SYSTEMINFORMATION:INIT");
  COMPUTERNAME = SYSINFO_GETCOMPUTERNAME();
  USERNAME = SYSINFO_GETUSERNAME();
  USERHOME = SYSINFO_GETFOLDERLOCATION(5);
  SCREENSIZE = QSize(SYSINFO_GETSCREENX(), SYSINFO_GETSCREENY());
  SCREENWORKAREA = SYSINFO_GETSCREENWORKAREA();
  SCREENFONTSIZE = SYSINFO_GETSCREENFONTSIZE();
  SCREENCOLORDEPTH = SYSINFO_GETSCREENCOLORDEPTH();
  EXENAME = SYSINFO_GETEXENAME();
  EXEPATH = SYSINFO_GETEXEPATH();
  EXEPARAMS = SYSINFO_GETEXEPARAMS();
}

std::string DLGSYSINFO::GETADSVERSION(const std::string& /*unused*/) const {
  QX_TRACE("DLGSYSINFO:GETADSVERSION");
  return {};
}

// exeFile is the real file name with its extension; exeName is parsed from the command line
// without one, and sysInfoText falls back on it.
SysInfoFacts currentSysInfoFacts() {
  SysInfoFacts f;
  f.computer = SYSINFO_GETCOMPUTERNAME();
  f.exeName = SYSINFO_GETEXENAME();
  f.exeFile = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
  f.exeFolder = SYSINFO_GETEXEPATH();
  f.colourDepth = SYSINFO_GETSCREENCOLORDEPTH();
  f.fontSize = SYSINFO_GETSCREENFONTSIZE();
  f.width = SYSINFO_GETSCREENX();
  f.height = SYSINFO_GETSCREENY();
  f.user = SYSINFO_GETUSERNAME();
  f.dataFolder = globalDataFolder();
  f.settingsFolder = globalSettingsFolder();
  f.reportFolder = globalText("CREPPFAD");
  f.ieVersion = numberText(GETGLOBAL("IEVERSION"));
  return f;
}

// The lines come in a fixed order, each ending in CR LF; the DLGSYSINFO constructor sets the tab
// stop from the widest label.
std::string sysInfoText(const SysInfoFacts& f) {
  std::string t;
  auto line = [&t](const std::string& label, const std::string& value) { t += label + "\t" + value + "\r\n"; };
  line("Computername: ", f.computer);
  // The real file name: a program file here need not end in ".exe".
  line("Programm-Datei: ", f.exeFile.empty() ? f.exeName + ".exe" : f.exeFile);
  line("Programm-Pfad: ", f.exeFolder);
  line("Stamm-Pfad: ", f.settingsFolder);
  // An empty data folder shows as --- rather than as a blank value.
  line("Daten-Pfad: ", f.dataFolder.empty() ? "---" : f.dataFolder);
  line("Report-Pfad: ", f.reportFolder);
  line("Farbqualität: ", std::to_string(f.colourDepth) + " Bit");
  line("Systemschriftgröße: ", std::to_string(f.fontSize) + " DPI  (96=normal bzw. klein)");
  line("Monitorauflösung: ", std::to_string(f.width) + " x " + std::to_string(f.height) + " Pixel");
  line("Benutzername: ", f.user);
  line("Datenbank-Treiber: ", std::string("Standard (") + "DBFCDX" + ")");
  // atof reads only the leading number, so an empty or non-numeric version, or 0, leaves this last
  // line out.
  if (std::atof(f.ieVersion.c_str()) > 0) line("Internet Explorer:", "Version " + f.ieVersion);
  return t;
}

// The constructor fetches each control through control() by these ids, 100 to 103; positions and
// sizes are in the template's own units.
gui::DialogTemplate DLGSYSINFO_VO::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgSysInfo_vo";
  t.caption = "Systeminfo";
  t.w = 548;
  t.h = 180;
  t.controls = {
      gui::layoutRow(100, K::MultiLineEdit, "MLINFO", "", 4, 19, 538, 142, gui::ReadOnly),
      gui::layoutRow(101, K::PushButton, "PSHOK", "OK", 489, 163, 53, 13),
      gui::layoutRow(102, K::ComboBox, "CMBPFADE", "", 6, 3, 82, 48),
      gui::layoutRow(103, K::PushButton, "PSHEXPLORER", "<--- Pfad im Explorer aufrufen", 88, 3, 108, 13),
  };
  return t;
}

DLGSYSINFO_VO::DLGSYSINFO_VO(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) {
  QX_TRACE("DLGSYSINFO_VO:INIT");
  // dynamic_cast gives null when a control is not of the expected kind, so each later use of these
  // pointers tests them first.
  MLINFO = dynamic_cast<QPlainTextEdit*>(control(100));
  PSHOK_ = dynamic_cast<QPushButton*>(control(101));
  CMBPFADE = dynamic_cast<QComboBox*>(control(102));
  PSHEXPLORER_ = dynamic_cast<QPushButton*>(control(103));
  if (QWidget* info = control(100)) {
    info->setFont(gui::makeFont("Microsoft Sans Serif", 10));
    QPalette p = info->palette();
    p.setColor(QPalette::Base, QColor(255, 255, 187));
    info->setPalette(p);
    // The start geometries of the info edit and of OK are the base from which resizeEvent works.
    infoStart_ = info->geometry();
  }
  if (MLINFO) MLINFO->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The template's height holds the opened list; the closed box is one line.
  if (CMBPFADE) CMBPFADE->resize(CMBPFADE->width(), CMBPFADE->sizeHint().height());
  if (QWidget* ok = control(101)) okStart_ = ok->geometry();
  // A resizable frame: the layer fixes a dialog's size to its template.
  startSize_ = size();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setSizeGripEnabled(true);
}

// Applies the frame's growth since construction: the info edit grows by it and the OK button moves
// by it. Example: a frame 100 wider and 50 taller gives an edit 100 wider and 50 taller, and OK
// 100 right and 50 down. Shrinking below the start size stops the edit at zero.
void DLGSYSINFO_VO::resizeEvent(QResizeEvent* e) {
  ui::DLGWINDOW::resizeEvent(e);
  // startSize_ stays invalid until the constructor records it, so resizes before that keep the
  // template geometry.
  if (!startSize_.isValid()) return;
  int dw = width() - startSize_.width(), dh = height() - startSize_.height();
  if (QWidget* info = control(100))
    info->setGeometry(infoStart_.x(), infoStart_.y(), std::max(0, infoStart_.width() + dw),
                      std::max(0, infoStart_.height() + dh));
  if (QWidget* ok = control(101)) ok->move(okStart_.x() + dw, okStart_.y() + dh);
}

// The text must be set before the tab stop is measured from it.
DLGSYSINFO::DLGSYSINFO(gui::Window* owner) : DLGSYSINFO_VO(owner) {
  QX_TRACE("DLGSYSINFO:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHEXPLORER", [this] { PSHEXPLORER(); });
  if (CMBPFADE) {
    CMBPFADE->addItems({"Programm-Pfad", "Stamm-Pfad", "Daten-Pfad", "Report-Pfad"});
    // No entry is chosen at first, so PSHEXPLORER does nothing until the user picks a path. The
    // item order must match the names array in PSHEXPLORER.
    CMBPFADE->setCurrentIndex(-1);
  }
  if (MLINFO) {
    MLINFO->setPlainText(QString::fromStdString(sysInfoText(currentSysInfoFacts())));
    // One tab stop behind the widest label: every value starts in the same column.
    const QFontMetrics fm(MLINFO->font());
    int widest = 0;
    // The label is the part before the first tab; lines without a tab, such as an empty last line,
    // are skipped. The CR at the end of each line lies after the tab and does not count.
    for (const QString& line : MLINFO->toPlainText().split('\n'))
      if (line.contains('\t')) widest = std::max(widest, fm.horizontalAdvance(line.section('\t', 0, 0)));
    MLINFO->setTabStopDistance(widest + fm.horizontalAdvance(QStringLiteral("  ")));
  }
  if (PSHOK_) PSHOK_->setFocus();
  QX_LINE();
  // Restores the placement saved under "SystemInfo"; PSHOK saves under the same key, so the two
  // names must agree.
  ui::RESTOREFENSTER("SystemInfo", this);
}

// The dialog's current text, or empty when the edit is missing.
std::string DLGSYSINFO::text() const { return MLINFO ? MLINFO->toPlainText().toStdString() : std::string(); }

void DLGSYSINFO::PSHOK() {
  QX_TRACE("DLGSYSINFO:PSHOK");
  QX_LINE();
  ui::SAVEFENSTER("SystemInfo", this);
  endDialog(1);
}

void DLGSYSINFO::PSHEXPLORER() {
  QX_TRACE("DLGSYSINFO:PSHEXPLORER");
  // The combo index is shifted by one, so no choice (-1) or a missing combo gives 0 and the
  // command returns. Example: Daten-Pfad at index 2 gives 3, which selects the global CDATPFAD.
  int chosen = CMBPFADE ? CMBPFADE->currentIndex() + 1 : 0;
  if (chosen < 1 || chosen > 4) return;
  const char* names[] = {"CPRGPFAD", "CINIPFAD", "CDATPFAD", "CREPPFAD"};
  std::string folder = ALLTRIM(globalText(names[chosen - 1]));
  // A folder that is not set returns without any message.
  if (folder.empty()) return;
  // The folder goes to the desktop's file manager.
  if (!openDocument(folder))
    gui::FABMESSAGEINFO("Der Ordner \u201E" + folder +
                            "\u201C ist nicht vorhanden und kann deshalb nicht angezeigt werden. Es wurde nichts "
                            "verändert.",
                        "Hinweis");
}

}  // namespace qx::app
