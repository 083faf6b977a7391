// The error log "VOERROR.LOG": message and report layout, code page,
// fallback folders, unwritable folders, two writers at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "foundation/error.h"
#include "foundation/globals.h"
#include "platform/win/cp1252.h"
#include "tests/foundation/error_support.h"

using qx::Value;
using qxtest::makeError;

namespace {

class ErrorLogTest : public qxtest::CoreTest {};

// Splits on CRLF only. A final CRLF adds no empty line, an empty text gives none, and a bare LF
// stays inside a line. For example, "a\r\n\r\nb" gives {"a", "", "b"}.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Returns false for any LF without a CR before it, or any CR without an LF after it, including a
// CR as the last byte. For example, "a\r" gives false.
bool onlyCrLfLineEnds(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

// The FILENAME is trimmed and split into a "Datei" line and a "Pfad" line. GENCODE 21 supplies the
// heading text, the description is repeated as "Erläuterung", LONG is shown as LONGINT, and "2.
// Argument " keeps its trailing space.
TEST(ErrorMessage, FullRecordGivesEveryLineInOrder) {
  qx::ERROR e;
  e.GENCODE = 21;
  e.DESCRIPTION = "Tabelle gesperrt";
  e.SUBSYSTEM = "DBFCDX";
  e.SUBCODE = 1001;
  e.SUBCODETEXT = "Open error";
  e.OPERATION = "DBUSEAREA";
  e.FUNCSYM = "DBSCHUELER:INIT";
  e.FILENAME = "  /daten/Schule/Schueler.dbf ";
  e.ARG = "abc";
  e.ARGTYPE = qx::vt::STRING;
  e.ARGNUM = 2;
  e.ARGTYPEREQ = qx::vt::LONG;
  EXPECT_EQ(qx::ERRORMESSAGE(e),
            "Fehlermeldung: FEHLER BEIM ÖFFNEN\r\n"
            "Tabelle gesperrt\r\n"
            "Subsystem: DBFCDX\r\n"
            "Error Subcode: 1001 (Open error)\r\n"
            "Operation: DBUSEAREA\r\n"
            "Funktion: DBSCHUELER:INIT\r\n"
            "Datei: Schueler.dbf\r\n"
            "Pfad: /daten/Schule/\r\n"
            "Argument: abc\r\n"
            "Typ: STRING\r\n"
            "2. Argument \r\n"
            "Erwarteter Typ: LONGINT\r\n"
            "Erläuterung: Tabelle gesperrt\r\n");
}

TEST(ErrorMessage, OptionalLines) {
  // Builds a default record, lets the lambda fill some fields, and returns the composed message.
  auto make = [](auto fill) {
    qx::ERROR e;
    fill(e);
    return qx::ERRORMESSAGE(e);
  };
  struct Case {
    std::string got;
    const char* expected;
  } cases[] = {
      {make([](qx::ERROR&) {}), "Fehlermeldung: \r\n"},
      {make([](qx::ERROR& e) {
         // Severity 1 turns the heading into "Warnung :  " with two spaces before the description.
         e.SEVERITY = 1;
         e.DESCRIPTION = "Achtung";
       }),
       "Warnung :  Achtung\r\nErläuterung: Achtung\r\n"},
      {make([](qx::ERROR& e) {
         // A subcode without SUBCODETEXT is printed without the parenthesised text.
         e.GENCODE = 24;
         e.SUBCODE = 5;
       }),
       "Fehlermeldung: SCHREIBFEHLER\r\nError Subcode: 5\r\n"},
      {make([](qx::ERROR& e) {
         // With no ARG and equal types, neither an argument line nor type lines appear.
         e.GENCODE = 1;
         e.ARGTYPE = qx::vt::STRING;
         e.ARGTYPEREQ = qx::vt::STRING;
       }),
       "Fehlermeldung: ARGUMENTFEHLER\r\n"},
      {make([](qx::ERROR& e) { e.FILENAME = "C:\\Daten\\Schueler.dbf"; }),
       "Fehlermeldung: \r\nDatei: Schueler.dbf\r\nPfad: C:\\Daten\\\r\n"},
      {make([](qx::ERROR& e) { e.FILENAME = "C:Datei"; }),
       "Fehlermeldung: \r\nDatei: Datei\r\nPfad: C:\r\n"},
      {make([](qx::ERROR& e) { e.FILENAME = "Schueler.dbf"; }),
       "Fehlermeldung: \r\nDatei: Schueler.dbf\r\nPfad: \r\n"},
      {make([](qx::ERROR& e) { e.DESCRIPTION = "eins\nzwei\rdrei"; }),
       "Fehlermeldung: eins\r\nzwei\r\ndrei\r\nErläuterung: eins\r\nzwei\r\ndrei\r\n"},
  };
  // The FILENAME cases split at the last backslash or colon, and a name with neither gives an
  // empty "Pfad". A bare LF or CR in the description becomes CRLF in both places it appears.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Fixed facts make the report comparable byte for byte. 8·1024·1048576 bytes appears as "8193 MB",
// and 1048575 bytes appears as "1 MB".
qx::ErrorReportFacts fixedFacts(std::string dataFolder) {
  qx::ErrorReportFacts f;
  f.count = 3;
  f.date = qx::Date(2026, 12, 14);
  f.time = "09:05:07";
  f.programName = "QX-Projekt";
  f.version = "4.2.001";
  f.buildDate = "01.09.2026";
  f.exeName = "QXProjekt";
  f.programFolder = "/opt/qxprojekt/";
  f.dataFolder = std::move(dataFolder);
  f.osText = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0";
  f.processorType = 8664;
  f.memoryA = 8ULL * 1048576 * 1024;  // 8 GB exactly
  f.memoryB = 1048575;                // just under 1 MB
  return f;
}

TEST_F(ErrorLogTest, ReportLayoutMatchesTheGoldenFileByteForByte) {
  // 78 + 3 + 5 = 86 characters: the folder goes on in the second line.
  const std::string folder = std::string(78, 'a') + "äöü" + "/xyz/";
  const std::string message = "Fehlermeldung: SCHREIBFEHLER\r\nErläuterung: voll\r\n";
  const std::vector<std::string> stack = {"DBCHECK (Zeile: 3)", "WINSHELL:FILECHECK (Zeile: 12)"};
  // The data folder is cut after 80 characters, not bytes, so "äö" ends the first line. The
  // continuation is indented 11 spaces and padded with 74 spaces to 80 characters (6 + 74).
  std::string golden =
      std::string(60, '*') + "Fehler :3\r\n"
      "Datum: 14.12.2026  Uhrzeit: 09:05:07\r\n"
      "\r\n"
      "Programmname: QX-Projekt 4.2.001\r\n"
      "Erstellungsdatum: 01.09.2026\r\n"
      "Programmdatei: QXProjekt\r\n"
      "Programmpfad: /opt/qxprojekt/\r\n"
      "Datenpfad: " + std::string(78, 'a') + "äö\r\n" +
      std::string(11, ' ') + "ü/xyz/" + std::string(74, ' ') + "\r\n"
      "Betriebssystem: Debian GNU/Linux 12 (bookworm), Linux 6.1.0\r\n"
      "Prozessortyp: 8664\r\n"
      "Arbeitsspeicher: 8193 MB / 1 MB\r\n"
      "\r\n"
      "Fehlermeldung: SCHREIBFEHLER\r\n"
      "Erläuterung: voll\r\n"
      "\r\n"
      "Callstack: \r\n"
      "DBCHECK (Zeile: 3)\r\n"
      "WINSHELL:FILECHECK (Zeile: 12)\r\n";
  const std::string goldenFile = dir.path() + "golden.log";
  // The golden text is converted to Windows-1252 first, because the log stores umlauts as single
  // bytes.
  qxtest::writeAll(goldenFile, qx::cp1252::fromUtf8(golden));

  // OPENERRORLOG returns a file descriptor, or -1 on failure; the caller closes it.
  int fd = qx::OPENERRORLOG();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(qx::WRITEERRORLOG(fd, qx::composeErrorReport(fixedFacts(folder), message, stack)));
  ::close(fd);

  const std::string written = qxtest::readAll(logPath());
  EXPECT_EQ(written, qxtest::readAll(goldenFile));
  // Windows-1252 on disk: ä is one byte 0xE4.
  EXPECT_NE(written.find("Erl\xE4uterung: voll\r\n"), std::string::npos);
  EXPECT_TRUE(onlyCrLfLineEnds(written));
}

TEST_F(ErrorLogTest, DataFolderLinesAreAlways80CharactersWide) {
  struct Case {
    std::string folder;
    std::string line8, line9;
  } cases[] = {
      {"/d/", "/d/" + std::string(77, ' '), std::string(80, ' ')},
      {"", std::string(80, ' '), std::string(80, ' ')},
      {std::string(80, 'x'), std::string(80, 'x'), std::string(80, ' ')},
      {std::string(81, 'x'), std::string(80, 'x'), "x" + std::string(79, ' ')},
      // Longer than 160: the rest is not shown.
      {std::string(150, 'x') + std::string(150, 'y'), std::string(80, 'x'),
       std::string(70, 'x') + std::string(10, 'y')},
  };
  for (const Case& c : cases) {
    // A minimal message and an empty call stack; only the header lines are checked.
    auto lines = splitCrLf(qx::composeErrorReport(fixedFacts(c.folder), "m\r\n", {}));
    ASSERT_GT(lines.size(), 9u);
    EXPECT_EQ(lines[7], "Datenpfad: " + c.line8);
    EXPECT_EQ(lines[8], std::string(11, ' ') + c.line9);
  }
}

// "Ł", "ź" and the emoji each become a single "?", while "ó" and the umlauts survive as one
// code-page byte each.
TEST_F(ErrorLogTest, TextsOutsideTheCodePageBecomeQuestionMarks) {
  dialog.answer = qx::choice::IGNORE;
  // GENCODE 24 with CANDEFAULT, together with IGNORE, lets raiseError return instead of breaking
  // out.
  auto e = makeError(24, 0, true);
  e->DESCRIPTION = "Łódź 😀 ok";
  e->FILENAME = "/daten/Ärger/Übung.dbf";
  qx::raiseError(e);
  const std::string bytes = logText();
  EXPECT_NE(bytes.find("Erl\xE4uterung: ?\xF3" "d? ? ok\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("Datei: \xDC" "bung.dbf\r\nPfad: /daten/\xC4rger/\r\n"), std::string::npos);
  // Every byte is a character of the code page: reading it back gives
  // valid text again.
  EXPECT_EQ(qx::cp1252::fromUtf8(qx::cp1252::toUtf8(bytes)), bytes);
  EXPECT_TRUE(onlyCrLfLineEnds(bytes));
}

// The description appears twice (heading and "Erläuterung"), so the log exceeds 2 MiB. It still
// holds one report and ends with an empty call stack, because no routine is traced.
TEST_F(ErrorLogTest, AVeryLongValueStaysOneWholeReport) {
  dialog.answer = qx::choice::IGNORE;
  auto e = makeError(24, 0, true);
  e->DESCRIPTION = std::string(1 << 20, 'z');
  e->ARG = std::string(100000, 'a') + "\n" + std::string(10, 'b');
  qx::raiseError(e);
  const std::string log = logText();
  EXPECT_EQ(qxtest::reportCount(log), 1u);
  EXPECT_GT(log.size(), 2u * (1u << 20));
  EXPECT_TRUE(log.size() >= 13 && log.compare(log.size() - 13, 13, "Callstack: \r\n") == 0);
  EXPECT_TRUE(onlyCrLfLineEnds(log));
  ASSERT_EQ(dialog.requests.size(), 1u);
}

// Each report has 13 header lines (0 to 12), then the message lines, a blank line and "Callstack:
// ". The stack is empty here, so a report is 13 + msgLines + 2 lines.
TEST_F(ErrorLogTest, TheHandlersReportHasTheLayoutOfTheLog) {
  dialog.answer = qx::choice::IGNORE;
  auto e = makeError(24, 0, true);
  e->DESCRIPTION = "Platte voll";
  qx::raiseError(e);
  qx::raiseError(e);
  const std::string log = qx::cp1252::toUtf8(logText());
  EXPECT_EQ(qxtest::reportCount(log), 2u);
  auto lines = splitCrLf(log);
  const std::string msg = qx::ERRORMESSAGE(*e);
  const size_t msgLines = splitCrLf(msg).size();
  const size_t perReport = 13 + msgLines + 2;
  ASSERT_EQ(lines.size(), 2 * perReport);
  for (size_t r = 0; r < 2; ++r) {
    const auto* l = &lines[r * perReport];
    EXPECT_TRUE(std::regex_match(l[0], std::regex("\\*{60}Fehler :[0-9]+")));
    EXPECT_TRUE(std::regex_match(
        l[1], std::regex("Datum: [0-3][0-9]\\.[01][0-9]\\.20[0-9][0-9]  Uhrzeit: "
                         "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << l[1];
    EXPECT_FALSE(qx::Date::fromText(l[1].substr(7, 10)).isEmpty());
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], "Programmname: QX-Projekt 4.2.001");
    EXPECT_EQ(l[4], "Erstellungsdatum: 01.09.2026");
    EXPECT_EQ(l[5], "Programmdatei: QXProjekt");
    EXPECT_EQ(l[6], "Programmpfad: /opt/qxprojekt/");
    // The expected lines are built the same way the writer lays them out: padded to 160 and split
    // at 80.
    std::string folder = dataFolder;
    folder.resize(160, ' ');
    EXPECT_EQ(l[7], "Datenpfad: " + folder.substr(0, 80));
    EXPECT_EQ(l[8], std::string(11, ' ') + folder.substr(80));
    EXPECT_TRUE(std::regex_match(l[9], std::regex("Betriebssystem: .+"))) << l[9];
    EXPECT_TRUE(std::regex_match(l[10], std::regex("Prozessortyp: [0-9]+")));
    EXPECT_TRUE(std::regex_match(l[11], std::regex("Arbeitsspeicher: [1-9][0-9]* MB / [1-9][0-9]* MB")))
        << l[11];
    EXPECT_EQ(l[12], "");
    std::string body;
    for (size_t i = 0; i < msgLines; ++i) body += l[13 + i] + "\r\n";
    EXPECT_EQ(body, msg);
    EXPECT_EQ(l[13 + msgLines], "");
    EXPECT_EQ(l[14 + msgLines], "Callstack: ");
  }
}

// The log goes to the data folder, else the settings folder, else "qxprojekt/" under
// XDG_STATE_HOME. After AXITGLOBAL clears every named value, the state folder is still used.
TEST_F(ErrorLogTest, AMissingDataFolderFallsBackToTheSettingsFolderThenTheStateFolder) {
  dialog.answer = qx::choice::IGNORE;
  const std::string missing = dir.path() + "gibtsnicht/";
  const std::string settings = dir.sub("Einstellungen");
  const std::string state = dir.sub("state");
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);

  qx::SETGLOBAL("CDATPFAD", missing);
  qx::SETGLOBAL("CINIPFAD", settings);
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(qxtest::reportCount(qxtest::readAll(settings + "VOERROR.LOG")), 1u);

  // An empty Value removes the settings folder, which forces the state-folder fallback.
  qx::SETGLOBAL("CINIPFAD", Value());
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(qxtest::reportCount(qxtest::readAll(state + "qxprojekt/VOERROR.LOG")), 1u);

  // Before the folders are known (the handler is installed first).
  qx::AXITGLOBAL();
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(qxtest::reportCount(qxtest::readAll(state + "qxprojekt/VOERROR.LOG")), 2u);

  // The missing data folder is not created by the fallback.
  EXPECT_FALSE(qx::win::pathExists(missing));
  EXPECT_FALSE(qx::win::pathExists("VOERROR.LOG"));  // never the current folder
  // All three errors still showed their dialog, whichever folder took the log.
  EXPECT_EQ(dialog.requests.size(), 3u);
  ::unsetenv("XDG_STATE_HOME");
}

TEST_F(ErrorLogTest, ALogThatCannotBeOpenedWritesNothingAndTheDialogStillShows) {
  // A folder with the log's name makes opening fail, while the dialog must still appear.
  std::filesystem::create_directory(logPath());  // a folder in the log's place
  dialog.answer = qx::choice::IGNORE;
  EXPECT_EQ(qx::raiseError(makeError(24, 0, true)).action, qx::ErrorAction::Default);
  EXPECT_EQ(dialog.requests.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(logPath()));
  EXPECT_EQ(qx::OPENERRORLOG(), -1);
  // Writing to -1 reports failure instead of writing anywhere.
  EXPECT_FALSE(qx::WRITEERRORLOG(-1, "x"));
}

// The data folder loses write permission. The log must then be written nowhere, not even to the
// writable state folder.
TEST_F(ErrorLogTest, AnUnwritableDataFolderWritesNothingAndNothingElsewhere) {
  // Runs in a child that is not the super-user, so permissions bind.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string state = dir.sub("state");
  std::filesystem::permissions(state, std::filesystem::perms(0777));
  std::filesystem::permissions(dataFolder, std::filesystem::perms(0555));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A root child switches to user and group 65534 so that the permission bits apply; exit code
    // 90 means the switch failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    dialog.answer = qx::choice::IGNORE;
    dialog.requests.clear();
    qx::ErrorOutcome out = qx::raiseError(makeError(24, 0, true));
    bool ok = out.action == qx::ErrorAction::Default && dialog.requests.size() == 1 &&
              !qx::win::pathExists(logPath()) && !qx::win::pathExists(state + "qxprojekt/VOERROR.LOG");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(qx::win::pathExists(logPath()));
}

// An existing "voerror.log" is appended to after its "alt" line, and no upper-case file is created
// next to it.
TEST_F(ErrorLogTest, AnExistingLogInAnotherCaseIsContinued) {
  const std::string lower = dataFolder + "voerror.log";
  qxtest::writeAll(lower, "alt\r\n");
  dialog.answer = qx::choice::IGNORE;
  qx::raiseError(makeError(24, 0, true));
  EXPECT_FALSE(qx::win::pathExists(logPath()));
  const std::string log = qxtest::readAll(lower);
  EXPECT_EQ(log.rfind("alt\r\n" + std::string(60, '*'), 0), 0u);
  EXPECT_EQ(qxtest::reportCount(log), 1u);
}

// A new log must not carry the write bit for others.
TEST_F(ErrorLogTest, ANewLogIsNotWritableForEveryone) {
  dialog.answer = qx::choice::IGNORE;
  qx::raiseError(makeError(24, 0, true));
  struct stat sb {};
  ASSERT_EQ(::stat(logPath().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & S_IWOTH, 0u);
}

// Two children each append 150 reports of several thousand bytes at the same time. Each report
// must be whole and carry a unique marker, which shows that appends neither mix nor get lost.
TEST_F(ErrorLogTest, TwoProcessesAppendingAtOnceLoseAndInterleaveNothing) {
  constexpr int kPerProcess = 150;
  const std::string padding(3000, 'p');
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    pids[k] = ::fork();
    ASSERT_GE(pids[k], 0);
    if (pids[k] == 0) {
      ::close(gate[1]);
      char c;
      // read blocks until the parent closes the last write end and then returns 0, which releases
      // both children together.
      while (::read(gate[0], &c, 1) > 0) {
      }
      qx::setErrorDialog([](const qx::ErrorDialogRequest&) { return qx::choice::IGNORE; });
      for (int i = 0; i < kPerProcess; ++i) {
        auto e = makeError(24, 0, true);
        e->DESCRIPTION = "P" + std::to_string(k) + "-" + std::to_string(i) + " " + padding;
        qx::raiseError(e);
      }
      ::_exit(0);
    }
  }
  ::close(gate[0]);
  ::close(gate[1]);  // both start now
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }

  const std::string log = qx::cp1252::toUtf8(logText());
  ASSERT_EQ(qxtest::reportCount(log), 2u * kPerProcess);
  const std::string sep = std::string(60, '*') + "Fehler :";
  std::vector<size_t> starts;
  // Collects the start offset of every report separator; the first one must be at offset 0.
  for (size_t pos = 0; (pos = log.find(sep, pos)) != std::string::npos; pos += sep.size())
    starts.push_back(pos);
  ASSERT_EQ(starts.size(), 2u * kPerProcess);
  ASSERT_EQ(starts[0], 0u);
  std::set<std::string> markers;
  for (size_t r = 0; r < starts.size(); ++r) {
    // A report runs up to the next separator, or up to the end of the log.
    size_t end = r + 1 < starts.size() ? starts[r + 1] : log.size();
    std::string report = log.substr(starts[r], end - starts[r]);
    const std::string label = "Erläuterung: ";
    size_t at = report.find(label + "P");
    ASSERT_NE(at, std::string::npos) << r;
    at += label.size();
    // The marker is the text up to the first space, for example "P1-42".
    std::string marker = report.substr(at, report.find(' ', at) - at);
    EXPECT_TRUE(std::regex_match(marker, std::regex("P[01]-[0-9]+"))) << marker;
    markers.insert(marker);
    // The report is whole: its message and its end belong to that marker.
    qx::ERROR expected;
    expected.GENCODE = 24;
    expected.CANDEFAULT = true;
    expected.DESCRIPTION = marker + " " + padding;
    // The report must end with the message built from its own marker and an empty call stack, so
    // no foreign bytes sit inside it.
    const std::string tail = "\r\n" + qx::ERRORMESSAGE(expected) + "\r\nCallstack: \r\n";
    ASSERT_GE(report.size(), tail.size());
    EXPECT_EQ(report.compare(report.size() - tail.size(), tail.size(), tail), 0) << marker;
    EXPECT_EQ(splitCrLf(report).size(), 13 + splitCrLf(qx::ERRORMESSAGE(expected)).size() + 2);
  }
  // 300 distinct markers mean every report arrived exactly once.
  EXPECT_EQ(markers.size(), 2u * kPerProcess);
}

}  // namespace
