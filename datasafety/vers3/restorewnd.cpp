#include "datasafety/vers3/restorewnd.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <sys/statvfs.h>

#include <filesystem>

#include "datasafety/vers3/vers3.h"
#include "platform/gui/messagebox.h"

namespace qx::datasafety {

using gui::ControlKind;

gui::DialogTemplate RESTOREWND_VO::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "RestoreWnd";
  t.caption = "Restore";
  t.w = 174;
  t.h = 65;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      gui::layoutRow(100, ControlKind::FixedText, "WORK", "Processing", 7, 5, 160, 9, gui::AlignCenter),
      gui::layoutRow(101, ControlKind::FixedText, "FILETEXT", "File", 7, 16, 160, 9, gui::AlignCenter),
      gui::layoutRow(102, ControlKind::ProgressBar, "PROGRESSBAR1", "", 7, 28, 160, 10),
      gui::layoutRow(103, ControlKind::PushButton, "CANCELPB", "Abbruch", 62, 45, 50, 14),
  };
  return t;
}

RESTOREWND_VO::RESTOREWND_VO(gui::Window* owner) : gui::Dialog(owner, layoutTable(), true) {}

RESTOREWND::RESTOREWND(gui::Window* owner) : RESTOREWND_VO(owner) {
  addCommand("CANCELPB", [this] { CANCELPB(); });
  setCaption("Restore");
  // Defaults; callers set both.
  std::string temp;
  if (GETTEMPPATH(temp)) TARGET = temp;
  tempFree = [this] {
    struct statvfs s;
    const std::string folder = std::filesystem::path(TEMPFILE).parent_path().string();
    if (::statvfs(folder.c_str(), &s) != 0) return std::uint64_t(0);
    return std::uint64_t(s.f_bavail) * s.f_frsize;
  };
}

RESTOREWND::~RESTOREWND() {
  if (ownTemp_) REMOVETEMPFILE(TEMPFILE);
}

int RESTOREWND::SHOW() {
  if (TEMPFILE.empty()) {
    std::string name;
    if (MAKETEMPFILE(name, "Fab", "")) {
      TEMPFILE = name;
      ownTemp_ = true;
    }
  }
  if (!DRIVE.empty()) DRIVE = std::string(1, DRIVE[0]) + ":\\";
  if (TEMPFILE.empty()) return kRestoreNoTempName;
  center();
  return showDialog();
}

void RESTOREWND::showEvent(QShowEvent* e) {
  RESTOREWND_VO::showEvent(e);
  if (!started_) {
    started_ = true;
    QTimer::singleShot(0, this, [this] { DORESTORE(); });
  }
}

void RESTOREWND::CANCELPB() {
  if (copying_ || extracting_)
    cancel_ = true;
  else
    endDialog(1);
}

bool RESTOREWND::pump() {
  QApplication::processEvents();
  return cancel_;
}

void RESTOREWND::setBar(int lo, int hi, int pos) {
  if (auto* bar = controlAs<QProgressBar>("PROGRESSBAR1")) {
    bar->setRange(lo, hi);
    bar->setValue(pos);
  }
}

std::string RESTOREWND::workText() const {
  const auto* l = controlAs<QLabel>("WORK");
  return l ? l->text().toStdString() : std::string();
}
std::string RESTOREWND::fileText() const {
  const auto* l = controlAs<QLabel>("FILETEXT");
  return l ? l->text().toStdString() : std::string();
}
int RESTOREWND::barValue() const {
  const auto* b = controlAs<QProgressBar>("PROGRESSBAR1");
  return b ? b->value() : 0;
}

void RESTOREWND::DORESTORE() {
  started_ = true;
  copying_ = true;
  auto* work = controlAs<QLabel>("WORK");
  auto* file = controlAs<QLabel>("FILETEXT");
  if (work) work->setText("Kopieren von Diskette");
  if (file) file->clear();
  setBar(1, 100, 1);

  const std::string drive = DRIVE;
  JoinPrompts p;
  p.driveRoot = [this] { return driveFolder ? driveFolder() : std::string(); };
  p.insertDisk = [&](int volume) {
    return gui::FABMESSAGEOKCANCEL("Diskette #" + std::to_string(volume) + "\r\nin Laufwerk " + drive + " einlegen",
                                   "Kopieren", 2);
  };
  // With a way out: Cancel ends the restore.
  p.wrongDisk = [](const std::string& text) { return gui::FABMESSAGEOKCANCEL(text, "Fehler", 1); };
  p.confirm = [](const std::string& question) { return gui::FABMESSAGEYESNO(question, "Restore"); };
  p.errorBox = [](const std::string& text, bool stop) {
    if (stop)
      gui::FABMESSAGESTOP(text, "Fehler");
    else
      gui::FABMESSAGEALERT(text, "Fehler");
  };
  p.nextDisk = [&](int volume) {
    gui::FABMESSAGEINFO("Diskette #" + std::to_string(volume) + "\r\n" + "in Laufwerk " + drive + " einlegen.",
                        "Kopieren");
  };
  p.progress = [this](std::uint32_t percent) {
    setBar(1, 100, static_cast<int>(std::max<std::uint32_t>(1, percent)));
    return pump();
  };
  p.tempFree = [this] { return tempFree ? tempFree() : std::uint64_t(0); };
  const JoinOutcome joined = joinVolumes(TEMPFILE, p);
  copying_ = false;
  cancel_ = cancel_ || joined.cancelled;
  int result = joined.result;

  if (!cancel_ && result == 0) {
    extracting_ = true;
    if (work) work->setText("Dekomprimierung");
    if (file) file->clear();
    setBar(0, 100, 0);
    auto progress = [&](double fraction) {
      setBar(0, 100, static_cast<int>(fraction * 100));
      return pump();
    };
    bool cancelled = false;
    const int files = unpacker ? unpacker(TEMPFILE, TARGET, progress, &cancelled) : 0;
    cancel_ = cancel_ || cancelled;
    if (!cancel_ && files <= 0) result = files < 0 ? files : kRestoreUnpackFailed;
    extracting_ = false;
  }
  std::error_code ec;
  std::filesystem::remove(TEMPFILE, ec);
  if (cancel_)
    endDialog(kRestoreCancelled);
  else
    endDialog(result != 0 ? result : kRestoreOk);
}

}  // namespace qx::datasafety
