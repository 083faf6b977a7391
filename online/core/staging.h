// The proxy file of the settings folder and the staging of a downloaded
// update in the update folder.
//
// A download goes into "<update folder>/.staging/". Only when every file
// has been checked are the files moved into the update folder, and
// "version.inf" last: its presence marks a complete update for the next
// start. A crash before that leaves no "version.inf", so nothing is run.
#pragma once

#include <string>

#include "online/core/updateinfo.h"

namespace qx::online {

inline constexpr const char* kLanboxFile = "LANBOX_PC.INI";
inline constexpr const char* kCheckUpdateFile = "CheckUpdate.inf";
inline constexpr const char* kAgent = "Internetupdate";

// [Lanbox_PC] Proxy of "LANBOX_PC.INI" in the folder (" " when missing).
std::string lanboxProxy(const std::string& folder);

class UpdateStaging {
 public:
  explicit UpdateStaging(std::string updateFolder);
  const std::string& updateFolder() const { return update_; }
  std::string folder() const { return update_ + ".staging/"; }
  std::string path(const std::string& name) const { return folder() + name; }

  // A new empty staging folder (owner only); false when it cannot be made
  // or the update folder is no real folder. A link in place of either is
  // removed as a link, never followed.
  [[nodiscard]] bool prepare();
  // Moves the listed files, "filelist.inf" and its signature into the
  // update folder, then "version.inf". False (and the staged files
  // removed) when a move fails.
  [[nodiscard]] bool commit(const UPDATEINFO& info);
  // Removes the staging folder (a link in its place: the link only).
  void discard();

 private:
  std::string update_;
};

// The update folder as a real folder (created when missing, its parents
// too); false when a link or anything else stands in its place.
[[nodiscard]] bool ensureUpdateFolder(const std::string& folder);

// Deletes every file of the folder whose name ends with ".pck" (any case);
// subfolders are not searched, links are removed themselves, and a folder
// that is a link is left alone.
void deletePackages(const std::string& folder);

}  // namespace qx::online
