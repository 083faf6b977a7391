// The web commands of the help menu: question, target, launcher.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/globals.h"
#include "foundation/ui/help.h"
#include "online/weblinks.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"

namespace qx::online {
namespace {

// Collects each message box shown, each URL handed to the opener and each path handed to the
// starter, so the tests check these lists instead of opening a browser or starting a program.
struct Recorder {
  std::vector<gui::DialogShown> boxes;
  std::vector<std::string> opened, started;
};

// The member initializers save the current opener and starter before SetUp replaces them, and
// TearDown puts them back, so later tests see the originals again.
class WebLinks : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  Recorder rec;
  UrlOpener oldOpener = urlOpener();
  ProgramStarter oldStarter = programStarter();

  void SetUp() override {
    gui::ensureQtApplication();
    // The program folder is set with a trailing slash, matching the form the tests pass to
    // webTargets.
    SETGLOBAL("CPRGPFAD", dir.path().toStdString() + "/");
    urlOpener() = [this](const QUrl& u) { rec.opened.push_back(u.toString().toStdString()); };
    programStarter() = [this](const std::string& p) {
      rec.started.push_back(p);
      return true;
    };
  }
  void TearDown() override {
    urlOpener() = oldOpener;
    programStarter() = oldStarter;
    AXITGLOBAL();
  }
  // QFile's WriteOnly truncates, so each call replaces the whole settings file and no key from an
  // earlier case remains.
  void startIni(const std::string& lines) {
    QFile f(dir.filePath("QXStart.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Setup]\r\n" + lines).c_str());
  }
  // An empty file is enough: the recording starter never runs it, and RUFNOVA only needs to find
  // it.
  void launcher() {
    QFile f(dir.filePath("vezidaz.exe"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // The hook answers only message boxes, records each one and returns `answer` as the button
  // pressed (0 acts as a box closed without a button). The hook ends with this function, so it is
  // gone after the command.
  void run(void (*command)(), int answer) {
    gui::DialogAnswererScope hook(gui::DialogShown::MessageBox, [&](const gui::DialogShown& b) {
      rec.boxes.push_back(b);
      return answer;
    });
    command();
  }
};

// Appended to the web host to form the hotline address.
const std::string kHotlinePath = "/wox/index.php?option=com_content&task=view&id=34&Itemid=68";

// Each command asks exactly once, with caption "Abfrage", the question icon and No as default.
// Only IDYES opens the target, and a closed box (0) acts like No. The starter is never used by
// these commands.
TEST_F(WebLinks, QuestionsAndTargets) {
  struct Case {
    const char* what;
    void (*command)();
    int answer;
    const char* question;
    std::string opened;  // empty: nothing
  };
  const std::string host = kDefaultWebHost;
  const Case cases[] = {
      {"hotline, yes", INTERNETHOTLINE, gui::IDYES, "Hiermit können Sie Infos über die Hotline aufrufen.",
       host + kHotlinePath},
      {"hotline, no", INTERNETHOTLINE, gui::IDNO, "Hiermit können Sie Infos über die Hotline aufrufen.", ""},
      {"forum", INTERNETFORUM, gui::IDYES, "Im QX-Forum können sich Schulen gegenseitig helfen.",
       host + "/phpBB2/index.php"},
      {"forum, closed box", INTERNETFORUM, 0, "Im QX-Forum", ""},
      {"help desk", INTERNETHELPDESK, gui::IDYES, "welche KEINEN Hotline-Vertrag mit der Fa. Valmerk",
       host + "/qxhelpdesk"},
      {"help desk, no", INTERNETHELPDESK, gui::IDNO, "Soll das QX-HelpDesk aufgerufen werden?", ""},
      {"web site", QXINTERNET, gui::IDYES, "Hiermit können Sie die WEB-Site der Firma WOX-Soft GmbH aufrufen.",
       host},
      {"web site, no", QXINTERNET, gui::IDNO, "WOX-Soft GmbH", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is emptied per case, so the counts cover only this command.
    rec = {};
    run(c.command, c.answer);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "Abfrage");
    EXPECT_NE(rec.boxes[0].text.find(c.question), std::string::npos) << rec.boxes[0].text;
    EXPECT_EQ(rec.boxes[0].defaultButton, gui::IDNO);
    EXPECT_EQ(rec.boxes[0].icon, static_cast<unsigned>(gui::MB_ICONQUESTION));
    if (c.opened.empty())
      EXPECT_TRUE(rec.opened.empty());
    else
      EXPECT_EQ(rec.opened, std::vector<std::string>{c.opened});
    EXPECT_TRUE(rec.started.empty());
  }
}

TEST_F(WebLinks, AddressesFromTheProgramSettings) {
  struct Case {
    const char* ini;
    const char* forum;    // empty: refused
    const char* hotline;
  };
  const Case cases[] = {
      {"WebAdresse=schule.example.invalid:8080\r\n", "https://schule.example.invalid:8080/phpBB2/index.php",
       "https://schule.example.invalid:8080/wox/index.php"},
      {"WebAdresse=http://web.invalid/\r\nHotlineAdresse=https://hotline.invalid\r\n",
       "http://web.invalid/phpBB2/index.php", "https://hotline.invalid/wox/index.php"},
      {"WebAdresse=   \r\n", "https://www.wox-soft.invalid/phpBB2/index.php", "https://www.wox-soft.invalid/wox/"},
      {"WebAdresse=file:///etc\r\n", "", ""},
      {"WebAdresse=javascript:alert(1)\r\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    startIni(c.ini);
    WebTargets t = webTargets(dir.path().toStdString() + "/");
    EXPECT_EQ(t.forum.toString().toStdString(), c.forum);
    // rfind at position 0 is a starts-with test, since the hotline address goes on with its query
    // text.
    EXPECT_EQ(t.hotline.toString().toStdString().rfind(c.hotline, 0), 0u) << t.hotline.toString().toStdString();
    rec = {};
    run(INTERNETFORUM, gui::IDYES);
    EXPECT_EQ(rec.opened.size(), *c.forum ? 1u : 0u);
    // A refused address is said after the question, naming the file.
    ASSERT_EQ(rec.boxes.size(), *c.forum ? 1u : 2u);
    if (!*c.forum) {
      EXPECT_EQ(rec.boxes[1].caption, "Hinweis");
      EXPECT_NE(rec.boxes[1].text.find(dir.path().toStdString() + "/QXStart.ini"), std::string::npos)
          << rec.boxes[1].text;
      EXPECT_NE(rec.boxes[1].text.find("WebAdresse"), std::string::npos);
    }
  }
}

// Without a browser (no xdg-open; the test platform has none either) the
// user is told, instead of the answer "yes" leading nowhere.
TEST_F(WebLinks, WithoutABrowserABoxSaysSo) {
  // The recording opener is replaced by the saved one, and PATH is emptied so no browser helper
  // can be found. PATH is restored before any assertion, so a failing check can't leave it empty.
  urlOpener() = oldOpener;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", "");
  run(INTERNETFORUM, gui::IDYES);
  qputenv("PATH", path);
  ASSERT_EQ(rec.boxes.size(), 2u);
  EXPECT_EQ(rec.boxes[1].caption, "Hinweis");
  std::string want = ui::noBrowserText(kDefaultWebHost + std::string("/phpBB2/index.php"));
  // The expected text is compared without carriage returns, as the recorded box text has none.
  want.erase(std::remove(want.begin(), want.end(), '\r'), want.end());
  EXPECT_EQ(rec.boxes[1].text, want);
}

// The missing-launcher box comes before any question, so a No or Yes can't matter there.
TEST_F(WebLinks, RemoteSupport) {
  // Missing launcher: the box, no question, nothing started.
  run(RUFNOVA, gui::IDYES);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Info");
  EXPECT_EQ(rec.boxes[0].text, "Das Programm zum Aufrufen von Rufnova fehlt!");
  EXPECT_EQ(rec.boxes[0].icon, static_cast<unsigned>(gui::MB_ICONINFORMATION));
  EXPECT_TRUE(rec.started.empty());

  launcher();
  rec = {};
  run(RUFNOVA, gui::IDNO);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Abfrage");
  EXPECT_EQ(rec.boxes[0].text, "Hiermit können Sie unseren Service Rufnova aufrufen.\n\nSoll dies geschehen?");
  EXPECT_EQ(rec.boxes[0].defaultButton, gui::IDNO);
  EXPECT_TRUE(rec.started.empty());

  rec = {};
  run(RUFNOVA, gui::IDYES);
  // The starter gets the absolute path of the launcher in the program folder, and no URL is
  // opened.
  EXPECT_EQ(rec.started, std::vector<std::string>{QDir(dir.path()).absoluteFilePath("vezidaz.exe").toStdString()});
  EXPECT_TRUE(rec.opened.empty());
  // On success only the question is shown, with no further note.
  EXPECT_EQ(rec.boxes.size(), 1u);

  // A launcher that does not start is told, not passed over.
  programStarter() = [](const std::string&) { return false; };
  rec = {};
  run(RUFNOVA, gui::IDYES);
  ASSERT_EQ(rec.boxes.size(), 2u);
  EXPECT_EQ(rec.boxes[1].caption, "Hinweis");
  EXPECT_NE(rec.boxes[1].text.find(QDir(dir.path()).absoluteFilePath("vezidaz.exe").toStdString()), std::string::npos)
      << rec.boxes[1].text;
  EXPECT_NE(rec.boxes[1].text.find("nicht starten"), std::string::npos);
}

TEST_F(WebLinks, LauncherStartsWithoutShell) {
  // A program folder whose name a shell would read as a second command.
  QString folder = dir.filePath("Pro gramm; touch PWNED");
  ASSERT_TRUE(QDir().mkpath(folder));
  SETGLOBAL("CPRGPFAD", folder.toStdString() + "/");
  QFile script(folder + "/VEZIDAZ.EXE");  // found without regard to case
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // The script writes its argument count $# into "started", so splitting of the path into words
  // would show as a nonzero count.
  script.write(("#!/bin/sh\necho \"$#\" > '" + dir.filePath("started").toStdString() + "'\n").c_str());
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The started program writes into a pipe; its words are waited for.
  const std::string started = dir.filePath("started").toStdString();
  // "started" is a FIFO, and the read end is opened without blocking so that open returns before
  // the script has a writer on it. poll then waits for the script's output.
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  const int fd = ::open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  programStarter() = oldStarter;
  run(RUFNOVA, gui::IDYES);
  std::string words;
  pollfd p{fd, POLLIN, 0};
  char buf[64];
  // Up to its end (the program closes the pipe); the deadline only ends a test that fails.
  while (::poll(&p, 1, 20000) > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A read of 0 means the script closed its end; a negative read also ends the loop.
    if (n <= 0) break;
    words.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "0" means the launcher got no arguments, so the path reached it whole as the program name.
  EXPECT_EQ(QByteArray::fromStdString(words).trimmed(), "0");  // no arguments
  EXPECT_FALSE(QFile::exists("PWNED"));
  EXPECT_FALSE(QFile::exists(dir.filePath("PWNED")));
}

}  // namespace
}  // namespace qx::online
