#include "foundation/drives.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/files.h"
#include "platform/win/files.h"
#include "platform/win/volumes.h"

namespace qx {

bool ISDRIVEREADY(std::string_view drive) {
  std::string label;
  return GETVOLUMELABEL(drive, label);
}

bool GETVOLUMELABEL(std::string_view drive, std::string& label) {
  if (drive.empty()) return false;
  auto info = win::queryVolume(drive);
  if (!info) return false;
  label = info->label;
  return true;
}

bool GETVOLUMESERIAL(std::string_view drive, std::uint32_t& serial) {
  if (drive.empty()) return false;
  auto info = win::queryVolume(drive);
  serial = info ? info->serial : 0;
  return info.has_value();
}

bool ISDRIVEWRITABLE(std::string_view drive) {
  if (drive.empty()) return false;
  auto folder = win::writeTestFolder(drive);
  if (!folder || win::isReadOnly(*folder)) return false;
  std::string name;
  if (!MAKETEMPFILENAME(name, "Fab", *folder)) return false;
  int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  const bool created = fd >= 0;
  if (fd >= 0) ::close(fd);
  ::unlink(name.c_str());
  return created;
}

Array GETDRIVELIST(bool namesOnly) {
  Array list;
  for (const win::Volume& v : win::mountedVolumes()) {
    Array entry{Value(v.root)};
    if (!namesOnly) entry.push_back(Value(v.type));
    list.push_back(Value(std::move(entry)));
  }
  return list;
}

}  // namespace qx
