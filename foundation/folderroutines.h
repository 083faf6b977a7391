// File-system helpers: the Linux forms of the folder routines. Whether a
// file is there: the tests of platform/win/files.h.
#pragma once

#include <string>
#include <string_view>

namespace qx {

// The root of a path: "/" for an absolute path, empty otherwise.
std::string GETPATHROOT(std::string_view path);
// Folder and name joined with exactly one "/"; "\" counts as "/"; a trailing
// "/" is removed unless the result is the root itself.
std::string JOINPATH(std::string_view folder, std::string_view name);
// True when the path names an existing folder.
bool ISFOLDER(const std::string& path);
// Creates every missing folder of an absolute path, outermost first.
bool MAKEFOLDERPATH(const std::string& path);

}  // namespace qx
