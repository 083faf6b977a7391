// The private copy of an update's updater, which runs in its place.
#pragma once

#include <string>

namespace qx::online::update {

// Copies the updater into a new private folder "qxupdate.XXXXXX" of the
// temporary folder (mode 0700), checks the copy against the hash and makes
// it executable. Empty on any failure.
std::string makePrivateCopy(const std::string& updater, const std::string& expectedHex);
// Removes such a private folder with the copy in it; anything else (another
// place, a link, a folder of another user) is left alone. True when removed.
bool removePrivateCopy(const std::string& folder);

}  // namespace qx::online::update
