/*
 * Reads version numbers from a shared library the process has already loaded. RTLD_NOLOAD only
 * finds a library that is already loaded, never loads one. If DllGetVersion exists and returns 0,
 * its four fields are copied; in every other case the members keep their values. Each DLL call
 * replaces the name and reads again.
 */
#include "foundation/dllversion.h"
#include "foundation/trace.h"

#include <dlfcn.h>

#include <utility>

namespace qx {

WINDLLVERSION::WINDLLVERSION(std::string dllName) { QX_TRACE("WINDLLVERSION:INIT"); DLL(std::move(dllName)); }

const std::string& WINDLLVERSION::DLL(std::string dllName) {
  QX_TRACE("WINDLLVERSION:DLL");
  CDLLNAME = std::move(dllName);
  read();
  return CDLLNAME;
}

void WINDLLVERSION::read() {
  if (CDLLNAME.empty()) return;
  void* lib = ::dlopen(CDLLNAME.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  // An empty name or a library not loaded leaves the version members unchanged.
  if (!lib) return;
  using GetVersion = long (*)(DLLVERSIONINFO*);
  void* sym = ::dlsym(lib, "DllGetVersion");
  if (sym) {
    DLLVERSIONINFO info;
    if (reinterpret_cast<GetVersion>(sym)(&info) == 0) {
      MAJORVERSION = info.dwMajorVersion;
      MINORVERSION = info.dwMinorVersion;
      BUILD = info.dwBuildNumber;
      PLATFORMID = info.dwPlatformID;
    }
  }
  ::dlclose(lib);
}

}  // namespace qx
