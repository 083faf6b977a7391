// A school in a temporary folder: settings folder, data folder with the
// pupils and projects tables, a card-index program's settings root.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "data/dbcheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "foundation/globals.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "tests/common/cardindex.h"

namespace qx::datasafety::test {

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string rather
// than an error, so a missing file and an empty file look the same to callers such as snapshot and
// the byte comparisons.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Creates the parent folders first, so a file can be written into a folder that does not exist
// yet. The trunc flag replaces any old content, and binary mode keeps the bytes exactly as given.
inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every file below a folder with its bytes.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
  // Keys are paths relative to `folder`, for example "Report/x.txt", so two snapshots of one
  // folder compare equal only if the same files hold the same bytes. Only regular files are
  // recorded, so an empty subfolder leaves no trace.
  std::map<std::string, std::string> files;
  std::error_code ec;
  // The error_code form stops the walk quietly instead of throwing. A folder that does not exist
  // therefore gives an empty map, which callers use to check that nothing was written.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) files[std::filesystem::relative(it->path(), folder).string()] = readBytes(it->path());
  return files;
}

struct Pupil {
  std::string klasse, zuname, vorname;
};

class School : public ::testing::Test {
 protected:
  // Each test gets its own temporary root that holds a settings folder and a data folder with a
  // Report subfolder. The globals point the program at these folders. Each of the two tables is
  // created first and then reopened exclusively, so that its index can be built.
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "qximport-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the template is kept in a
    // mutable string.
    root_ = ::mkdtemp(templ.data());
    settings = root_ + "/settings/";
    data = root_ + "/daten/";
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(data + "Report");
    // The stored paths end in "/" because the code appends file names directly to them, as in data
    // + "Schueler.dbf".
    SETGLOBAL("CINIPFAD", Value(settings));
    SETGLOBAL("CDATPFAD", Value(data));
    SETGLOBAL("CREPPFAD", Value(data + "Report/"));
    ASSERT_TRUE(data::CREATEDB(data + "Schueler.dbf", data::kDBSCHUELER));
    ASSERT_TRUE(data::CREATEDB(data + "Projekte.dbf", data::kDBPROJEKTE));
    for (const auto* cls : {&data::kDBSCHUELER, &data::kDBPROJEKTE}) {
      xbase::Table t;
      ASSERT_TRUE(t.open(data + cls->fileName, {.exclusive = true}).ok());
      ASSERT_TRUE(data::CREATEINDEX(t, cls));
    }
  }
  void TearDown() override {
    // All open servers are closed first, so no table still holds a file in the root when it is
    // removed. The error_code keeps a failed removal from throwing in TearDown.
    xbase::DBSERVER::CLOSEALL();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string path(const std::string& rel) const { return root_ + "/" + rel; }

  // Pupils in stored order (deleted ones left out), texts trimmed on the right.
  std::vector<Pupil> pupils() {
    xbase::DBSERVER s(data + "Schueler.dbf");
    std::vector<Pupil> out;
    auto text = [&](const char* f) {
      std::string v = std::get<std::string>(s.FIELDGET(f));
      // Strips the trailing spaces of the fixed-width field. A field of only spaces gives npos + 1
      // == 0 and so "". "Neu0" followed by 21 spaces gives "Neu0".
      return v.substr(0, v.find_last_not_of(' ') + 1);
    };
    for (s.GOTOP(); !s.EOF_(); s.SKIP()) out.push_back({text("KLASSE"), text("ZUNAME_S"), text("VORNAME_S")});
    return out;
  }

  void addPupils(const std::vector<Pupil>& list) {
    xbase::DBSERVER s(data + "Schueler.dbf");
    for (const Pupil& p : list) {
      ASSERT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("KLASSE", xbase::Value(p.klasse)));
      EXPECT_TRUE(s.FIELDPUT("ZUNAME_S", xbase::Value(p.zuname)));
      EXPECT_TRUE(s.FIELDPUT("VORNAME_S", xbase::Value(p.vorname)));
      // WUNSCH1 is set to 3.0 on every pupil added here, so these pupils differ from the imported
      // ones, whose WUNSCH fields stay 0.
      EXPECT_TRUE(s.FIELDPUT("WUNSCH1", xbase::Value(3.0)));
    }
  }

  std::string root_, settings, data;
};

// Answers every box with `answer` (0 = as Esc) and records what was shown.
struct Boxes {
  std::vector<gui::DialogShown> shown;
  std::function<int(const gui::DialogShown&)> answer = [](const gui::DialogShown&) { return 0; };
  // The scope is declared after `shown` and `answer`. That way both exist before the answerer can
  // run and still exist when the scope is torn down. Boxes are answered only while this object
  // lives. Because the answerer calls `answer` through the member, a test can replace `answer`
  // after construction.
  gui::DialogAnswererScope scope{gui::DialogShown::MessageBox, [this](const gui::DialogShown& b) {
    shown.push_back(b);
    return answer(b);
  }};
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& b : shown) t.push_back(b.text);
    return t;
  }
  bool any(const std::string& part) const {
    for (const auto& b : shown)
      if (b.text.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace qx::datasafety::test
