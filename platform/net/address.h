// Addresses of the HTTP layer: the base address of a server folder, the
// proxy text of the settings and the browser's proxy from the registry.
// Plain C++, no network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::net {

// "https://host:port/updates/qxproj/" -> {"https://host:port", "/updates/qxproj/"}:
// the server part ends before the first "/" after "://". Without a folder
// the remote folder is "/".
struct BaseAddress {
  std::string serverPart;
  std::string remoteFolder;
};
BaseAddress splitBaseAddress(std::string_view url);

// A proxy text as the settings and the browser hold it:
//   "host:port", "host" (port 80), "http://host:port/", "[::1]:3128", and
//   the per-scheme list "http=h:p;https=h2:p2" (the entry of the request's
//   scheme, else an entry without "=", else none).
// A blank text means no proxy. "user:pw@host" is refused: the settings
// keep no passwords.
struct ProxyChoice {
  enum Kind { None, Use, Refused, Invalid } kind = None;
  std::string host;
  std::uint16_t port = 0;
};
ProxyChoice parseProxy(std::string_view text, std::string_view scheme = "http");

// The browser's proxy: HKEY_CURRENT_USER "...\Internet Settings" values
// ProxyEnable and ProxyServer. The registry store answers the environment's
// http_proxy when it holds none. The text is empty unless ProxyEnable is 1.
struct SystemProxy {
  bool enabled = false;
  std::string server;
};
SystemProxy systemProxySettings();
std::string systemProxyText();

}  // namespace qx::net
