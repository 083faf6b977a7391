// The diskette backup window "Backup": packs the files of a folder into a
// private temporary archive, then spreads it over diskette volumes in
// drive A (see volumesplit.h). Starts itself when first shown and ends with
// its result.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "datasafety/vers3/diskettewnd.h"
#include "datasafety/vers3/volumesplit.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

// Layout "BackupWnd".
class BACKUPWND_VO : public DisketteWnd {
 public:
  explicit BACKUPWND_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class BACKUPWND : public BACKUPWND_VO {
 public:
  explicit BACKUPWND(gui::Window* owner);

  // What to pack: "*.*", every plain file of FOLDER (the data folder).
  std::string FILES = "*.*";
  std::string FOLDER;
  std::string TARGET;  // base name of the volumes ("QXP_yyyymmdd")

  // The medium: its serial, room, writability.
  std::function<std::optional<std::uint32_t>(const std::string& folder)> volumeSerial;
  std::function<std::uint64_t(const std::string& folder)> mediumFree;
  std::function<bool(const std::string& folder)> mediumWritable;

  // Runs the backup; returns its result (1 success, 0 cancelled, negative errors).
  int SHOW();
  void DOBACKUP();
  // A file's progress while packing: its name without folder and
  // extension in FILETEXT, the bar per piece; returns the cancel flag.
  bool ONFABZIPPROGRESS(zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue);

 protected:
  void run() override { DOBACKUP(); }
};

}  // namespace qx::datasafety
