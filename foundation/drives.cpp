/*
 * Each routine resolves a drive text through the win layer's drive table after pointing that table
 * at the school's settings file, so the [Laufwerke] overrides are read from the current globals.
 * DRIVEFOLDER is the shared step for the folder checks (ready, writable, free space). The volume
 * label and serial go straight to queryVolume. GETDRIVELIST walks the drive table itself.
 */
#include "foundation/drives.h"

#include "foundation/files.h"
#include "foundation/globals.h"
#include "platform/win/drivetable.h"
#include "platform/win/files.h"
#include "platform/win/volumes.h"
#include "foundation/trace.h"

namespace qx {

namespace {

// The overrides of [Laufwerke] come from the school's settings file.
void useSchoolSettings() {
  std::string folder = globalSettingsFolder();
  std::string name = globalText("QXINIDATEI");
  // When the folder or the file name is empty, an empty path is passed instead of a joined one;
  // otherwise the joined path goes through resolveCase.
  win::setDriveSettingsFile(folder.empty() || name.empty() ? std::string() : win::resolveCase(folder + name));
}

}  // namespace

std::optional<std::string> DRIVEFOLDER(std::string_view drive) {
  // The settings file is set again on every call, so a change of the settings folder or QXINIDATEI
  // takes effect on the next lookup.
  useSchoolSettings();
  return win::driveFolderOf(drive);
}

bool ISDRIVEREADY(std::string_view drive) {
  QX_TRACE("ISDRIVEREADY");
  QX_LINE();
  auto folder = DRIVEFOLDER(drive);
  // A text that names no drive gives false without any probe of the file system.
  return folder && win::folderReady(*folder);
}

bool GETVOLUMELABEL(std::string_view drive, std::string& label) {
  QX_TRACE("GETVOLUMELABEL");
  if (drive.empty()) return false;
  useSchoolSettings();
  auto info = win::queryVolume(drive);
  if (!info) return false;
  label = info->label;
  return true;
}

bool GETVOLUMESERIAL(std::string_view drive, std::uint32_t& serial) {
  QX_TRACE("GETVOLUMESERIAL");
  if (drive.empty()) return false;
  useSchoolSettings();
  auto info = win::queryVolume(drive);
  // A failed query writes 0 and returns false; an empty drive text returns earlier and leaves
  // `serial` as it was.
  serial = info ? info->serial : 0;
  return info.has_value();
}

bool ISDRIVEWRITABLE(std::string_view drive) {
  QX_TRACE("ISDRIVEWRITABLE");
  QX_LINE();
  auto folder = DRIVEFOLDER(drive);
  // The read-only check comes before the write probe, so no file is created in a folder marked
  // read-only.
  if (!folder || win::isReadOnly(*folder)) return false;
  return win::folderWritable(*folder);
}

double DRIVEFREESPACE(std::string_view drive) {
  auto folder = DRIVEFOLDER(drive);
  if (!folder) return -1;
  auto bytes = win::freeBytes(*folder);
  // -1 keeps a failed measurement apart from a drive with 0 free bytes.
  return bytes ? static_cast<double>(*bytes) : -1;
}

Array GETDRIVELIST(bool namesOnly) {
  QX_TRACE("GETDRIVELIST");
  useSchoolSettings();
  Array list;
  for (const win::Drive& d : win::driveTable()) {
    // Each entry is itself an Array: one element with namesOnly, else the root text followed by
    // the drive type.
    Array entry{Value(d.rootText())};
    if (!namesOnly) entry.push_back(Value(d.type));
    list.push_back(Value(std::move(entry)));
  }
  return list;
}

}  // namespace qx
