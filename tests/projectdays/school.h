// A school in a temporary data folder: pupils and projects tables with
// their index files, readers of every record, and a recording AssignUi.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "data/schema.h"
#include "data/tools.h"
#include "foundation/strings.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/fileio.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"
#include "projectdays/core/assignment.h"
#include "tests/common/school_fixture.h"
#include "tests/common/fail_from.h"

namespace qx::projectdays::test {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

// Field order matches the brace lists in the tests: class, surname, first name, sex, three wishes,
// project, then the deletion flag.
struct PupilRow {
  std::string klasse, zuname, vorname;
  int sex = 0;
  long w1 = 0, w2 = 0, w3 = 0, projekt = 0;
  bool deleted = false;
};

// Brace lists give nr, maximum, deleted, then the six counters. For example, {1, 2, false, 9, 2,
// 1, 1, 9, 9} is project 1 with two places and participant count 9.
struct ProjectRow {
  long nr = 0;
  long maximum = 0;
  bool deleted = false;
  long teilnehmer = 0, erst = 0, zweit = 0, dritt = 0, plus = 0, minus = 0;
  // If left empty, makeProjects writes "Projekt <nr>" as the title.
  std::string titel = {};
};

inline void makePupils(const std::string& folder, const std::vector<PupilRow>& rows) {
  fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, rows, fixture::pupilRecord<PupilRow>);
}

inline void makeProjects(const std::string& folder, const std::vector<ProjectRow>& rows) {
  fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, rows, [](const ProjectRow& p) -> fixture::Record {
    // NR, TITEL and MAXIMUM are set here; the row itself is handed to withCounts along with them.
    return fixture::withCounts({{"NR", double(p.nr)},
                                {"TITEL", p.titel.empty() ? "Projekt " + std::to_string(p.nr) : p.titel},
                                {"MAXIMUM", double(p.maximum)}},
                               p);
  });
}

// Reads the record afresh on each call. A failed read or field lookup is recorded by gtest, and a
// value is still returned.
inline long num(xb::Table& t, std::uint32_t recno, const char* field) {
  std::string buf;
  EXPECT_TRUE(t.readRecord(recno, &buf).ok());
  xb::Value v;
  EXPECT_TRUE(t.getField(buf, t.fieldIndex(field), &v).ok());
  return roundedNumberOf(v);
}

// Every record in record-number order, deleted ones included.
inline std::vector<PupilRow> readPupils(const std::string& folder) {
  xb::Table t;
  EXPECT_TRUE(t.open(folder + "Schueler.dbf").ok());
  std::vector<PupilRow> out;
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    std::string buf;
    EXPECT_TRUE(t.readRecord(r, &buf).ok());
    PupilRow p;
    xb::Value v;
    EXPECT_TRUE(t.getField(buf, t.fieldIndex("KLASSE"), &v).ok());
    // The class is not trimmed, unlike the two names.
    p.klasse = std::get<std::string>(v);
    EXPECT_TRUE(t.getField(buf, t.fieldIndex("ZUNAME_S"), &v).ok());
    p.zuname = ALLTRIM(std::get<std::string>(v));
    EXPECT_TRUE(t.getField(buf, t.fieldIndex("VORNAME_S"), &v).ok());
    p.vorname = ALLTRIM(std::get<std::string>(v));
    p.sex = int(num(t, r, "SEX"));
    p.w1 = num(t, r, "WUNSCH1");
    p.w2 = num(t, r, "WUNSCH2");
    p.w3 = num(t, r, "WUNSCH3");
    p.projekt = num(t, r, "PROJEKT");
    // The deletion flag comes from the raw record, so deleted records are listed too.
    p.deleted = xb::Table::deletedIn(buf);
    out.push_back(p);
  }
  return out;
}

// Reads numbers only, so titel stays empty; deleted records are kept in record-number order.
inline std::vector<ProjectRow> readProjects(const std::string& folder) {
  xb::Table t;
  EXPECT_TRUE(t.open(folder + "Projekte.dbf").ok());
  std::vector<ProjectRow> out;
  for (std::uint32_t r = 1; r <= t.recCount(); ++r) {
    std::string buf;
    EXPECT_TRUE(t.readRecord(r, &buf).ok());
    ProjectRow p;
    p.nr = num(t, r, "NR");
    p.maximum = num(t, r, "MAXIMUM");
    p.teilnehmer = num(t, r, "TEILNEHMER");
    p.erst = num(t, r, "ERSTWAHL");
    p.zweit = num(t, r, "ZWEITWAHL");
    p.dritt = num(t, r, "DRITTWAHL");
    p.plus = num(t, r, "PLUS");
    p.minus = num(t, r, "MINUS");
    p.deleted = xb::Table::deletedIn(buf);
    out.push_back(p);
  }
  return out;
}

// Raw bytes of one field of one record.
inline std::string rawField(const std::string& path, std::uint32_t recno, const char* field) {
  xb::Table t;
  EXPECT_TRUE(t.open(path).ok());
  std::string buf;
  EXPECT_TRUE(t.readRecord(recno, &buf).ok());
  // Returning unparsed bytes lets a test see any rewrite of a field, even one that stores the same
  // number.
  return std::string(t.fieldBytes(buf, t.fieldIndex(field)));
}

// Members follow the order of the project counters. The printer shows values such as {T2 E1 Z1 D0
// +0 -3} in failure messages.
struct Counts {
  long teilnehmer, erst, zweit, dritt, plus, minus;
  bool operator==(const Counts&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Counts& c) {
  return o << "{T" << c.teilnehmer << " E" << c.erst << " Z" << c.zweit << " D" << c.dritt << " +" << c.plus
           << " -" << c.minus << "}";
}
// Returns one entry per record, deleted records included.
inline std::vector<Counts> countsOf(const std::vector<ProjectRow>& rows) {
  std::vector<Counts> out;
  for (const ProjectRow& p : rows) out.push_back({p.teilnehmer, p.erst, p.zweit, p.dritt, p.plus, p.minus});
  return out;
}
inline std::vector<long> assigned(const std::vector<PupilRow>& rows) {
  std::vector<long> out;
  for (const PupilRow& p : rows) out.push_back(p.projekt);
  return out;
}

// The boxes shown, in order, and what the progress box was told.
class RecordingUi : public AssignUi {
 public:
  // kind is "alert" or "info", according to the overriding method that recorded the box.
  struct Box {
    std::string kind, text, caption;
    bool operator==(const Box&) const = default;
    friend std::ostream& operator<<(std::ostream& o, const Box& b) {
      return o << b.kind << " \"" << b.caption << "\": " << b.text;
    }
  };
  std::vector<Box> boxes;
  // A text equal to the one before it is not stored again.
  std::vector<std::string> progressTexts;  // each distinct text in order of first use
  std::uint32_t progressCount = 0;
  std::string progressTitle;
  // stepsRise turns false for good once a step is lower than the one before it; updates counts
  // every call.
  std::uint32_t lastStep = 0, updates = 0;
  bool open = false, stepsRise = true;
  int opened = 0, ended = 0;

  void FABMESSAGEALERT(const std::string& text, const std::string& caption) override {
    boxes.push_back({"alert", text, caption});
  }
  void FABMESSAGEINFO(const std::string& text, const std::string& caption) override {
    boxes.push_back({"info", text, caption});
  }
  void progressOpen(std::uint32_t count, const std::string& title) override {
    progressCount = count;
    progressTitle = title;
    open = true;
    ++opened;
  }
  void progressUpdate(std::uint32_t step, const std::string& text) override {
    // An update outside progressOpen and progressEnd fails the test.
    EXPECT_TRUE(open);
    if (step < lastStep) stepsRise = false;
    lastStep = step;
    ++updates;
    if (progressTexts.empty() || progressTexts.back() != text) progressTexts.push_back(text);
  }
  void progressEnd() override {
    open = false;
    ++ended;
  }
};

// Fail points of the engine for the life of a scope.
using qx::win::FailPointScope;

// Every table write from the k-th on fails as on a full disk, for the life of this object.
struct FullDiskFrom : qx::test::FailFrom {
  // k counts table writes from 1, so k = 1 makes every write fail.
  explicit FullDiskFrom(int k) : FailFrom(xb::failpoint::kWrite, k) {}
};

class SchoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place with a new unique directory. folder adds the trailing
    // separator that every table file name is appended to.
    std::string tmpl = (fs::temp_directory_path() / "qxschool-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    folder = root + "/";
  }
  void TearDown() override {
    // Closes every table first, then removes the folder together with all table and index files.
    xb::DBSERVER::CLOSEALL();
    fs::remove_all(root);
  }
  std::string root, folder;
};

}  // namespace qx::projectdays::test
