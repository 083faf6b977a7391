// The diskette restore window "Restore": joins the volumes of a diskette
// set from drive A into a private temporary archive, then unpacks it and
// hands the files to the data folder. Starts itself when first shown and
// ends with its result (see volumejoin.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "datasafety/vers3/volumejoin.h"
#include "platform/gui/dialog.h"

class QLabel;
class QProgressBar;

namespace qx::datasafety {

// Unpacks `archive` and puts its files into `target` as one change:
// `progress` gets the fraction done and answers true when the user asked
// to stop. Returns the number of files; 0 when none could be unpacked, a
// negative result when they could not be put in place (nothing changed in
// either case); a cancel is told through `cancelled`.
using Unpacker = std::function<int(const std::string& archive, const std::string& target,
                                   const std::function<bool(double fraction)>& progress, bool* cancelled)>;

// Layout "RestoreWnd".
class RESTOREWND_VO : public gui::Dialog {
 public:
  explicit RESTOREWND_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class RESTOREWND : public RESTOREWND_VO {
 public:
  explicit RESTOREWND(gui::Window* owner);
  ~RESTOREWND() override;

  std::string DRIVE;     // root text of the diskette drive ("A:\")
  std::string TARGET;    // where the files go
  std::string TEMPFILE;  // the temporary archive; made by SHOW when empty
  bool DEBUG = false;

  // The folder that stands for the drive, "" while it is not ready.
  std::function<std::string()> driveFolder;
  // Free bytes in the temporary file's folder.
  std::function<std::uint64_t()> tempFree;
  Unpacker unpacker;

  // Runs the restore; returns its result (1 success, 0 cancelled, negative errors).
  int SHOW();
  void CANCELPB();
  void DORESTORE();

  std::string workText() const;
  std::string fileText() const;
  int barValue() const;

  void cancelCommand() override {}  // no close box, Esc does nothing

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void setBar(int lo, int hi, int pos);
  bool pump();
  bool started_ = false;
  bool copying_ = false;
  bool extracting_ = false;
  bool cancel_ = false;
  bool ownTemp_ = false;
};

}  // namespace qx::datasafety
