// `DISKUSB`: a list of data files in a folder below "QX-Export" on a drive
// (a removable medium's folder from the drive table): present, room for
// them, and written there.
//
// The drive's folder is "<drive folder>QX-Export/<folder>/". Files are
// written as whole files (built beside the target and renamed), so a full
// medium never leaves a cut-off copy; `ERFOLG` is true only when every
// file of the list was written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/trace.h"

namespace qx::gui {
class Window;
}

namespace qx::datasafety {

class DISKUSB {
 public:
  // Keeps drive and folder; DISKETTE_OK := a file can be created on the drive.
  DISKUSB(std::string_view mode, std::string_view drive, std::string_view folder);

  bool DISKETTE_OK() const {
    QX_TRACE("DISKUSB:DISKETTE_OK:ACCESS");
    return disketteOk_;
  }
  bool PLATZ_OK() const {
    QX_TRACE("DISKUSB:PLATZ_OK:ACCESS");
    return platzOk_;
  }
  bool ERFOLG() const {
    QX_TRACE("DISKUSB:ERFOLG:ACCESS");
    return erfolg_;
  }
  bool DATEIENDA() const {
    QX_TRACE("DISKUSB:DATEIENDA:ACCESS");
    return dateienDa_;
  }

  const std::string& mode() const { return mode_; }

  // The export folder on the drive ("" when the drive has no folder), ending with "/".
  std::string exportFolder() const;

  // DATEIENDA := every file is in the export folder (false at the first missing one).
  DISKUSB& VORHANDEN(const std::vector<std::string>& files);
  // PLATZ_OK := the drive's free bytes >= the sizes of these files in the data folder.
  DISKUSB& PLATZ(const std::vector<std::string>& files);
  // Creates "QX-Export" and the folder below it when missing (each after a
  // box), then copies each file of the data folder there; an existing file
  // is replaced only after the question (Yes: it and all the following, No:
  // stop).
  DISKUSB& SPEICHERN(const std::vector<std::string>& files, gui::Window* owner = nullptr);

 private:
  std::string mode_, drive_, folder_;
  bool disketteOk_ = false;
  bool platzOk_ = false;
  bool erfolg_ = false;
  bool dateienDa_ = false;
};

}  // namespace qx::datasafety
