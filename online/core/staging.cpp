#include "online/core/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/folderroutines.h"
#include "foundation/inifile.h"
#include "online/core/updatelist.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace fs = std::filesystem;

namespace qx::online {
namespace {

// Moves one staged file into the update folder, replacing a file of the
// same name in any spelling.
bool moveIn(const std::string& from, const std::string& folder, const std::string& name) {
  std::string target = folder + name;
  std::string existing = win::resolveIn(folder, name);
  if (existing != target && win::entryExists(existing) && !win::isRealFolder(existing)) ::unlink(existing.c_str());
  return ::rename(from.c_str(), target.c_str()) == 0;
}

}  // namespace

std::string lanboxProxy(const std::string& folder) {
  return LANBOXINIFILE(win::withSlash(folder) + kLanboxFile).GETSTRING("Lanbox_PC", "Proxy");
}

UpdateStaging::UpdateStaging(std::string updateFolder) : update_(win::withSlash(updateFolder)) {}

bool ensureUpdateFolder(const std::string& folder) {
  std::string f = win::withSlash(folder);
  if (win::isRealFolder(f)) return true;
  std::error_code ec;
  fs::create_directories(fs::path(f).parent_path().parent_path(), ec);
  return win::makeRealFolder(f);
}

bool UpdateStaging::prepare() {
  if (!ensureUpdateFolder(update_)) return false;
  discard();
  if (!win::makeRealFolder(folder(), 0700)) return false;
  int fd = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0 && ::fchmod(fd, 0700) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

bool UpdateStaging::commit(const UPDATEINFO& info) {
  std::string stage = folder();
  bool ok = true;
  for (const auto& f : info.FILES()) ok = ok && moveIn(stage + f.name, update_, f.name);
  for (const char* n : {update::kSignature, update::kFileList})
    ok = ok && moveIn(stage + n, update_, n);
  // The files are on disk before the marker of a complete update, which comes last.
  ok = ok && win::syncFolder(update_);
  ok = ok && moveIn(stage + update::kVersionFile, update_, update::kVersionFile);
  ok = ok && win::syncFolder(update_);
  discard();
  return ok;
}

void UpdateStaging::discard() {
  // The staging folder or a link in its place goes; a link's target stays.
  if (win::isRealFolder(update_)) win::removeTree(folder());
}

void deletePackages(const std::string& folder) {
  if (!win::isRealFolder(folder)) return;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() < 4 || !cp1252::equalNoCase(name.substr(name.size() - 4), ".pck")) continue;
    std::error_code tec;
    if (!e.is_directory(tec) || e.is_symlink(tec)) fs::remove(e.path(), tec);  // a link goes, never its target
  }
}

}  // namespace qx::online
