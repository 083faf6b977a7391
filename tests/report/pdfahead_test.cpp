// PDFs made ahead on worker threads: what take() hands out is the PDF of
// that very document, and a run of lists printed in turn lays each out once,
// in order, and writes the same files as lists written one by one.
#include <gtest/gtest.h>

#include "platform/gui/app.h"
#include "platform/gui/dialogseam.h"
#include "platform/gui/messagebox.h"
#include "platform/report/document.h"
#include "platform/report/output.h"
#include "platform/report/pdfahead.h"
#include "platform/report/pdfahead_testing.h"
#include "tests/common/command_output.h"

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace qx::report {
namespace {

namespace fs = std::filesystem;

// A list of `pages` pages, each with a heading, rows, a line and a box.
Document list(const std::string& name, int pages) {
  Document d;
  for (int p = 0; p < pages; ++p) {
    Page page;
    Op head;
    head.text = name + " – Seite " + std::to_string(p + 1);
    head.x = 20;
    head.y = 15;
    head.font.bold = true;
    head.font.points = 14;
    page.ops.push_back(head);
    for (int r = 0; r < 30; ++r) {
      Op row;
      row.text = "Schüler " + std::to_string(r) + " Jörg Weiß-Özdemir";
      row.x = 190;
      row.y = 30 + 8 * r;
      row.align = Align::Right;
      page.ops.push_back(row);
    }
    Op line;
    line.kind = Op::Line;
    line.x = 20, line.y = 27, line.x2 = 190, line.y2 = 27;
    page.ops.push_back(line);
    Op box;
    box.kind = Op::Rect;
    box.x = 20, box.y = 270, box.w = 50, box.h = 10, box.fill = true, box.fillColor = QColor(230, 230, 230);
    page.ops.push_back(box);
    d.pages.push_back(page);
  }
  return d;
}

// The PDF without what differs between two writes of one document: the
// time it was made and its random identifier.
std::string stable(QByteArray pdf) {
  QString s = QString::fromLatin1(pdf);
  s.replace(QRegularExpression(QStringLiteral("/CreationDate \\(D:[^)]*\\)")), QStringLiteral("/CreationDate ()"));
  s.replace(QRegularExpression(QStringLiteral("/ID \\[[^\\]]*\\]")), QStringLiteral("/ID []"));
  s.replace(QRegularExpression(QStringLiteral("<xmp:CreateDate>[^<]*</xmp:CreateDate>")), QString());
  s.replace(QRegularExpression(QStringLiteral("uuid:[0-9a-fA-F-]+")), QStringLiteral("uuid:"));
  return s.toStdString();
}

QByteArray fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

class PdfAhead : public ::testing::Test {
 protected:
  void SetUp() override { gui::ensureQtApplication(); }
  void TearDown() override { ahead::clear(); }
};

TEST_F(PdfAhead, TakeHandsOutThePdfOfThatDocumentAndTitleOnly) {
  const Document a = list("Klasse 5a", 1), b = list("Klasse 5b", 2), c = list("Klasse 5c", 1);
  ahead::offer(a, "Klassenliste 5a");
  ahead::offer(b, "Klassenliste 5b");
  ahead::offer(c, "Klassenliste 5c");
  ahead::waitUntilDrawn();
  // Drawn on a worker, the same bytes as drawn here.
  const std::optional<QByteArray> made = ahead::take(b, "Klassenliste 5b", nullptr);
  QByteArray here;
  ASSERT_TRUE(renderPdf(b, "Klassenliste 5b", &here));
  ASSERT_TRUE(made);
  EXPECT_EQ(stable(*made), stable(here));
  struct Case {
    const char* what;
    Document doc;
    std::string title;
  };
  Document oneWordMore = c;
  oneWordMore.pages[0].ops[3].text += " x";
  const Case none[] = {
      {"offered before the one taken: dropped", a, "Klassenliste 5a"},
      {"the same document under another title", c, "Klassenliste 5b"},
      {"a document that differs in one text", oneWordMore, "Klassenliste 5c"},
      {"never offered", list("Klasse 6a", 1), "Klassenliste 6a"},
  };
  for (const Case& k : none) EXPECT_FALSE(ahead::take(k.doc, k.title, nullptr)) << k.what;
  // Still there after the misses, taken once.
  const int before = ahead::takenSoFar();
  const std::optional<QByteArray> third = ahead::take(c, "Klassenliste 5c", [] {});
  ASSERT_TRUE(third);
  EXPECT_EQ(ahead::takenSoFar(), before + 1);
  EXPECT_EQ(stable(*third).find("Klasse 5b"), std::string::npos);
  EXPECT_FALSE(ahead::take(c, "Klassenliste 5c", nullptr));
  EXPECT_EQ(ahead::held(), 0);
}

TEST_F(PdfAhead, NoMoreThanTheLimitIsHeldAndClearForgetsAll) {
  for (int i = 0; i < ahead::heldLimit() + 3; ++i) ahead::offer(list("Liste " + std::to_string(i), 1), "L");
  EXPECT_EQ(ahead::held(), ahead::heldLimit());
  ahead::clear();
  EXPECT_EQ(ahead::held(), 0);
  EXPECT_FALSE(ahead::take(list("Liste 0", 1), "L", nullptr));
}

// No print service answers in the tests: the run asks it once and goes to
// one folder of PDF files, one per list, as without a printer.
TEST_F(PdfAhead, ListsPrintedInTurnAreTheFilesWrittenOneByOne) {
  const fs::path root = fs::temp_directory_path() / ("qx_pdfahead_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::create_directories(root / "single");
  std::vector<Listing> lists;
  for (int i = 0; i < 24; ++i) {
    Listing l;
    l.doc = list("Klasse " + std::to_string(i), 1 + i % 3);
    l.job = outputJob("Klassenliste drucken", "KL_LISTE.PRN", "Klassenliste " + std::to_string(i),
                      "Es wird gedruckt...", "Klassenliste " + std::to_string(i) + " mit Eintragungen", nullptr);
    lists.push_back(l);
  }
  const int takenBefore = ahead::takenSoFar();
  constexpr std::size_t kUnfit = 5;  // cannot be laid out
  std::vector<std::size_t> laidOut;
  std::vector<std::pair<std::size_t, bool>> results;
  int folders = 0;
  static int silent;  // the print service asked and found silent
  silent = 0;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    silent += m.contains(QStringLiteral("does not answer"));
  });
  {
    gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [](const gui::DialogShown&) { return gui::IDOK; });
    gui::DialogAnswererScope folder(gui::DialogShown::Folder, [&](const gui::DialogShown&) {
      ++folders;
      return (root / "run").string();
    });
    printInTurn(
        lists.size(),
        [&](std::size_t i, Listing* out) {
          laidOut.push_back(i);
          *out = lists[i];
          return i != kUnfit;
        },
        [&](std::size_t i, bool ok) { results.emplace_back(i, ok); });
  }
  qInstallMessageHandler(before);
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(silent, 1) << "asked once per run, not once per list";
  // Each list laid out once, in order; the one that could not be is left out.
  std::vector<std::size_t> order(lists.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  EXPECT_EQ(laidOut, order);
  order.erase(order.begin() + kUnfit);
  std::vector<std::pair<std::size_t, bool>> printedAll;
  for (std::size_t i : order) printedAll.emplace_back(i, true);
  EXPECT_EQ(results, printedAll);
  EXPECT_EQ(ahead::held(), 0);
  // The lists after the first come from what was made ahead.
  EXPECT_GT(ahead::takenSoFar(), takenBefore);
  EXPECT_FALSE(fs::exists(root / "run" / pdfNameFor(lists[kUnfit].job)));
  lists.erase(lists.begin() + kUnfit);
  for (const Listing& l : lists) {
    const std::string name = pdfNameFor(l.job);
    ASSERT_TRUE(writePdf(l.doc, (root / "single" / name).string(), jobTitle(l.job)));
    const QByteArray inRun = fileBytes(root / "run" / name), alone = fileBytes(root / "single" / name);
    ASSERT_FALSE(inRun.isEmpty()) << name;
    EXPECT_EQ(stable(inRun), stable(alone)) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "run"), fs::directory_iterator()),
            static_cast<long>(lists.size()));
  const std::string text =
      qx::test::commandOutput("pdftotext '" + (root / "run" / "Klassenliste 23 mit Eintragungen.pdf").string() + "' -");
  EXPECT_NE(text.find("Klasse 23 – Seite 3"), std::string::npos) << text;
  fs::remove_all(root);
}

// A file that cannot be written whole is no PDF written: a full disk
// (/dev/full takes the file but none of its bytes) and a missing folder.
TEST(WritePdf, AFileThatCannotBeWrittenWholeIsReported) {
  gui::ensureQtApplication();
  const Document doc = list("Klasse 5a", 2);
  for (const char* path : {"/dev/full", "/nonexistent-folder/Klassenliste.pdf"})
    EXPECT_FALSE(writePdf(doc, path, "Klassenliste 5a")) << path;
}

}  // namespace
}  // namespace qx::report
