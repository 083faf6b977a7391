// The error handler's decisions: quiet network conflicts, caption and
// buttons, the choice handling, recover points, the orderly end.
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/error.h"
#include "foundation/error_testing.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "tests/foundation/error_support.h"

using qx::ErrorAction;
using qx::Value;
using qxtest::makeError;

namespace {

class ErrorHandlerTest : public qxtest::CoreTest {};

// Code 21 with OS code 32, or code 40 with any OS code, is quiet when the record can default. It
// returns false and sets the network flag, with no dialog, log or beep. Every other case gives one
// dialog, one report and one beep.
TEST_F(ErrorHandlerTest, SharingConflictsGoBackQuietlyEverythingElseIsShownAndLogged) {
  struct Case {
    unsigned gencode, oscode;
    bool canDefault;
    bool quiet;
  } cases[] = {
      {21, 32, true, true},    // open refused: file in use elsewhere
      {40, 0, true, true},     // append lock refused, whatever OSCODE holds
      {40, 5, true, true},
      {21, 32, false, false},  // cannot default: shown
      {40, 0, false, false},
      {21, 5, true, false},    // open refused for another reason
      {21, 2, true, false},
      {24, 32, true, false},   // a write error with a sharing code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gencode << "/" << c.oscode << "/" << c.canDefault);
    // Each case starts from no log, no recorded requests and a cleared flag.
    std::filesystem::remove(logPath());
    dialog.requests.clear();
    qx::resetNetworkError();
    int beeps = 0;
    qx::setErrorBeep([&] { ++beeps; });
    Value r;
    // The recover point, with an empty recovery, catches a break so the loop can go on to the next
    // case.
    qx::withRecoverPoint([&] { r = qx::MYDEFERROR(Value(makeError(c.gencode, c.oscode, c.canDefault))); },
                         {});
    if (c.quiet) {
      EXPECT_EQ(r, Value(false));
      EXPECT_TRUE(qx::networkError());
      EXPECT_TRUE(dialog.requests.empty());
      EXPECT_FALSE(qx::win::pathExists(logPath()));
      EXPECT_EQ(beeps, 0);
    } else {
      EXPECT_FALSE(qx::networkError());
      EXPECT_EQ(dialog.requests.size(), 1u);
      EXPECT_EQ(qxtest::reportCount(qxtest::readAll(logPath())), 1u);
      EXPECT_EQ(beeps, 1);
    }
  }
}

// The network flag stays set after a quiet conflict until resetNetworkError clears it.
TEST_F(ErrorHandlerTest, TheFlagStaysUntilTheNextOperationResetsIt) {
  auto conflict = makeError(21, 32, true);
  EXPECT_EQ(qx::raiseError(conflict).action, ErrorAction::Default);
  EXPECT_TRUE(qx::networkError());
  // A later operation starts by resetting the flag; an unrelated failure
  // then is not taken for a network error.
  qx::resetNetworkError();
  dialog.answer = qx::choice::IGNORE;
  EXPECT_EQ(qx::raiseError(makeError(21, 2, true)).action, ErrorAction::Default);
  EXPECT_FALSE(qx::networkError());
}

// Ignore is offered when the record can default or substitute, and retry when CANRETRY is set.
// Abort is always offered. Code 14 never offers retry.
TEST_F(ErrorHandlerTest, ButtonsFollowTheRecord) {
  struct Case {
    bool canDefault, canSubstitute, canRetry;
    unsigned gencode;
    bool ignore, retry;
  } cases[] = {
      {true, false, false, 24, true, false},  {false, true, false, 24, true, false},
      {false, false, false, 24, false, false}, {false, false, true, 24, false, true},
      {true, true, true, 24, true, true},     {true, false, true, 14, true, false},
      {false, false, true, 14, false, false},
  };
  // ABORT breaks into the recover point, so every case returns to the loop.
  dialog.answer = qx::choice::ABORT;
  for (const Case& c : cases) {
    auto e = makeError(c.gencode);
    e->CANDEFAULT = c.canDefault;
    e->CANSUBSTITUTE = c.canSubstitute;
    e->CANRETRY = c.canRetry;
    dialog.requests.clear();
    qx::withRecoverPoint([&] { qx::MYDEFERROR(Value(e)); }, {});
    ASSERT_EQ(dialog.requests.size(), 1u);
    const auto& r = dialog.requests[0];
    EXPECT_EQ(r.ignore, c.ignore) << c.gencode;
    EXPECT_EQ(r.retry, c.retry) << c.gencode;
    EXPECT_TRUE(r.abort);
    if (c.gencode == 14) {
      // Code 14 clears CANRETRY in the record itself.
      EXPECT_FALSE(e->CANRETRY);  // written back into the record
    }
  }
}

// Severity 1 gives the caption "Warnung". SUBSTITUTETYPE PTR raises the severity to 3, which
// changes the message heading while the caption stays "Warnung" for severity 1.
TEST_F(ErrorHandlerTest, CaptionAndMessageOfWarnings) {
  struct Case {
    unsigned severity, substituteType;
    const char* caption;
    const char* messageStart;
    unsigned severityAfter;
  } cases[] = {
      {1, 0, "Warnung", "Warnung :  ", 1},
      {2, 0, "Fehler", "Fehlermeldung: ", 2},
      {3, 0, "Fehler", "Fehlermeldung: ", 3},
      {1, qx::vt::PTR, "Warnung", "Fehlermeldung: ", 3},
      {2, qx::vt::PTR, "Fehler", "Fehlermeldung: ", 3},
  };
  for (const Case& c : cases) {
    auto e = makeError(24, 0, true);
    e->SEVERITY = c.severity;
    e->SUBSTITUTETYPE = c.substituteType;
    dialog.requests.clear();
    qx::MYDEFERROR(Value(e));
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].caption, c.caption);
    EXPECT_EQ(dialog.requests[0].message.rfind(c.messageStart, 0), 0u) << dialog.requests[0].message;
    EXPECT_EQ(e->SEVERITY, c.severityAfter);
  }
}

// IGNORE with CANSUBSTITUTE yields Substitute with an empty value of the requested type: 0, 0, "",
// an empty Date or false. Without CANSUBSTITUTE it yields Default with an empty Value, and RETRY
// yields Retry.
TEST_F(ErrorHandlerTest, IgnoreRetryAndSubstituteReachTheFailingOperation) {
  struct Case {
    bool canSubstitute;
    unsigned substituteType;
    unsigned answer;
    ErrorAction action;
    Value value;
  } cases[] = {
      {true, qx::vt::LONG, qx::choice::IGNORE, ErrorAction::Substitute, Value(0)},
      {true, qx::vt::FLOAT, qx::choice::IGNORE, ErrorAction::Substitute, Value(0)},
      {true, qx::vt::STRING, qx::choice::IGNORE, ErrorAction::Substitute, Value("")},
      {true, qx::vt::DATE, qx::choice::IGNORE, ErrorAction::Substitute, Value(qx::Date())},
      {true, qx::vt::LOGIC, qx::choice::IGNORE, ErrorAction::Substitute, Value(false)},
      {false, 0, qx::choice::IGNORE, ErrorAction::Default, Value()},
      {false, 0, qx::choice::RETRY, ErrorAction::Retry, Value()},
      {true, qx::vt::LONG, qx::choice::RETRY, ErrorAction::Retry, Value()},
  };
  for (const Case& c : cases) {
    auto e = makeError(24, 0, true);
    e->CANSUBSTITUTE = c.canSubstitute;
    e->SUBSTITUTETYPE = c.substituteType;
    e->CANRETRY = true;
    dialog.answer = c.answer;
    qx::ErrorOutcome out = qx::raiseError(e);
    EXPECT_EQ(out.action, c.action) << c.substituteType;
    EXPECT_EQ(out.value, c.value) << c.substituteType;
  }
}

// Two failed attempts each raise one error, and Retry lets the loop try again. That gives 3
// attempts, 2 counted errors and 2 reports.
TEST_F(ErrorHandlerTest, RetryRunsTheOperationAgainWithANewReportEachTime) {
  int attempts = 0;
  auto operation = [&]() -> bool { return ++attempts == 3; };
  dialog.answer = qx::choice::RETRY;
  unsigned before = qx::errorCount();
  while (!operation()) {
    auto e = makeError(24);
    e->CANRETRY = true;
    if (qx::raiseError(e).action != ErrorAction::Retry) break;
  }
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(qx::errorCount(), before + 2);
  EXPECT_EQ(qxtest::reportCount(logText()), 2u);
}

// Abort leaves the innermost recover point. The inner recovery gets the same record, the code
// after raiseError is skipped, and the outer recovery is not called, so the outer withRecoverPoint
// returns true.
TEST_F(ErrorHandlerTest, AbortBreaksToTheInnermostRecoverPoint) {
  dialog.answer = qx::choice::ABORT;
  auto e = makeError(24, 0, true);
  bool afterRaise = false, outerRecovered = false;
  qx::ErrorRef innerGot;
  bool outerDone = qx::withRecoverPoint(
      [&] {
        qx::withRecoverPoint(
            [&] {
              qx::raiseError(e);
              afterRaise = true;
            },
            [&](const qx::ErrorRef& got) { innerGot = got; });
        // Still inside the outer recover point, so one remains active after the inner one ends.
        EXPECT_EQ(qx::recoverPointActive(), true);
      },
      [&](const qx::ErrorRef&) { outerRecovered = true; });
  EXPECT_TRUE(outerDone);
  EXPECT_FALSE(afterRaise);
  EXPECT_FALSE(outerRecovered);
  EXPECT_EQ(innerGot, e);
  EXPECT_FALSE(qx::recoverPointActive());
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_TRUE(dialog.requests[0].recoverActive);
  EXPECT_EQ(qxtest::reportCount(logText()), 1u);
}

// Closing the dialog breaks out the same way as ABORT.
TEST_F(ErrorHandlerTest, ClosingTheDialogCountsAsAbort) {
  dialog.answer = qx::choice::CLOSED;
  bool recovered = false;
  qx::withRecoverPoint([&] { qx::raiseError(makeError(24, 0, true)); },
                       [&](const qx::ErrorRef&) { recovered = true; });
  EXPECT_TRUE(recovered);
}

// A choice that was not offered is treated as abort.
TEST_F(ErrorHandlerTest, AChoiceThatWasNotOfferedCountsAsAbort) {
  dialog.answer = qx::choice::RETRY;  // CANRETRY is false
  bool recovered = false;
  qx::withRecoverPoint([&] { qx::raiseError(makeError(24, 0, true)); },
                       [&](const qx::ErrorRef&) { recovered = true; });
  EXPECT_TRUE(recovered);
}

// Breaking out must unwind both the trace scope and the handler guard. Afterwards no routine is
// listed and the guard's handler is gone.
TEST_F(ErrorHandlerTest, ABreakLeavesTheTraceAndTheHandlerStackBalanced) {
  dialog.answer = qx::choice::ABORT;
  int calls = 0;
  qx::ErrorHandler outer = qx::currentErrorHandler();
  qx::withRecoverPoint(
      [&] {
        QX_TRACE("DBCHECK");
        qx::ErrorHandlerGuard guard([&](const Value& v) {
          ++calls;
          return qx::MYDEFERROR(v);
        });
        qx::raiseError(makeError(24, 0, true));
      },
      {});
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(qx::activeRoutines().empty());
  // The guard restored the program's handler: a quiet conflict passes
  // through MYDEFERROR again without our counter.
  qx::raiseError(makeError(21, 32, true));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(qx::networkError());
}

// A handler that returns false yields Default without a dialog. An exception from an inner guard's
// handler passes to the caller, and that guard still restores the outer one. The own handler
// therefore counts two errors, not three.
TEST_F(ErrorHandlerTest, AnOwnHandlerIsInForceOnlyWhileItsGuardLives) {
  int own = 0;
  {
    qx::ErrorHandlerGuard guard([&](const Value&) {
      ++own;
      return Value(false);
    });
    EXPECT_EQ(qx::raiseError(makeError(24)).action, ErrorAction::Default);
    EXPECT_TRUE(dialog.requests.empty());
    try {
      qx::ErrorHandlerGuard inner([](const Value&) -> Value { throw std::runtime_error("x"); });
      qx::raiseError(makeError(24));
    } catch (const std::runtime_error&) {
    }
    qx::raiseError(makeError(24));
  }
  EXPECT_EQ(own, 2);
  dialog.answer = qx::choice::IGNORE;
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(dialog.requests.size(), 1u);
}

// A value that is not an error record is reported as a class error. It names DEFERROR as the
// routine and the value as argument 1, offers ignore, and returns false.
TEST_F(ErrorHandlerTest, SomethingThatIsNoErrorRecordIsReportedAsCode28) {
  dialog.answer = qx::choice::IGNORE;
  Value r = qx::MYDEFERROR(Value("kaputt"));
  EXPECT_EQ(r, Value(false));
  ASSERT_EQ(dialog.requests.size(), 1u);
  const auto& req = dialog.requests[0];
  EXPECT_TRUE(req.ignore);
  EXPECT_EQ(req.caption, "Fehler");
  EXPECT_NE(req.message.find("Funktion: DEFERROR\r\n"), std::string::npos);
  EXPECT_NE(req.message.find("Argument: kaputt\r\n"), std::string::npos);
  EXPECT_NE(req.message.find("\r\n1. Argument \r\n"), std::string::npos);
  EXPECT_EQ(req.message.rfind("Fehlermeldung: FALSCHE KLASSE\r\n", 0), 0u) << req.message;
}

TEST_F(ErrorHandlerTest, TheActiveRoutinesAreTheCallStack) {
  dialog.answer = qx::choice::IGNORE;
  {
    QX_TRACE("WINSHELL:FILECHECK");
    // setLine on the scope variable declared by QX_TRACE sets the line number shown in the stack.
    qxTraceScope_.setLine(12);
    {
      QX_TRACE("DBCHECK");
      qxTraceScope_.setLine(3);
      qx::raiseError(makeError(24, 0, true));
    }
  }
  ASSERT_EQ(dialog.requests.size(), 1u);
  // The stack lists the innermost routine first, and the log carries the same lines after
  // "Callstack: ".
  EXPECT_EQ(dialog.requests[0].stack,
            (std::vector<std::string>{"DBCHECK (Zeile: 3)", "WINSHELL:FILECHECK (Zeile: 12)"}));
  std::string log = logText();
  EXPECT_NE(log.find("Callstack: \r\nDBCHECK (Zeile: 3)\r\nWINSHELL:FILECHECK (Zeile: 12)\r\n"),
            std::string::npos);
}

// An error raised while the dialog is open is logged and returns Default without a second dialog.
// Afterwards the handler is no longer marked active.
TEST_F(ErrorHandlerTest, AnErrorInsideTheHandlerIsLoggedAndGivenUpWithoutASecondDialog) {
  int shown = 0;
  qx::ErrorOutcome nested;
  qx::setErrorDialog([&](const qx::ErrorDialogRequest&) {
    ++shown;
    nested = qx::raiseError(makeError(25, 0, false));  // e.g. the printer fails
    return qx::choice::IGNORE;
  });
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(nested.action, ErrorAction::Default);
  EXPECT_EQ(qxtest::reportCount(logText()), 2u);
  EXPECT_FALSE(qx::errorHandlerActive());
}

// An exception from the dialog counts as abort and still clears the handler's active mark.
TEST_F(ErrorHandlerTest, ADialogThatThrowsCountsAsAbort) {
  qx::setErrorDialog([](const qx::ErrorDialogRequest&) -> unsigned {
    throw std::runtime_error("no display");
  });
  bool recovered = false;
  qx::withRecoverPoint([&] { qx::raiseError(makeError(24, 0, true)); },
                       [&](const qx::ErrorRef&) { recovered = true; });
  EXPECT_TRUE(recovered);
  EXPECT_FALSE(qx::errorHandlerActive());
}

// With bell and log switched off, the dialog still appears, but there is no beep and no log file.
TEST_F(ErrorHandlerTest, BellAndLogSwitches) {
  int beeps = 0;
  qx::setErrorBeep([&] { ++beeps; });
  qx::setErrorBell(false);
  qx::setErrorLog(false);
  qx::MYDEFERROR(Value(makeError(24, 0, true)));
  EXPECT_EQ(beeps, 0);
  EXPECT_FALSE(qx::win::pathExists(logPath()));
  EXPECT_EQ(dialog.requests.size(), 1u);
  qx::setErrorBell(true);
  qx::setErrorLog(true);
  qx::MYDEFERROR(Value(makeError(24, 0, true)));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(qxtest::reportCount(logText()), 1u);
}

// The quiet conflict is counted although it is not logged, so the first logged report already
// carries number before + 2.
TEST_F(ErrorHandlerTest, RaisingCountsEveryError) {
  unsigned before = qx::errorCount();
  qx::raiseError(makeError(21, 32, true));
  dialog.answer = qx::choice::IGNORE;
  qx::raiseError(makeError(24, 0, true));
  EXPECT_EQ(qx::errorCount(), before + 2);
  std::string log = logText();
  std::string head = std::string(60, '*') + "Fehler :" + std::to_string(before + 2) + "\r\n";
  EXPECT_EQ(log.rfind(head, 0), 0u) << log.substr(0, 80);
}

// --- the orderly end -------------------------------------------------------

TEST(ErrorExitCode, AbortNeverEndsWithZero) {
  // General codes 1 to 254 are kept as exit codes; 0 and anything from 255 upwards give 255.
  struct Case {
    unsigned gencode;
    int code;
  } cases[] = {{21, 21}, {1, 1}, {254, 254}, {0, 255}, {255, 255}, {256, 255}, {300, 255}};
  for (const Case& c : cases) EXPECT_EQ(qx::abortExitCode(c.gencode), c.code) << c.gencode;
}

class ErrorAbortDeathTest : public qxtest::CoreTest {
 protected:
  // The fast death-test style is set before the shared SetUp prepares the process state.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    qxtest::CoreTest::SetUp();
  }
};

// Abort outside every recover point runs the end steps and exits with the general code, here 21.
TEST_F(ErrorAbortDeathTest, AbortOutsideARecoverPointEndsWithTheGeneralCode) {
  dialog.answer = qx::choice::ABORT;
  EXPECT_EXIT(
      {
        qx::addEndStep([] { std::fputs("tables closed\n", stderr); });
        qx::raiseError(makeError(21, 5, true));
      },
      testing::ExitedWithCode(21), "tables closed");
  EXPECT_EQ(qxtest::reportCount(logText()), 1u);
}

TEST_F(ErrorAbortDeathTest, AbortOfAnErrorWithoutCodeEndsWith255) {
  dialog.answer = qx::choice::ABORT;
  auto e = makeError(0, 0, true);
  e->DESCRIPTION = "ohne Code";
  EXPECT_EXIT(qx::raiseError(e), testing::ExitedWithCode(255), "");
  auto big = makeError(256, 0, true);
  EXPECT_EXIT(qx::raiseError(big), testing::ExitedWithCode(255), "");
}

// With no dialog installed, the handler writes the message to stderr, logs it and exits with the
// general code.
TEST_F(ErrorAbortDeathTest, WithoutADialogTheHandlerLogsAndAborts) {
  qx::setErrorDialog({});
  EXPECT_EXIT(qx::raiseError(makeError(24, 0, true)), testing::ExitedWithCode(24),
              "Fehler: Fehlermeldung: SCHREIBFEHLER");
  EXPECT_EQ(qxtest::reportCount(logText()), 1u);
}

// End steps run in reverse order of registration, a removed step does not run, and a throwing step
// does not stop the rest. The "$" anchors that nothing follows "first-registered".
TEST_F(ErrorAbortDeathTest, EndStepsRunLastRegisteredFirstAndARemovedOneNot) {
  EXPECT_EXIT(
      {
        qx::addEndStep([] { std::fputs("first-registered\n", stderr); });
        int gone = qx::addEndStep([] { std::fputs("removed\n", stderr); });
        qx::addEndStep([] { throw std::runtime_error("a failing step"); });
        qx::addEndStep([] { std::fputs("last-registered\n", stderr); });
        qx::removeEndStep(gone);
        qx::orderlyEnd(7);
      },
      testing::ExitedWithCode(7), "last-registered\nfirst-registered\n$");
}

}  // namespace

#include "foundation/error_bridge.h"
#include "platform/win/cp1252.h"

namespace {

// A lower layer's record with only some of the fields.
struct EngineRecord {
  // The braced initialisers in the tests fill these fields in declaration order: GENCODE, OSCODE,
  // FILENAME, CANDEFAULT, CANRETRY.
  unsigned GENCODE = 0;
  unsigned OSCODE = 0;
  std::string FILENAME;
  bool CANDEFAULT = true;
  bool CANRETRY = false;
  unsigned SEVERITY = 2;
  int engineCode = 7;  // not a field of the error record
};

// A conflict record stays quiet. Code 14 gets CANRETRY cleared in the caller's record even though
// abort breaks out. A write error offers retry, and its FILENAME reaches the message as a "Datei"
// line.
TEST_F(ErrorHandlerTest, ALowerLayersRecordReachesTheHandler) {
  EngineRecord conflict{21, 32, "/d/Schueler.dbf"};
  EXPECT_EQ(qx::raiseRecord(conflict), qx::ErrorAction::Default);
  EXPECT_TRUE(qx::networkError());
  EXPECT_TRUE(dialog.requests.empty());

  EngineRecord noVar{14, 0, "", false, true};
  dialog.answer = qx::choice::RETRY;
  bool recovered = false;
  qx::withRecoverPoint([&] { qx::raiseRecord(noVar); }, [&](const qx::ErrorRef& e) {
    recovered = true;
    EXPECT_EQ(e->GENCODE, 14u);
  });
  EXPECT_TRUE(recovered);       // Retry was not offered, so it counts as Abbruch
  EXPECT_FALSE(noVar.CANRETRY);  // written back even though the handler broke out

  EngineRecord write{24, 0, "/d/Projekte.fpt", false, true};
  EXPECT_EQ(qx::raiseRecord(write), qx::ErrorAction::Retry);
  ASSERT_EQ(dialog.requests.size(), 2u);
  EXPECT_NE(dialog.requests[1].message.find("Datei: Projekte.fpt\r\n"), std::string::npos);
}

// The routine in which a lower layer's error arose is the innermost one
// registered; a record that names its routine keeps it.
TEST_F(ErrorHandlerTest, ALowerLayersErrorNamesTheRoutineItAroseIn) {
  dialog.answer = qx::choice::IGNORE;
  struct Case {
    bool inRoutine;
    const char* own;  // FUNCSYM given by the raiser
    const char* funktion;  // expected "Funktion:" line, "" = none
  } cases[] = {
      {true, "", "Funktion: DTASCHUELER:PSHZUORDNEN\r\n"},
      {true, "DEFERROR", "Funktion: DEFERROR\r\n"},
      {false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.funktion);
    dialog.requests.clear();
    std::filesystem::remove(logPath());
    // Builds the error from a lower layer's record, then sets FUNCSYM to the raiser's own value.
    auto raise = [&] {
      auto e = qx::errorFromRecord(EngineRecord{24, 5, "/d/Projekte.dbf", true});
      e->FUNCSYM = c.own;
      qx::raiseError(e);
    };
    if (c.inRoutine) {
      QX_TRACE("WINSHELL:SCHUELER");
      {
        QX_TRACE("DTASCHUELER:PSHZUORDNEN");
        QX_LINE();
        raise();
      }
    } else {
      raise();
    }
    ASSERT_EQ(dialog.requests.size(), 1u);
    const std::string& m = dialog.requests[0].message;
    if (*c.funktion) {
      EXPECT_NE(m.find(c.funktion), std::string::npos) << m;
      EXPECT_NE(qxtest::readAll(logPath()).find(c.funktion), std::string::npos);
    } else {
      EXPECT_EQ(m.find("Funktion:"), std::string::npos) << m;
    }
    // The handler itself is level 0 and not listed.
    for (const std::string& line : dialog.requests[0].stack) EXPECT_EQ(line.find("MYDEFERROR"), std::string::npos);
    // Inside two traced routines the stack has two entries; outside any routine it has none.
    EXPECT_EQ(dialog.requests[0].stack.size(), c.inRoutine ? 2u : 0u);
  }
}

// With a sentence for the user the dialog shows that sentence and where the
// technical lines are; the log and the printed protocol keep both.
TEST_F(ErrorHandlerTest, AUserSentenceIsShownAndTheTechnicalLinesAreLogged) {
  // With a user sentence, the message opens with that sentence and a blank line, points to
  // VOERROR.LOG and omits the technical lines. The detail text and the log hold both the sentence
  // and the technical lines.
  EngineRecord broken{21, 0, "/d/Schueler.dbf", true};
  const std::string sentence = "Die Datei \u201ESchueler.dbf\u201C ist keine Tabelle. Es wurde nichts verändert.";
  EXPECT_EQ(qx::raiseRecord(broken, sentence), qx::ErrorAction::Default);
  ASSERT_EQ(dialog.requests.size(), 1u);
  const qx::ErrorDialogRequest& r = dialog.requests[0];
  EXPECT_EQ(r.message.rfind("Fehlermeldung: " + sentence + "\r\n\r\n", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("VOERROR.LOG"), std::string::npos) << r.message;
  for (const char* technical : {"Subsystem:", "Operation:", "Pfad:", "FEHLER BEIM"})
    EXPECT_EQ(r.message.find(technical), std::string::npos) << technical;
  EXPECT_NE(r.detail.find(sentence), std::string::npos);
  EXPECT_NE(r.detail.find("Datei: Schueler.dbf\r\n"), std::string::npos) << r.detail;
  const std::string log = qxtest::readAll(logPath());
  EXPECT_NE(log.find(qx::cp1252::fromUtf8(sentence)), std::string::npos);
  EXPECT_NE(log.find("Datei: Schueler.dbf\r\n"), std::string::npos);

  // Without a sentence nothing changes: the dialog shows the technical lines.
  EXPECT_EQ(qx::raiseRecord(broken), qx::ErrorAction::Default);
  ASSERT_EQ(dialog.requests.size(), 2u);
  EXPECT_NE(dialog.requests[1].message.find("Datei: Schueler.dbf\r\n"), std::string::npos);
  EXPECT_TRUE(dialog.requests[1].detail.empty());
}

}  // namespace
