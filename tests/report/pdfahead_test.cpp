// PDFs drawn ahead on worker threads: what take() hands out is the PDF of
// that very document, a dropped drawing is not drawn; a run of lists
// printed in turn lays each out once, in order, writes the same files as
// lists written one by one, tells a list whose drawing failed and keeps the
// window served while it waits.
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
#include "tests/common/held_step.h"
#include "tests/common/log_capture.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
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

// A hook for the drawings ahead (failpoint::kDrawAhead): counts them and
// runs `act` on the worker; the other steps go on.
class DrawHook {
 public:
  explicit DrawHook(std::function<bool()> act = {})
      : state_(std::make_shared<State>()), scope_([s = state_, act = std::move(act)](std::string_view step) {
          if (step != failpoint::kDrawAhead) return false;
          ++s->drawn;
          return act ? act() : false;
        }) {}
  // No hook runs on a worker once the test goes on.
  ~DrawHook() { ahead::waitUntilIdle(); }
  int drawn() const { return state_->drawn; }

 private:
  struct State {
    std::atomic<int> drawn{0};
  };
  std::shared_ptr<State> state_;
  win::FailPointScope scope_;
};

class PdfAhead : public ::testing::Test {
 protected:
  void SetUp() override { gui::ensureQtApplication(); }
};

TEST_F(PdfAhead, ADrawingIsThePdfOfItsDocument) {
  DrawHook count;
  const Document a = list("Klasse 5a", 1), b = list("Klasse 5b", 2);
  const ahead::Drawing first = ahead::draw(a, "Klassenliste 5a"), second = ahead::draw(b, "Klassenliste 5b");
  const std::optional<QByteArray> made = ahead::take(second, "Es wird gedruckt...");
  QByteArray here;
  ASSERT_TRUE(renderPdf(b, "Klassenliste 5b", &here));
  ASSERT_TRUE(made);
  EXPECT_EQ(stable(*made), stable(here));
  const std::optional<QByteArray> other = ahead::take(first, {});
  ASSERT_TRUE(other);
  EXPECT_EQ(stable(*other).find("Klasse 5b"), std::string::npos);
  EXPECT_NE(stable(*other), stable(here));
  EXPECT_EQ(count.drawn(), 2);
}

// Dropped, a drawing no worker has started is never drawn; the ones under
// way are finished by their workers, with nobody waiting for them.
TEST_F(PdfAhead, ADroppedDrawingNoWorkerStartedIsNeverDrawn) {
  const int workers = ahead::drawingSideBySide();
  qx::test::HeldStep hold(failpoint::kDrawAhead);
  std::vector<ahead::Drawing> queued;
  for (int i = 0; i < workers + 5; ++i) queued.push_back(ahead::draw(list("Liste " + std::to_string(i), 1), "L"));
  ASSERT_TRUE(hold.holding(workers));
  queued.clear();
  hold.open();
  ahead::waitUntilIdle();
  EXPECT_EQ(hold.calls(failpoint::kDrawAhead), workers);
  EXPECT_FALSE(hold.ranOut());
}

struct RunResult {
  std::vector<std::pair<std::size_t, bool>> printed;
  std::vector<gui::DialogShown> boxes;
  int folders = 0;
};

// Prints `lists` in turn to `folder`: no print service answers in the
// tests, so the run asks it once and goes to one folder of PDF files, one
// per list, as without a printer. `laidOut` hears each list laid out, and
// list `unfit` cannot be.
RunResult printToFolder(const std::vector<Listing>& lists, const fs::path& folder,
                        const std::function<void(std::size_t)>& laidOut = {}, std::size_t unfit = std::size_t(-1)) {
  RunResult r;
  gui::DialogAnswererScope boxes(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
    r.boxes.push_back(b);
    return gui::IDOK;
  });
  gui::DialogAnswererScope chosen(gui::DialogShown::Folder, [&](const gui::DialogShown&) {
    ++r.folders;
    return folder.string();
  });
  printInTurn(
      lists.size(),
      [&](std::size_t i, Listing* out) {
        if (laidOut) laidOut(i);
        *out = lists[i];
        return i != unfit;
      },
      [&](std::size_t i, bool ok) { r.printed.emplace_back(i, ok); });
  return r;
}

std::vector<Listing> classLists(int n) {
  std::vector<Listing> lists;
  for (int i = 0; i < n; ++i) {
    Listing l;
    l.doc = list("Klasse " + std::to_string(i), 1 + i % 3);
    l.job = outputJob("Klassenliste drucken", "KL_LISTE.PRN", "Klassenliste " + std::to_string(i),
                      "Es wird gedruckt...", "Klassenliste " + std::to_string(i) + " mit Eintragungen", nullptr);
    lists.push_back(l);
  }
  return lists;
}

fs::path testRoot() { return fs::temp_directory_path() / ("qx_pdfahead_" + std::to_string(::getpid())); }

fs::path freshFolder(const std::string& name) {
  const fs::path folder = testRoot() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

TEST_F(PdfAhead, ListsPrintedInTurnAreTheFilesWrittenOneByOne) {
  const fs::path run = freshFolder("run"), single = freshFolder("single");
  std::vector<Listing> lists = classLists(24);
  constexpr std::size_t kUnfit = 5;  // cannot be laid out
  std::vector<std::size_t> laidOut;
  static int silent;  // the print service asked and found silent
  silent = 0;
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    silent += m.contains(QStringLiteral("does not answer"));
  });
  RunResult r;
  int drawnAhead = 0;
  {
    DrawHook count;
    r = printToFolder(
        lists, run, [&](std::size_t i) { laidOut.push_back(i); }, kUnfit);
    drawnAhead = count.drawn();
  }
  qInstallMessageHandler(before);
  EXPECT_EQ(r.folders, 1);
  EXPECT_EQ(silent, 1) << "asked once per run, not once per list";
  // Each list laid out once, in order; the one that could not be is left out.
  std::vector<std::size_t> order(lists.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  EXPECT_EQ(laidOut, order);
  order.erase(order.begin() + kUnfit);
  std::vector<std::pair<std::size_t, bool>> printedAll;
  for (std::size_t i : order) printedAll.emplace_back(i, true);
  EXPECT_EQ(r.printed, printedAll);
  // Every list after the first drawn ahead, once.
  EXPECT_EQ(drawnAhead, static_cast<int>(lists.size()) - 2);
  EXPECT_FALSE(fs::exists(run / pdfNameFor(lists[kUnfit].job)));
  lists.erase(lists.begin() + kUnfit);
  for (const Listing& l : lists) {
    const std::string name = pdfNameFor(l.job);
    ASSERT_TRUE(writePdf(l.doc, (single / name).string(), jobTitle(l.job)));
    const QByteArray inRun = fileBytes(run / name), alone = fileBytes(single / name);
    ASSERT_FALSE(inRun.isEmpty()) << name;
    EXPECT_EQ(stable(inRun), stable(alone)) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(run), fs::directory_iterator()), static_cast<long>(lists.size()));
  const std::string text =
      qx::test::commandOutput("pdftotext '" + (run / "Klassenliste 23 mit Eintragungen.pdf").string() + "' -");
  EXPECT_NE(text.find("Klasse 23 – Seite 3"), std::string::npos) << text;
  fs::remove_all(testRoot());
}

// A drawing ahead that fails or throws is the failure of its list, told as
// a file that could not be written; the program goes on and the other lists
// come out.
TEST_F(PdfAhead, AListWhoseDrawingFailsIsToldAndTheOthersComeOut) {
  const std::vector<Listing> lists = classLists(12);
  struct Case {
    const char* what;
    std::function<bool()> third;  // what the third drawing ahead does
    const char* logged;           // why, in the log
  };
  const Case cases[] = {
      {"throws", []() -> bool { throw std::runtime_error("kein Speicher"); }, "kein Speicher"},
      {"fails", [] { return true; }, "the renderer failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = freshFolder(c.what);
    std::atomic<int> nth{0};
    RunResult r;
    qx::test::LogCapture log;
    {
      DrawHook third([&] { return ++nth == 3 ? c.third() : false; });
      r = printToFolder(lists, folder);
    }
    std::vector<std::size_t> failed;
    for (const auto& [i, ok] : r.printed)
      if (!ok) failed.push_back(i);
    ASSERT_EQ(r.printed.size(), lists.size());
    ASSERT_EQ(failed.size(), 1u);
    const std::string path = (folder / pdfNameFor(lists[failed[0]].job)).string();
    std::vector<std::string> told;
    for (const gui::DialogShown& b : r.boxes)
      if (b.caption == "Druckerfehler") told.push_back(b.text);
    EXPECT_EQ(told, std::vector<std::string>{"Die Datei " + path +
                                             " konnte nicht geschrieben werden. Bitte wählen Sie einen anderen Ort."});
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(log.startingWith("pdf: "), std::vector<std::string>{"pdf: \"" + jobTitle(lists[failed[0]].job) +
                                                                  "\" could not be drawn: " + c.logged});
    for (std::size_t i = 0; i < lists.size(); ++i) {
      if (i == failed[0]) continue;
      const std::string text =
          qx::test::commandOutput("pdftotext '" + (folder / pdfNameFor(lists[i].job)).string() + "' -");
      EXPECT_NE(text.find("Klasse " + std::to_string(i) + " – Seite 1"), std::string::npos) << i;
    }
  }
  fs::remove_all(testRoot());
}

// While the run waits for a list, the window thread draws the lists queued
// next, and the window's timers and repaints go on between their pages.
// The workers' first lists are held until the window thread has begun its
// second list, so that it draws two in a row.
TEST_F(PdfAhead, TheWindowIsServedWhileItDrawsAhead) {
  std::vector<Listing> lists = classLists(12);
  for (Listing& l : lists) l.doc = list(l.job.docName, 20);
  const fs::path folder = freshFolder("served");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(0);
  std::vector<int> ticksAtDrawingHere;  // when each list drawn here began
  std::mutex m;
  std::condition_variable secondHere;
  bool ranOut = false;
  RunResult r;
  {
    DrawHook hook([&] {
      std::unique_lock lock(m);
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ticksAtDrawingHere.push_back(ticks);
        secondHere.notify_all();
      } else if (!secondHere.wait_for(lock, std::chrono::seconds(10), [&] { return ticksAtDrawingHere.size() >= 2; })) {
        ranOut = true;
      }
      return false;
    });
    r = printToFolder(lists, folder);
  }
  EXPECT_FALSE(ranOut);
  ASSERT_GE(ticksAtDrawingHere.size(), 2u);
  EXPECT_GE(ticksAtDrawingHere[1] - ticksAtDrawingHere[0], 10) << "timer ticks between the pages";
  EXPECT_EQ(r.printed.size(), lists.size());
  for (const auto& [i, ok] : r.printed) EXPECT_TRUE(ok) << i;
  fs::remove_all(testRoot());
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
