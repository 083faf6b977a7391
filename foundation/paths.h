// Folder and file names.
//
// Pure text routines. Separators are "/" and "\" (texts kept from Windows
// still split right); ":" separates only in the drive form, a letter and
// ":" at the start ("C:Datei"). Folder texts end with "/".
#pragma once

#include <string>
#include <string_view>

namespace qx {

// Blanks removed on both sides; "/" appended unless the text then ends
// with a separator. An empty (or blank) text stays empty, "no folder",
// and never becomes the root.
std::string CHECKPATH(std::string_view path);

// The parent folder with its trailing separator: "/a/b/" and "/a/b" give
// "/a/", "/" gives "". An empty text gives "".
std::string GETROOT(std::string_view folderPath);

// The part after the last separator without its last extension.
std::string FILEBASENAME(std::string_view path);

// From the last dot to the end, when no separator follows that dot; else "".
std::string FILEEXTENSION(std::string_view path);

// Up to and including the last separator; "" when there is none.
std::string FILEFOLDER(std::string_view path);

}  // namespace qx
