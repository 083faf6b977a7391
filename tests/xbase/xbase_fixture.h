// Temporary folders and small helpers for the table engine tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/xbase/status.h"
#include "platform/xbase/table.h"

namespace qx::xbase::test {

// Makes a fresh directory under the system temp path, which mkdtemp names uniquely by replacing
// the XXXXXX. It removes the directory with everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qxxbase-XXXXXX").string();
    path_ = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Joins with "/" and does not check the name, so a name with slashes reaches into subfolders.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Returns the file's bytes unchanged, because binary mode stops newline translation. A missing
// file gives an empty string.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  // Trunc empties an existing file first, so the result holds exactly `bytes`.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs a shell command; its standard output, `rc` its exit status.
inline std::string runCommand(const std::string& command, int* rc) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    *rc = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = ::pclose(p);
  *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline const char* const kPython = "/usr/bin/python3";

inline bool pythonModule(const char* module) {
  int rc = 0;
  // Standard error is discarded. The result is true only when the import exits with status 0.
  runCommand(std::string(kPython) + " -c 'import " + module + "' 2>/dev/null", &rc);
  return rc == 0;
}

// The record count in the header of a table's bytes.
inline std::uint32_t headerCount(const std::string& dbf) {
  // Fewer than 8 bytes cannot hold the count, so the function returns 0.
  if (dbf.size() < 8) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(dbf.data());
  // Bytes 4 to 7 are read little-endian. For example, 09 00 00 00 gives 9.
  return std::uint32_t(b[4]) | std::uint32_t(b[5]) << 8 | std::uint32_t(b[6]) << 16 | std::uint32_t(b[7]) << 24;
}

// What dbfread finds in a table: the header's count, then field `field`
// of each record, the deleted ones last with a "*" before it.
inline std::vector<std::string> dbfreadColumn(const std::string& path, const std::string& field) {
  // Returns a one-line message instead of the column, so a comparison fails with a readable
  // reason.
  if (!pythonModule("dbfread")) return {"python3-dbfread is not installed"};
  const std::string script =
      "import sys\n"
      "from dbfread import DBF\n"
      "t = DBF(sys.argv[1], encoding='cp1252', load=True)\n"
      "print(t.header.numrecords)\n"
      "for r in t.records: print(r[sys.argv[2]])\n"
      "for r in t.deleted: print('*' + r[sys.argv[2]])\n";
  int rc = 0;
  // Standard error is merged into the output, so a Python failure's message comes back in `out`.
  const std::string out = runCommand(std::string(kPython) + " -c \"" + script + "\" " + path + " " + field + " 2>&1", &rc);
  if (rc != 0) return {"dbfread failed: " + out};
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Splits at each '\n'. Any text after the last newline is dropped, which loses nothing because
  // print ends every line.
  for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(out.substr(at, end - at));
  return lines;
}

inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted so that results do not depend on the order the directory lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

// The pupils table's structure.
inline std::vector<FieldDef> pupilFields() {
  return {{"KLASSE", 'C', 14, 0}, {"ZUNAME_S", 'C', 20, 0}, {"VORNAME_S", 'C', 20, 0}, {"SEX", 'N', 1, 0},
          {"WUNSCH1", 'N', 2, 0}, {"WUNSCH2", 'N', 2, 0},  {"WUNSCH3", 'N', 2, 0},   {"PROJEKT", 'N', 2, 0}};
}

// The fields of `defs` as a record holds them: one after the other,
// behind the deletion mark.
inline std::vector<Field> recordLayout(const std::vector<FieldDef>& defs) {
  std::vector<Field> out;
  // Offsets start at 1 because byte 0 is the deletion mark. With pupilFields, KLASSE starts at 1,
  // ZUNAME_S at 15 and VORNAME_S at 35.
  std::uint32_t off = 1;
  for (const FieldDef& d : defs) {
    out.push_back({d.name, d.type, d.len, d.dec, off});
    off += static_cast<std::uint32_t>(d.len);
  }
  return out;
}

// The projects table's structure (with two memo fields).
inline std::vector<FieldDef> projectFields() {
  return {{"NR", 'N', 2, 0},         {"TITEL", 'C', 30, 0},      {"LEITER", 'C', 20, 0},    {"MAXIMUM", 'N', 3, 0},
          {"TEILNEHMER", 'N', 3, 0}, {"ERSTWAHL", 'N', 3, 0},    {"ZWEITWAHL", 'N', 3, 0},  {"DRITTWAHL", 'N', 3, 0},
          {"PLUS", 'N', 3, 0},       {"MINUS", 'N', 3, 0},       {"BESCHREIB", 'M', 10, 0}, {"BESONDERES", 'M', 10, 0},
          {"ZIELGRUPPE", 'C', 20, 0}, {"KOSTEN", 'N', 5, 2},     {"RAUM", 'C', 20, 0}};
}

// The expression is evaluated once, and its text and status go into the failure message. On
// failure it returns from the enclosing void function. The do-while wrapper makes it a single
// statement.
#define ASSERT_OK(expr)                                   \
  do {                                                    \
    const ::qx::xbase::Status s_ = (expr);                \
    ASSERT_TRUE(s_.ok()) << #expr << ": " << s_.toString(); \
  } while (0)

#define EXPECT_OK(expr)                                   \
  do {                                                    \
    const ::qx::xbase::Status s_ = (expr);                \
    EXPECT_TRUE(s_.ok()) << #expr << ": " << s_.toString(); \
  } while (0)

}  // namespace qx::xbase::test
