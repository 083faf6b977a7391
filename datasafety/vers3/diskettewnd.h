// What the two diskette windows ("Restore" and "Backup") share: the phase
// and file texts, the bar, the "Abbruch" button that only asks the running
// work to stop, the private temporary archive, and the start of the work
// once, when the window is first shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/dialog.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

// The controls of both layouts: WORK, FILETEXT, PROGRESSBAR1 and CANCELPB
// (its top at `buttonY`), on a dialog of 174 by `height` units.
gui::DialogTemplate disketteLayout(const std::string& resource, const std::string& caption, int height,
                                   int buttonY);

class DisketteWnd : public gui::Dialog {
 public:
  DisketteWnd(gui::Window* owner, const gui::DialogTemplate& layout);
  ~DisketteWnd() override;

  std::string DRIVE;     // root text of the diskette drive ("A:\")
  std::string TEMPFILE;  // the temporary archive; made by the window when empty
  bool DEBUG = false;

  // The folder that stands for the drive, "" while it is not ready.
  std::function<std::string()> driveFolder;
  // Free bytes in the temporary archive's folder.
  std::function<std::uint64_t()> tempFree;

  // While the work runs: asks it to stop; otherwise ends the window with 1.
  void CANCELPB();

  std::string workText() const;
  std::string fileText() const;
  int barValue() const;
  int barLow() const;
  int barHigh() const;

  void cancelCommand() override {}  // no close box, Esc does nothing

 protected:
  // Makes TEMPFILE when it is empty (a private folder of its own) and
  // normalises DRIVE; false when no name could be made.
  [[nodiscard]] bool prepare();
  // Centred and modal; the window's result.
  int showCentred();
  // The work begins: its phase text, an empty file text, the bar at `barLow` of 100.
  void beginWork(const std::string& work, int barLow);
  // "Diskette #n" + "\r\n" + "in Laufwerk " + DRIVE + " einlegen" + `end`
  // as OK/Cancel box ("Kopieren", Cancel preselected): false on Cancel.
  [[nodiscard]] bool askForDiskette(int volume, const std::string& end);
  // The same text with "." as information box, between two volumes.
  void tellNextDiskette(int volume);
  // A file's progress while packing or unpacking: New puts `shown` in
  // FILETEXT and gives the bar one step per piece of 32,768 bytes of the
  // file (nValue its size), Update takes one step up to the bar's end, End
  // empties FILETEXT and sets the bar back. True once the user asked to stop.
  bool fileProgress(zip::FileEvent symEvent, const std::string& shown, std::uint64_t nValue);
  // The bar's percentage while copying (at least 1); true once the user asked to stop.
  bool copied(std::uint32_t percent);
  // The work, started once when the window is first shown.
  virtual void run() = 0;
  void showEvent(QShowEvent* e) override;

  void setWork(const std::string& text);
  void setFile(const std::string& text);
  void setBar(int lo, int hi, int pos);
  // The bar one step on; past its upper bound it starts again at its lower one.
  void advanceBar();
  // Lets the window work; true once the user asked to stop.
  bool pump();

  bool started_ = false;
  bool busy_ = false;  // the work runs: "Abbruch" only sets cancel_
  bool cancel_ = false;

 private:
  bool ownTemp_ = false;
};

namespace failpoint {
// Told (win::atStep) after each file progress event, once the window shows it.
inline constexpr char kProgressShown[] = "diskette.progress.shown";
}  // namespace failpoint

}  // namespace qx::datasafety
