/*
 * Implements the shared base of the two diskette windows: the common layout, the "Abbruch" button,
 * the private temporary archive, and a one-time start of the subclass's run(). run() is queued by
 * a zero-delay timer on the first show, so the window is on screen before the work blocks the GUI
 * thread. While the work runs, fileProgress and copied update the labels and bar and then pump the
 * event loop. Pumping is the only way a click on CANCELPB reaches cancel_ and gets back to the
 * work. beginWork sets busy_, which makes CANCELPB ask for a stop instead of ending the window.
 */
#include "datasafety/vers3/diskettewnd.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "datasafety/vers3/vers3.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"
#include "platform/win/drivetable.h"
#include "platform/win/failpoint.h"

namespace qx::datasafety {

using gui::ControlKind;

gui::DialogTemplate disketteLayout(const std::string& resource, const std::string& caption, int height,
                                   int buttonY) {
  gui::DialogTemplate t;
  t.resource = resource;
  t.caption = caption;
  t.w = 174;
  t.h = height;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      gui::layoutRow(100, ControlKind::FixedText, "WORK", "Processing", 7, 5, 160, 9, gui::AlignCenter),
      gui::layoutRow(101, ControlKind::FixedText, "FILETEXT", "File", 7, 16, 160, 9, gui::AlignCenter),
      gui::layoutRow(102, ControlKind::ProgressBar, "PROGRESSBAR1", "", 7, 28, 160, 10),
      gui::layoutRow(103, ControlKind::PushButton, "CANCELPB", "Abbruch", 62, buttonY, 50, 14),
  };
  return t;
}

DisketteWnd::DisketteWnd(gui::Window* owner, const gui::DialogTemplate& layout) : gui::Dialog(owner, layout, true) {
  addCommand("CANCELPB", [this] { CANCELPB(); });
  setCaption(layout.caption);
  // The folder is taken from TEMPFILE at call time, so a name set later by prepare() is measured;
  // an unreadable folder counts as 0 free bytes.
  tempFree = [this] { return win::freeBytes(std::filesystem::path(TEMPFILE).parent_path().string()).value_or(0); };
}

DisketteWnd::~DisketteWnd() {
  // Only a file made by prepare() is deleted; a TEMPFILE set by the caller stays on disk.
  if (ownTemp_) REMOVETEMPFILE(TEMPFILE);
}

bool DisketteWnd::prepare() {
  if (TEMPFILE.empty()) {
    std::string name;
    // ownTemp_ is set only when the name is made here; if no name can be made, TEMPFILE stays
    // empty and prepare returns false.
    if (MAKETEMPFILE(name, "Fab", "")) {
      TEMPFILE = name;
      ownTemp_ = true;
    }
  }
  // Only the first character is kept and its case is unchanged: "A:" and "A:\xyz" both become
  // "A:\", and "a" becomes "a:\".
  if (!DRIVE.empty()) DRIVE = std::string(1, DRIVE[0]) + ":\\";
  return !TEMPFILE.empty();
}

void DisketteWnd::showEvent(QShowEvent* e) {
  gui::Dialog::showEvent(e);
  // started_ keeps later show events from starting the work a second time.
  if (!started_) {
    started_ = true;
    QTimer::singleShot(0, this, [this] { run(); });
  }
}

int DisketteWnd::showCentred() {
  center();
  return showDialog();
}

void DisketteWnd::beginWork(const std::string& work, int barLow) {
  // Setting started_ here as well means a show after beginWork does not queue run().
  started_ = true;
  busy_ = true;
  setWork(work);
  setFile("");
  // For example, beginWork(text, 5) shows the bar at 5 within the range 5 to 100.
  setBar(barLow, 100, barLow);
}

bool DisketteWnd::askForDiskette(int volume, const std::string& end) {
  return gui::FABMESSAGEOKCANCEL("Diskette #" + std::to_string(volume) + "\r\n" + "in Laufwerk " + DRIVE + " einlegen" + end,
                                 "Kopieren", 2);
}

void DisketteWnd::tellNextDiskette(int volume) {
  gui::FABMESSAGEINFO("Diskette #" + std::to_string(volume) + "\r\n" + "in Laufwerk " + DRIVE + " einlegen.", "Kopieren");
}

bool DisketteWnd::fileProgress(zip::FileEvent symEvent, const std::string& shown, std::uint64_t nValue) {
  constexpr std::uint64_t kPiece = 32768;
  auto* bar = controlAs<QProgressBar>("PROGRESSBAR1");
  switch (symEvent) {
    case zip::FileEvent::New: {
      setFile(shown);
      setBar(1, 10, 1);
      // A file of 100,000 bytes gives 100000 / 32768 = 3 pieces, so the range is 1 to 3. A file
      // under 32,768 bytes gives 0 pieces and the range 1 to 1. The cap at int's maximum keeps the
      // cast from overflowing on huge files.
      const std::uint64_t pieces = std::min<std::uint64_t>(nValue / kPiece, std::numeric_limits<int>::max());
      if (bar) bar->setRange(1, pieces > 1 ? static_cast<int>(pieces) : 1);
      if (nValue < kPiece) advanceBar();
      break;
    }
    case zip::FileEvent::Update:
      // Update stops at the maximum instead of wrapping, so extra updates leave the bar full.
      if (bar && bar->value() < bar->maximum()) advanceBar();
      break;
    case zip::FileEvent::End:
      setFile("");
      setBar(1, 10, 1);
      break;
  }
  win::atStep(failpoint::kProgressShown);
  // The result is the cancel flag after events were processed, so a click made during this file is
  // seen at once.
  return pump();
}

bool DisketteWnd::copied(std::uint32_t percent) {
  // A percentage of 0 is shown as 1, the bottom of the range 1 to 100.
  setBar(1, 100, static_cast<int>(std::max<std::uint32_t>(1, percent)));
  return pump();
}

void DisketteWnd::CANCELPB() {
  QX_TRACE(resourceName() == "RestoreWnd" ? "RESTOREWND:CANCELPB" : "BACKUPWND:CANCELPB");
  // While busy, only the flag is set; the work sees it at its next pump(). Before or after the
  // work, the window ends with 1.
  if (busy_)
    cancel_ = true;
  else
    endDialog(1);
}

bool DisketteWnd::pump() {
  // The work runs in the GUI thread, so without this there would be no repaints and no clicks
  // until it ends.
  QApplication::processEvents();
  return cancel_;
}

void DisketteWnd::setWork(const std::string& text) {
  if (auto* l = controlAs<QLabel>("WORK")) l->setText(QString::fromStdString(text));
}

void DisketteWnd::setFile(const std::string& text) {
  if (auto* l = controlAs<QLabel>("FILETEXT")) l->setText(QString::fromStdString(text));
}

void DisketteWnd::setBar(int lo, int hi, int pos) {
  if (auto* bar = controlAs<QProgressBar>("PROGRESSBAR1")) {
    bar->setRange(lo, hi);
    bar->setValue(pos);
  }
}

void DisketteWnd::advanceBar() {
  if (auto* bar = controlAs<QProgressBar>("PROGRESSBAR1")) {
    const int next = bar->value() + 1;
    // For example, in the range 1 to 3 the value 3 steps back to 1.
    bar->setValue(next > bar->maximum() ? bar->minimum() : next);
  }
}

// These getters give "" or 0 when the control is missing.
std::string DisketteWnd::workText() const {
  const auto* l = controlAs<QLabel>("WORK");
  return l ? l->text().toStdString() : std::string();
}
std::string DisketteWnd::fileText() const {
  const auto* l = controlAs<QLabel>("FILETEXT");
  return l ? l->text().toStdString() : std::string();
}
int DisketteWnd::barValue() const {
  const auto* b = controlAs<QProgressBar>("PROGRESSBAR1");
  return b ? b->value() : 0;
}
int DisketteWnd::barLow() const {
  const auto* b = controlAs<QProgressBar>("PROGRESSBAR1");
  return b ? b->minimum() : 0;
}
int DisketteWnd::barHigh() const {
  const auto* b = controlAs<QProgressBar>("PROGRESSBAR1");
  return b ? b->maximum() : 0;
}

}  // namespace qx::datasafety
