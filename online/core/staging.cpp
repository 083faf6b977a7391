#include "online/core/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/core/files.h"
#include "app/core/updatecheck.h"
#include "foundation/inifile.h"
#include "platform/win/cp1252.h"

namespace fs = std::filesystem;

namespace qx::online {
namespace {

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Moves one staged file into the update folder, replacing a file of the
// same name in any spelling.
bool moveIn(const std::string& from, const std::string& folder, const std::string& name) {
  std::string target = folder + name;
  std::string existing = app::findNoCase(folder, name);
  struct stat st{};
  if (existing != target && ::lstat(existing.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(existing.c_str());
  return ::rename(from.c_str(), target.c_str()) == 0;
}

}  // namespace

std::string lanboxProxy(const std::string& folder) {
  return LANBOXINIFILE(app::withSlash(folder) + kLanboxFile).GETSTRING("Lanbox_PC", "Proxy");
}

UpdateStaging::UpdateStaging(std::string updateFolder) : update_(app::withSlash(updateFolder)) {}

bool UpdateStaging::prepare() {
  discard();
  std::error_code ec;
  fs::create_directories(update_, ec);
  return ::mkdir(folder().c_str(), 0700) == 0;
}

bool UpdateStaging::commit(const UPDATEINFO& info) {
  std::string stage = folder();
  bool ok = true;
  for (const auto& f : info.FILES()) ok = ok && moveIn(stage + f.name, update_, f.name);
  for (const char* n : {app::update::kSignature, app::update::kFileList})
    ok = ok && moveIn(stage + n, update_, n);
  syncFolder(update_);
  // The marker of a complete update, last.
  ok = ok && moveIn(stage + app::update::kVersionFile, update_, app::update::kVersionFile);
  syncFolder(update_);
  discard();
  return ok;
}

void UpdateStaging::discard() {
  std::error_code ec;
  fs::remove_all(folder(), ec);
}

void deletePackages(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (name.size() < 4 || !cp1252::equalNoCase(name.substr(name.size() - 4), ".pck")) continue;
    std::error_code tec;
    if (!e.is_directory(tec)) fs::remove(e.path(), tec);
  }
}

}  // namespace qx::online
