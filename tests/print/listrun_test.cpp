// Runs of lists (one per class, one per project): each list as a walk over
// the whole table gives it, the pupils read once per run, and what another
// handle changes while the run reads in the lists read after the change.
#include "platform/report/output_testing.h"
#include "school.h"

#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/report/output.h"
#include "platform/win/failpoint.h"
#include "platform/xbase/files.h"
#include "platform/xbase/server.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"

#include <atomic>
#include <functional>
#include <map>

namespace qx::print::test {
namespace {

using projectdays::DLGSELEKTION;

struct Listed {
  std::string docName, pdfName;
  report::Document doc;
};

// Runs a print command with `picks` chosen and no preview; the lists it gives.
std::vector<Listed> runLists(void (*command)(gui::Window*), const std::vector<std::string>& picks) {
  std::vector<Listed> out;
  gui::DialogAnswererScope choice([&](gui::Dialog& d) {
    if (auto* sel = dynamic_cast<DLGSELEKTION*>(&d)) {
      for (const std::string& p : picks) sel->ADDITEM(p);
      sel->PSHOK();
      return;
    }
    d.endDialog(0);
  });
  gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [](const gui::DialogShown&) { return gui::IDNO; });
  report::setOutputHook([&](const report::OutputRequest& r) {
    out.push_back({r.docName, r.pdfName, *r.document});
  });
  command(nullptr);
  report::setOutputHook(nullptr);
  return out;
}

std::string opText(const report::Op& op) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d %.3f %.3f %.3f %.3f %.3f %.3f %s %.1f %d %d ", op.kind, op.x, op.y, op.x2, op.y2,
                op.w, op.h, op.font.face.c_str(), op.font.points, op.font.bold, int(op.align));
  return buf + op.text;
}

// Every drawing operation of every page, one line each.
std::string dump(const report::Document& doc) {
  std::string s;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    s += "page " + std::to_string(p + 1) + "\n";
    for (const report::Op& op : doc.pages[p].ops) s += opText(op) + "\n";
  }
  return s;
}

std::string texts(const report::Document& doc) {
  std::string s;
  for (std::size_t p = 0; p < doc.pages.size(); ++p)
    for (const std::string& t : doc.texts(static_cast<int>(p))) s += t + "\n";
  return s;
}

std::string pad14(const std::string& k) { return k + std::string(14 - k.size(), ' '); }

std::string rtrimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Classes that start like one another ("5a", "5a1"), differ in case or an
// umlaut only, end in a NUL instead of blanks, stay blank; equal names,
// umlauts in names, deleted pupils, a class of more than one page, a
// class with only deleted pupils; projects 0 to 3 and a number past them.
std::vector<Pupil> trickyPupils() {
  const std::string nul("5a\0", 3);
  const std::vector<std::string> classes = {"5a", "5a1", "5A", " 5a", "5ä", nul, "", "5", "5a", "6b"};
  const char* names[] = {"Müller", "Muller", "Möller", "Äbel", "Abel", "Zeh", "Özdemir", "Ozdemir"};
  std::vector<Pupil> out;
  for (int i = 0; i < 90; ++i) {
    Pupil p;
    p.klasse = classes[static_cast<std::size_t>(i * 7 % 10)];
    p.zuname = names[i % 8];
    p.vorname = i % 3 == 0 ? "Anna" : "Jörg";
    p.sex = i % 2;
    p.w1 = 1 + i % 3;
    p.w2 = 1 + (i + 1) % 3;
    p.w3 = 1 + (i + 2) % 3;
    p.projekt = i % 5;
    p.deleted = i % 11 == 3;
    out.push_back(p);
  }
  for (int i = 0; i < 64; ++i)
    out.push_back({"7c", i % 4 == 0 ? "Gleich" : "Schüler" + std::to_string(i), "Käthe", i % 2, 1, 2, 3, i % 4, i == 9});
  out.push_back({"8d", "Weg", "Willi", 0, 1, 2, 3, 1, true});
  return out;
}

class ListRuns : public School {
 protected:
  void makeTrickySchool() {
    pupils = trickyPupils();
    writePupils(data, pupils);
    writeProjects(data, fixtureProjects());
  }
  // The same school in walk/, its orders rebuilt with the same keys but
  // begun otherwise, so that no order serves a list and each is a filter
  // over the whole table.
  std::string makeWalkSchool() {
    const std::string walk = data + "walk/";
    fs::create_directories(walk);
    writePupils(walk, pupils);
    writeProjects(walk, fixtureProjects());
    xb::DBSERVER db(walk + "Schueler.dbf", false);
    EXPECT_TRUE(db.CREATEORDER("SCHUELER", "", "left(Klasse,14)+str(sex,1,0)+zuname_s+vorname_s"));
    EXPECT_TRUE(db.CREATEORDER("PROJEKT", "", "projekt+0"));
    EXPECT_TRUE(db.CLOSE());
    return walk;
  }
  void useFolder(const std::string& folder) {
    SETGLOBAL("CDATPFAD", Value(folder));
    SETGLOBAL("CREPPFAD", Value(folder + "Report/"));
  }

  std::vector<Pupil> pupils;
};

TEST_F(ListRuns, EveryListEqualsTheListOfAWholeWalk) {
  makeTrickySchool();
  const std::string walk = makeWalkSchool();
  std::vector<std::string> classes = projectdays::GETEXISTKLASSEN();
  ASSERT_EQ(classes.size(), 10u);
  classes.push_back(pad14("9z"));  // no pupils
  classes.push_back(pad14("8d"));  // only a deleted one
  const std::vector<std::string> projects = {" 0", " 1", " 2", " 3"};
  struct Case {
    const char* name;
    void (*command)(gui::Window*);
    std::vector<std::string> picks;
  } cases[] = {
      {"class lists", projectdays::WINSHELL_KLASSENERGEBNIS, classes},
      {"wish lists", projectdays::WINSHELL_KLASSENWAHL, classes},
      {"participant lists", projectdays::WINSHELL_PROJEKTLISTE, projects},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ranges = 0;
    win::FailPointScope count([&](std::string_view step) {
      ranges += step == xb::failpoint::kReadRange;
      return false;
    });
    useFolder(data);
    const std::vector<Listed> scoped = runLists(c.command, c.picks);
    EXPECT_EQ(ranges, static_cast<int>(c.picks.size()));
    ranges = 0;
    useFolder(walk);
    const std::vector<Listed> whole = runLists(c.command, c.picks);
    EXPECT_EQ(ranges, 0);
    ASSERT_EQ(scoped.size(), c.picks.size());
    ASSERT_EQ(whole.size(), scoped.size());
    for (std::size_t i = 0; i < scoped.size(); ++i) {
      SCOPED_TRACE(scoped[i].pdfName);
      EXPECT_EQ(scoped[i].docName, whole[i].docName);
      EXPECT_EQ(scoped[i].pdfName, whole[i].pdfName);
      EXPECT_EQ(dump(scoped[i].doc), dump(whole[i].doc));
    }
  }
  // And the members are the right ones: each class list counts the pupils
  // whose class is that one, trailing blanks and NULs aside.
  useFolder(data);
  const std::vector<Listed> lists = runLists(projectdays::WINSHELL_KLASSENERGEBNIS, classes);
  ASSERT_EQ(lists.size(), classes.size());
  for (const Listed& l : lists) {
    const std::string k = l.docName.substr(std::string("Klassenliste ").size());
    int members = 0;
    for (const Pupil& p : pupils) members += !p.deleted && rtrimmed(p.klasse) == rtrimmed(k);
    EXPECT_NE(texts(l.doc).find("Anzahl Schüler: " + std::to_string(members) + "\n"), std::string::npos)
        << "class '" << k << "'\n" << texts(l.doc);
    if (k == pad14("7c")) EXPECT_GE(l.doc.pages.size(), 2u);
  }
}

TEST_F(ListRuns, ARunReadsThePupilsOnce) {
  makeTrickySchool();
  const std::vector<std::string> classes = projectdays::GETEXISTKLASSEN();
  struct Case {
    void (*command)(gui::Window*);
    std::vector<std::string> picks;
    int wholeReads;  // the pupils, and for the participant lists the projects for the choice
  } cases[] = {
      {projectdays::WINSHELL_KLASSENERGEBNIS, classes, 1},
      {projectdays::WINSHELL_PROJEKTLISTE, {" 0", " 1", " 2", " 3"}, 2},
  };
  for (const Case& c : cases) {
    int reads = 0;
    win::FailPointScope count([&](std::string_view step) {
      reads += step == xb::failpoint::kReadRecords;
      return false;
    });
    EXPECT_EQ(runLists(c.command, c.picks).size(), c.picks.size());
    EXPECT_EQ(reads, c.wholeReads);
  }
}

TEST_F(ListRuns, WhatAnotherHandleChangesDuringTheRunIsInTheListsAfter) {
  makeTrickySchool();
  // While the first list (5a) is read, another workstation renames a
  // pupil of 6b and adds one to it.
  xb::DBSERVER other(data + "Schueler.dbf", true);
  ASSERT_TRUE(other.USED());
  int ranges = 0;
  bool changing = false;
  auto change = [&] {
    changing = true;
    ASSERT_TRUE(other.SETORDER("SCHUELER"));
    ASSERT_TRUE(other.SEEK(xbase::Value(pad14("6b"))));
    ASSERT_TRUE(other.FIELDPUT("ZUNAME_S", xbase::Value("Umbenannt")));
    ASSERT_TRUE(other.APPEND());
    ASSERT_TRUE(other.FIELDPUT("KLASSE", xbase::Value("6b")));
    ASSERT_TRUE(other.FIELDPUT("ZUNAME_S", xbase::Value("Neu")));
    ASSERT_TRUE(other.COMMIT());
    changing = false;
  };
  win::FailPointScope secondList([&](std::string_view step) {
    if (!changing && step == xb::failpoint::kReadRange && ++ranges == 1) change();
    return false;
  });
  int before = 0;
  for (const Pupil& p : pupils) before += !p.deleted && p.klasse == "6b";
  const std::vector<Listed> lists = runLists(projectdays::WINSHELL_KLASSENERGEBNIS, {pad14("5a"), pad14("6b")});
  EXPECT_EQ(ranges, 2);
  ASSERT_EQ(lists.size(), 2u);
  const std::string second = texts(lists[1].doc);
  EXPECT_NE(second.find("Umbenannt"), std::string::npos) << second;
  EXPECT_NE(second.find("Neu"), std::string::npos) << second;
  EXPECT_NE(second.find("Anzahl Schüler: " + std::to_string(before + 1) + "\n"), std::string::npos) << second;
}

TEST_F(ListRuns, AListWhoseReadFailsIsNotPrinted) {
  makeTrickySchool();
  std::atomic<int> n{0};
  win::FailPointScope fail([&](std::string_view step) { return step == xb::failpoint::kReadRange && ++n == 2; });
  const std::vector<Listed> lists =
      runLists(projectdays::WINSHELL_KLASSENERGEBNIS, {pad14("5a"), pad14("6b"), pad14("7c")});
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_NE(lists[0].docName.find("5a"), std::string::npos);
  EXPECT_NE(lists[1].docName.find("7c"), std::string::npos);
}

}  // namespace
}  // namespace qx::print::test
