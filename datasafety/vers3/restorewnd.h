// The diskette restore window "Restore": joins the volumes of a diskette
// set from drive A into a private temporary archive, then unpacks it and
// hands the files to the data folder. Starts itself when first shown and
// ends with its result (see volumejoin.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "datasafety/vers3/volumejoin.h"
#include "datasafety/vers3/diskettewnd.h"
#include "platform/zip/archive.h"

namespace qx::datasafety {

// A file's progress while unpacking (event, name as stored, number, see
// zip::FileProgress); answers true when the user asked to stop.
using ZipProgress = std::function<bool(zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue)>;

// Unpacks `archive` and puts its files into `target` as one change:
// `progress` is told each file's progress. Returns the number of files; 0 when none could be unpacked, a
// negative result when they could not be put in place (nothing changed in
// either case); a cancel is told through `cancelled`. `message` gets the
// zip layer's number and text of a failure.
using ZipMessage = std::function<void(int code, const std::string& text)>;
using Unpacker = std::function<int(const std::string& archive, const std::string& target,
                                   const ZipProgress& progress, bool* cancelled, const ZipMessage& message)>;

// Layout "RestoreWnd".
class RESTOREWND_VO : public DisketteWnd {
 public:
  explicit RESTOREWND_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
};

class RESTOREWND : public RESTOREWND_VO {
 public:
  explicit RESTOREWND(gui::Window* owner);

  std::string TARGET;  // where the files go

  Unpacker unpacker;

  // Runs the restore; returns its result (1 success, 0 cancelled, negative errors).
  int SHOW();
  void DORESTORE();
  // A file's progress while unpacking: its name with "\" between folders
  // in FILETEXT, the bar per piece; returns the cancel flag.
  bool ONFABZIPPROGRESS(zip::FileEvent symEvent, const std::string& cFile, std::uint64_t nValue);
  // A message of the zip layer: shown only with DEBUG set.
  void ONFABZIPMESSAGE(int nCode, const std::string& cText);
  void ONFABZIPDIRUPDATE() {}

 protected:
  void run() override { DORESTORE(); }
};

}  // namespace qx::datasafety
