// Another process holds a table open: the check and the reorganisation
// leave it exactly as it is and report it.
#include <gtest/gtest.h>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tools.h"
#include "fixture.h"
#include "tests/common/other_process.h"

namespace qx::data::test {
namespace {

using xbase::Value;

// A child process that opens a table and keeps it open until it is ended.
struct Holder : ::qx::test::OtherProcess {
  Holder(const std::string& path, bool exclusive)
      : OtherProcess([path, exclusive] {
          static xbase::Table t;
          return t.open(path, {.exclusive = exclusive}).ok();
        }) {}
  bool opened() const { return held(); }
};

class OtherProcess : public TempFolders {};

TEST_F(OtherProcess, CheckAndReorganisationLeaveAHeldTableUntouched) {
  // An old pupils table with a deleted record and an index file of its own.
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER));
  defs[0].len = 10;
  makeTable(data("Schueler.dbf"), defs,
            {{{"KLASSE", Value(std::string("5a"))}, {"ZUNAME_S", Value(std::string("Müller"))}},
             {{"KLASSE", Value(std::string("5b"))}, {"*", Value(true)}}});
  {
    xbase::Table t;
    ASSERT_TRUE(t.open(data("Schueler.dbf"), {.exclusive = true}).ok());
    ASSERT_TRUE(CREATEINDEX(t, &kDBSCHUELER));
  }
  const std::string dbf = readBytes(data("Schueler.dbf"));
  const std::string cdx = readBytes(data("Schueler.cdx"));

  Holder other(data("Schueler.dbf"), false);
  ASSERT_TRUE(other.opened());
  RecordingUi ui;
  const FileCheckResult r = fileCheck(folders, ui, when);

  EXPECT_EQ(r.checkCode, kCheckCopyBack);
  EXPECT_FALSE(r.reorganised);
  EXPECT_EQ(readBytes(data("Schueler.dbf")), dbf);
  EXPECT_EQ(readBytes(data("Schueler.cdx")), cdx);
  // Told: the failed check and the table the reorganisation could not handle.
  ASSERT_NE(ui.find("alert"), nullptr);
  EXPECT_NE(ui.find("alert")->text.find("(Code 7)"), std::string::npos);
  ASSERT_NE(ui.find("info"), nullptr);
  EXPECT_EQ(ui.find("info")->text, reorganisationProblemText(data("Schueler.dbf")));
  const std::string proto = readBytes(settings("Protokoll_Reorganisation.txt"));
  EXPECT_NE(proto.find("Schueler" + std::string(22, ' ') + ":  FEHLER\r\n"), std::string::npos);
  EXPECT_NE(proto.find("Projekte" + std::string(22, ' ') + ":  OK\r\n"), std::string::npos);
}

TEST_F(OtherProcess, TableHeldExclusivelyIsNotEvenCopied) {
  auto defs = toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER));
  defs.pop_back();
  makeTable(data("Schueler.dbf"), defs, {{{"KLASSE", Value(std::string("5a"))}}});
  const std::string dbf = readBytes(data("Schueler.dbf"));
  Holder other(data("Schueler.dbf"), true);
  ASSERT_TRUE(other.opened());
  RecordingUi ui;
  // Not judged while another workstation holds it: named, never copied or converted.
  std::vector<std::string> inUse;
  EXPECT_EQ(dbCheck2(folders, ui, 1, when, nullptr, &inUse), kCheckInUse);
  EXPECT_EQ(inUse, std::vector<std::string>{data("Schueler.dbf")});
  EXPECT_EQ(readBytes(data("Schueler.dbf")), dbf);
  EXPECT_FALSE(fs::exists(settings("Alt_Schueler.dbf")));
}

}  // namespace
}  // namespace qx::data::test
