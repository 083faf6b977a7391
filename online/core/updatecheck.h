// The check of a downloaded update before its updater may run: the
// signature of its list (updatesignature.h) and every listed file
// (updatelist.h).
#pragma once

#include <string>
#include <string_view>

namespace qx::online::update {

struct Verdict {
  bool trusted = false;
  std::string updater;      // path of the checked updater in the update folder
  std::string updaterHash;  // its SHA-256, to check the private copy against
  std::string reason;       // why not trusted (for the log of tests only)
};

// Signature, every listed file by size and hash (a listed package that the
// download removed counts as present), the updater and
// "version.inf" listed with their hashes and matching. A link in place of
// the update folder is not trusted.
Verdict verifyUpdateFolder(const std::string& updateFolder, std::string_view publicKeyBase64);

}  // namespace qx::online::update
