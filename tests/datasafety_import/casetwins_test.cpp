// Case twins: a data folder from Windows may hold "Schueler.dbf" beside
// "SCHUELER.DBF", each with its index. Every path that takes the pupils
// table by its name takes the same one of them, the one win::resolveCase
// names: the exact spelling, else the first in byte order.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>

#include "data/filecheck.h"
#include "data/services.h"
#include "datasafety/core/backup.h"
#include "datasafety/import/mediumimport.h"
#include "datasafety/import/mydbserver.h"
#include "fixture.h"
#include "foundation/strings.h"
#include "platform/win/cp1252.h"
#include "platform/win/files.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// The backup part's boxes and status, answered without windows.
class QuietSafetyUi : public SafetyUi {
 public:
  void alert(const std::string& text, const std::string&) override { said = text; }
  void info(const std::string& text, const std::string&) override { said = text; }
  void libraryInfo(const std::string&, const std::string& text) override { said = text; }
  std::string pickDrive() override { return {}; }
  bool restoreDialog(std::string*, int*) override { return false; }
  std::string chooseFolder() override { return {}; }
  zip::Progress beginStatus(const std::string&, const std::string&) override {
    return [](double) { return true; };
  }
  void endStatus() override {}
  bool closeDataWindows() override { return true; }
  void fileCheck() override {}
  void reorganisation() override {}
  std::string said;
};

// The pupils table without its last field PROJEKT: the structure check converts it.
std::vector<xbase::FieldDef> olderPupilFields() {
  std::vector<xbase::FieldDef> defs;
  for (const data::StructRow& r : data::DBSTRUCTFROMSERVERCLASS(data::kDBSCHUELER))
    if (r.name != "PROJEKT") defs.push_back(xbase::FieldDef{r.name, r.type[0], r.length, r.decimals});
  return defs;
}

class CaseTwins : public School {
 protected:
  // A pupils table whose one pupil is called `marker`, in `folder` as "Schueler.dbf"/".cdx".
  void pupilsTable(const std::string& folder, const std::string& marker, bool older) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (older) {
      ASSERT_TRUE(xbase::Table::create(folder + "Schueler.dbf", olderPupilFields()).ok());
    } else {
      ASSERT_TRUE(data::CREATEDB(folder + "Schueler.dbf", data::kDBSCHUELER));
      xbase::Table t;
      ASSERT_TRUE(t.open(folder + "Schueler.dbf", {.exclusive = true}).ok());
      ASSERT_TRUE(data::CREATEINDEX(t, &data::kDBSCHUELER));
    }
    xbase::DBSERVER s(folder + "Schueler.dbf");
    ASSERT_TRUE(s.APPEND());
    ASSERT_TRUE(s.FIELDPUT("ZUNAME_S", xbase::Value(marker)));
    ASSERT_TRUE(s.CLOSE());
  }

  // The twins in the data folder, each table's pupil named as its file; made
  // elsewhere and moved in (the engine would take the twin already there).
  void twins(const std::vector<std::string>& names, bool older) {
    for (const char* f : {"Schueler.dbf", "Schueler.cdx"}) fs::remove(data + f);
    for (const std::string& name : names) {
      const std::string side = path("side/");
      pupilsTable(side, name, older);
      const std::string stem = name.substr(0, name.size() - 4);
      const bool upperExt = name.substr(name.size() - 3) == "DBF";
      fs::rename(side + "Schueler.dbf", data + name);
      if (fs::exists(side + "Schueler.cdx")) fs::rename(side + "Schueler.cdx", data + stem + (upperExt ? ".CDX" : ".cdx"));
    }
  }

  // The surname of the first pupil in a table file (read from a copy, so the name is exact).
  std::string firstPupil(const std::string& exactFile) {
    const std::string look = path("look/");
    fs::remove_all(look);
    fs::create_directories(look);
    fs::copy_file(exactFile, look + "t.dbf");
    xbase::DBSERVER s;
    if (!s.openWithoutIndex(look + "t.dbf") || !s.GOTOP()) return "?";
    return RTRIM(std::get<std::string>(s.FIELDGET("ZUNAME_S")));
  }
};

// One path that takes the pupils table by its name; returns what it did.
struct Path {
  const char* name;
  bool olderTwins;  // the structure check wants something to convert
  std::function<void(std::string* read)> run;
};

TEST_F(CaseTwins, EngineRestoreImportAndStructureCheckTakeTheSameTwin) {
  struct Case {
    std::vector<std::string> twins;
    std::string taken;
  } cases[] = {
      {{"SCHUELER.DBF", "Schueler.dbf"}, "Schueler.dbf"},                  // the exact spelling wins
      {{"schueler.dbf", "SCHUELER.DBF"}, "SCHUELER.DBF"},                  // else byte order: "S" before "s"
      {{"schueler.dbf", "Schueler.DBF", "SCHUELER.dbf"}, "SCHUELER.dbf"},  // "SC" before "Sc"
  };
  const Path paths[] = {
      {"the engine's open", false,
       [this](std::string* read) {
         xbase::DBSERVER s(data + "Schueler.dbf");
         ASSERT_TRUE(s.GOTOP());
         *read = RTRIM(std::get<std::string>(s.FIELDGET("ZUNAME_S")));
       }},
      {"the restore", false,
       [this](std::string*) {
         const std::string backup = path("backup/");
         pupilsTable(backup, "Zurückgeholt", false);
         QuietSafetyUi ui;
         ASSERT_TRUE(ZIPPEN(ui, backup, path("Daten.zip"), "Daten").ok());
         const UnzipResult r = UNZIPPEN(ui, path("Daten.zip"), data, "Daten");
         ASSERT_TRUE(r.ok) << r.message;
       }},
      {"the import", false,
       [this](std::string*) {
         const std::string from = path("transfer/");
         pupilsTable(from, "Übernommen", false);
         xbase::DBSERVER transfer;
         ASSERT_TRUE(transfer.openWithoutIndex(from + "Schueler.dbf"));
         const PupilImport r = appendPupils(nullptr, transfer, {}, [](xbase::DBSERVER&, MYDBSERVER& pupils) {
           AppendResult a;
           a.ok = pupils.APPEND() && pupils.FIELDPUT("ZUNAME_S", xbase::Value(std::string("Übernommen")));
           a.appended = a.ok ? 1 : 0;
           return a;
         });
         ASSERT_EQ(r.kind, PupilImport::Ok) << r.detail;
       }},
      {"the structure check", true,
       [this](std::string*) {
         data::SilentUi ui;
         std::tm when{};
         when.tm_year = 126;
         when.tm_mday = 1;
         ASSERT_EQ(data::dbCheck2({data, settings}, ui, 1, when), data::kCheckOk);
       }},
  };
  for (const Case& c : cases) {
    for (const Path& p : paths) {
      SCOPED_TRACE(std::string(p.name) + " among " + c.twins.front() + " and " + c.twins.back());
      twins(c.twins, p.olderTwins);
      ASSERT_EQ(win::resolveCase(data + "Schueler.dbf"), data + c.taken);
      std::map<std::string, std::string> before;
      for (const std::string& n : c.twins) before[n] = readBytes(data + n);
      std::string read;
      p.run(&read);
      if (HasFatalFailure()) return;
      std::set<std::string> changed;
      for (const std::string& n : c.twins) {
        if (readBytes(data + n) != before[n]) changed.insert(n);
        if (n != c.taken) {
          EXPECT_EQ(firstPupil(data + n), n) << "the other twin " << n;
        }
      }
      if (!read.empty()) {
        EXPECT_EQ(read, c.taken);
        EXPECT_TRUE(changed.empty());
      } else {
        EXPECT_EQ(changed, std::set<std::string>{c.taken});
      }
      // Only the twins themselves: no third spelling appeared.
      std::set<std::string> tables;
      for (const auto& e : fs::directory_iterator(data))
        if (e.is_regular_file() && fs::path(e.path()).extension().string().size() == 4 &&
            cp1252::lowerUtf8(e.path().extension().string()) == ".dbf" && e.path().filename() != "Projekte.dbf")
          tables.insert(e.path().filename().string());
      EXPECT_EQ(tables, std::set<std::string>(c.twins.begin(), c.twins.end()));
      for (const std::string& n : c.twins) fs::remove(data + n);
      for (const auto& e : fs::directory_iterator(data))
        if (e.is_regular_file() && cp1252::lowerUtf8(e.path().extension().string()) == ".cdx" &&
            e.path().filename() != "Projekte.cdx")
          fs::remove(e.path());
    }
  }
}

}  // namespace
}  // namespace qx::datasafety::test
