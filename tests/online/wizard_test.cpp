// The update wizard end to end against a local server: a signed update is
// verified, committed with version.inf last and handed over at the next
// start; every failure and every cancel leaves nothing committed.
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <map>
#include <sys/wait.h>

#include "app/core/startsequence.h"
#include "fixture.h"
#include "online/core/staging.h"
#include "online/dlginetupdate.h"
#include "online/inetupdate.h"
#include "online/mlwizardtitle.h"
#include "online/onlinecommands.h"
#include "tests/common/on_hold.h"

using namespace onlinetest;
using qx::online::DLGINETUPDATE;

namespace {

// What the wizard showed after one press of its next button.
struct Seen {
  std::string caption, status, next, state;
  bool nextEnabled = false, cancelEnabled = false, notesVisible = false, barsVisible = false, ended = false;
};

// Takes a snapshot by value after each press, so later steps cannot change what an earlier step
// recorded; controls are found by their resource names.
Seen look(DLGINETUPDATE& w) {
  Seen s;
  s.caption = w.title()->caption();
  s.status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
  s.state = w.controlAs<QLabel>("TXTSTATE")->text().toStdString();
  s.next = w.controlAs<QPushButton>("PSHNEXT")->text().toStdString();
  s.nextEnabled = w.control("PSHNEXT")->isEnabled();
  s.cancelEnabled = w.control("PSHCANCEL")->isEnabled();
  // Visibility is read as not isHidden() rather than isVisible(), because isVisible() also depends
  // on whether the dialog's top-level window is shown, while isHidden() reflects only whether the
  // control itself was hidden.
  s.notesVisible = !w.control("MLEVERSINFO")->isHidden();
  s.barsVisible = !w.control("PGBTOTAL")->isHidden();
  s.ended = w.ended();
  return s;
}

// A main window that counts the backups asked of it.
struct BackupShell : qx::gui::Window {
  QWidget w;
  int backups = 0;
  // The command lambda captures this, so the shell must outlive every command run through it; each
  // test keeps it on the stack for its whole run.
  BackupShell() { addCommand("BACKUP", [this] { ++backups; }); }
  QWidget* widget() override { return &w; }
};

class WizardTest : public OnlineFixture {
 public:
  // Runs the download command; `drive` presses the wizard's buttons.
  int run(const std::function<void(DLGINETUPDATE&)>& drive) {
    hookBoxes();
    // Every run therefore sees the backup question as its first box, which the failure and cancel
    // tests erase before comparing the rest.
    answers["Abfrage"] = qx::gui::IDNO;  // no backup
    // Stays -1 when no dialog was opened or when the drive callback returned with the wizard still
    // running.
    int result = -1;
    // The answerer is called with the dialog once the command opens it, and `drive` runs inside
    // that call while the dialog is live; the scope object confines this hook to the current run.
    qx::gui::DialogAnswererScope scope([&](qx::gui::Dialog& d) {
      // A reference dynamic_cast throws std::bad_cast if some other dialog opens, so an unexpected
      // dialog fails the test instead of being driven.
      auto& w = dynamic_cast<DLGINETUPDATE&>(d);
      drive(w);
      result = w.ended() ? w.dialogResult() : -1;
    });
    // No main window is given here; the backup test passes a shell instead to see the backup
    // command arrive.
    qx::online::WINSHELL_INETUPDATE(nullptr);
    return result;
  }
  // Presses next until the wizard ends; the status line after each step.
  std::vector<Seen> runThrough() {
    std::vector<Seen> seen;
    run([&](DLGINETUPDATE& w) {
      // Three presses cover start, transfer and finish; the bound keeps a wizard that never ends
      // from looping forever, and the loop stops early once it has ended.
      for (int i = 0; i < 3 && !w.ended(); ++i) {
        w.runCommand("PSHNEXT");
        // One snapshot per press, so the vector's size equals the number of presses it took to end
        // the wizard.
        seen.push_back(look(w));
      }
    });
    return seen;
  }
  // For each name left in the update folder, checks it against the information files, the staging
  // folder and every file the server published.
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

// A version line of 238 KB: the title band and the box that refuses the
// update show the version's digits and dots.
TEST_F(WizardTest, AVersionLineOf238KbShowsItsDigitsAndDots) {
  // Making the tail this long pushes the version line far past any plausible display width while
  // staying a valid file for the server to serve.
  const std::string tail(238000, 'x');
  Update u;
  u.version = "4.2.002" + tail;
  publish(u);
  std::string found;
  run([&](DLGINETUPDATE& w) {
    // One press reaches the page that reports the found version; its title is read before the
    // cancel closes the wizard.
    w.runCommand("PSHNEXT");
    found = w.title()->text();
    w.runCommand("PSHCANCEL");
  });
  // The expected title is built from the bare "4.2.002", so the long run of x characters must not
  // reach the title.
  EXPECT_EQ(found, qx::online::wizardtext::found("4.2.002", "4.2.001", 2, 6100));

  // Two long lines, within the limit of the file.
  u.version = "5.0.0" + tail.substr(0, 100000);
  // The leading space and the long tail on the required version must both be dropped: the expected
  // box shows just "4.9".
  u.need = " 4.9 " + tail.substr(0, 100000);
  publish(u);
  // Clearing first makes back() the box of this second run, not a leftover from the first.
  boxes.clear();
  // One press, one snapshot: the refusal ends the wizard after step 1.
  EXPECT_EQ(runThrough().size(), 1u);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxTexts().back(), lf(
                            "Hinweis: Die bei Ihnen installierte Version 4.2.001 kann mit dem vorliegenden Update nicht "
                            "aktualisiert werden.\r\nEntweder ist Ihre Version bereits aktuell oder das Update erfordert "
                            "eine höhere Version der Software.\r\n\r\nDas Update trägt die Versionsnummer 5.0.0 und "
                            "erfordert mind. eine Version 4.9"));
}

TEST_F(WizardTest, SignedUpdateIsVerifiedCommittedAndHandedOverAtTheNextStart) {
  // The default Update holds the files and notes checked below, signed with the fixture's
  // configured key.
  publish(Update{});
  // Two package files, in lower and in upper case, that are absent from the committed list checked
  // further down.
  qxtest::writeText(update / "alt.pck", "x");
  qxtest::writeText(update / "ALT2.PCK", "x");
  std::vector<Seen> seen;
  int totalAfter = -1, fileAfter = -1;
  int result = run([&](DLGINETUPDATE& w) {
    // Taken before any press, so it shows the welcome page with notes and progress bars still
    // hidden.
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
    // Both bars are read after step 2 even though they are hidden by then; their values must still
    // show completion.
    totalAfter = w.controlAs<QProgressBar>("PGBTOTAL")->value();
    fileAfter = w.controlAs<QProgressBar>("PGBPROGRESS")->value();
    // The byte counter must equal the same byte figure that the found page's title was built from.
    EXPECT_EQ(w.byteCounter(), 6100u);
    shoot(w, "wizard-2-done");
    // The third press is Finish and ends the dialog with result 1.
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
  // The backup question is the only box in a successful run.
  EXPECT_EQ(boxTexts(), lf(std::vector<std::string>{"Abfrage: Wollen Sie eine Sicherheitskopie vor\r\ndem Updaten "
                            "anlegen?\r\nTipp: empfehlenswert!"}));
  // Exactly these names remain: both package files are gone and nothing from the staging folder is
  // left.
  EXPECT_EQ(updateFiles(), (std::vector<std::string>{"filelist.inf", "filelist.inf.sig", "neu.dat", "qxproup.exe",
                                                     "version.inf"}));
  // The first published file is the updater, and the committed copy must match it byte for byte.
  EXPECT_EQ(qxtest::readText(update / "qxproup.exe"), published.files[0].second);
  auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  // Every request made during the run, not just the first, must carry this User-Agent header.
  for (const auto& r : requests) EXPECT_EQ(r.header("User-Agent"), "Internetupdate");

  // The next start hands the update over to a private copy of the updater.
  qx::AXITGLOBAL();
  qxtest::FakeUi ui;
  std::string started;
  auto o = options();
  // Records the path instead of starting anything and returns an arbitrary positive process id.
  o.startProgram = [&](const std::string& p) {
    started = p;
    return 4711;
  };
  qx::app::StartSequence seq(ui, o);
  EXPECT_EQ(seq.run(), qx::app::StartEnd::HandOver);
  ASSERT_FALSE(started.empty());
  // The started path must lie outside the update folder, so the updater runs from its own copy.
  EXPECT_EQ(started.find(update.string()), std::string::npos);
  EXPECT_EQ(qxtest::readText(started), published.files[0].second);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
  EXPECT_NE(ui.boxes[0].text.find("Es wurde die Updateversion 4.2.002 gefunden."), std::string::npos);
  // The copy's folder belongs to the start sequence's hand-over, so the test removes it itself.
  fs::remove_all(fs::path(started).parent_path());
}

TEST_F(WizardTest, FailuresCommitNothing) {
  // One text is shared by every case in which the signature or a hash does not check out.
  const std::string untrusted = "Hinweis: Das Update ist nicht vertrauenswürdig und wird nicht installiert.";
  // A second key pair whose public half is never configured, so a signature made with it must be
  // refused.
  KeyPair other;
  struct Case {
    std::string name;
    std::function<void(WizardTest&, Update&)> prepare;
    // An empty list means the step reported the failure only in its status line, and a generic
    // failure box is expected instead.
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
         // The served bytes differ from those the signed list was made from, while keeping the
         // same length.
         u.served["neu.dat"] = bytes(100, 'b');
         t.publish(u);
       },
       {untrusted},
       ""},
      {"size differs",
       [](WizardTest& t, Update& u) {
         // The listed size no longer matches the 100 bytes actually served.
         u.listedSize["neu.dat"] = "99";
         t.publish(u);
       },
       {},
       "Datei neu.dat hat nicht die korrekte Größe."},
      {"traversal name",
       [](WizardTest& t, Update& u) {
         // A name in the list that climbs out of the update folder, with its size after the
         // semicolon.
         u.extraLines.push_back("../../evil.sh;5");
         t.publish(u);
         // The file is routed where a naive path join would look for it, so only the name check
         // can stop it.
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
         // The connection closes after 3000 bytes, so the body ends early.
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
         // A 500 answer must be refused even though its body looks like a valid version file.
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
           // The server is destroyed at the closing brace, so the port it used no longer belongs
           // to a live test server.
           LoopbackHttpServer gone;
           port = gone.port();
         }
         // Points the update address at that dead port while keeping a valid key, so only the
         // connection can fail.
         qxtest::writeText(t.program / "QXStart.ini", "[Setup]\r\nUpdateAdresse=http://127.0.0.1:" +
                                                           std::to_string(port) + "/updates/qxproj/\r\nUpdateSchluessel=" +
                                                           t.key.publicBase64() + "\r\n");
       },
       {"Fehler: Versionsinformationen konnten nicht gelesen werden!\r\n\r\nEventuell im SETUP die Proxy-Einstell "
        "überprüfen!\r\nInternet-Zugang überprüfen!"},
       ""},
  };
  const std::string networkAdvice =
      "Es wurde nichts installiert; das Programm bleibt, wie es ist. Bitte prüfen Sie den Internet-Zugang (im SETUP "
      "auch die Proxy-Einstellung) und versuchen Sie es später noch einmal.";
  const std::string serverAdvice = qx::online::wizardtext::kServerAdvice;
  // Failures that come from the update's content get the server advice; every other case falls
  // back to the network advice.
  const std::map<std::string, std::string> advice = {
      {"size differs", serverAdvice},
      {"traversal name", "Die Dateiliste des Updates nennt den unzulässigen Dateinamen \"../../evil.sh\"; ein Update "
                         "mit einem solchen Namen wird nicht übernommen. " + serverAdvice},
  };
  for (const auto& c : cases) {
    boxes.clear();
    // Each case starts from a freshly emptied update folder, so nothing carries over from the
    // previous case.
    fs::remove_all(update);
    fs::create_directories(update);
    // A committed update of an earlier run counts as replaced by this one.
    qxtest::writeText(update / "version.inf", "[VersionInfo]\r\nThisVersion=4.2.002\r\n");
    qxtest::writeText(update / "filelist.inf", "alt;1\r\n");
    // Restores the configured key, since two of the cases rewrite QXStart.ini.
    setStartIni(key.publicBase64());
    Update u;
    c.prepare(*this, u);
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    // Every failure ends the dialog with result 0.
    EXPECT_EQ(result, 0) << c.name;
    auto texts = boxTexts();
    ASSERT_FALSE(texts.empty()) << c.name;
    // Drops the backup question that opens every run.
    texts.erase(texts.begin());  // the backup question
    if (c.boxes.empty()) {
      // A failure the step only wrote into its status line is said in a box
      // before the wizard closes.
      // It says what was wrong: the network, or the update on the server.
      ASSERT_EQ(texts.size(), 1u) << c.name;
      auto a = advice.find(c.name);
      // Example: the "size differs" case expects the failure heading, then the status line "Datei
      // neu.dat hat nicht die korrekte Größe.", then serverAdvice, separated by blank lines.
      EXPECT_EQ(texts[0], lf("Fehler: Das Update konnte nicht geladen werden.\r\n\r\n" + status + "\r\n\r\n" +
                             (a == advice.end() ? networkAdvice : a->second)))
          << c.name;
    } else {
      EXPECT_EQ(texts, lf(c.boxes)) << c.name;
    }
    if (!c.status.empty()) {
      EXPECT_NE(status.find(c.status), std::string::npos) << c.name << ": " << status;
    }
    expectNothingCommitted(c.name);
    // A traversal name followed from the update folder could land in the data or the settings
    // folder, so both are checked.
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
  // The cancels below come while the server holds a request, and a cancel
  // that stops the transfer ends that request there and then: the client
  // closes the connection before the cancel command returns.
  auto cancelStopsTheFetch = [this](DLGINETUPDATE& w) {
    const unsigned long dropped = server.dropped();
    w.runCommand("PSHCANCEL");
    EXPECT_TRUE(server.waitDropped(dropped + 1, 60)) << "the cancel left the request running";
  };
  // Serves part of the updater file and then holds, so step 2 stays mid-transfer until released.
  auto heldFile = [](WizardTest& t) {
    t.publish(Update{});
    Route r = Route::ok(t.published.files[0].second);
    r.holdAfter = 2500;  // part of the file, then nothing until released
    t.server.route("/updates/qxproj/qxproup.exe", r);
  };
  const std::string question = "Frage: Möchten Sie die Übertragung der Dateien jetzt wirklich abbrechen ?";
  const std::vector<Case> cases = {
      {"opened", [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) { w.runCommand("PSHCANCEL"); }, {}, "", 0},
      {"Esc when opened", [](WizardTest& t) { t.publish(Update{}); },
       [](DLGINETUPDATE& w) { QTest::keyClick(&w, Qt::Key_Escape); }, {}, "", 0},
      {"step 1 during a fetch",
       [](WizardTest& t) {
         t.publish(Update{});
         // A holdAfter of 0 holds the list request before any byte of the body is sent.
         Route r = Route::ok("[VersionInfo]\r\n");
         r.holdAfter = 0;
         t.server.route("/updates/qxproj/filelist.inf", r);
       },
       [=, this](DLGINETUPDATE& w) {
         // The callback runs while the server is holding the request, so the cancel lands in the
         // middle of the fetch; holds() then confirms that this happened exactly once.
         qx::test::OnHold onHold(server, [&] { cancelStopsTheFetch(w); });
         w.runCommand("PSHNEXT");
         EXPECT_EQ(onHold.holds(), 1);
         // After a cancel during a fetch, the wizard no longer holds a client.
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
      {"step 2 transfer, yes", heldFile,
       [=, this](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         // The hold is armed only after step 1 has finished, so it catches the updater transfer of
         // step 2.
         qx::test::OnHold onHold(server, [&] { cancelStopsTheFetch(w); });
         w.runCommand("PSHNEXT");
         EXPECT_EQ(onHold.holds(), 1);
       },
       {question},
       "Transfer wurde abgebrochen.",
       0},
      {"step 2 transfer, no", heldFile,
       [this](DLGINETUPDATE& w) {
         w.runCommand("PSHNEXT");
         qx::test::OnHold onHold(server, [&] {
           shoot(w, "wizard-2-running");
           w.runCommand("PSHCANCEL");  // answered "no": the transfer goes on
           // Releasing the held request lets the transfer finish after the question was answered
           // "no".
           server.release();
         });
         w.runCommand("PSHNEXT");
         EXPECT_EQ(onHold.holds(), 1);
         // Answering "no" keeps the wizard open, and the next press finishes it with result 1.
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
         // The done page has Cancel disabled (as the full-run test checks), and Escape must not
         // end the wizard there either.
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
    // Cases whose names contain ", no" answer the cancel question with no; all others answer yes.
    answers["Frage"] = c.name.find(", no") != std::string::npos ? qx::gui::IDNO : qx::gui::IDYES;
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      c.drive(w);
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    // Removed so the answer cannot affect later cases or tests.
    answers.erase("Frage");
    EXPECT_EQ(result, c.result) << c.name;
    auto texts = boxTexts();
    ASSERT_FALSE(texts.empty()) << c.name;
    texts.erase(texts.begin());
    EXPECT_EQ(texts, lf(c.boxes)) << c.name;
    if (!c.status.empty()) {
      EXPECT_EQ(status, c.status) << c.name;
    }
    // A cancel must leave nothing committed; a run that finished must have committed the version
    // file and the updater.
    if (c.result == 0) {
      expectNothingCommitted(c.name);
    } else {
      EXPECT_TRUE(fs::exists(update / "version.inf")) << c.name;
      EXPECT_EQ(qxtest::readText(update / "qxproup.exe"), published.files[0].second) << c.name;
    }
    // Partial downloads must not survive, whether the run was cancelled or finished.
    for (const auto& n : updateFiles()) EXPECT_EQ(n.find(".part"), std::string::npos) << c.name << " " << n;
  }
}

TEST_F(WizardTest, EmptyListFinishesAndPackagesAreRemoved) {
  Update u;
  // The published list holds one package, checked and then removed like any other package file.
  u.files = {{"daten.pck", "paket"}};
  publish(u);
  // Emptied now so that the second publish below serves a list with no entries at all.
  u.files.clear();
  qxtest::writeText(update / "alt.PCK", "x");
  qxtest::writeText(update / "bleibt.txt", "x");
  // A directory whose name ends in .pck must survive, so package removal may touch only regular
  // files.
  fs::create_directories(update / "ordner.pck");
  // A list with one package: it is fetched, checked and then removed like any "*.pck".
  int result = run([](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(update / "alt.PCK"));
  EXPECT_FALSE(fs::exists(update / "daten.pck"));
  // Files that are not packages stay in place.
  EXPECT_TRUE(fs::exists(update / "bleibt.txt"));
  EXPECT_TRUE(fs::is_directory(update / "ordner.pck"));

  // An empty list must still finish with result 1 and commit version.inf.
  publish(u);  // no entries at all
  result = run([](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(fs::exists(update / "version.inf"));
}

TEST_F(WizardTest, BackupQuestionRunsTheBackupCommandByName) {
  publish(Update{});
  BackupShell shell;
  hookBoxes();
  // Answering yes must send BACKUP to the shell passed as main window; the answerer then cancels
  // the wizard at once.
  answers["Abfrage"] = qx::gui::IDYES;
  qx::gui::DialogAnswererScope scope([](qx::gui::Dialog& d) { d.runCommand("PSHCANCEL"); });
  qx::online::WINSHELL_INETUPDATE(&shell);
  EXPECT_EQ(shell.backups, 1);
  ASSERT_FALSE(boxes.empty());
  // The backup question must offer yes as its default button.
  EXPECT_EQ(boxes[0].defaultButton, qx::gui::IDYES);
}

// The older plug-in variant, sent by name to the main window: the update
// folder is made; a missing plug-in gives the alert, a present one (found
// without regard to case) is never run and a box points to the update
// wizard. No wizard opens, no backup is asked for, nothing is removed.
TEST_F(WizardTest, OldPluginVariantRunsNothing) {
  const std::string missing = "Hinweis: Datei INETUPDATE.DLL nicht gefunden!";
  struct Case {
    const char* name;
    const char* plugin;  // in the program folder; nullptr = none
    bool asFolder;
    bool found;
  } cases[] = {
      {"no plug-in", nullptr, false, false},
      {"plug-in", "InetUpdate.dll", false, true},
      {"plug-in in other case", "INETUPDATE.DLL", false, true},
      {"a folder of that name", "InetUpdate.dll", true, false},
  };
  BackupShell shell;
  qx::online::addOnlineCommands(shell);
  const fs::path marker = top / "ran";
  // Were the file ever started, it would leave the marker.
  const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(update);
    // Both spellings are removed so each case starts with only its own plug-in.
    for (const char* n : {"InetUpdate.dll", "INETUPDATE.DLL"}) fs::remove_all(program / n);
    // A file beside the update folder, which must survive every case.
    qxtest::writeText(update.parent_path() / "keep.txt", "x");
    if (c.plugin && c.asFolder) fs::create_directory(program / c.plugin);
    if (c.plugin && !c.asFolder) {
      qxtest::writeText(program / c.plugin, script);
      // owner_all includes execute, so the script could actually be started if the code tried.
      fs::permissions(program / c.plugin, fs::perms::owner_all);
    }
    boxes.clear();
    hookBoxes();
    int dialogs = 0;
    qx::gui::DialogAnswererScope scope([&](qx::gui::Dialog&) { ++dialogs; });
    // The command is routed by name and must be handled by a method rather than falling through.
    EXPECT_EQ(qx::gui::routeCommand(shell, "INETUPDATE_ALT"), qx::gui::Route::Method);
    EXPECT_TRUE(fs::is_directory(update));
    ASSERT_EQ(boxes.size(), 1u);
    if (c.found) {
      EXPECT_EQ(boxes[0].caption, "Hinweis");
      EXPECT_NE(boxes[0].text.find("nicht gestartet"), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find("Updates über Internet"), std::string::npos) << boxes[0].text;
      // The plug-in file is left unchanged as well as unstarted.
      EXPECT_EQ(qxtest::readText(program / c.plugin), script);
    } else {
      EXPECT_EQ(boxTexts()[0], missing);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(shell.backups, 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(update.parent_path() / "keep.txt"));
  }
}

TEST(UpdateStaging, VersionInfIsWrittenLastAndNotAtAllWhenAMoveFails) {
  char tmpl[] = "/tmp/qxstaging.XXXXXX";
  // mkdtemp replaces the X's with a unique name and creates the folder.
  fs::path dir = ::mkdtemp(tmpl);
  qx::online::UpdateStaging s(dir.string());
  ASSERT_TRUE(s.prepare());
  // The staging folder is created with permissions for its owner only.
  EXPECT_EQ(fs::status(s.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  qxtest::writeText(s.path("version.inf"), "[VersionInfo]\r\n");
  qxtest::writeText(s.path("filelist.inf"), "a.dat;1\r\nb.dat;1\r\n");
  qxtest::writeText(s.path("filelist.inf.sig"), "sig");
  qxtest::writeText(s.path("a.dat"), "a");
  qx::online::UPDATEINFO info;
  ASSERT_TRUE(info.READFILELIST(s.path("filelist.inf")));
  // An existing file that differs from a listed name only in case.
  qxtest::writeText(dir / "A.DAT", "old spelling");
  // The commit fails because b.dat was never staged.
  EXPECT_FALSE(s.commit(info));  // b.dat is missing
  EXPECT_FALSE(fs::exists(dir / "version.inf"));
  // A failed commit writes no version.inf and removes the staging folder itself.
  EXPECT_FALSE(fs::exists(s.folder()));

  ASSERT_TRUE(s.prepare());
  // Each file's content is its own name, which lets the next lines tell which file landed where.
  for (const char* n : {"version.inf", "filelist.inf", "filelist.inf.sig", "a.dat", "b.dat"})
    qxtest::writeText(s.path(n), n);
  EXPECT_TRUE(s.commit(info));
  // Once every listed file is present, the commit succeeds and version.inf appears.
  EXPECT_TRUE(fs::exists(dir / "version.inf"));
  EXPECT_EQ(qxtest::readText(dir / "a.dat"), "a.dat");
  EXPECT_FALSE(fs::exists(dir / "A.DAT"));  // one file per name, whatever its spelling
  fs::remove_all(dir);
}

// A link in the update folder ("UPDATE/.staging", or "UPDATE" itself) is
// never followed: opening, cancelling, a full run and a refused run leave
// the files of its target as they were.
TEST_F(WizardTest, LinksInTheUpdateFolderAreNeverFollowed) {
  const fs::path elsewhere = top / "elsewhere";
  // Fills a folder with files whose content is their own name, so any overwrite or removal can be
  // detected.
  auto canaries = [&](const fs::path& folder) {
    fs::create_directories(folder);
    for (const char* n : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt", "alt.pck"})
      qxtest::writeText(folder / n, n);
  };
  auto expectCanaries = [&](const fs::path& folder, const std::string& why) {
    for (const char* n : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.fpt", "alt.pck"})
      EXPECT_EQ(qxtest::readText(folder / n), n) << why << ": " << (folder / n);
  };
  struct Case {
    std::string name;
    fs::path link, target;  // the link made, and where it points
    std::function<void(DLGINETUPDATE&)> drive;
    int result;
    std::string status;  // in the failure box, when not empty
  };
  auto cancelAtOnce = [](DLGINETUPDATE& w) { w.runCommand("PSHCANCEL"); };
  auto stepThenCancel = [](DLGINETUPDATE& w) {
    w.runCommand("PSHNEXT");
    w.runCommand("PSHCANCEL");
  };
  auto throughAll = [](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  };
  const std::vector<Case> cases = {
      {"staging to the data folder, cancel", update / ".staging", "..", cancelAtOnce, 0, ""},
      {"staging to the data folder, step 1 and cancel", update / ".staging", "..", stepThenCancel, 0, ""},
      {"staging elsewhere, full run", update / ".staging", elsewhere, throughAll, 1, ""},
      {"update folder elsewhere", update, elsewhere, throughAll, 0, "konnte nicht angelegt werden."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    fs::remove_all(update);
    fs::remove_all(elsewhere);
    fs::create_directories(update);
    canaries(data);
    canaries(elsewhere);
    publish(Update{});
    // The empty update folder is removed so the link can take its name.
    if (c.link == update) fs::remove(update);
    fs::create_directory_symlink(c.target, c.link);
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      c.drive(w);
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    EXPECT_EQ(result, c.result);
    expectCanaries(data, c.name);
    expectCanaries(elsewhere, c.name);
    if (!c.status.empty()) {
      EXPECT_NE(status.find(c.status), std::string::npos) << status;
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].text, lf("Das Update konnte nicht geladen werden.\r\n\r\n" + status + "\r\n\r\n" +
                                  qx::online::wizardtext::kFolderAdvice));
      // A refused run leaves the linked update folder as it was.
      EXPECT_TRUE(fs::is_symlink(update));
    } else {
      // Where .staging was a link, the wizard must have replaced or removed it rather than writing
      // through it.
      EXPECT_FALSE(fs::is_symlink(update / ".staging"));
    }
    if (c.result == 1) {
      EXPECT_EQ(qxtest::readText(update / "qxproup.exe"), published.files[0].second);
      // The full run commits into the real update folder and writes nothing through the link into
      // its target.
      EXPECT_FALSE(fs::exists(elsewhere / "qxproup.exe"));
    }
    // Removes the link itself, so the next case starts with a plain update folder.
    if (fs::is_symlink(update)) fs::remove(update);
  }
}

// Every fetch stops at its limit: a listed file at its listed size, the
// information files at their fixed limits. Nothing of it is kept, and the
// box says what was wrong.
TEST_F(WizardTest, FetchesStopAtTheirLimits) {
  const std::string serverAdvice = qx::online::wizardtext::kServerAdvice;
  struct Case {
    std::string name;
    std::function<void(WizardTest&)> serve;
    std::string status;
  };
  // Builds a body of n filler bytes, used to push each information file past its size limit.
  auto huge = [](std::size_t n) { return std::string(n, 'x'); };
  const std::vector<Case> cases = {
      {"listed file longer than listed",
       [&](WizardTest& t) {
         Update u;
         u.listedSize["neu.dat"] = "60";  // 100 bytes served
         t.publish(u);
       },
       "Datei neu.dat hat nicht die korrekte Größe."},
      {"listed file announced at 2 GiB",
       [&](WizardTest& t) {
         t.publish(Update{});
         Route r = Route::ok(t.published.files[1].second);
         // The declared length is the largest signed 32-bit value, so the file looks far larger
         // than listed.
         r.declaredLength = 2147483647L;
         // With stallAfter 0 no body arrives at all, so the size must be refused from the declared
         // length alone, without waiting for data.
         r.stallAfter = 0;
         t.server.route("/updates/qxproj/neu.dat", r);
       },
       "Datei neu.dat hat nicht die korrekte Größe."},
      {"version.inf past its limit",
       [&](WizardTest& t) {
         t.publish(Update{});
         // 300 << 10 is 307200 filler bytes after the header line.
         t.server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\n" + huge(300 << 10)));
       },
       "Datei version.inf ist größer als erlaubt."},
      {"filelist.inf past its limit",
       [&](WizardTest& t) {
         t.publish(Update{});
         // (1 << 20) + 1 is 1048577 bytes, one byte over 1 MiB.
         t.server.route("/updates/qxproj/filelist.inf", Route::ok(huge((1 << 20) + 1)));
       },
       "Datei filelist.inf ist größer als erlaubt."},
      {"signature past its limit",
       [&](WizardTest& t) {
         t.publish(Update{});
         t.server.route("/updates/qxproj/filelist.inf.sig", Route::ok(huge(5000)));
       },
       "Datei filelist.inf.sig ist größer als erlaubt."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    fs::remove_all(update);
    fs::create_directories(update);
    c.serve(*this);
    std::string status;
    int result = run([&](DLGINETUPDATE& w) {
      for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
      status = w.controlAs<QLabel>("TXTSTEP")->text().toStdString();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, lf("Das Update konnte nicht geladen werden.\r\n\r\n" + c.status + "\r\n\r\n" + serverAdvice));
    expectNothingCommitted(c.name);
    // Walks subfolders as well, so no partial file is left anywhere under the update folder.
    for (const auto& e : fs::recursive_directory_iterator(update))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }
}

// A signed update that holds a package: the download removes the package
// after the transfer, and the next start still hands the update over and
// runs the updater.
TEST_F(WizardTest, AnUpdateWithAPackageGoesFromTheDownloadToTheUpdater) {
  Update u;
  // The updater is a real stub program, so the hand-over below actually runs it and waits for it
  // to exit.
  u.files = {{"qxproup.exe", qxtest::readText(QX_UPDATER_STUB)}, {"Daten.PCK", "gepackt"}, {"neu.dat", bytes(100, 'a')}};
  // The package is named in mixed case, and the commit below must still find and remove it.
  publish(u);
  int result = run([](DLGINETUPDATE& w) {
    for (int i = 0; i < 3 && !w.ended(); ++i) w.runCommand("PSHNEXT");
  });
  ASSERT_EQ(result, 1);
  EXPECT_FALSE(fs::exists(update / "Daten.PCK"));
  EXPECT_TRUE(fs::exists(update / "version.inf"));

  qx::AXITGLOBAL();
  const fs::path marker = top / "marker.txt";
  ::setenv("QX_UPDATER_MARKER", marker.c_str(), 1);
  qxtest::FakeUi ui;
  qx::app::StartSequence seq(ui, options());
  EXPECT_EQ(seq.run(), qx::app::StartEnd::HandOver);
  ASSERT_GT(seq.updaterPid(), 0);
  int status = 0;
  // Waits for the stub itself, so the marker is complete before it is read.
  ASSERT_EQ(::waitpid(seq.updaterPid(), &status, 0), seq.updaterPid());
  ::unsetenv("QX_UPDATER_MARKER");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string how = qxtest::readText(marker);
  // The marker must begin with "argc=1", so the updater was started without arguments.
  ASSERT_EQ(how.rfind("argc=1\n", 0), 0u) << how;
  // Skips the 7-character "argc=1" line and drops the last character, leaving the path of the copy
  // that ran.
  const fs::path copy = how.substr(7, how.size() - 8);
  EXPECT_EQ(copy.filename(), "qxproup.exe");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
  EXPECT_NE(ui.boxes[0].text.find("Es wurde die Updateversion 4.2.002 gefunden."), std::string::npos);
  // Removes the private copy's folder after it has run.
  fs::remove_all(copy.parent_path());
}

// The staging's own steps with a link where ".staging" or the update
// folder should be: the link's target keeps every file.
TEST(UpdateStaging, PrepareCommitDiscardAndPackagesNeverFollowALink) {
  char tmpl[] = "/tmp/qxstaging.XXXXXX";
  const fs::path top = ::mkdtemp(tmpl);
  const fs::path target = top / "ziel";
  auto canaries = [&] {
    fs::create_directories(target);
    // version.inf and filelist.inf are among the canaries, so a commit or discard that followed
    // the link would overwrite or remove them.
    for (const char* n : {"Schueler.dbf", "x.pck", "version.inf", "filelist.inf"}) qxtest::writeText(target / n, n);
  };
  auto expectCanaries = [&](const std::string& why) {
    for (const char* n : {"Schueler.dbf", "x.pck", "version.inf", "filelist.inf"})
      EXPECT_EQ(qxtest::readText(target / n), n) << why << " " << n;
  };
  struct Case {
    std::string name;
    bool updateIsLink;  // else ".staging" is
    std::function<void(qx::online::UpdateStaging&, const fs::path& update)> act;
    // Set only where prepare() is expected to succeed, in which case .staging must afterwards be a
    // real folder.
    bool prepared;  // prepare() reports a real staging folder
  };
  const std::vector<Case> cases = {
      {"discard through .staging", false, [](auto& s, auto&) { s.discard(); }, false},
      {"prepare over .staging", false, [](auto& s, auto&) { ASSERT_TRUE(s.prepare()); }, true},
      {"commit after prepare", false,
       [](auto& s, auto&) {
         ASSERT_TRUE(s.prepare());
         qx::online::UPDATEINFO info;
         (void)s.commit(info);  // what is looked at is where the links lead after it
       },
       false},
      {"prepare in a linked update folder", true, [](auto& s, auto&) { EXPECT_FALSE(s.prepare()); }, false},
      {"discard in a linked update folder", true, [](auto& s, auto&) { s.discard(); }, false},
      {"packages of a linked update folder", true,
       [](auto&, const fs::path& u) { qx::online::deletePackages(u.string() + "/"); }, false},
  };
  for (const auto& c : cases) {
    // The update folder's parent and the link target are rebuilt for each case, so earlier links
    // and files never carry over.
    fs::remove_all(top / "Daten");
    fs::remove_all(target);
    canaries();
    const fs::path update = top / "Daten" / "UPDATE";
    fs::create_directories(update.parent_path());
    if (c.updateIsLink) {
      fs::create_directory_symlink(target, update);
    } else {
      fs::create_directories(update);
      // The update folder is real here, and only its .staging entry is a link to the target.
      fs::create_directory_symlink(target, update / ".staging");
    }
    qx::online::UpdateStaging s(update.string());
    c.act(s, update);
    expectCanaries(c.name);
    // A successful prepare must have replaced the link with a real directory.
    if (c.prepared) {
      EXPECT_FALSE(fs::is_symlink(update / ".staging")) << c.name;
      EXPECT_TRUE(fs::is_directory(update / ".staging")) << c.name;
    }
  }
  fs::remove_all(top);
}
