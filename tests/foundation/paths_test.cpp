/*
 * Tests the text-only path helpers CHECKPATH, GETROOT, FILEBASENAME, FILEEXTENSION and FILEFOLDER
 * against tables of inputs and expected results; slash and backslash both count as separators, and
 * .. is never resolved.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(Paths, CheckPath) {
  // CHECKPATH trims blanks and appends a slash unless the path already ends in a slash or
  // backslash; an empty or blank path stays empty.
  const Case cases[] = {
      {"C:", "C:/"},
      {"  /srv/Daten  ", "/srv/Daten/"},
      {"", ""},  // no folder, never the root
      {"   ", ""},
      {"/", "/"},
      {"/srv/Daten/", "/srv/Daten/"},
      {"C:\\Daten\\", "C:\\Daten\\"},
      {"/srv/Mit Leerzeichen", "/srv/Mit Leerzeichen/"},
      {"/srv/a/../b", "/srv/a/../b/"},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::CHECKPATH(c.in), c.out) << "'" << c.in << "'";
}

TEST(Paths, GetRoot) {
  // GETROOT drops the last folder and keeps the separator, so /srv/A/B becomes /srv/A/; a root or
  // a single relative folder gives an empty text.
  const Case cases[] = {
      {"/srv/A/B/", "/srv/A/"},
      {"/srv/A/B", "/srv/A/"},
      {"/", ""},
      {"C:\\A\\B\\", "C:\\A\\"},
      {"C:\\A\\B", "C:\\A\\"},
      {"C:\\", ""},
      {"", ""},
      {"Daten/", ""},
      {"/srv/a/../", "/srv/a/"},  // text only: ".." is not resolved
  };
  for (const auto& c : cases) EXPECT_EQ(qx::GETROOT(c.in), c.out) << c.in;
}

TEST(Paths, BaseNameExtensionAndFolder) {
  struct Row {
    const char* path;
    const char* base;
    const char* ext;
    const char* folder;
  };
  // The extension runs from the last dot of the file part, so a name starting with a dot is all
  // extension and a trailing dot gives the extension .; a drive prefix such as C: belongs to the
  // folder.
  const Row rows[] = {
      {"/srv/Daten/Schueler.dbf", "Schueler", ".dbf", "/srv/Daten/"},
      {"C:\\Daten\\Schueler.dbf", "Schueler", ".dbf", "C:\\Daten\\"},
      {"archive.tar.gz", "archive.tar", ".gz", ""},
      {"/srv/Daten/", "", "", "/srv/Daten/"},
      {".profile", "", ".profile", ""},
      {"/home/u/.profile", "", ".profile", "/home/u/"},
      {"C:\\Ver.3\\Datei", "Datei", "", "C:\\Ver.3\\"},
      {"/home/a.b/c", "c", "", "/home/a.b/"},
      {"C:Datei", "Datei", "", "C:"},
      {"C:Datei.txt", "Datei", ".txt", "C:"},
      {"12:30.log", "12:30", ".log", ""},  // ":" separates only after a drive letter
      {"/x/y.dbf", "y", ".dbf", "/x/"},
      {"/srv/a/../Projekte.FPT", "Projekte", ".FPT", "/srv/a/../"},
      {"", "", "", ""},
      {"name.", "name", ".", ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(qx::FILEBASENAME(r.path), r.base) << r.path;
    EXPECT_EQ(qx::FILEEXTENSION(r.path), r.ext) << r.path;
    EXPECT_EQ(qx::FILEFOLDER(r.path), r.folder) << r.path;
  }
}

}  // namespace
