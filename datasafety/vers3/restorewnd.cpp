/*
 * Drives the diskette restore window: the constructor defaults TARGET to the system's temporary
 * folder, SHOW prepares and shows the window, and DORESTORE, reached through run, does the work in
 * two phases. First joinVolumes copies the diskette volumes into TEMPFILE, with each of its
 * prompts routed to the window's message boxes and progress bar. Then, unless the run was
 * cancelled or failed, the unpacker callback unpacks TEMPFILE into TARGET and reports through
 * ONFABZIPPROGRESS and ONFABZIPMESSAGE. TEMPFILE is then removed and the dialog ends with a
 * RestoreResult.
 */
#include "datasafety/vers3/restorewnd.h"

#include <algorithm>
#include <filesystem>

#include "datasafety/vers3/vers3.h"
#include "foundation/trace.h"
#include "platform/gui/messagebox.h"

namespace qx::datasafety {

gui::DialogTemplate RESTOREWND_VO::layoutTable() { return disketteLayout("RestoreWnd", "Restore", 65, 45); }

RESTOREWND_VO::RESTOREWND_VO(gui::Window* owner) : DisketteWnd(owner, layoutTable()) {}

RESTOREWND::RESTOREWND(gui::Window* owner) : RESTOREWND_VO(owner) {
  QX_TRACE("RESTOREWND:INIT");
  // Defaults; callers set both.
  std::string temp;
  QX_LINE();
  // TARGET is assigned only when GETTEMPPATH succeeds, so it stays empty when the temporary folder
  // is unusable.
  if (GETTEMPPATH(temp)) TARGET = temp;
}

int RESTOREWND::SHOW() {
  QX_TRACE("RESTOREWND:SHOW");
  if (!prepare()) return kRestoreNoTempName;
  return showCentred();
}

void RESTOREWND::DORESTORE() {
  QX_TRACE("RESTOREWND:DORESTORE");
  beginWork("Kopieren von Diskette", 1);

  JoinPrompts p;
  p.driveRoot = [this] { return driveFolder ? driveFolder() : std::string(); };
  p.insertDisk = [this](int volume) { return askForDiskette(volume, ""); };
  // With a way out: Cancel ends the restore.
  p.wrongDisk = [](const std::string& text) { return gui::FABMESSAGEOKCANCEL(text, "Fehler", 1); };
  p.confirm = [](const std::string& question) { return gui::FABMESSAGEYESNO(question, "Restore"); };
  p.errorBox = [](const std::string& text, bool stop) {
    if (stop)
      gui::FABMESSAGESTOP(text, "Fehler");
    else
      gui::FABMESSAGEALERT(text, "Fehler");
  };
  p.nextDisk = [this](int volume) { tellNextDiskette(volume); };
  p.progress = [this](std::uint32_t percent) { return copied(percent); };
  // Without a tempFree callback the free space reads 0, which joinVolumes treats as too little
  // room for any set and answers with kRestoreNoSpace.
  p.tempFree = [this] { return tempFree ? tempFree() : std::uint64_t(0); };
  QX_LINE();
  const JoinOutcome joined = joinVolumes(TEMPFILE, p);
  cancel_ = cancel_ || joined.cancelled;
  int result = joined.result;

  if (!cancel_ && result == 0) {
    setWork("Dekomprimierung");
    const ZipProgress progress = [this](zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue) {
      return ONFABZIPPROGRESS(symEvent, cFile, nValue);
    };
    bool cancelled = false;
    const ZipMessage message = [this](int code, const std::string& text) { ONFABZIPMESSAGE(code, text); };
    QX_LINE();
    // No unpacker counts as zero files, which becomes kRestoreUnpackFailed below; a negative count
    // from the unpacker is passed on unchanged as the result.
    const int files = unpacker ? unpacker(TEMPFILE, TARGET, progress, &cancelled, message) : 0;
    cancel_ = cancel_ || cancelled;
    if (!cancel_ && files <= 0) result = files < 0 ? files : kRestoreUnpackFailed;
  }
  busy_ = false;
  std::error_code ec;
  // The joined archive is removed on every path, success included; the error_code overload keeps a
  // missing file from throwing.
  std::filesystem::remove(TEMPFILE, ec);
  if (cancel_)
    endDialog(kRestoreCancelled);
  else
    endDialog(result != 0 ? result : kRestoreOk);
}

bool RESTOREWND::ONFABZIPPROGRESS(zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue) {
  QX_TRACE("RESTOREWND:ONFABZIPPROGRESS");
  std::string shown = cFile;
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return fileProgress(symEvent, shown, nValue);
}

void RESTOREWND::ONFABZIPMESSAGE(int nCode, const std::string& cText) {
  QX_TRACE("RESTOREWND:ONFABZIPMESSAGE");
  if (DEBUG)
    gui::FABMESSAGEALERT("Message #" + std::to_string(nCode) + "\r\n" + cText, "Error Message From Zip/Unzip DLL");
}

}  // namespace qx::datasafety
