// The lists with long values: every value printed whole and no text over
// another, the free places of the statistics, room for the headings, the
// class heading again after a page break, three descriptions a page, and
// PDF files without a printer, one per list, never replaced unasked.
#include "school.h"

#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/rpreport.h"
#include "projectdays/print/builtinreports.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace qx::print::test {
namespace {

const char* const kAll[] = {"PROJEKTE.RPT", "PROLISTE.RPT", "BESCHREIB.RPT", "GESAMT.RPT",
                            "STATISTIK.RPT", "KL_WAHL.RPT", "KL_ERGEB.RPT", "SPROLISTE.RPT"};

std::vector<Project> longProjects() {
  return {
      {1, "Fotografie mit alten Kameras", "Herr Überlänge-Meyer", "Chemieraum Altbau 2", "Klassen 8 bis 10",
       20, 12, 25, 3, 2, 10, 0, 12.5, "Wir bauen eine Lochkamera.", ""},
      {2, "Theater", "Frau Lang", "Aula", "alle", 15, 15, 10, 2, 0, 0, 0, 0, "", ""},
      {3, "Schach", "Herr Weiß", "Raum 101", "5-7", 10, 4, 4, 0, 0, 0, 6, 3, "", "Brett mitbringen"},
  };
}

std::vector<Pupil> longPupils(int n5a) {
  std::vector<Pupil> out;
  for (int i = 0; i < n5a; ++i)
    out.push_back({"5a", "Schüler" + std::to_string(100 + i), "Vorname", 0, 1, 2, 3, 1 + i % 3});
  out.push_back({"6b", "Wolkenstein-Oberhausen-Schmidt", "Maximiliane-Charlotte", 1, 1, 2, 3, 1});
  return out;
}

// Horizontal room a text op takes, in mm.
std::pair<double, double> extent(const report::Op& op) {
  const double w = report::textWidthMm(op.font, op.text);
  switch (op.align) {
    case report::Align::Right: return {op.x - w, op.x};
    case report::Align::Center: return {op.x - w / 2, op.x + w / 2};
    default: return {op.x, op.x + w};
  }
}

class Lists : public School {
 protected:
  report::Document layOut(const char* file, const std::function<void(report::RpReport&)>& setUp = {}) {
    report::RpReport r(nullptr, reports + file, data);
    EXPECT_TRUE(r.IsValid()) << file;
    if (setUp) setUp(r);
    report::Document doc;
    EXPECT_TRUE(r.layout(&doc)) << file << ": " << r.errorText();
    r.Close();
    return doc;
  }
  std::string text(const report::Document& doc) {
    std::string all;
    for (std::size_t p = 0; p < doc.pages.size(); ++p)
      for (const std::string& t : doc.texts(static_cast<int>(p))) all += t + "\n";
    return all;
  }
};

TEST_F(Lists, EveryValueWholeAndNoTextOverAnother) {
  writeProjects(data, longProjects());
  writePupils(data, longPupils(3));
  projectdays::ensureReportFiles(reports);
  const std::string titel = "Fotografie mit alten Kameras", leiter = "Herr Überlänge-Meyer",
                    raum = "Chemieraum Altbau 2", ziel = "Klassen 8 bis 10";
  const std::map<std::string, std::vector<std::string>> shown = {
      {"PROJEKTE.RPT", {titel, leiter}},      {"PROLISTE.RPT", {titel, leiter, ziel, raum}},
      {"BESCHREIB.RPT", {titel, leiter, ziel, raum}}, {"STATISTIK.RPT", {titel}},
      {"SPROLISTE.RPT", {titel, leiter, raum}}, {"GESAMT.RPT", {}}, {"KL_WAHL.RPT", {}}, {"KL_ERGEB.RPT", {}}};
  for (const char* file : kAll) {
    SCOPED_TRACE(file);
    const report::Document doc = layOut(file, [&](report::RpReport& r) {
      r.SetVariableValue("Titel", titel);
      r.SetVariableValue("Leiter", leiter);
      r.SetVariableValue("Raum", raum);
      r.SetVariableValue("ProjektNr", "1");
    });
    // Each long value shows whole: its text, read line by line, holds every character in order.
    // The texts of each column (same anchor and alignment), top to bottom, blanks left out.
    std::map<std::pair<long, int>, std::string> columns;
    for (const report::Page& page : doc.pages)
      for (const report::Op& op : page.ops)
        if (op.kind == report::Op::Text)
          for (char c : op.text)
            if (c != ' ') columns[{std::lround(op.x * 10), static_cast<int>(op.align)}] += c;
    for (const std::string& v : shown.at(file)) {
      std::string squeezed;
      for (char c : v)
        if (c != ' ') squeezed += c;
      bool found = false;
      for (const auto& [key, text] : columns) found = found || text.find(squeezed) != std::string::npos;
      EXPECT_TRUE(found) << v;
    }
    // No two texts of a line share room.
    for (const report::Page& page : doc.pages) {
      std::vector<const report::Op*> texts;
      for (const report::Op& op : page.ops)
        if (op.kind == report::Op::Text && !op.text.empty()) texts.push_back(&op);
      for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
          const report::Op& a = *texts[i];
          const report::Op& b = *texts[j];
          const double h = std::min(report::lineHeightMm(a.font), report::lineHeightMm(b.font));
          if (std::abs(a.y - b.y) >= h * 0.8) continue;
          const auto [a0, a1] = extent(a);
          const auto [b0, b1] = extent(b);
          EXPECT_TRUE(a1 <= b0 + 0.01 || b1 <= a0 + 0.01) << "\"" << a.text << "\" over \"" << b.text << "\"";
        }
    }
  }
  // The PDF of the project list holds the room whole.
  report::RpReport r(nullptr, reports + "PROLISTE.RPT", data);
  ASSERT_TRUE(r.exportPdf(data + "liste.pdf"));
  const std::string pdf = pdfText(data + "liste.pdf");
  EXPECT_NE(pdf.find("Chemieraum"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Altbau 2"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Überlänge-"), std::string::npos) << pdf;
  EXPECT_NE(pdf.find("Meyer"), std::string::npos) << pdf;
}

TEST_F(Lists, ColumnHeadingsFitTheirRoom) {
  projectdays::registerReportDefinitions();
  for (const char* file : kAll) {
    SCOPED_TRACE(file);
    report::RpReport r(nullptr, reports + file, data);
    const report::Definition& d = r.definition();
    for (const report::Item& it : d.pageHeader.items) {
      if (it.kind == report::Item::Text && it.w > 0 && it.text.find('{') == std::string::npos) {
        EXPECT_LE(report::textWidthMm(it.font, it.text), it.w) << it.text;
      }
    }
  }
}

TEST_F(Lists, StatisticsShowsTheFreePlaces) {
  writeProjects(data, longProjects());
  writePupils(data, longPupils(3));
  projectdays::ensureReportFiles(reports);
  const report::Document doc = layOut("STATISTIK.RPT");
  // Project 1: maximum 20, 12 participants, demand 30 over the maximum: 8 free.
  const std::vector<std::string> t = doc.texts(0);
  // The title may take two lines; its first line stands in the row.
  auto row = std::find_if(t.begin(), t.end(), [](const std::string& s) { return s.rfind("Fotografie", 0) == 0; });
  ASSERT_NE(row, t.end());
  const std::vector<std::string> cells(row + 1, row + 5);
  EXPECT_EQ(cells, (std::vector<std::string>{"20", "12", "8", "30"}));
  // The sum of free places: 8 + 0 + 6.
  auto sums = std::find(t.begin(), t.end(), "Summen:");
  ASSERT_NE(sums, t.end());
  EXPECT_EQ(std::vector<std::string>(sums + 1, sums + 4), (std::vector<std::string>{"45", "31", "14"}));
}

TEST_F(Lists, OverallListRepeatsTheClassHeadingAfterAPageBreak) {
  writeProjects(data, longProjects());
  writePupils(data, longPupils(80));
  projectdays::ensureReportFiles(reports);
  const report::Document doc = layOut("GESAMT.RPT", [&](report::RpReport& r) {
    r.SetIndex(data + "Schueler.cdx", "SCHUELER");
  });
  ASSERT_GE(doc.pages.size(), 2u);
  for (std::size_t p = 0; p + 1 < doc.pages.size(); ++p) {
    const std::vector<std::string> t = doc.texts(static_cast<int>(p));
    EXPECT_NE(std::find(t.begin(), t.end(), "Klasse 5a"), t.end()) << "page " << p + 1;
  }
  // The last page begins with the next class, which is there once.
  const std::vector<std::string> last = doc.texts(static_cast<int>(doc.pages.size()) - 1);
  EXPECT_EQ(std::count(last.begin(), last.end(), "Klasse 6b"), 1);
}

TEST_F(Lists, DescriptionsThreeAPageWithHeadingsForMissingNotes) {
  std::vector<Project> six;
  for (int k = 1; k <= 6; ++k)
    six.push_back({k, "Projekt " + std::to_string(k), "Leitung", "Raum", "alle", 10, 0, 0, 0, 0, 0, 10, 0,
                   k == 2 ? "Eine Beschreibung." : "", ""});
  writeProjects(data, six);
  writePupils(data, longPupils(1));
  projectdays::ensureReportFiles(reports);
  const report::Document doc = layOut("BESCHREIB.RPT");
  ASSERT_EQ(doc.pages.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const std::vector<std::string> t = doc.texts(p);
    EXPECT_EQ(std::count(t.begin(), t.end(), "Beschreibung:"), 3) << p;
    EXPECT_EQ(std::count(t.begin(), t.end(), "Besonderes:"), 3) << p;
  }
}

// Without a printer (the tests' print service never answers), class lists
// printed at once go to one folder, asked for once, one file per class; a
// second run asks once, naming the folder, whether it replaces them all.
TEST_F(Lists, WithoutAPrinterOneFolderPerRunAndOneFilePerList) {
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  writeProjects(data, longProjects());
  writePupils(data, {{"5a", "Adler", "Anna", 1, 1, 2, 3, 1}, {"6b", "Berg", "Ben", 0, 2, 1, 3, 2}});
  const std::string out = data + "pdf/";
  fs::create_directories(out);
  int folderQuestions = 0;
  gui::DialogAnswererScope pdfFolder(gui::DialogShown::Folder, [&](const gui::DialogShown&) {
    ++folderQuestions;
    return out;
  });
  gui::DialogAnswererScope pdfFile(gui::DialogShown::SaveFile, [](const gui::DialogShown&) -> std::string {
    ADD_FAILURE() << "no file dialog inside a run";
    return {};
  });
  std::vector<gui::DialogShown> boxes;
  int overwrite = gui::IDNO;
  gui::DialogAnswererScope messages(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) -> int {
    boxes.push_back(b);
    if (b.caption == "Abfrage" && b.text.find("Monitor") != std::string::npos) return gui::IDNO;  // print at once
    return b.text.find("überschrieben") != std::string::npos ? overwrite : gui::IDOK;
  });
  {
    gui::DialogAnswererScope hook([](gui::Dialog& d) {
      if (auto* sel = dynamic_cast<projectdays::DLGSELEKTION*>(&d)) {
        for (const std::string& k : sel->supplyEntries()) sel->ADDITEM(k);
        sel->PSHOK();
      }
    });
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    EXPECT_EQ(folderQuestions, 1);
    ASSERT_TRUE(fs::exists(out + "Klassenliste 5a mit Eintragungen.pdf"));
    ASSERT_TRUE(fs::exists(out + "Klassenliste 6b mit Eintragungen.pdf"));
    EXPECT_NE(pdfText(out + "Klassenliste 5a mit Eintragungen.pdf").find("Adler"), std::string::npos);
    EXPECT_NE(pdfText(out + "Klassenliste 6b mit Eintragungen.pdf").find("Berg"), std::string::npos);
    // The document's title is the list's name, without the class's blanks.
    EXPECT_NE(qx::test::commandOutput("pdfinfo '" + out + "Klassenliste 5a mit Eintragungen.pdf'")
                  .find("Title:           Klassenliste 5a mit Eintragungen\n"),
              std::string::npos);
    auto told = [](const auto& b) { return b.caption == report::kNoServiceCaption; };
    ASSERT_EQ(std::count_if(boxes.begin(), boxes.end(), told), 1);
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(), told)->text.find("eine Datei je Liste"), std::string::npos);

    // The same run again: one question for the run, naming the folder; No
    // keeps every file and puts the new ones beside.
    const auto before = fs::last_write_time(out + "Klassenliste 5a mit Eintragungen.pdf");
    boxes.clear();
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    EXPECT_EQ(folderQuestions, 2);
    const auto asked = [](const auto& b) { return b.text.find("überschrieben") != std::string::npos; };
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), asked), 1);
    EXPECT_NE(std::find_if(boxes.begin(), boxes.end(), asked)->text.find(out), std::string::npos);
    EXPECT_EQ(fs::last_write_time(out + "Klassenliste 5a mit Eintragungen.pdf"), before);
    EXPECT_TRUE(fs::exists(out + "Klassenliste 5a mit Eintragungen (2).pdf"));
    EXPECT_TRUE(fs::exists(out + "Klassenliste 6b mit Eintragungen (2).pdf"));
    // Yes replaces them all, asked once.
    overwrite = gui::IDYES;
    boxes.clear();
    projectdays::WINSHELL_KLASSENERGEBNIS(nullptr);
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), asked), 1);
    EXPECT_FALSE(fs::exists(out + "Klassenliste 5a mit Eintragungen (3).pdf"));
    EXPECT_FALSE(fs::exists(out + "Klassenliste 6b mit Eintragungen (3).pdf"));

  }
}

TEST(ListFileNames, MadeOfTheListsName) {
  const struct {
    const char* name;
    const char* file;
  } cases[] = {{"Klassenliste 5a            ", "Klassenliste 5a.pdf"},
               {"Klassenliste 5/6", "Klassenliste 5 6.pdf"},
               {"Projektliste 3 Töpfern", "Projektliste 3 Töpfern.pdf"},
               {"../..", "Liste.pdf"},
               {"", "Liste.pdf"}};
  for (const auto& c : cases) EXPECT_EQ(report::pdfFileName(c.name), c.file) << c.name;
}

// The name Qt's print dialog offers for a PDF (no printer) never names an
// existing file, so Enter twice cannot replace the first list.
TEST(ListFileNames, OfferedPdfNameIsFree) {
  char tmpl[] = "/tmp/qxfree.XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string folder = std::string(tmpl) + "/";
  EXPECT_EQ(report::freePdfPath(folder, "Projekte-Liste"), folder + "Projekte-Liste.pdf");
  std::ofstream(folder + "Projekte-Liste.pdf") << "erste Liste";
  EXPECT_EQ(report::freePdfPath(folder, "Projekte-Liste"), folder + "Projekte-Liste (2).pdf");
  std::ofstream(folder + "Projekte-Liste (2).pdf") << "zweite Liste";
  EXPECT_EQ(report::freePdfPath(folder, "Projekte-Liste"), folder + "Projekte-Liste (3).pdf");
  std::filesystem::remove_all(tmpl);
}

TEST(GermanQtTexts, QtsOwnDialogsSpeakGerman) {
  gui::ensureQtApplication();
  ASSERT_TRUE(gui::loadGermanQtTexts()) << "qt6-translations-l10n is not installed";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString(), "Abbrechen");
}

}  // namespace
}  // namespace qx::print::test
