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
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "tests/common/command_output.h"

#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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

// Writes refused by the file system from the size `bytes` on, as a full
// disk refuses them (EFBIG, the signal ignored), for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*signal_)(int);
};

// A list of a run replaces its PDF file after "Ja": a write that fails
// (the file system refuses the bytes, a full disk) leaves the old file
// whole, byte for byte, with nothing beside it, and is told; a file that is
// replaced keeps its mode and group.
TEST(WritePdf, AReplacedFileStaysWholeWhenTheNewOneCannotBeWritten) {
  gui::ensureQtApplication();
  const fs::path root = fs::temp_directory_path() / ("qx_pdfreplace_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  Listing l;
  l.doc = list("Klasse 5a", 2);
  l.job = outputJob("Klassenliste drucken", "KL_LISTE.PRN", "Klassenliste 5a", "Es wird gedruckt...",
                    "Klassenliste 5a mit Eintragungen", nullptr);
  const std::string file = (root / "Klassenliste 5a mit Eintragungen.pdf").string();
  const std::string old = "%PDF-1.4 die Liste von gestern\n" + std::string(20000, 'x');
  // The list printed in a run without a print service: the folder, the
  // question about the file there ("Ja"), then what is told.
  auto replace = [&] {
    std::vector<gui::DialogShown> told;
    gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
      told.push_back(b);
      return b.caption == "Abfrage" ? gui::IDYES : gui::IDOK;
    });
    gui::DialogAnswererScope folder(gui::DialogShown::Folder, [&](const gui::DialogShown&) { return root.string(); });
    printInTurn(1, [&](std::size_t, Listing* out) { *out = l; return true; }, nullptr);
    return told;
  };
  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> fault;
  };
  const Case cases[] = {
      {"the file system refuses the bytes",
       [] { return std::shared_ptr<void>(std::make_shared<FileSizeLimit>(4096)); }},
      {"a full disk", [] {
         return std::shared_ptr<void>(std::make_shared<win::FailPointScope>(
             [](std::string_view step) { return step == win::failpoint::kReplaceWrite; }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary) << old;
    std::vector<gui::DialogShown> told;
    {
      const std::shared_ptr<void> fault = c.fault();
      told = replace();
    }
    EXPECT_TRUE(fileBytes(file).toStdString() == old) << "the old file is no longer whole";
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().caption, "Druckerfehler");
    EXPECT_EQ(told.back().text, "Die Datei " + file +
                                    " konnte nicht geschrieben werden; die bisherige Datei ist unverändert geblieben. "
                                    "Bitte wählen Sie einen anderen Ort.");
  }
  // Replaced: the new list, with the old file's mode and group.
  constexpr unsigned kOffice = 47100;
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) ASSERT_EQ(::chown(file.c_str(), 0, kOffice), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  replace();
  EXPECT_NE(qx::test::commandOutput("pdftotext '" + file + "' -").find("Klasse 5a – Seite 2"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (asRoot) EXPECT_EQ(st.st_gid, kOffice);
  fs::remove_all(root);
}

}  // namespace
}  // namespace qx::report
