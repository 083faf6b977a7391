// The read-me viewer and its print-out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include "foundation/globals.h"
#include "online/dlgshowpatches.h"
#include "online/rptbittelesen.h"
#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/printer.h"
#include "platform/gui/printer_testing.h"
#include "platform/report/document.h"
#include "platform/report/output_testing.h"
#include "platform/report/rpreport.h"

namespace qx::online {
namespace {

// Uses a temporary UPDATE folder as CUPDATEPFAD; boxes holds every message box shown while view()
// runs.
class ReadMe : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::vector<gui::DialogShown> boxes;
  std::string update() const { return dir.path().toStdString() + "/UPDATE/"; }

  void SetUp() override {
    gui::ensureQtApplication();
    QDir().mkpath(QString::fromStdString(update()));
    SETGLOBAL("CUPDATEPFAD", update());
    SETGLOBAL("QXPRGNAME", std::string("QX-Projekt"));
  }
  void TearDown() override {
    // Clears the default output file, so a PDF path set by a print test does not reach the tests
    // after it.
    gui::setDefaultOutputFile("");
    AXITGLOBAL();
  }
  // Replaces the file's whole contents in the update folder with the given bytes.
  void write(const char* name, const QByteArray& bytes) {
    QFile f(QString::fromStdString(update()) + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // A box text as shown (line ends "\n").
  static std::string lf(std::string s) {
    // The search restarts at p because "\n" is shorter than "\r\n"; for example "a\r\n\r\nb"
    // becomes "a\n\nb".
    for (auto p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p)) s.replace(p, 2, "\n");
    return s;
  }
  // Opens the viewer, lets `look` see it, then ends it with its button.
  void view(const std::function<void(DLGSHOWPATCHES&)>& look) {
    // Message boxes are answered OK and recorded. The dialog hook receives the viewer once it is
    // shown, lets look inspect it, and presses its OK button so that SHOWPATCHES returns. Both
    // hooks end with the scopes.
    gui::DialogAnswererScope hook(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
      boxes.push_back(b);
      return gui::IDOK;
    });
    gui::DialogAnswererScope dlgHook([&](gui::Dialog& d) {
      auto& v = dynamic_cast<DLGSHOWPATCHES&>(d);
      look(v);
      v.PSHOK();
    });
    SHOWPATCHES(nullptr);
  }
};

TEST_F(ReadMe, ShowsTheFileInWindowsCodePage) {
  // Written under a differently cased name, the file is still shown. The bytes are in the Windows
  // code page, which the expected lines decode to quotes and the euro sign.
  write("bitteLESEN.TXT", "Version 4.2.001\r\n\r\n- Sch\xfc\x6c\x65r-Liste \x84neu\x93 sortiert\r\n- Gr\xf6\xdf\x65n \x80\r\n");
  std::string shown;
  view([&](DLGSHOWPATCHES& v) {
    EXPECT_EQ(v.caption(), "Historie der Programmänderungen (BitteLesen-Datei)");
    EXPECT_TRUE(v.MLTEXT()->isReadOnly());
    EXPECT_EQ(v.MLTEXT()->lineWrapMode(), QPlainTextEdit::NoWrap);
    shown = v.MLTEXT()->toPlainText().toStdString();
    std::vector<std::string> want = {"Version 4.2.001", "", "- Schüler-Liste „neu“ sortiert", "- Größen €", ""};
    // lines() splits at CRLF, so the final CRLF leaves an empty last line; the text field shows
    // "\n" line ends.
    EXPECT_EQ(v.lines(), want);
  });
  EXPECT_EQ(shown, "Version 4.2.001\n\n- Schüler-Liste „neu“ sortiert\n- Größen €\n");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ReadMe, MissingAndUnreadableFiles) {
  view([&](DLGSHOWPATCHES& v) {
    EXPECT_EQ(v.MLTEXT()->toPlainText().toStdString(), "BitteLesen.txt nicht gefunden!");
  });
  EXPECT_TRUE(boxes.empty());

  // Something of that name that cannot be read as a file: said in German.
  const std::string notAFile =
      "Die Datei \"BitteLesen.txt\" im Update-Ordner kann nicht gelesen werden: An ihrer Stelle steht keine "
      "gewöhnliche Datei.\r\n\r\nEs wurde nichts verändert. Bitte lassen Sie den Update-Ordner von der "
      "Systembetreuung prüfen.";
  const std::string path = update() + "BitteLesen.txt";
  // Neither a folder nor a FIFO is read as the read-me. readMeText reports the German error and
  // returns empty or blank text, and the viewer shows that error in one Fehler box.
  const std::vector<std::pair<std::string, std::function<bool()>>> cases = {
      {"a folder", [&] { return QDir().mkpath(QString::fromStdString(path)); }},
      {"a FIFO", [&] { return ::mkfifo(path.c_str(), 0644) == 0; }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // Removes whichever kind the previous case left at the path before making the next one.
    QDir(QString::fromStdString(path)).removeRecursively();
    QFile::remove(QString::fromStdString(path));
    ASSERT_TRUE(make());
    std::string error;
    std::string text = readMeText(path, &error);
    EXPECT_EQ(error, notAFile);
    EXPECT_EQ(text.find_first_not_of(' '), std::string::npos);
    boxes.clear();
    view([&](DLGSHOWPATCHES&) {});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Fehler");
    EXPECT_EQ(boxes[0].text, lf(notAFile));
    EXPECT_EQ(boxes[0].icon, static_cast<unsigned>(gui::MB_ICONEXCLAMATION));
  }
}

// A read-me far larger than any change history (sparse, 1.5 GiB) is not
// read: the viewer says so in a box and opens with a short line.
TEST_F(ReadMe, AFileOverTheLimitIsToldAndNotRead) {
  write("BitteLesen.txt", "");
  const QString path = QString::fromStdString(update()) + "BitteLesen.txt";
  // 3 << 29 is 1,610,612,736 bytes (1.5 GiB, that is 1,536 MiB), which the box writes as "1.536
  // MB" with a German thousands point. The resize makes the file sparse, so it takes no disk
  // space.
  ASSERT_TRUE(QFile::resize(path, qint64{3} << 29));
  std::string shown;
  view([&](DLGSHOWPATCHES& v) { shown = v.MLTEXT()->toPlainText().toStdString(); });
  EXPECT_EQ(shown, "BitteLesen.txt ist zu groß zum Anzeigen.");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Hinweis");
  EXPECT_EQ(boxes[0].text,
            "Die Datei \"BitteLesen.txt\" im Update-Ordner ist zu groß, um sie anzuzeigen (1.536 MB; angezeigt "
            "werden Dateien bis 4 MB).\n\nEs wurde nichts verändert. Sie können die Datei mit einem anderen "
            "Programm öffnen.");
  // Up to the limit the file is read whole (lines of 128 bytes); one byte
  // more is refused, and the box tells it apart from the limit.
  QByteArray lines;
  while (static_cast<std::uint64_t>(lines.size()) < kReadMeLimit) lines += QByteArray(126, 'x') + "\r\n";
  struct Case {
    QByteArray bytes;
    std::string notice;
  };
  // Each line is 128 bytes, so the loop stops exactly at the limit, which the box calls 4,096 KB
  // (4,194,304 bytes, 32,768 lines). One byte more, 4,194,305, shows as 4.097 KB, so the size is
  // rounded up and never matches the limit.
  const std::vector<Case> cases = {
      {lines, ""},
      {lines + "x",
       "Die Datei \"BitteLesen.txt\" im Update-Ordner ist zu groß, um sie anzuzeigen (4.097 KB; angezeigt werden "
       "Dateien bis 4.096 KB).\r\n\r\nEs wurde nichts verändert. Sie können die Datei mit einem anderen Programm "
       "öffnen."},
  };
  for (const Case& c : cases) {
    write("BitteLesen.txt", c.bytes);
    std::string error, notice;
    std::string text = readMeText(update() + "BitteLesen.txt", &error, &notice);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(notice, c.notice) << c.bytes.size();
    // The text comes back whole exactly when there is no notice. Notices keep CRLF; only the box
    // turns them into "\n".
    EXPECT_EQ(text.size() == static_cast<std::size_t>(c.bytes.size()), c.notice.empty()) << c.bytes.size();
  }
}

// Lines are bounded as well as bytes: 4 MiB of line breaks, however they
// end, or a line too long for the text field, are told and not shown.
TEST_F(ReadMe, LinesAreBoundedAsWellAsBytes) {
  // Every case stays within the byte limit, since 4 MiB is read whole, so only the line checks can
  // refuse these files.
  const auto tooMany = [](const std::string& n) {
    return "Die Datei \"BitteLesen.txt\" im Update-Ordner hat zu viele Zeilen, um sie anzuzeigen (" + n +
           " Zeilen; angezeigt werden Dateien bis 50.000 Zeilen).\r\n\r\nEs wurde nichts verändert. Sie können die "
           "Datei mit einem anderen Programm öffnen.";
  };
  const std::string tooLong =
      "Die Datei \"BitteLesen.txt\" im Update-Ordner hat zu lange Zeilen, um sie anzuzeigen (eine Zeile hat 2.001 "
      "Zeichen; angezeigt werden Zeilen bis 2.000 Zeichen).\r\n\r\nEs wurde nichts verändert. Sie können die Datei "
      "mit einem anderen Programm öffnen.";
  auto repeated = [](const QByteArray& line, int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += line;
    return out;
  };
  struct Case {
    std::string name;
    QByteArray bytes;
    std::string notice;
  };
  const int mib4 = 4 << 20;
  // 2,097,152 CRLF pairs end in an empty last line, which gives 2,097,153 lines. A lone LF or a
  // lone CR each break a line too, giving 4,194,305. "Ende" after 49,999 lines makes 50,000
  // (shown), and after 50,000 it makes 50,001 (refused).
  const std::vector<Case> cases = {
      {"4 MiB of CR LF", repeated("\r\n", mib4 / 2), tooMany("2.097.153")},
      {"4 MiB of LF", QByteArray(mib4, '\n'), tooMany("4.194.305")},
      {"4 MiB of CR", QByteArray(mib4, '\r'), tooMany("4.194.305")},
      {"50,000 lines", repeated("Zeile\r\n", 49999) + "Ende", ""},
      {"50,001 lines", repeated("Zeile\r\n", 50000) + "Ende", tooMany("50.001")},
      {"a line of 2,000", "Anfang\r\n" + QByteArray(2000, 'x') + "\r\nEnde\r\n", ""},
      {"a line of 2,001", "Anfang\r\n" + QByteArray(2001, 'x') + "\r\nEnde\r\n", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("BitteLesen.txt", c.bytes);
    std::string error, notice;
    const std::string text = readMeText(update() + "BitteLesen.txt", &error, &notice);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(notice, c.notice);
    // Either the file verbatim or the short line; never part of the file.
    EXPECT_EQ(text, c.notice.empty() ? c.bytes.toStdString() : "BitteLesen.txt ist zu groß zum Anzeigen.");
  }
  // The viewer says so in a box.
  write("BitteLesen.txt", repeated("Zeile\r\n", 50000) + "Ende");
  std::vector<std::string> shown;
  // The viewer shows the short line as its only line, and the Hinweis box repeats the notice with
  // "\n" line ends.
  view([&](DLGSHOWPATCHES& v) { shown = v.lines(); });
  EXPECT_EQ(shown, std::vector<std::string>{"BitteLesen.txt ist zu groß zum Anzeigen."});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Hinweis");
  EXPECT_EQ(boxes[0].text, lf(tooMany("50.001")));
}

// Runs pdftotext with layout kept and writes to standard output, waiting at most 30 seconds. If
// the tool is missing or fails, the result is empty, so the find checks fail.
std::string pdfText(const QString& pdf) {
  QProcess p;
  p.start("pdftotext", {"-layout", pdf, "-"});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).toStdString();
}

TEST_F(ReadMe, PrintsToPdf) {
  QByteArray file;
  // The Windows code page bytes must print as äöüß. 150 lines fill three pages, and a fourth must
  // not appear.
  for (int i = 1; i <= 150; ++i) file += "Zeile " + QByteArray::number(i) + " \xe4\xf6\xfc\xdf\r\n";
  write("BitteLesen.txt", file);
  QString pdf = dir.filePath("bittelesen.pdf");
  gui::setDefaultOutputFile(pdf.toStdString());
  view([&](DLGSHOWPATCHES& v) { v.PSHPRINT(); });
  ASSERT_TRUE(QFile::exists(pdf));
  // The PDF is copied out only when QX_KEEP_PDF names a target.
  if (QString keep = qEnvironmentVariable("QX_KEEP_PDF"); !keep.isEmpty()) QFile::copy(pdf, keep);
  std::string text = pdfText(pdf);
  EXPECT_NE(text.find("BitteLesen-Datei QX-Projekt"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("Ausdruck: " + QDate::currentDate().toString("dd.MM.yyyy").toStdString()), std::string::npos);
  EXPECT_NE(text.find("Seite: 1"), std::string::npos);
  EXPECT_NE(text.find("Seite: 3"), std::string::npos);
  EXPECT_EQ(text.find("Seite: 4"), std::string::npos);
  EXPECT_NE(text.find("Zeile 1 äöüß"), std::string::npos);
  EXPECT_NE(text.find("Zeile 150 äöüß"), std::string::npos);
  // Every line once, in order.
  std::size_t at = 0;
  for (int i = 1; i <= 150; ++i) {
    std::size_t next = text.find("Zeile " + std::to_string(i) + " ", at);
    ASSERT_NE(next, std::string::npos) << i;
    at = next;
  }
  EXPECT_TRUE(boxes.empty());
}

// Without a printer the PDF is offered under the read-me's own name.
TEST_F(ReadMe, ThePdfIsOfferedUnderTheDocumentName) {
  write("BitteLesen.txt", "Zeile\r\n");
  std::vector<report::OutputRequest> requests;
  // The hook receives the output request in place of a real print; the print job asks for PRNT.PRN
  // and a PDF named after the document.
  report::setOutputHook([&](const report::OutputRequest& r) { requests.push_back(r); });
  view([&](DLGSHOWPATCHES& v) { v.PSHPRINT(); });
  report::setOutputHook(nullptr);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, report::OutputRequest::Print);
  EXPECT_EQ(requests[0].printFile, "PRNT.PRN");
  EXPECT_EQ(requests[0].pdfName, "BitteLesen-Datei.pdf");
}

// The preview of the job goes the one path too; without a printer the
// viewer's print says so and saves the text as a PDF file.
TEST_F(ReadMe, PreviewAndPdfWithoutAPrinter) {
  std::vector<report::OutputRequest> requests;
  report::setOutputHook([&](const report::OutputRequest& r) { requests.push_back(r); });
  // Constructing with true runs the preview at once; the preview asks for PRINT.PRN, not the
  // PRNT.PRN of the viewer's print.
  RPTBITTELESEN preview(nullptr, true, {"Zeile 1"}, "BitteLesen-Datei");
  report::setOutputHook(nullptr);
  EXPECT_TRUE(preview.printed());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, report::OutputRequest::Preview);
  EXPECT_EQ(requests[0].printFile, "PRINT.PRN");
  EXPECT_EQ(requests[0].previewTitle, "Report");

  // The rest needs a machine without a default printer, where printing falls back to a PDF.
  if (gui::Printer::hasSystemDefaultPrinter()) GTEST_SKIP() << "this machine has a default printer";
  // The literal is split so that the hex escape ends after \xdf; joined, "\xdfere" would read the
  // e as more hex digits.
  write("BitteLesen.txt", "Neu in 4.2: gr\xf6\xdf" "ere Listen\r\n");
  const QString pdf = dir.filePath("gewählt.pdf");
  std::string suggested;
  {
    // Records the path the save dialog suggests and answers with the chosen PDF.
    gui::DialogAnswererScope pdfFile(gui::DialogShown::SaveFile, [&](const gui::DialogShown& asked) {
      suggested = asked.start;
      return pdf.toStdString();
    });
    view([&](DLGSHOWPATCHES& v) { v.PSHPRINT(); });
  }
  EXPECT_EQ(QFileInfo(QString::fromStdString(suggested)).fileName(), "BitteLesen-Datei.pdf");
  ASSERT_EQ(boxes.size(), 1u);
  // The tests' print service never answers.
  EXPECT_EQ(boxes[0].caption, report::kNoServiceCaption);
  EXPECT_EQ(boxes[0].text.rfind("Der Druckdienst antwortet nicht, es kann zurzeit nicht gedruckt werden. Der Text "
                                "wird deshalb", 0), 0u) << boxes[0].text;
  EXPECT_NE(pdfText(pdf).find("Neu in 4.2: größere Listen"), std::string::npos) << pdfText(pdf);
}

TEST_F(ReadMe, PagesBreakTenMillimetresAboveTheEnd) {
  // The line counts cover an empty job, a single line, counts near one page and several pages.
  for (std::size_t lines : {std::size_t(0), std::size_t(1), std::size_t(10), std::size_t(59), std::size_t(61),
                            std::size_t(300)}) {
    SCOPED_TRACE(lines);
    std::vector<std::string> text;
    for (std::size_t i = 0; i < lines; ++i) text.push_back("Zeile " + std::to_string(i + 1));
    RPTBITTELESEN job(text, "BitteLesen-Datei");
    report::RpPrinter device(nullptr, &job);
    report::Document doc;
    ASSERT_TRUE(device.run(&doc));
    // Body lines: texts at column 1 (left margin 20 + 1).
    std::size_t printed = 0;
    const double h = [] {
      report::RpPrinter d(nullptr, nullptr);
      d.SetFont("Arial", 10);
      return d.AvgCharHeight();
    }();
    const double limit = 10 + (297 - 20) - 10;  // top margin + print-area length - 10
    // Lines sit at 25 + k·h, and the last one must not pass limit, so a page holds floor((limit −
    // 25) / h) + 1 lines.
    const std::size_t perPage = static_cast<std::size_t>((limit - 10 - 15) / h) + 1;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
      double first = -1;
      std::size_t onPage = 0;
      bool header = false;
      for (const report::Op& op : doc.pages[p].ops) {
        if (op.kind != report::Op::Text) continue;
        if (op.text == "Seite: " + std::to_string(p + 1)) header = true;
        if (op.x != 21) continue;
        if (first < 0) first = op.y;
        EXPECT_LE(op.y, limit + 1e-9);
        ++onPage;
      }
      EXPECT_TRUE(header);
      if (onPage) {
        EXPECT_DOUBLE_EQ(first, 10 + 15);
      }
      if (p + 1 < doc.pages.size()) {
        EXPECT_EQ(onPage, perPage);
      }
      printed += onPage;
    }
    EXPECT_EQ(printed, lines);
    // An empty job still prints one page with its header; otherwise the page count is the line
    // count divided by perPage, rounded up.
    EXPECT_EQ(doc.pages.size(), lines == 0 ? 1 : (lines + perPage - 1) / perPage);
  }
}

// A print area too short for even one line below the header still prints
// one line a page, so the job ends.
TEST_F(ReadMe, APrintAreaShorterThanALineStillTakesOneLineAPage) {
  // Margins of 140 each leave 17 mm of print area, which ends above where the body starts. Five
  // lines must still make five pages of one line each, so the job finishes.
  struct ShortPaper : RPTBITTELESEN {
    using RPTBITTELESEN::RPTBITTELESEN;
    int PRINTSTART(report::RpPrinter& d) override {
      const int r = RPTBITTELESEN::PRINTSTART(d);
      d.TopMargin = 140;
      d.BottomMargin = 140;  // 17 mm of print area: the body starts below its end
      return r;
    }
  };
  std::vector<std::string> text;
  for (int i = 1; i <= 5; ++i) text.push_back("Zeile " + std::to_string(i));
  ShortPaper job(text, "BitteLesen-Datei");
  report::RpPrinter device(nullptr, &job);
  report::Document doc;
  ASSERT_TRUE(device.run(&doc));
  ASSERT_EQ(doc.pages.size(), 5u);
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    std::vector<std::string> body;
    for (const report::Op& op : doc.pages[p].ops)
      if (op.kind == report::Op::Text && op.x == 21) body.push_back(op.text);
    EXPECT_EQ(body, std::vector<std::string>{"Zeile " + std::to_string(p + 1)}) << p;
  }
}

}  // namespace
}  // namespace qx::online
