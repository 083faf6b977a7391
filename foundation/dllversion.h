// Version of a loaded shared library through its exported DllGetVersion.
// The library is looked up among those already loaded into the process;
// it is never loaded for this.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// The structure DllGetVersion fills: size (set to 20 by the caller),
// major, minor, build, platform id.
struct DLLVERSIONINFO {
  std::uint32_t cbSize = 20;
  std::uint32_t dwMajorVersion = 0;
  std::uint32_t dwMinorVersion = 0;
  std::uint32_t dwBuildNumber = 0;
  std::uint32_t dwPlatformID = 0;
};
static_assert(sizeof(DLLVERSIONINFO) == 20);

class WINDLLVERSION {
 public:
  explicit WINDLLVERSION(std::string dllName = {});

  const std::string& DLL() const { return CDLLNAME; }
  // Stores the name, reads the version and returns the name.
  const std::string& DLL(std::string dllName);
  // True when the platform id is 2.
  bool ISWINNT() const { return PLATFORMID == 2; }

  std::string CDLLNAME;
  std::uint32_t MAJORVERSION = 0;
  std::uint32_t MINORVERSION = 0;
  std::uint32_t BUILD = 0;
  std::uint32_t PLATFORMID = 0;

 private:
  void read();
};

}  // namespace qx
