/*
 * Tests LOGFILE, which picks a log file from a given name and the program's folder, either appends
 * or starts fresh after moving the old log to a backup, and writes messages as code page 1252
 * lines ending in CRLF, falling back to stderr when the file cannot be used. The fixture points
 * the program path into an App folder inside a temporary folder, so relative log names land there,
 * and restores the previous path afterwards. Further tests cover the error dumps, two processes
 * sharing one log, and the WINDLLVERSION and system facts used for the log.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "foundation/dllversion.h"
#include "foundation/logfile.h"
#include "foundation/sysinfo.h"
#include "platform/win/cp1252.h"
#include "tests/foundation/error_support.h"

using qx::LOGFILE;
using qx::Value;

namespace {

class LogFileTest : public ::testing::Test {
 protected:
  // programPath is process-wide, so it is saved here and restored in TearDown.
  void SetUp() override {
    previous = qx::programPath();
    app = dir.sub("App");
    // Only the folder and name of this program path are used; x.exe gives the default log name
    // x.log.
    qx::setProgramPath(app + "x.exe");
  }
  void TearDown() override { qx::setProgramPath(previous); }
  std::string previous;
  qxtest::TempDir dir;
  std::string app;
};

TEST(LogFileName, ExtensionRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/trace.txt", "/a/trace.log"}, {"/a/trace", "/a/trace.log"},
      {"/a.b/trace", "/a.b/trace.log"}, {"/a/x.tar.gz", "/a/x.tar.log"},
      {"C:\\Ver.3\\trace", "C:\\Ver.3\\trace.log"}, {"trace.", "trace.log"},
  };
  // Only the extension after the last dot of the file part is replaced; dots in folder names are
  // ignored and a missing extension is added, so x.tar.gz becomes x.tar.log.
  for (const Case& c : cases) EXPECT_EQ(qx::replaceExtension(c.in, "log"), c.out) << c.in;
}

TEST_F(LogFileTest, APlainNameGoesBesideTheProgramAndKeepsEarlierContent) {
  qxtest::writeAll(app + "trace.log", "alt\r\n");
  // A name without a folder goes beside the program, and its .txt becomes .log.
  LOGFILE log(Value("trace.txt"));
  EXPECT_EQ(log.FNAME(), app + "trace.log");
  EXPECT_EQ(log.SERVERPATH(), app);
  EXPECT_TRUE(log.LOG2FILE());
  // Appending is the default, so the earlier line stays.
  EXPECT_TRUE(log.APPEND());
  EXPECT_TRUE(log.DEBUGMSG("Größe 1"));
  EXPECT_TRUE(log.DEBUGMSG("zwei"));
  // Lines are stored in code page 1252, where ö is 0xF6 and ß is 0xDF; the literal is split to end
  // the hex escape.
  EXPECT_EQ(qxtest::readAll(app + "trace.log"), "alt\r\nGr\xF6\xDF" "e 1\r\nzwei\r\n");
}

TEST_F(LogFileTest, WithoutAppendTheOldLogBecomesTheBackup) {
  qxtest::writeAll(app + "trace.log", "alt\r\n");
  qxtest::writeAll(app + "trace.bak", "ganz alt\r\n");
  // A third argument of false turns appending off: the old log replaces any earlier backup and a
  // new empty log starts.
  LOGFILE log(Value("trace.txt"), false, Value(false));
  EXPECT_FALSE(log.APPEND());
  EXPECT_EQ(log.BACKUPNAME(), app + "trace.bak");
  EXPECT_EQ(qxtest::readAll(app + "trace.bak"), "alt\r\n");
  EXPECT_EQ(qxtest::readAll(app + "trace.log"), "");
  log.DEBUGMSG("neu");
  EXPECT_EQ(qxtest::readAll(app + "trace.log"), "neu\r\n");
}

// Without a backup in place the old log is never emptied: the new lines follow it.
TEST_F(LogFileTest, WithoutAppendAnOldLogWhoseBackupFailsIsKept) {
  qxtest::writeAll(app + "trace.log", "alt\r\n");
  std::filesystem::create_directory(app + "trace.bak");  // the backup cannot go there
  LOGFILE log(Value("trace.txt"), false, Value(false));
  EXPECT_TRUE(log.LOG2FILE());
  // The directory is left in place, and the log keeps its old line.
  EXPECT_TRUE(std::filesystem::is_directory(app + "trace.bak"));
  log.DEBUGMSG("neu");
  EXPECT_EQ(qxtest::readAll(app + "trace.log"), "alt\r\nneu\r\n");
}

// Nil, an empty text and any name that is not a text fall back to the program's name with .log.
TEST_F(LogFileTest, NameRules) {
  struct Case {
    Value name;
    std::string file;
  } cases[] = {
      {Value(), app + "x.log"},
      {Value(""), app + "x.log"},
      {Value(42), app + "x.log"},  // not a text
      {Value(dir.path() + "anders/t.txt"), dir.path() + "anders/t.log"},
  };
  std::filesystem::create_directory(dir.path() + "anders");
  for (const Case& c : cases) {
    // A third argument that is not a logical value is ignored, so appending stays on.
    LOGFILE log(c.name, false, Value("kein logischer Wert"));
    EXPECT_EQ(log.FNAME(), c.file);
    EXPECT_TRUE(log.APPEND());
    // The log file exists as soon as the object is made.
    EXPECT_TRUE(qx::win::pathExists(c.file));
  }
  // A server log has no folder of its own here.
  EXPECT_EQ(LOGFILE(Value("trace.txt"), true).FNAME(), app + "trace.log");
}

// LOGPATH is the log's folder without its trailing separator; for a name with no folder part it is
// the whole name, as the second check shows.
TEST_F(LogFileTest, LogPathIsTheFolderWithoutTheSeparator) {
  LOGFILE log(Value("trace.txt"));
  EXPECT_EQ(log.LOGPATH(), app.substr(0, app.size() - 1));
  log.FNAME(Value("ohneordner.log"));
  EXPECT_EQ(log.LOGPATH(), "ohneordner.log");
}

TEST_F(LogFileTest, PropertiesTakeOnlyTheirKind) {
  LOGFILE log(Value("trace.txt"));
  const std::string name = log.FNAME();
  // A setter given a value of the wrong kind changes nothing and returns the current value.
  EXPECT_EQ(log.FNAME(Value(5)), name);
  EXPECT_EQ(log.FNAME(Value(app + "n.log")), app + "n.log");
  // BACKUPNAME is empty here because an appending log made no backup, and a logical does not set
  // it.
  EXPECT_EQ(log.BACKUPNAME(Value(true)), "");
  EXPECT_EQ(log.BACKUPNAME(Value("b.bak")), "b.bak");
  EXPECT_TRUE(log.APPEND(Value("nein")));
  EXPECT_FALSE(log.APPEND(Value(false)));
  // A number is not a logical, so LOG2FILE stays true.
  EXPECT_TRUE(log.LOG2FILE(Value(0)));
  EXPECT_FALSE(log.LOG2FILE(Value(false)));
}

TEST_F(LogFileTest, ALogThatCannotBeCreatedSendsMessagesToStderr) {
  LOGFILE log(Value(dir.path() + "gibtsnicht/t.txt"));
  // The missing folder is not created, so the log cannot be opened.
  EXPECT_FALSE(log.LOG2FILE());
  testing::internal::CaptureStderr();
  // Messages then go to stderr ending in a plain newline and count as written; an empty message
  // writes nothing and returns false.
  EXPECT_TRUE(log.DEBUGMSG("Meldung"));
  EXPECT_FALSE(log.DEBUGMSG(""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Meldung\n");
  EXPECT_FALSE(qx::win::pathExists(dir.path() + "gibtsnicht"));
}

TEST_F(LogFileTest, AMessageThatCannotBeWrittenIsNotReportedAsWritten) {
  LOGFILE log(Value("trace.txt"));
  ASSERT_TRUE(log.LOG2FILE());
  std::filesystem::remove(app + "trace.log");
  std::filesystem::create_directory(app + "trace.log");  // the log's place is taken
  testing::internal::CaptureStderr();
  // The failed write returns false, yet the message still reaches stderr.
  EXPECT_FALSE(log.DEBUGMSG("verloren?"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "verloren?\n");
}

TEST_F(LogFileTest, DumpOfAnErrorRecord) {
  LOGFILE log(Value("trace.txt"));
  qx::ERROR e;
  e.SUBSYSTEM = "DBFCDX";
  e.SUBCODE = 1001;
  e.GENCODE = 21;
  e.STACK = "DBCHECK (Zeile: 3)\r\nSTART (Zeile: 1)";
  e.OSCODE = 32;
  e.ARGTYPE = qx::vt::STRING;
  e.FUNCPTR = 0xBEEF;
  e.ARGNUM = 2;
  e.FUNCSYM = "DBSCHUELER:INIT";
  e.CANDEFAULT = true;
  e.OPERATION = "Öffnen";
  e.FILENAME = "/d/Schueler.dbf";
  e.TRIES = 1;
  e.ARGTYPEREQ = qx::vt::LONG;
  e.SUBSTITUTETYPE = qx::vt::LOGIC;
  log.DUMPERROR(e);
  // The dump is written in code page 1252 and converted back to UTF-8 for comparison.
  const std::string text = qx::cp1252::toUtf8(qxtest::readAll(app + "trace.log"));
  std::vector<std::string> lines;
  // Splits at CRLF; a last line without CRLF would not be counted.
  for (size_t s = 0, p; (p = text.find("\r\n", s)) != std::string::npos; s = p + 2)
    lines.push_back(text.substr(s, p - s));
  // Labels are padded to 16 characters before the colon, each stack line is quoted on a line of
  // its own, type codes print as names, GenCode prints as a message text, logicals as .T. and .F.
  // and FuncPtr in hex without prefix; fields never set show their defaults, such as Severity 2.
  const std::vector<std::string> expected = {
      "***********************ERROR********************************",
      "QX-Laufzeit 4.0 (Linux)",
      "(date)",
      " ",
      "Error Object created:",
      "--------------------",
      "SubSystem       :DBFCDX",
      "SubCode         :1001",
      "GenCode         :Fehler beim Öffnen",
      "Stack           :'DBCHECK (Zeile: 3)'",
      "                :'START (Zeile: 1)'",
      "OsCode          :32",
      "ArgType         :STRING",
      "FuncPtr         :BEEF",
      "ArgNum          :2",
      "FuncSym         :DBSCHUELER:INIT",
      "Severity        :2",
      "CanDefault      :.T.",
      "CanRetry        :.F.",
      "CanSubstitute   :.F.",
      "Operation       :Öffnen",
      "Description     :",
      "FileName        :/d/Schueler.dbf",
      "Tries           :1",
      "FileHandle      :0",
      "SubCodeText     :",
      "Arg             :",
      "ArgTypeReq      :LONGINT",
      "MaxSize         :0",
      "SubstituteType  :LOGIC",
      "CallFuncSym     :",
      "--------------------",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The third line carries the current date and time, so only its form is checked.
    if (i == 2) {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
          << lines[i];
    } else {
      EXPECT_EQ(lines[i], expected[i]) << i;
    }
  }
}

TEST_F(LogFileTest, DumpOfAnOperatingSystemException) {
  qx::ERROR e;
  // With SUBCODE 5333 the dump uses exception labels: OSCODE as ExceptionCode in hex, ARGTYPE as
  // flags, FUNCPTR as address and ARGNUM as parameter number.
  e.SUBCODE = 5333;
  e.OSCODE = 0xC0000005;
  e.ARGTYPE = 1;
  e.FUNCPTR = 0x401000;
  e.ARGNUM = 3;
  // dumpText builds the text without writing any file.
  const std::string dump = LOGFILE::dumpText(e);
  EXPECT_NE(dump.find("ExceptionCode   :C0000005\r\nExceptionFlags  :1\r\nExceptionAddress:401000\r\n"
                      "ParamNumber     :3\r\nExceptionInfo   :\r\n"),
            std::string::npos);
  // The fields of the ordinary layout, such as OsCode and Stack, are left out.
  EXPECT_EQ(dump.find("OsCode"), std::string::npos);
  EXPECT_EQ(dump.find("Stack"), std::string::npos);
}

TEST_F(LogFileTest, TwoProcessesWritingOneLogLoseAndInterleaveNothing) {
  constexpr int kLines = 400;
  // Long lines make any mixing of two writes show up as damaged padding.
  const std::string padding(500, 'q');
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    // Each child writes its 400 lines and leaves with _exit, which skips the exit handlers it
    // inherited from the test process; its exit code reports whether every write succeeded.
    pids[k] = ::fork();
    ASSERT_GE(pids[k], 0);
    if (pids[k] == 0) {
      LOGFILE log(Value("gemeinsam.txt"));
      bool ok = log.LOG2FILE();
      for (int i = 0; i < kLines; ++i)
        ok = log.DEBUGMSG("P" + std::to_string(k) + "-" + std::to_string(i) + " " + padding) && ok;
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t p : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const std::string text = qxtest::readAll(app + "gemeinsam.log");
  std::set<std::string> seen;
  size_t lines = 0;
  for (size_t s = 0, p; (p = text.find("\r\n", s)) != std::string::npos; s = p + 2) {
    std::string line = text.substr(s, p - s);
    ++lines;
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos) << lines;
    // Every line must hold its full padding and start with P0- or P1-; the set then checks that
    // all 800 identifiers appear exactly once.
    ASSERT_EQ(line.substr(blank + 1), padding) << line.substr(0, 40);
    ASSERT_TRUE(line.rfind("P0-", 0) == 0 || line.rfind("P1-", 0) == 0) << line.substr(0, 40);
    seen.insert(line.substr(0, blank));
  }
  EXPECT_EQ(lines, 2u * kLines);
  EXPECT_EQ(seen.size(), 2u * kLines);
}

TEST(DllVersion, ALibraryThatIsNotLoadedOrHasNoVersionKeepsZeros) {
  // A missing library, libc and an empty name all yield no version: every field stays zero and
  // ISWINNT is false.
  for (const char* name : {"libgibtsnicht.so.1", "libc.so.6", ""}) {
    qx::WINDLLVERSION v(name);
    EXPECT_EQ(v.DLL(), name);
    EXPECT_EQ(v.MAJORVERSION, 0u);
    EXPECT_EQ(v.MINORVERSION, 0u);
    EXPECT_EQ(v.BUILD, 0u);
    EXPECT_EQ(v.PLATFORMID, 0u);
    EXPECT_FALSE(v.ISWINNT());
  }
}

TEST(SysInfo, FactsForTheLog) {
  EXPECT_FALSE(qx::osText().empty());
  EXPECT_GT(qx::totalMemory(), 0u);
  EXPECT_LE(qx::availableMemory(), qx::totalMemory());
  const std::string own = qx::programPath();
  EXPECT_TRUE(std::filesystem::exists(own)) << own;
  // setProgramPath overrides what programPath reports; the real path is restored afterwards.
  qx::setProgramPath("/x/y");
  EXPECT_EQ(qx::programPath(), "/x/y");
  qx::setProgramPath(own);
}

}  // namespace
