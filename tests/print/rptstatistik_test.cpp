// The statistics drawn by code: six sections of boys, girls and sums on
// pages that follow each other until every entry is printed once.
#include "platform/report/output_testing.h"
#include "school.h"

#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/report/rpprinter.h"
#include "platform/report/rpreport.h"
#include "projectdays/print/rptstatistik.h"

#include <QDate>
#include <filesystem>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace qx::print::test {
namespace {

using projectdays::RPTSTATISTIK;
using projectdays::StatistikAbschnitt;
using projectdays::StatistikAbschnitte;
using report::Document;
using report::Op;

constexpr double kLeft = 20, kPaper = 297, kBottom = 10;

// A section of `n` entries whose boys and girls add up to the given totals.
StatistikAbschnitt spread(const std::string& stem, int n, std::int64_t boys, std::int64_t girls) {
  StatistikAbschnitt s;
  for (int i = 0; i < n; ++i) {
    const std::int64_t b = boys / n + (i < boys % n ? 1 : 0);
    const std::int64_t g = girls / n + (i < girls % n ? 1 : 0);
    s.push_back({stem + " " + std::to_string(i + 1), b, g});
  }
  return s;
}

// A school of 2,000 pupils (970 boys, 1,030 girls) with 150 home towns.
StatistikAbschnitte school2000() {
  return {spread("Nation", 14, 970, 1030), spread("Bekenntnis", 6, 970, 1030),
          spread("Unterricht", 4, 970, 1030), spread("Profil", 7, 970, 1030),
          spread("Fach", 12, 970, 1030),   spread("Ort", 150, 970, 1030)};
}

Document layout(RPTSTATISTIK& job) {
  report::RpPrinter device(nullptr, &job);
  Document doc;
  EXPECT_TRUE(device.run(&doc)) << device.errorText();
  return doc;
}

// The printed rows: name -> (page, font, boys, girls, sum) as texts.
struct Row {
  int page = 0;
  report::FontSpec font;
  std::string boys, girls, sum;
  bool banded = false;
};

// Texts drawn at a column (left margin added) with the alignment.
bool at(const Op& op, double column, report::Align align) {
  return op.kind == Op::Text && std::abs(op.x - (kLeft + column)) < 1e-9 && op.align == align;
}

std::map<std::string, Row> rows(const Document& doc, int* printedTwice = nullptr) {
  std::map<std::string, Row> out;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    const auto& ops = doc.pages[p].ops;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (!at(ops[i], 1, report::Align::Left)) continue;
      // The further lines of a wrapped name follow its numbers.
      if (i + 3 >= ops.size() || !at(ops[i + 1], 100, report::Align::Right)) continue;
      Row r;
      r.page = static_cast<int>(p);
      r.font = ops[i].font;
      r.boys = ops[i + 1].text;
      r.girls = ops[i + 2].text;
      r.sum = ops[i + 3].text;
      r.banded = i > 0 && ops[i - 1].kind == Op::Rect && ops[i - 1].fill;
      if (!out.emplace(ops[i].text, r).second && printedTwice) ++*printedTwice;
    }
  }
  return out;
}

// The sums lines in order: "boys girls sum".
std::vector<std::string> sumLines(const Document& doc) {
  std::vector<std::string> out;
  for (const auto& page : doc.pages)
    for (std::size_t i = 0; i < page.ops.size(); ++i)
      if (at(page.ops[i], 60, report::Align::Left) && page.ops[i].text == "Summe:")
        out.push_back(page.ops[i + 1].text + " " + page.ops[i + 2].text + " " + page.ops[i + 3].text);
  return out;
}

TEST(Statistik, SchoolOf2000OnSeveralPagesEveryEntryOnce) {
  RPTSTATISTIK job(school2000(), "Schuljahr 2026/27", "Schülerstatistik");
  const Document doc = layout(job);
  ASSERT_GE(doc.pages.size(), 3u);  // the 150 towns alone take more than a page

  int twice = 0;
  const auto printed = rows(doc, &twice);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(printed.size(), 14u + 6 + 4 + 7 + 12 + 150);
  for (int i = 1; i <= 150; ++i) EXPECT_TRUE(printed.count("Ort " + std::to_string(i))) << i;
  EXPECT_EQ(sumLines(doc), std::vector<std::string>(6, "970 1030 2000"));
  const Row& town = printed.at("Ort 1");
  EXPECT_EQ(town.boys + " " + town.girls + " " + town.sum, "7 7 14");

  // Every page: its header; nothing below the print area; a carried-on
  // section's heading again at its top.
  const std::string today = "Stand: " + QDate::currentDate().toString("dd.MM.yyyy").toStdString();
  int townHeadings = 0;
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    const auto texts = doc.texts(static_cast<int>(p));
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Schülerstatistik");
    EXPECT_EQ(texts[1], today);
    EXPECT_EQ(texts[2], "Schuljahr 2026/27");
    for (const Op& op : doc.pages[p].ops) {
      const double bottom = op.kind == Op::Text ? op.y + report::lineHeightMm(op.font) : op.y + op.h;
      EXPECT_LE(bottom, kPaper - kBottom + 1e-6) << p << " " << op.text;
      if (op.kind == Op::Text && op.text == "Schüler kommen aus den Orten:") ++townHeadings;
    }
  }
  EXPECT_EQ(townHeadings, printed.at("Ort 150").page - printed.at("Ort 1").page + 1);

  // As PDF: every town once, the sums, and nothing of the job cut off.
  const std::string pdf = (fs::temp_directory_path() / ("qx_statistik_" + std::to_string(::getpid()) + ".pdf")).string();
  ASSERT_TRUE(report::writePdf(doc, pdf, "Schülerstatistik"));
  const std::string text = pdfText(pdf);
  if (const char* keep = std::getenv("QX_KEEP_PDF")) fs::copy_file(pdf, std::string(keep) + "/statistik.pdf",
                                                                     fs::copy_options::overwrite_existing);
  fs::remove(pdf);
  std::vector<std::string> order;
  for (int i = 1; i <= 150; ++i) order.push_back("Ort " + std::to_string(i) + " ");
  std::string missing;
  EXPECT_TRUE(inOrder(text, order, &missing)) << missing;
  for (const char* h : RPTSTATISTIK::kHeadings) EXPECT_NE(text.find(h), std::string::npos) << h;
  std::size_t sums = 0;
  for (std::size_t p = 0; (p = text.find("Summe:", p)) != std::string::npos; ++p) ++sums;
  EXPECT_EQ(sums, 6u);
}

// Fonts of the rows by the number of home towns; an all-zero section; bands
// on every second printed entry, zero entries not counting.
TEST(Statistik, RowFontsBandsAndEmptySections) {
  struct Case {
    int towns;
    bool small;  // rows of sections 1, 2, 3 and 6 in Arial 8 bold
  };
  for (const Case c : {Case{40, false}, Case{41, true}}) {
    SCOPED_TRACE(c.towns);
    StatistikAbschnitte s = {StatistikAbschnitt{{"A", 1, 0}, {"Null", 0, 0}, {"B", 0, 2}, {"C", 3, 3}, {"D", 1, 1}},
                             spread("Bek", 2, 5, 5),
                             spread("Rel", 2, 5, 5),
                             spread("Prof", 2, 5, 5),
                             StatistikAbschnitt{{"Leer1", 0, 0}, {"Leer2", 0, 0}},
                             spread("Ort", c.towns, 40, 41)};
    RPTSTATISTIK job(s, "", "Statistik");
    const Document doc = layout(job);
    const auto printed = rows(doc);
    const report::FontSpec small{"Arial", 8, true, false}, normal{"Arial", 10, false, false};
    for (const char* name : {"A", "Bek 1", "Rel 2", "Ort 1"}) EXPECT_EQ(printed.at(name).font, c.small ? small : normal) << name;
    EXPECT_EQ(printed.at("Prof 1").font, normal);
    EXPECT_FALSE(printed.count("Null"));
    EXPECT_FALSE(printed.count("Leer1"));
    // Bands: B (2nd printed) and D (4th), not the zero entry between.
    EXPECT_FALSE(printed.at("A").banded);
    EXPECT_TRUE(printed.at("B").banded);
    EXPECT_FALSE(printed.at("C").banded);
    EXPECT_TRUE(printed.at("D").banded);
    EXPECT_EQ(printed.at("C").sum, "6");
    const auto lines = sumLines(doc);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "5 6 11");
    EXPECT_EQ(lines[4], "0 0 0");
    EXPECT_EQ(lines[5], "40 41 81");
  }
}

// A print area that holds hardly anything still ends, every entry once.
TEST(Statistik, ShortPaperStillEnds) {
  struct ShortPaper : RPTSTATISTIK {
    using RPTSTATISTIK::RPTSTATISTIK;
    int PRINTSTART(report::RpPrinter& d) override {
      const int r = RPTSTATISTIK::PRINTSTART(d);
      d.TopMargin = 130;
      d.BottomMargin = 130;  // 37 mm: the body starts just above the page-end line
      return r;
    }
  };
  ShortPaper job(school2000(), "Untertitel", "Statistik");
  const Document doc = layout(job);
  int twice = 0;
  EXPECT_EQ(rows(doc, &twice).size(), 14u + 6 + 4 + 7 + 12 + 150);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(sumLines(doc).size(), 6u);
  EXPECT_LT(doc.pages.size(), static_cast<std::size_t>(report::RpPrinter::kMaxPages));
}

// Created with an owner it goes to the preview or the printer at once.
TEST(Statistik, PreviewOrPrintOnCreation) {
  gui::ensureQtApplication();
  std::vector<report::OutputRequest> seen;
  int pages = 0;
  report::setOutputHook([&](const report::OutputRequest& r) {
    seen.push_back(r);
    pages = static_cast<int>(r.document->pages.size());
  });
  for (const bool preview : {true, false}) {
    RPTSTATISTIK job(nullptr, preview, school2000(), "Untertitel", "Statistik 2026");
    EXPECT_TRUE(job.printed());
  }
  report::setOutputHook(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, report::OutputRequest::Preview);
  EXPECT_EQ(seen[0].printFile, "PRINT.PRN");
  EXPECT_EQ(seen[1].kind, report::OutputRequest::Print);
  EXPECT_EQ(seen[1].printFile, "PRNT.PRN");
  for (const auto& r : seen) {
    EXPECT_EQ(r.title, "Report");
    EXPECT_EQ(r.docName, "Statistik 2026");
    EXPECT_EQ(r.message, "Drucken...");
  }
  EXPECT_GE(pages, 3);
}

// Without a printer the statistics go to a PDF file named after its title.
TEST(RPTSTATISTIK, NoPrinterSavesAPdfNamedAfterTheTitle) {
  gui::ensureQtApplication();
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  const std::string pdf = testing::TempDir() + "qx_statistik_" + std::to_string(::getpid()) + ".pdf";
  std::string suggested;
  std::vector<gui::DialogShown> boxes;
  gui::DialogAnswererScope hook(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
    boxes.push_back(b);
    return gui::IDOK;
  });
  std::optional<gui::DialogAnswererScope> pdfFile;
  pdfFile.emplace(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
    suggested = asked.start;
    return pdf;
  });
  RPTSTATISTIK job(nullptr, false, school2000(), "Untertitel", "Statistik 2026");
  pdfFile.reset();
  EXPECT_TRUE(job.printed());
  EXPECT_EQ(std::filesystem::path(suggested).filename(), "Statistik 2026.pdf");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, report::kNoServiceCaption);  // the tests' print service never answers
  const std::string text = pdfText(pdf);
  EXPECT_NE(text.find("Statistik 2026"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("Untertitel"), std::string::npos);
  std::filesystem::remove(pdf);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A title of two lines stays clear of the subtitle: every word of the
// title lies above every word of the subtitle, on every page; a title of
// one line keeps its place (the subtitle two lines below its top, the body
// from row 15 on).
TEST(Statistik, ATwoLineTitleStaysAboveTheSubtitle) {
  for (const std::string& title : {std::string("Schülerstatistik der Gesamtschule am Stadtpark (Außenstelle Nordviertel)"),
                                  std::string("Statistik 2026")}) {
    SCOPED_TRACE(title);
    RPTSTATISTIK job(school2000(), "Untertitel Schuljahr", title);
    const Document doc = layout(job);
    const std::string pdf = (fs::temp_directory_path() / ("qx_stattitel_" + std::to_string(::getpid()) + ".pdf")).string();
    ASSERT_TRUE(report::writePdf(doc, pdf, "Statistik"));
    const BboxPdf b = bbox(pdf);
    fs::remove(pdf);
    const std::vector<std::string> titleWords = split(title);
    for (int page = 0; page < static_cast<int>(doc.pages.size()); ++page) {
      double titleBottom = 0, subtitleTop = 1e9, headingTop = 1e9;
      for (const Word& w : b.words) {
        if (w.page != page) continue;
        if (std::find(titleWords.begin(), titleWords.end(), w.text) != titleWords.end() && w.yMin < 60)
          titleBottom = std::max(titleBottom, w.yMax);
        if (w.text == "Untertitel") subtitleTop = std::min(subtitleTop, w.yMin);
        for (const char* heading : {"Nationalitätszugehörigkeit:", "Bekenntniszugehörigkeit:", "Religionsunterricht:",
                                    "Profil", "Wahlfach:", "Schüler"})
          if (w.text == heading) headingTop = std::min(headingTop, w.yMin);
      }
      ASSERT_LT(subtitleTop, 1e9) << page;
      if (title != "Statistik 2026") EXPECT_LE(titleBottom, subtitleTop) << page;
      if (headingTop < 1e9) EXPECT_LE(subtitleTop, headingTop) << page;
    }
    if (title == "Statistik 2026") {
      // The heading's box sits at row 15 (less 1.2 mm) below the top margin.
      double box = -1;
      for (const Op& op : doc.pages[0].ops)
        if (op.kind == Op::Rect && box < 0) box = op.y;
      EXPECT_NEAR(box, 10 + 15 - 1.2, 1e-6);
    }
  }
}

// Long texts as a school writes them: a subtitle of 134 characters and
// names far wider than their column stay on the page, every word of them
// printed once, clear of the number columns and of each other.
TEST(Statistik, LongTextsWrapInsideThePage) {
  const std::string subtitle =
      "Schuljahr 2026/27 - Gesamtschule am Stadtpark mit gymnasialer Oberstufe, Außenstelle Nordviertel, "
      "Stand nach den Herbstferien (vorl.)!";
  ASSERT_EQ(QString::fromStdString(subtitle).size(), 134);
  const std::vector<std::string> longNames = {
      "Bosnien und Herzegowina, mit doppelter Staatsangehörigkeit Deutschland",
      "Evangelisch-lutherische Landeskirche Hannovers einschließlich selbständiger Gemeinden",
      "Mathematisch-naturwissenschaftlicher Schwerpunkt mit Informatik und Technik ab Klasse acht",
      "Ortsteil Großenheidorn-Steinhude am Steinhuder Meer, Neubaugebiet Wilhelmshöhe Süd und Nord",
      std::string(20, 'X') + "Unteilbarlanger" + std::string(60, 'Y') + "Wortende"};
  StatistikAbschnitte s = {StatistikAbschnitt{{"Deutschland", 400, 410}, {longNames[0], 3, 4}, {"Türkei", 12, 9}},
                           StatistikAbschnitt{{longNames[1], 120, 130}, {"katholisch", 80, 70}},
                           spread("Religion", 3, 30, 30),
                           StatistikAbschnitt{{longNames[2], 1234, 1200}, {longNames[4], 1, 1}},
                           spread("Wahlfach", 2, 5, 5),
                           StatistikAbschnitt{{"Wunstorf", 300, 320}, {longNames[3], 17, 18}}};
  RPTSTATISTIK job(s, subtitle, "Schülerstatistik der Gesamtschule am Stadtpark (Außenstelle Nordviertel)");
  const Document doc = layout(job);
  const std::string pdf = (fs::temp_directory_path() / ("qx_statlang_" + std::to_string(::getpid()) + ".pdf")).string();
  ASSERT_TRUE(report::writePdf(doc, pdf, "Schülerstatistik"));
  if (const char* keep = std::getenv("QX_KEEP_PDF"))
    fs::copy_file(pdf, std::string(keep) + "/statistik_lang.pdf", fs::copy_options::overwrite_existing);
  const BboxPdf b = bbox(pdf);
  fs::remove(pdf);
  ASSERT_GT(b.width, 590);
  ASSERT_FALSE(b.words.empty());

  // Nothing outside the page.
  for (const Word& w : b.words) {
    EXPECT_GE(w.xMin, 0) << w.text;
    EXPECT_LE(w.xMax, b.width) << w.text;
    EXPECT_GE(w.yMin, 0) << w.text;
    EXPECT_LE(w.yMax, b.height) << w.text;
  }
  // Every word of the long texts is there.
  std::map<std::string, int> printed;
  for (const Word& w : b.words) ++printed[w.text];
  std::vector<std::string> expected = split(subtitle);
  for (std::size_t i = 0; i + 1 < longNames.size(); ++i)
    for (const std::string& w : split(longNames[i])) expected.push_back(w);
  for (const std::string& w : expected) EXPECT_GE(printed[w], 1) << w;
  // The unbroken word is cut into pieces that together hold it whole.
  std::string joined;
  for (const Word& w : b.words)
    if (w.text.find_first_not_of("XYUnteilbarlangerWortd") == std::string::npos && w.text.size() > 3) joined += w.text;
  EXPECT_EQ(joined, longNames[4]);

  // The body starts at the first heading, below title and subtitle.
  double bodyTop = -1;
  for (const Word& w : b.words)
    if (w.page == 0 && w.text == "Nationalitätszugehörigkeit:") bodyTop = w.yMin;
  ASSERT_GT(bodyTop, 0);
  auto inBody = [&](const Word& w) { return w.page > 0 || w.yMin >= bodyTop - 0.5; };
  // The names end left of the numbers' column and the heading "m".
  constexpr double kPt = 72 / 25.4;
  double numbersLeft = b.width;
  for (const Word& w : b.words)
    if (std::abs(w.xMax - (kLeft + 100) * kPt) < 1.5 || w.text == "m") numbersLeft = std::min(numbersLeft, w.xMin);
  ASSERT_LT(numbersLeft, (kLeft + 100) * kPt);
  for (const std::string& n : longNames)
    for (const std::string& part : split(n))
      for (const Word& w : b.words) {
        if (w.text == part && inBody(w)) {
          EXPECT_LT(w.xMax, numbersLeft) << part;
        }
      }
  // No two words of the body lie on each other or on the subtitle.
  for (std::size_t i = 0; i < b.words.size(); ++i)
    for (std::size_t j = i + 1; j < b.words.size(); ++j) {
      const Word& u = b.words[i];
      const Word& v = b.words[j];
      if (u.page != v.page || (!inBody(u) && !inBody(v))) continue;  // the title's lines as the header has them
      const double ox = std::min(u.xMax, v.xMax) - std::max(u.xMin, v.xMin);
      const double oy = std::min(u.yMax, v.yMax) - std::max(u.yMin, v.yMin);
      EXPECT_FALSE(ox > 0.5 && oy > 0.5) << u.text << " / " << v.text;
    }
  // The sums still add up.
  EXPECT_EQ(sumLines(doc)[3], "1235 1201 2436");
}

}  // namespace
}  // namespace qx::print::test
