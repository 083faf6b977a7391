/*
 * Makes the private folders holding a hash-checked updater copy, and removes only paths shaped
 * like them.
 */
#include "online/core/privatecopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "online/core/updatelist.h"
#include "online/core/updatesignature.h"
#include "platform/win/files.h"

namespace qx::online::update {

std::string makePrivateCopy(const std::string& updater, const std::string& expectedHex) {
  std::string tmpl = win::tempFolder() + "qxupdate.XXXXXX";
  if (!::mkdtemp(tmpl.data())) return {};
  const std::string copy = tmpl + "/" + kUpdater;
  // The hash is taken from the copy itself, after copying.
  if (win::copyFileSafely(updater, copy) && ::chmod(copy.c_str(), 0700) == 0 && sha256Hex(copy) == expectedHex)
    return copy;
  ::unlink(copy.c_str());
  ::rmdir(tmpl.c_str());
  return {};
}

bool removePrivateCopy(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  const std::string parent = win::tempFolder();
  const std::string prefix = parent + "qxupdate.";
  // With temporary folder /tmp/, only /tmp/qxupdate. plus six characters, with no slash and no
  // "..", passes.
  if (f.size() != prefix.size() + 6 || f.compare(0, prefix.size(), prefix) != 0 ||
      f.find('/', prefix.size()) != std::string::npos || f.find("..", parent.size()) != std::string::npos)
    return false;
  struct stat st{};
  // lstat refuses a link in place of the folder.
  if (::lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return win::removeTree(f);
}

}  // namespace qx::online::update
