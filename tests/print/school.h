// A small school in a temporary folder: pupils and projects tables with
// their index files, the data and report folders set as named values, and
// helpers that turn a laid-out report into PDF and text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/schema.h"
#include "foundation/globals.h"
#include "platform/gui/app.h"
#include "platform/report/document.h"
#include "tests/common/command_output.h"
#include "tests/common/school_fixture.h"

namespace qx::print::test {

namespace fs = std::filesystem;
namespace xb = qx::xbase;

struct Pupil {
  std::string klasse, zuname, vorname;
  int sex = 0;
  int w1 = 0, w2 = 0, w3 = 0, projekt = 0;
  bool deleted = false;
};

struct Project {
  int nr = 0;
  std::string titel, leiter, raum, zielgruppe;
  int maximum = 0, teilnehmer = 0, erst = 0, zweit = 0, dritt = 0, plus = 0, minus = 0;
  double kosten = 0;
  std::string beschreib, besonderes;
  bool deleted = false;
};

using fixture::Record;

inline void writePupils(const std::string& folder, const std::vector<Pupil>& rows) {
  fixture::writeTable(folder + "Schueler.dbf", data::kDBSCHUELER, rows, fixture::pupilRecord<Pupil>);
}

inline void writeProjects(const std::string& folder, const std::vector<Project>& rows) {
  fixture::writeTable(folder + "Projekte.dbf", data::kDBPROJEKTE, rows, [](const Project& p) -> Record {
    return fixture::withCounts({{"NR", double(p.nr)},
                                {"TITEL", p.titel},
                                {"LEITER", p.leiter},
                                {"RAUM", p.raum},
                                {"ZIELGRUPPE", p.zielgruppe},
                                {"MAXIMUM", double(p.maximum)},
                                {"KOSTEN", p.kosten},
                                {"BESCHREIB", p.beschreib},
                                {"BESONDERES", p.besonderes}},
                               p);
  });
}

// The fixture school: classes stored apart (5a, 6b, 5a), umlauts, a class
// with a quote, a class that starts like another, a deleted pupil, a
// deleted project and a project with no maximum.
inline std::vector<Pupil> fixturePupils() {
  return {
      {"5a", "Müller", "Jörg", 0, 1, 2, 3, 1},
      {"5a", "Adler", "Anna", 1, 2, 1, 3, 2},
      {"6b", "Özdemir", "Ümit", 0, 3, 1, 2, 3},
      {"5a", "Becker", "Ben", 0, 1, 3, 2, 0},
      {"6b", "Groß", "Käthe", 1, 1, 2, 3, 1},
      {"5a'.or.'x", "Quote", "Quentin", 0, 0, 0, 0, 0},
      {"5ab", "Zeller", "Zoë", 1, 2, 0, 0, 2},
      {"5a", "Gelöscht", "Gustav", 0, 1, 2, 3, 1, true},
  };
}

inline std::vector<Project> fixtureProjects() {
  return {
      {1, "Töpfern", "Frau Müller", "Werkraum 1", "Klassen 5-7", 10, 3, 4, 1, 2, 0, 7, 12.5,
       "Wir töpfern Schalen und Becher.", "Schürze mitbringen"},
      {9, "Gelöscht", "Niemand", "", "", 5, 0, 0, 0, 0, 0, 5, 0, "", "", true},
      {2, "Fußball", "Herr Weiß", "Sporthalle", "alle", 0, 2, 1, 1, 0, 2, 0, 0, "Turnier.", ""},
      {3, "Theater", "Frau Öztürk", "Aula", "Klassen 6-10", 20, 1, 1, 1, 1, 0, 19, 3,
       "Ein Stück wird geprobt.", "Kostüme"},
  };
}

class School : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensureQtApplication();
    root = fs::temp_directory_path() /
           ("qx_print_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    data = root.string() + "/";
    reports = data + "Report/";
    SETGLOBAL("CDATPFAD", Value(data));
    SETGLOBAL("CREPPFAD", Value(reports));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void makeSchool() {
    writePupils(data, fixturePupils());
    writeProjects(data, fixtureProjects());
  }

  fs::path root;
  std::string data, reports;
};

// The text of a PDF file as pdftotext lays it out.
inline std::string pdfText(const std::string& pdf) {
  return qx::test::commandOutput("pdftotext -layout -enc UTF-8 '" + pdf + "' - 2>/dev/null");
}

// Positions of the texts in the haystack, in order; -1 where one is missing
// or comes before the previous one.
inline bool inOrder(const std::string& hay, const std::vector<std::string>& needles, std::string* missing) {
  std::size_t at = 0;
  for (const std::string& n : needles) {
    const std::size_t p = hay.find(n, at);
    if (p == std::string::npos) {
      *missing = n;
      return false;
    }
    at = p + n.size();
  }
  return true;
}

inline int pdfPages(const std::string& text) {
  int pages = 1;
  for (char c : text)
    if (c == '\f') ++pages;
  return text.empty() ? 0 : pages - (text.back() == '\f' ? 1 : 0);
}

// A word of pdftotext -bbox: its text and box in points.
struct Word {
  std::string text;
  double xMin, yMin, xMax, yMax;
  int page;
};

struct BboxPdf {
  double width = 0, height = 0;
  std::vector<Word> words;
  std::vector<std::pair<double, double>> pages;  // each page's width and height
};

inline std::string attr(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

inline BboxPdf bbox(const std::string& pdf) {
  BboxPdf out;
  const std::string html = qx::test::commandOutput("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  int page = -1;
  for (std::size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    const std::size_t end = html.find('>', at);
    const std::string tag = html.substr(at, end - at);
    if (tag.rfind("<page", 0) == 0) {
      ++page;
      out.width = std::stod(attr(tag, "width"));
      out.height = std::stod(attr(tag, "height"));
      out.pages.emplace_back(out.width, out.height);
    } else if (tag.rfind("<word", 0) == 0) {
      const std::size_t close = html.find("</word>", end);
      out.words.push_back({html.substr(end + 1, close - end - 1), std::stod(attr(tag, "xMin")),
                           std::stod(attr(tag, "yMin")), std::stod(attr(tag, "xMax")), std::stod(attr(tag, "yMax")),
                           page});
    }
  }
  return out;
}

// A school of `n` pupils in 24 classes ("5a" to "10d"), each with three
// wishes and most of them with a project, and 12 projects.
inline void makeBigSchool(const std::string& folder, int n) {
  std::vector<Pupil> pupils;
  const char* letters = "abcd";
  for (int i = 0; i < n; ++i) {
    const int k = i * 24 / n;
    char name[32];
    std::snprintf(name, sizeof name, "Zuname%03d", i + 1);
    Pupil pupil;
    pupil.klasse = std::to_string(5 + k / 4) + letters[k % 4];
    pupil.zuname = name;
    pupil.vorname = "Vorname";
    pupil.sex = i % 2;
    pupil.w1 = 1 + i % 12;
    pupil.w2 = 1 + (i + 3) % 12;
    pupil.w3 = 1 + (i + 7) % 12;
    pupil.projekt = i % 9 == 0 ? 0 : 1 + i % 12;
    pupils.push_back(pupil);
  }
  writePupils(folder, pupils);
  std::vector<Project> projects;
  for (int p = 1; p <= 12; ++p) {
    Project project;
    project.nr = p;
    project.titel = "Projekt " + std::to_string(p);
    project.leiter = "Leitung";
    project.raum = "Raum";
    project.maximum = 60;
    projects.push_back(project);
  }
  writeProjects(folder, projects);
}

}  // namespace qx::print::test
