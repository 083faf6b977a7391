// The maker's web pages and the remote-support launcher of the help menu.
//
// Addresses are program-level settings in "QXStart.ini" ([Setup]
// "WebAdresse" for the web host, "HotlineAdresse" for the host of the
// hotline page, "RufnovaProgramm" for the launcher's file name in the
// program folder); a host written without scheme gets "https://". Pages go
// to the desktop's browser, the launcher is started by its absolute path
// without a shell and without arguments.
#pragma once

#include <QUrl>
#include <functional>
#include <string>

namespace qx::online {

inline constexpr const char* kDefaultWebHost = "https://www.wox-soft.invalid";
inline constexpr const char* kDefaultLauncher = "vezidaz.exe";

// base + path as an http(s) address; a base without scheme gets "https://".
// Invalid when the base names another scheme or no host.
QUrl webUrl(const std::string& base, const std::string& path);

struct WebTargets {
  QUrl hotline, forum, helpDesk, webSite;
};
WebTargets webTargets(const std::string& programFolder);
// The launcher's path in the program folder (found without regard to case).
std::string launcherPath(const std::string& programFolder);

// How pages are opened and programs started; tests put recorders here.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener& urlOpener();
using ProgramStarter = std::function<bool(const std::string& program)>;
ProgramStarter& programStarter();

// The commands (the program folder is the named value CPRGPFAD).
void INTERNETHOTLINE();
void INTERNETFORUM();
void INTERNETHELPDESK();
void QXINTERNET();
void RUFNOVA();

}  // namespace qx::online
