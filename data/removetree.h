// Removal of a work folder the program made itself, without ever following
// a link: a link found on the way (or in place of the folder) is removed
// itself, its target is left alone.
#pragma once

#include <string>

namespace qx::data {

// Removes `path` and, when it is a real folder, everything below it. True
// when nothing is left under that name (also when there was nothing).
bool removeTree(const std::string& path);

}  // namespace qx::data
