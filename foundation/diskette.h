// Diskette checks. There is no diskette drive: drive "A:" (and "B:")
// stands for a folder the user chose, normally a removable medium's
// mount point (setDisketteFolder). A drive text that is a path ("/media/x")
// names that folder directly; any other letter has no medium.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// The folder that stands for drive A:; "" = none chosen.
void setDisketteFolder(std::string folder);
std::string disketteFolder();
// The folder a drive text stands for; "" when none.
std::string driveFolder(std::string_view drive);

// The drive answers: its folder exists and can be read.
bool DRIVE_OK(std::string_view drive);
// Shows the information box "Disk bereit?", then tells whether a file can
// be created in the drive's folder (a folder without any write permission
// counts as write-protected).
bool DRIVEWRITE(std::string_view drive);
// The letters A to Z, in order, of every drive that answers: a letter of
// the drive table (platform/win/drivetable.h) whose folder is ready, and
// A or B when DRIVE_OK finds their folder. The current folder is left as
// it is.
std::string ALLDRIVES();
// Up to three tries of DRIVE_OK (and in mode "write" of DRIVEWRITE), with
// the boxes "Diskettenprüfung" between them; false after the third failure.
[[nodiscard]] bool DISK_OK(std::string_view drive, std::string_view mode);

class DISKETTE {
 public:
  // INIT: drive "A:", DISKETTE_OK := DISK_OK("A:", mode).
  explicit DISKETTE(std::string_view mode = "read");

  bool DISKETTE_OK() const { return disketteOk_; }
  bool PLATZ_OK() const { return platzOk_; }
  bool ERFOLG() const { return erfolg_; }
  bool DATEIENDA() const { return dateienDa_; }
  const std::string& drive() const { return drive_; }

  // PLATZ_OK := free space of the drive >= the sizes of the listed files in
  // the data folder (CDATPFAD); a missing file counts 0 bytes.
  DISKETTE& PLATZ(const std::vector<std::string>& files);
  // DATEIENDA := every listed file exists on the drive (stops at the first missing).
  DISKETTE& VORHANDEN(const std::vector<std::string>& files);
  // Shows the information box "Speichern".
  DISKETTE& SPEICHERN();

 private:
  std::string drive_ = "A:";
  bool disketteOk_ = false;
  bool platzOk_ = false;
  bool erfolg_ = false;
  bool dateienDa_ = false;
};

}  // namespace qx
