// The update wizard end to end against a local server: a signed update is
// verified, committed with version.inf last and handed over at the next
// start; every failure and every cancel leaves nothing committed.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "app/core/startsequence.h"
#include "fixture.h"
#include "online/core/staging.h"
#include "online/dlginetupdate.h"
#include "online/inetupdate.h"
#include "online/mlwizardtitle.h"

using namespace onlinetest;
using qx::online::DLGINETUPDATE;

namespace {

// What the wizard showed after one press of its next button.
struct Seen {
  std::string caption, status, next, state;
  bool nextEnabled = false, cancelEnabled = false, notesVisible = false, barsVisible = false, ended = false;
};

Seen look(DLGINETUPDATE& w) {
  Seen s;
  s.caption = w.title()->caption();
  s.status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
  s.state = w.controlAs<QLabel>("TXTSTATE")->text().toStdString();
  s.next = w.controlAs<QPushButton>("PSHNEXT")->text().toStdString();
  s.nextEnabled = w.control("PSHNEXT")->isEnabled();
  s.cancelEnabled = w.control("PSHCANCEL")->isEnabled();
  s.notesVisible = !w.control("MLEVERSINFO")->isHidden();
  s.barsVisible = !w.control("PGBTOTAL")->isHidden();
  s.ended = w.ended();
  return s;
}

class WizardTest : public OnlineFixture {
 public:
  // Runs the download command; `drive` presses the wizard's buttons.
  int run(const std::function<void(DLGINETUPDATE&)>& drive) {
    hookBoxes();
    answers["Abfrage"] = qx::gui::IDNO;  // no backup
    int result = -1;
    qx::gui::DialogHookScope scope([&](qx::gui::Dialog& d) {
      auto& w = dynamic_cast<DLGINETUPDATE&>(d);
      drive(w);
      result = w.ended() ? w.dialogResult() : -1;
    });
    qx::online::WINSHELL_INETUPDATE(nullptr);
    return result;
  }
  // Presses next until the wizard ends; the status line after each step.
  std::vector<Seen> runThrough() {
    std::vector<Seen> seen;
    run([&](DLGINETUPDATE& w) {
      for (int i = 0; i < 3 && !w.ended(); ++i) {
        w.runCommand("PSHNEXT");
        seen.push_back(look(w));
      }
    });
    return seen;
  }
  void expectNothingCommitted(const std::string& why) {
    for (const auto& name : updateFiles()) {
      EXPECT_NE(name, "version.inf") << why;
      EXPECT_NE(name, "filelist.inf") << why;
      EXPECT_NE(name, ".staging") << why;
      for (const auto& f : published.files) EXPECT_NE(name, f.first) << why;
    }
  }
};

}  // namespace

TEST_F(WizardTest, SignedUpdateIsVerifiedCommittedAndHandedOverAtTheNextStart) {
  publish(Update{});
  qxtest::writeText(update / "alt.pck", "x");
  qxtest::writeText(update / "ALT2.PCK", "x");
  std::vector<Seen> seen;
  int totalAfter = -1, fileAfter = -1;
  int result = run([&](DLGINETUPDATE& w) {
    Seen opened = look(w);
    EXPECT_EQ(opened.caption, "Willkommen zum Update-Assistenten");
    EXPECT_EQ(opened.next, "&Start");
    EXPECT_FALSE(opened.notesVisible);
    EXPECT_FALSE(opened.barsVisible);
    shoot(w, "wizard-0-opened");
    w.runCommand("PSHNEXT");
    seen.push_back(look(w));
    EXPECT_EQ(w.controlAs<QPlainTextEdit>("MLEVERSINFO")->toPlainText().toStdString(),
              "Neu: Druck der Klassenlisten\nBehoben: Absturz beim Import\n");
    EXPECT_EQ(w.title()->text(), qx::online::wizardtext::found("4.2.002", "4.2.001", 2, 6100));
    shoot(w, "wizard-1-found");
    w.runCommand("PSHNEXT");
    seen.push_back(look(w));
    totalAfter = w.controlAs<QProgressBar>("PGBTOTAL")->value();
    fileAfter = w.controlAs<QProgressBar>("PGBPROGRESS")->value();
    EXPECT_EQ(w.byteCounter(), 6100u);
    shoot(w, "wizard-2-done");
    w.runCommand("PSHNEXT");
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Informationen zur neuen Version");
  EXPECT_EQ(seen[0].status, "Dateiliste gelesen");
  EXPECT_EQ(seen[0].next, "&Weiter");
  EXPECT_TRUE(seen[0].nextEnabled);
  EXPECT_TRUE(seen[0].notesVisible);
  EXPECT_EQ(seen[1].caption, "Übertragung abgeschlossen");
  EXPECT_EQ(seen[1].next, "&Beenden");
  EXPECT_TRUE(seen[1].nextEnabled);
  EXPECT_FALSE(seen[1].cancelEnabled);
  EXPECT_FALSE(seen[1].barsVisible);
  EXPECT_EQ(seen[1].state, "Übertrage Datei 2 von 2");
  EXPECT_EQ(totalAfter, 100);
  EXPECT_EQ(fileAfter, 100);
  EXPECT_EQ(boxTexts(), lf(std::vector<std::string>{"Abfrage: Wollen Sie eine Sicherheitskopie vor\r\ndem Updaten "
                            "anlegen?\r\nTipp: empfehlenswert!"}));
  EXPECT_EQ(updateFiles(), (std::vector<std::string>{"filelist.inf", "filelist.inf.sig", "neu.dat", "qxproup.exe",
                                                     "version.inf"}));
  EXPECT_EQ(qxtest::readText(update / "qxproup.exe"), published.files[0].second);
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.header("User-Agent"), "Internetupdate");

  // The next start hands the update over to a private copy of the updater.
  qx::AXITGLOBAL();
  qxtest::FakeUi ui;
  std::string started;
  auto o = options();
  o.startProgram = [&](const std::string& p) {
    started = p;
    return 4711;
  };
  qx::app::StartSequence seq(ui, o);
  EXPECT_EQ(seq.run(), qx::app::StartEnd::HandOver);
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.find(update.string()), std::string::npos);
  EXPECT_EQ(qxtest::readText(started), published.files[0].second);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
  EXPECT_NE(ui.boxes[0].text.find("Es wurde die Updateversion 4.2.002 gefunden."), std::string::npos);
  fs::remove_all(fs::path(started).parent_path());
}

TEST_F(WizardTest, FailuresCommitNothing) {
  const std::string untrusted = "Hinweis: Das Update ist nicht vertrauenswürdig und wird nicht installiert.";
  KeyPair other;
  struct Case {
    std::string name;
    std::function<void(WizardTest&, Update&)> prepare;
    std::vector<std::string> boxes;  // after the backup question
    std::string status;              // empty: not looked at
  };
  const std::vector<Case> cases = {
      {"wrong signature", [&](WizardTest& t, Update& u) { t.publish(u, &other); }, {untrusted}, ""},
      {"missing signature",
       [](WizardTest& t, Update& u) {
         u.signature = false;
         t.publish(u);
       },
       {untrusted},
       ""},
      {"no key configured",
       [](WizardTest& t, Update& u) {
         t.setStartIni("");
         t.publish(u);
       },
       {untrusted},
       ""},
      {"hash differs",
       [](WizardTest& t, Update& u) {
         u.served["neu.dat"] = bytes(100, 'b');
         t.publish(u);
       },
       {untrusted},
       ""},
      {"size differs",
       [](WizardTest& t, Update& u) {
         u.listedSize["neu.dat"] = "99";
         t.publish(u);
       },
       {},
       "Datei neu.dat hat nicht die korrekte Größe."},
      {"traversal name",
       [](WizardTest& t, Update& u) {
         u.extraLines.push_back("../../evil.sh;5");
         t.publish(u);
         t.server.route("/updates/evil.sh", Route::ok("evil!"));
       },
       {},
       "Datei ../../evil.sh konnte nicht gelesen werden"},
      {"404 for one file",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         t.server.remove("/updates/qxproj/neu.dat");
       },
       {},
       "Datei neu.dat konnte nicht gelesen werden"},
      {"short body",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         Route r = Route::ok(u.files[0].second);
         r.closeAfter = 3000;
         t.server.route("/updates/qxproj/qxproup.exe", r);
       },
       {},
       "Datei qxproup.exe konnte nicht gelesen werden"},
      {"no version.inf on the server",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         t.server.remove("/updates/qxproj/version.inf");
       },
       {"Fehler: Versionsinformationen konnten nicht gelesen werden!\r\n\r\nEventuell im SETUP die Proxy-Einstell "
        "überprüfen!\r\nInternet-Zugang überprüfen!"},
       ""},
      {"an error page as version.inf",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         t.server.route("/updates/qxproj/version.inf", Route::answer(500, "[VersionInfo]\r\nThisVersion=4.2.9\r\n"));
       },
       {"Fehler: Versionsinformationen konnten nicht gelesen werden!\r\n\r\nEventuell im SETUP die Proxy-Einstell "
        "überprüfen!\r\nInternet-Zugang überprüfen!"},
       ""},
      {"no file list",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         t.server.remove("/updates/qxproj/filelist.inf");
       },
       {},
       "nicht gefunden."},
      {"not newer",
       [](WizardTest& t, Update& u) {
         u.version = "4.2.001";
         t.publish(u);
       },
       {"Hinweis: Die bei Ihnen installierte Version 4.2.001 kann mit dem vorliegenden Update nicht aktualisiert "
        "werden.\r\nEntweder ist Ihre Version bereits aktuell oder das Update erfordert eine höhere Version der "
        "Software.\r\n\r\nDas Update trägt die Versionsnummer 4.2.001 und erfordert mind. eine Version 4.0.0"},
       ""},
      {"server unreachable",
       [](WizardTest& t, Update& u) {
         t.publish(u);
         int port;
         {
           LoopbackHttpServer gone;
           port = gone.port();
         }
         qxtest::writeText(t.program / "QXStart.ini", "[Setup]\r\nUpdateAdresse=http://127.0.0.1:" +
                                                           std::to_string(port) + "/updates/qxproj/\r\nUpdateSchluessel=" +
                                                           t.key.publicBase64() + "\r\n");
       },
       {"Fehler: Versionsinformationen konnten nicht gelesen werden!\r\n\r\nEventuell im SETUP die Proxy-Einstell "
        "überprüfen!\r\nInternet-Zugang überprüfen!"},
       ""},
  };
  for (const auto& c : cases) {
    boxes.clear();
    fs::remove_all(update);
    fs::create_directories(update);
    // A committed update of an earlier run counts as replaced by this one.
    qxtest::writeText(update / "version.inf", "[VersionInfo]\r\nThisVersion=4.2.002\r\n");
    qxtest::writeText(update / "filelist.inf", "alt;1\r\n");
    setStartIni(key.publicBase64());
    Update u;
    c.prepare(*this, u);
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    EXPECT_EQ(result, 0) << c.name;
    auto texts = boxTexts();
    ASSERT_FALSE(texts.empty()) << c.name;
    texts.erase(texts.begin());  // the backup question
    if (c.boxes.empty()) {
      // A failure the step only wrote into its status line is said in a box
      // before the wizard closes.
      ASSERT_EQ(texts.size(), 1u) << c.name;
      EXPECT_EQ(texts[0], lf("Fehler: Das Update konnte nicht geladen werden.\r\n\r\n" + status +
                             "\r\n\r\nEs wurde nichts installiert; das Programm bleibt, wie es ist. Bitte prüfen "
                             "Sie den Internet-Zugang (im SETUP auch die Proxy-Einstellung) und versuchen Sie es "
                             "später noch einmal."))
          << c.name;
    } else {
      EXPECT_EQ(texts, lf(c.boxes)) << c.name;
    }
    if (!c.status.empty()) {
      EXPECT_NE(status.find(c.status), std::string::npos) << c.name << ": " << status;
    }
    expectNothingCommitted(c.name);
    EXPECT_FALSE(fs::exists(data / "evil.sh")) << c.name;
    EXPECT_FALSE(fs::exists(settings / "evil.sh")) << c.name;
  }
}

TEST_F(WizardTest, CancelInEachStep) {
  struct Case {
    std::string name;
    std::function<void(WizardTest&)> prepare;
    std::function<void(DLGINETUPDATE&)> drive;
    std::vector<std::string> boxes;  // after the backup question
    std::string status;
    int result;
  };
  auto cancelSoon = [](DLGINETUPDATE& w, int ms) {
    QTimer::singleShot(ms, &w, [&w] { w.runCommand("PSHCANCEL"); });
  };
  auto slowFile = [](WizardTest& t) {
    t.publish(Update{});
    Route r = Route::ok(t.published.files[0].second);
    r.trickleMs = 150;  // 2,500 bytes every 150 ms
    t.server.route("/updates/qxproj/qxproup.exe", r);
  };
  const std::string question = "Frage: Möchten Sie die Übertragung der Dateien jetzt wirklich abbrechen ?";
  const std::vector<Case> cases = {
      {"opened", [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) { w.runCommand("PSHCANCEL"); }, {}, "", 0},
      {"Esc when opened", [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) { QTest::keyClick(&w, Qt::Key_Escape); }, {}, "", 0},
      {"step 1 between fetches",
       [](WizardTest& t) {
         t.publish(Update{});
         Route r = Route::ok("[VersionInfo]\r\n");
         r.delayMs = 400;
         t.server.route("/updates/qxproj/filelist.inf", r);
       },
       [&](DLGINETUPDATE& w) {
         cancelSoon(w, 150);
         w.runCommand("PSHNEXT");
         EXPECT_FALSE(w.hasClient());
       },
       {},
       "",
       0},
      {"step 1 done",
       [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         w.runCommand("PSHCANCEL");
       },
       {},
       "Dateiliste gelesen",
       0},
      {"step 2 transfer, yes", slowFile,
       [&](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         cancelSoon(w, 100);
         w.runCommand("PSHNEXT");
       },
       {question},
       "Transfer wurde abgebrochen.",
       0},
      {"step 2 transfer, no", slowFile,
       [&](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         QTimer::singleShot(50, &w, [&w] { shoot(w, "wizard-2-running"); });
         cancelSoon(w, 100);
         w.runCommand("PSHNEXT");
         EXPECT_FALSE(w.ended());
         w.runCommand("PSHNEXT");
       },
       {question},
       "",
       1},
      {"Esc after step 2 does nothing", [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         w.runCommand("PSHNEXT");
         QTest::keyClick(&w, Qt::Key_Escape);
         EXPECT_FALSE(w.ended());
         w.runCommand("PSHNEXT");
       },
       {},
       "",
       1},
  };
  for (const auto& c : cases) {
    boxes.clear();
    fs::remove_all(update);
    fs::create_directories(update);
    c.prepare(*this);
    answers["Frage"] = c.name.find(", no") != std::string::npos ? qx::gui::IDNO : qx::gui::IDYES;
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      c.drive(w);
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    answers.erase("Frage");
    EXPECT_EQ(result, c.result) << c.name;
    auto texts = boxTexts();
    ASSERT_FALSE(texts.empty()) << c.name;
    texts.erase(texts.begin());
    EXPECT_EQ(texts, lf(c.boxes)) << c.name;
    if (!c.status.empty()) {
      EXPECT_EQ(status, c.status) << c.name;
    }
    if (c.result == 0) {
      expectNothingCommitted(c.name);
    } else {
      EXPECT_TRUE(fs::exists(update / "version.inf")) << c.name;
      EXPECT_EQ(qxtest::readText(update / "qxproup.exe"), published.files[0].second) << c.name;
    }
    for (const auto& n : updateFiles()) EXPECT_EQ(n.find(".part"), std::string::npos) << c.name << " " << n;
  }
}

TEST_F(WizardTest, EmptyListFinishesAndPackagesAreRemoved) {
  Update u;
  u.files = {{"daten.pck", "paket"}};
  publish(u);
  u.files.clear();
  qxtest::writeText(update / "alt.PCK", "x");
  qxtest::writeText(update / "bleibt.txt", "x");
  fs::create_directories(update / "ordner.pck");
  // A list with one package: it is fetched, checked and then removed like any "*.pck".
  int result = run([](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(update / "alt.PCK"));
  EXPECT_FALSE(fs::exists(update / "daten.pck"));
  EXPECT_TRUE(fs::exists(update / "bleibt.txt"));
  EXPECT_TRUE(fs::is_directory(update / "ordner.pck"));

  publish(u);  // no entries at all
  result = run([](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(fs::exists(update / "version.inf"));
}

TEST_F(WizardTest, BackupQuestionRunsTheBackupCommandByName) {
  publish(Update{});
  struct Shell : qx::gui::Window {
    QWidget w;
    int backups = 0;
    Shell() { addCommand("BACKUP", [this] { ++backups; }); }
    QWidget* widget() override { return &w; }
  } shell;
  hookBoxes();
  answers["Abfrage"] = qx::gui::IDYES;
  qx::gui::DialogHookScope scope([](qx::gui::Dialog& d) { d.runCommand("PSHCANCEL"); });
  qx::online::WINSHELL_INETUPDATE(&shell);
  EXPECT_EQ(shell.backups, 1);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].defaultButton, qx::gui::IDYES);
}

TEST(UpdateStaging, VersionInfIsWrittenLastAndNotAtAllWhenAMoveFails) {
  char tmpl[] = "/tmp/qxstaging.XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  qx::online::UpdateStaging s(dir.string());
  ASSERT_TRUE(s.prepare());
  EXPECT_EQ(fs::status(s.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  qxtest::writeText(s.path("version.inf"), "[VersionInfo]\r\n");
  qxtest::writeText(s.path("filelist.inf"), "a.dat;1\r\nb.dat;1\r\n");
  qxtest::writeText(s.path("filelist.inf.sig"), "sig");
  qxtest::writeText(s.path("a.dat"), "a");
  qx::online::UPDATEINFO info;
  ASSERT_TRUE(info.READFILELIST(s.path("filelist.inf")));
  qxtest::writeText(dir / "A.DAT", "old spelling");
  EXPECT_FALSE(s.commit(info));  // b.dat is missing
  EXPECT_FALSE(fs::exists(dir / "version.inf"));
  EXPECT_FALSE(fs::exists(s.folder()));

  ASSERT_TRUE(s.prepare());
  for (const char* n : {"version.inf", "filelist.inf", "filelist.inf.sig", "a.dat", "b.dat"})
    qxtest::writeText(s.path(n), n);
  EXPECT_TRUE(s.commit(info));
  EXPECT_TRUE(fs::exists(dir / "version.inf"));
  EXPECT_EQ(qxtest::readText(dir / "a.dat"), "a.dat");
  EXPECT_FALSE(fs::exists(dir / "A.DAT"));  // one file per name, whatever its spelling
  fs::remove_all(dir);
}
