// Errors of the table engine reach the program's error handler: a sharing
// conflict only sets the network-error flag, another error is reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/core/tableerrors.h"
#include "fixture.h"
#include "foundation/error.h"
#include "foundation/error_testing.h"
#include "foundation/globals.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "platform/win/cp1252.h"

namespace fs = std::filesystem;

// The fixture gives each test its own temporary data folder and sends the engine's errors through
// the program's handler. It also swaps the error dialog for a recorder, so a test can count the
// boxes shown and read what they say.
class TableErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X in place with a unique suffix, so the template must be a writable
    // array. A fresh folder per test keeps one test's tables and log file out of the next test.
    char tmpl[] = "/tmp/qxtblerr.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    // AXITGLOBAL runs here and again in TearDown, so each test starts and ends with the same
    // globals. CDATPFAD is then set to the new folder with a trailing slash; that folder is where
    // log() finds VOERROR.LOG.
    qx::AXITGLOBAL();
    qx::SETGLOBAL("CDATPFAD", top.string() + "/");
    // The engine's handler is saved before either installer runs, so `previous` holds what was
    // there before the fixture. TearDown puts it back; without that, later tests in the same
    // process would keep this fixture's handler.
    previous = qx::xbase::currentErrorHandler();
    qx::INSTALLERRORHANDLER();
    qx::app::installTableErrorHandler();
    // Each request is recorded by its message and answered with IGNORE. No box waits for a user,
    // and the vector's size equals the number of boxes the handler asked for.
    qx::setErrorDialog([this](const qx::ErrorDialogRequest& r) {
      dialogs.push_back(r.message);
      return qx::choice::IGNORE;
    });
    // The network-error flag is global. Clearing it here and in TearDown means any flag a test
    // sees was set during that test.
    qx::setNetworkError(false);
  }
  void TearDown() override {
    // An empty callback removes the recorder; its lambda captures this fixture and must not
    // outlive it.
    qx::setErrorDialog({});
    qx::xbase::setErrorHandler(previous);
    qx::setNetworkError(false);
    qx::AXITGLOBAL();
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(top, ec);
  }
  // Reads the whole log in binary mode. If the file was never written, the open fails and the
  // result is an empty string, so a later find reports "not found" instead of stopping the test.
  std::string log() {
    std::ifstream in(top / "VOERROR.LOG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path top;
  qx::xbase::ErrorHandler previous;
  std::vector<std::string> dialogs;
};

// One server holds the table, then a second server opens the same file with the other flag value.
// The second must not be in use. Only the network flag may show the conflict: no box, and no log
// file at all.
TEST_F(TableErrorTest, SharingConflictSetsTheNetworkFlagQuietly) {
  const std::string path = (top / "Test.dbf").string();
  ASSERT_TRUE(qx::xbase::Table::create(path, {{"NAME", 'C', 10, 0}}).ok());
  qx::xbase::DBSERVER exclusive(path, false);
  ASSERT_TRUE(exclusive.USED());
  qx::xbase::DBSERVER second(path, true);
  EXPECT_FALSE(second.USED());
  EXPECT_TRUE(qx::networkError());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(fs::exists(top / "VOERROR.LOG"));
}

TEST_F(TableErrorTest, OtherTableErrorIsReportedAndLogged) {
  const std::string path = (top / "Kaputt.dbf").string();
  // The temporary ofstream is destroyed at the end of this statement, so the file is written and
  // closed before DBSERVER opens it.
  std::ofstream(path, std::ios::binary) << "this is no table";
  qx::xbase::DBSERVER broken(path, true);
  EXPECT_FALSE(broken.USED());
  // The flag stays clear because this error is not a sharing conflict.
  EXPECT_FALSE(qx::networkError());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_NE(dialogs[0].find("Kaputt.dbf"), std::string::npos) << dialogs[0];
  std::string text = log();
  EXPECT_NE(text.find("DBFCDX"), std::string::npos) << text;
  EXPECT_NE(text.find("Kaputt"), std::string::npos) << text;
}

// Each Status goes straight to raiseError, with no table open. The box must hold the plain
// sentence but neither the engine's own description nor the word "Subsystem"; the log must hold
// that description.
TEST_F(TableErrorTest, FullDiskReadOnlyFolderAndDamageAreSaidInPlainWords) {
  struct Case {
    const char* name;
    qx::xbase::Status status;
    const char* said;
  };
  // Two errno values share each plain sentence: ENOSPC and EDQUOT both mean no space, and EROFS
  // and EACCES both mean write-protected. A Corrupt code and EIO each have a sentence of their
  // own.
  const Case cases[] = {
      {"disk full", qx::xbase::Status::fromErrno(ENOSPC, qx::xbase::Code::Io, "Schueler.dbf", "write"),
       "Auf dem Datenträger ist nicht genug Platz."},
      {"quota", qx::xbase::Status::fromErrno(EDQUOT, qx::xbase::Code::Io, "Schueler.dbf", "write"),
       "Auf dem Datenträger ist nicht genug Platz."},
      {"read-only folder", qx::xbase::Status::fromErrno(EROFS, qx::xbase::Code::Io, "Schueler.dbf", "open"),
       "schreibgeschützt"},
      {"no right", qx::xbase::Status::fromErrno(EACCES, qx::xbase::Code::Io, "Schueler.dbf", "open"),
       "schreibgeschützt"},
      {"damaged", qx::xbase::Status(qx::xbase::Code::Corrupt, "Schueler.dbf", "record count 84 in the header"),
       "ist beschädigt. Es wurde nichts verändert."},
      {"disk error", qx::xbase::Status::fromErrno(EIO, qx::xbase::Code::Io, "Schueler.dbf", "read"),
       "Der Datenträger meldet einen Fehler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dialogs are cleared for each case, so each case must show exactly one box. The log is
    // not cleared, so log() grows across the loop; each check only needs this case's description
    // to appear somewhere in it.
    dialogs.clear();
    (void)qx::xbase::raiseError(c.status, "OPEN");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find(c.said), std::string::npos) << dialogs[0];
    // The engine's account goes to the log, not into the box.
    EXPECT_EQ(dialogs[0].find(c.status.description()), std::string::npos) << dialogs[0];
    EXPECT_EQ(dialogs[0].find("Subsystem"), std::string::npos) << dialogs[0];
    EXPECT_NE(log().find(c.status.description()), std::string::npos);
  }
  // The plain text reaches the log as well. The search prefix stops before the first non-ASCII
  // letter, so it matches whatever encoding the log uses.
  EXPECT_NE(log().find("Auf dem Datentr"), std::string::npos);
}

// A file that is no table (here a zip archive renamed to .dbf): the box says
// so in plain words, names the file, says nothing was changed and what to
// do; the engine's "not a table" and the subsystem go to the log only.
TEST_F(TableErrorTest, AFileThatIsNoTableIsSaidInPlainWords) {
  const std::string path = (top / "Schueler.dbf").string();
  // The first four bytes are given with an explicit length and followed by 300 filler bytes. The
  // exact string is kept so the file can be compared after the failed open.
  const std::string bytes = std::string("PK\x03\x04", 4) + std::string(300, 'x');
  std::ofstream(path, std::ios::binary) << bytes;
  qx::xbase::DBSERVER broken(path, true);
  EXPECT_FALSE(broken.USED());
  ASSERT_EQ(dialogs.size(), 1u);
  const std::string& box = dialogs[0];
  // Each phrase must appear in the box. The file name is enclosed in typographic quotation marks.
  for (const char* said : {"Die Datei \u201ESchueler.dbf\u201C ist keine Tabelle", "Es wurde nichts verändert.",
                           "Sicherheitskopie zurück", "VOERROR.LOG"})
    EXPECT_NE(box.find(said), std::string::npos) << said << "\n" << box;
  // The engine's own wording, the subsystem and the operation must all stay out of the box.
  for (const char* technical : {"not a table", "DBFCDX", "Subsystem", "Operation"})
    EXPECT_EQ(box.find(technical), std::string::npos) << technical << "\n" << box;
  const std::string text = log();
  for (const char* logged : {"not a table", "Subsystem: DBFCDX", "Datei: Schueler.dbf"})
    EXPECT_NE(text.find(logged), std::string::npos) << logged;
  // The phrase is converted to the log's encoding before the search.
  EXPECT_NE(text.find(qx::cp1252::fromUtf8("ist keine Tabelle")), std::string::npos);
  std::ifstream in(path, std::ios::binary);
  // The file is compared byte for byte with what was written: the failed open left it unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);  // nothing changed
}

// Builds each record directly and asks plainTableErrorText for its text, with no dialog involved.
// A case with a null `said` expects an empty string. Every other case must name the file and say
// what stayed unchanged.
TEST_F(TableErrorTest, PlainWordsForEachKindOfUnreadableFile) {
  struct Case {
    const char* name;
    qx::xbase::Code code;
    const char* description;
    const char* said;  // nullptr: no plain words
    // Cases that list four values get this closing sentence by default; the Fenced case supplies
    // its own fifth value.
    const char* nothing = "Es wurde nichts verändert.";
  };
  const Case cases[] = {
      {"not a table", qx::xbase::Code::Corrupt, "not a table", "ist keine Tabelle, die das Programm lesen kann"},
      {"damaged", qx::xbase::Code::Corrupt, "header length too small", "ist beschädigt"},
      {"other program", qx::xbase::Code::Unsupported, "table version not supported", "nicht lesen kann"},
      {"encrypted", qx::xbase::Code::Unsupported, "encrypted table", "verschlüsselt"},
      {"expression", qx::xbase::Code::Unsupported, "function LTRIM in an expression", nullptr},
      {"no regular file", qx::xbase::Code::NotAFile, "fifo", "keine gewöhnliche Datei"},
      {"replaced under the window", qx::xbase::Code::Replaced, "replaced by another file while open",
       "ersetzt oder gelöscht"},
      {"index left half-written", qx::xbase::Code::OutOfStep, "write-pending mark left", "neu aufgebaut"},
      {"the right to write lapsed while paused", qx::xbase::Code::Fenced, "the right to write in the folder lapsed",
       "war eine Weile angehalten oder ohne Verbindung zum Datenverzeichnis",
       "von dem unterbrochenen Schritt wurde nichts gespeichert."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qx::xbase::ErrorRecord r =
        qx::xbase::makeErrorRecord(qx::xbase::Status(c.code, "/d/Projekte.dbf", c.description), "OPEN", false);
    const std::string plain = qx::app::plainTableErrorText(r);
    if (!c.said) {
      EXPECT_EQ(plain, "");
      continue;
    }
    EXPECT_NE(plain.find(c.said), std::string::npos) << plain;
    EXPECT_NE(plain.find("\u201EProjekte.dbf\u201C"), std::string::npos) << plain;
    EXPECT_NE(plain.find(c.nothing), std::string::npos) << plain;
  }
}

// The start puts the bridge in place: after it, a table error of the engine
// reaches the program's handler (here: a sharing conflict sets the flag).
class StartBridgeTest : public qxtest::StartFixture {};

// The engine handler is cleared before the start runs, so a handler present afterwards can only
// have come from StartSequence::run.
TEST_F(StartBridgeTest, StartInstallsTheBridge) {
  qx::xbase::ErrorHandler previous = qx::xbase::setErrorHandler({});
  qxtest::FakeUi ui;
  // The fake UI answers the password prompt with this one entry, so the start reaches its normal
  // end.
  ui.passwords = {"egal"};
  qx::app::StartSequence s(ui, options());
  ASSERT_EQ(s.run(), qx::app::StartEnd::Normal);
  ASSERT_TRUE(static_cast<bool>(qx::xbase::currentErrorHandler()));
  qx::setNetworkError(false);
  qx::xbase::Status conflict(qx::xbase::Code::SharingViolation, "Schueler.dbf", "in use");
  // Through the installed bridge, a sharing conflict returns Default and sets the network flag.
  EXPECT_EQ(qx::xbase::raiseError(conflict, "OPEN", true), qx::xbase::ErrorAnswer::Default);
  EXPECT_TRUE(qx::networkError());
  qx::setNetworkError(false);
  // The handler saved at the top is restored so later tests do not inherit the bridge.
  qx::xbase::setErrorHandler(previous);
}
