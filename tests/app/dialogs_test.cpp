// The login and password change dialogs, driven through the test hooks of
// the window layer (no box ever waits for a user).
#include <QApplication>
#include <QLabel>
#include <QWindow>
#include <fstream>
#include <functional>
#include <iterator>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include "app/core/password.h"
#include "app/core/schooldata.h"
#include "app/dlgmsi.h"
#include "app/dlgpasswort.h"
#include "app/dlgpwneu.h"
#include "foundation/ui/palettes.h"
#include "fixture.h"
#include "foundation/globals.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"

using namespace qxtest;
using qx::app::DLGPASSWORT;
using qx::app::DLGPWNEU;

namespace {

struct Hooks {
  std::vector<qx::gui::DialogShown> boxes;
  Hooks() {
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) {
      boxes.push_back(b);
      return qx::gui::IDOK;
    });
  }
  ~Hooks() {
    qx::gui::setDialogAnswerer(nullptr);
  }
};

// Keystrokes through the window, as the keyboard sends them: they go where the focus is.
void typeIn(QWindow* w, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
}

QLineEdit* edit(qx::gui::Dialog& d, const char* n) { return d.controlAs<QLineEdit>(n); }
bool enabled(qx::gui::Dialog& d, const char* n) { return d.control(n)->isEnabled(); }
std::string label(qx::gui::Dialog& d, const char* n) { return d.controlAs<QLabel>(n)->text().toStdString(); }

}  // namespace

class LoginDialogTest : public StartFixture {
 protected:
  void SetUp() override {
    StartFixture::SetUp();
    qx::SETGLOBAL("CSO", "Kassel");
    qx::SETGLOBAL("CWP", qx::app::password::makeRecord("abcd", 1000));
  }
  qx::Value checkBlock() {
    return qx::CodeBlock([](const std::vector<qx::Value>& a) {
      return qx::Value(qx::app::CHECKPASSWORT(a[0].asText(), a[1].asText()));
    });
  }
  struct Login {
    int result = -1;
    int failedAttempts = 0;
  };
  // Shows the login of user "lehrer" with the given checks (the real
  // password check when none are given); `whileOpen` works the open dialog,
  // which is cancelled afterwards when it is still open.
  Login runLogin(const std::function<void(DLGPASSWORT&)>& whileOpen, std::vector<qx::Value> checks = {}) {
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
      auto& d = dynamic_cast<DLGPASSWORT&>(dlg);
      whileOpen(d);
      if (!d.ended()) d.PSHCANCEL();
    });
    DLGPASSWORT d;
    d.BENUTZER(qx::Value("lehrer"));
    if (checks.empty()) checks.push_back(checkBlock());
    for (const qx::Value& c : checks) d.CHECK(c);
    Login out;
    out.result = d.showDialog();
    out.failedAttempts = d.failedAttempts();
    return out;
  }
};

TEST_F(LoginDialogTest, LayoutAndStartState) {
  DLGPASSWORT d;
  EXPECT_EQ(d.resourceName(), "dlgPasswort_vo");
  EXPECT_EQ(label(d, "SCHULORT"), "Kassel");
  EXPECT_FALSE(enabled(d, "PSHOK"));
  EXPECT_FALSE(enabled(d, "TXTPASSWORT"));
  EXPECT_FALSE(enabled(d, "SLEBENUTZER"));
  EXPECT_EQ(edit(d, "SLEPASSWORT")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit(d, "SLEPASSWORT")->maxLength(), 10);
  EXPECT_EQ(d.control("PSHOK")->toolTip().toStdString(), "Eingaben bestätigen und Programm starten");
  EXPECT_EQ(d.control("PSHCANCEL")->toolTip().toStdString(), "Programmstart abbrechen");
  // Assigning the user raises the change event: the password line opens.
  d.BENUTZER(qx::Value("lehrer"));
  EXPECT_TRUE(enabled(d, "TXTPASSWORT"));
  EXPECT_TRUE(enabled(d, "SLEPASSWORT"));
  EXPECT_FALSE(enabled(d, "PSHOK"));
  edit(d, "SLEPASSWORT")->setText("   ");
  EXPECT_FALSE(enabled(d, "PSHOK"));
  edit(d, "SLEPASSWORT")->setText("x");
  EXPECT_TRUE(enabled(d, "PSHOK"));
  d.BENUTZER(qx::Value(""));
  EXPECT_FALSE(enabled(d, "PSHOK"));
  EXPECT_FALSE(enabled(d, "SLEPASSWORT"));
}

TEST_F(LoginDialogTest, ThreeWrongEntriesEndTheDialogWithTheStopBox) {
  Hooks h;
  bool endedByTheThirdAttempt = false;
  const Login login = runLogin([&](DLGPASSWORT& d) {
    for (const char* pw : {"abc", "ABCD", "abcde"}) {
      edit(d, "SLEPASSWORT")->setText(pw);
      QTest::mouseClick(d.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
      if (d.ended()) break;
      EXPECT_EQ(edit(d, "SLEPASSWORT")->text(), "");  // cleared for the next attempt
    }
    endedByTheThirdAttempt = d.ended();
  });
  EXPECT_TRUE(endedByTheThirdAttempt);
  EXPECT_EQ(login.result, 2);
  ASSERT_EQ(h.boxes.size(), 3u);
  EXPECT_EQ(h.boxes[0].caption, "Passwort-Eingabe");
  EXPECT_EQ(h.boxes[0].icon, qx::gui::MB_ICONEXCLAMATION);
  EXPECT_EQ(h.boxes[1].icon, qx::gui::MB_ICONEXCLAMATION);
  EXPECT_EQ(h.boxes[2].icon, qx::gui::MB_ICONSTOP);
  EXPECT_FALSE(h.boxes[0].hasOwner);
  auto norm = [](std::string s) {
    std::string out;
    for (char c : s)
      if (c != '\r') out += c;
    return out;
  };
  EXPECT_EQ(norm(h.boxes[0].text), "Das Passwort ist fehlerhaft.\n1. Versuch...");
  EXPECT_EQ(norm(h.boxes[1].text), "Das Passwort ist fehlerhaft.\n2. Versuch...");
  EXPECT_EQ(norm(h.boxes[2].text), "Das Passwort wurde 3 mal fehlerhaft eingegeben!\nDas Programm wird beendet...");
}

TEST_F(LoginDialogTest, RightPasswordAfterOneFailure) {
  Hooks h;
  const Login login = runLogin([](DLGPASSWORT& d) {
    edit(d, "SLEPASSWORT")->setText("abce");
    d.PSHOK();
    edit(d, "SLEPASSWORT")->setText("abcd");
    QTest::keyClick(edit(d, "SLEPASSWORT"), Qt::Key_Return);
    if (!d.ended()) d.PSHOK();
  });
  EXPECT_EQ(login.result, 1);
  EXPECT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(login.failedAttempts, 1);
}

TEST_F(LoginDialogTest, ReturnInThePasswordEditLogsIn) {
  Hooks h;
  const Login login = runLogin([](DLGPASSWORT& d) {
    edit(d, "SLEPASSWORT")->setText("abcd");
    QTest::keyClick(edit(d, "SLEPASSWORT"), Qt::Key_Return);
    EXPECT_TRUE(d.ended());
  });
  EXPECT_EQ(login.result, 1);
  EXPECT_TRUE(h.boxes.empty());
}

TEST_F(LoginDialogTest, WithoutAStoredPasswordOkStartsAtOnce) {
  qx::SETGLOBAL("CWP", "");
  // The program's edit font, as the start sets it.
  qx::SETGLOBAL("EDITFONT", std::make_shared<qx::ui::FONT>(QStringLiteral("Courier New"), 9));
  Hooks h;
  const Login login = runLogin([](DLGPASSWORT& d) {
    EXPECT_TRUE(enabled(d, "PSHOK"));
    EXPECT_FALSE(edit(d, "SLEPASSWORT")->placeholderText().isEmpty());
    // The hint is shown whole: the field's text area holds it.
    QLineEdit* pw = edit(d, "SLEPASSWORT");
    QStyleOptionFrame opt;
    opt.initFrom(pw);
    opt.rect = pw->rect();
    opt.lineWidth = pw->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, pw);
    const QRect area = pw->style()->subElementRect(QStyle::SE_LineEditContents, &opt, pw);
    const int textWidth = area.width() - pw->textMargins().left() - pw->textMargins().right() - 2 * 2;
    EXPECT_GE(textWidth, pw->fontMetrics().horizontalAdvance(pw->placeholderText()));
    EXPECT_LE(pw->geometry().right(), edit(d, "SLEBENUTZER")->geometry().right());
    QTest::keyClick(edit(d, "SLEPASSWORT"), Qt::Key_Return);
  });
  EXPECT_EQ(login.result, 1);
  EXPECT_TRUE(h.boxes.empty());
}

// A store without its password entry refuses every password: the first
// attempt says why, names the file and ends the login.
TEST_F(LoginDialogTest, AStoreThatRefusesEveryPasswordIsNamed) {
  qx::SETGLOBAL("CINIPFAD", top.string() + "/");
  const std::string store = top.string() + "/QXSchule.ini";
  {
    std::ofstream out(store, std::ios::binary);
    out << "[Schule]\r\nName=Schule am See\r\nOrt=Bonn\r\n";
  }
  qx::app::LOADSCHULDATEN();
  ASSERT_TRUE(qx::app::schoolStoreRefusesAll());
  Hooks h;
  const Login login = runLogin([](DLGPASSWORT& d) {
    edit(d, "SLEPASSWORT")->setText("geheim");
    QTest::keyClick(edit(d, "SLEPASSWORT"), Qt::Key_Return);
  });
  EXPECT_EQ(login.result, 2);
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_NE(h.boxes[0].text.find(store), std::string::npos) << h.boxes[0].text;
  EXPECT_NE(h.boxes[0].text.find("Es wurde nichts verändert"), std::string::npos);
  EXPECT_EQ(h.boxes[0].text.find("fehlerhaft"), std::string::npos);
  // The store is left as it was.
  std::ifstream in(store, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Schule]\r\nName=Schule am See\r\nOrt=Bonn\r\n");
}

TEST_F(LoginDialogTest, CancelAtOnceAndEscapeRefuseWithoutABox) {
  for (bool escape : {false, true}) {
    Hooks h;
    bool endedByTheKey = false;
    const Login login = runLogin([&](DLGPASSWORT& d) {
      if (escape)
        QTest::keyClick(&d, Qt::Key_Escape);
      else
        QTest::mouseClick(d.controlAs<QPushButton>("PSHCANCEL"), Qt::LeftButton);
      endedByTheKey = d.ended();
    });
    EXPECT_TRUE(endedByTheKey) << (escape ? "Escape" : "Abbruch");
    EXPECT_EQ(login.result, 2);
    EXPECT_TRUE(h.boxes.empty());
  }
}

TEST_F(LoginDialogTest, OkDisabledMeansNothingHappens) {
  Hooks h;
  int checks = 0;
  const Login login = runLogin(
      [](DLGPASSWORT& d) {
        d.PSHOK();  // the password is still empty
        EXPECT_FALSE(d.ended());
      },
      {qx::CodeBlock([&](const std::vector<qx::Value>&) {
        ++checks;
        return qx::Value(true);
      })});
  EXPECT_EQ(login.result, 2);
  EXPECT_EQ(checks, 0);
  EXPECT_TRUE(h.boxes.empty());
}

TEST_F(LoginDialogTest, CheckAcceptsOnlyCodeBlocks) {
  Hooks h;
  const Login login = runLogin(
      [](DLGPASSWORT& d) {
        edit(d, "SLEPASSWORT")->setText("falsch");
        d.PSHOK();
      },
      {checkBlock(), qx::Value(true)});  // the second is ignored: not a code block
  EXPECT_EQ(login.result, 2);
  EXPECT_EQ(h.boxes.size(), 1u);
}

class ChangeDialogTest : public StartFixture {
 protected:
  void SetUp() override {
    StartFixture::SetUp();
    fs::create_directories(schoolFolder());
    qx::SETGLOBAL("CINIPFAD", schoolFolder().string() + "/");
    qx::SETGLOBAL("CWP", "");
    ASSERT_TRUE(qx::app::SAVEPASSWORT("abcd"));
  }
  // Types the current password and leaves the edit.
  static void confirm(DLGPWNEU& d, const char* pw) {
    edit(d, "SLEPWALT")->setText(pw);
    QTest::keyClick(edit(d, "SLEPWALT"), Qt::Key_Return);
  }
};

TEST_F(ChangeDialogTest, StartState) {
  DLGPWNEU d(nullptr);
  EXPECT_EQ(d.caption(), "Passwort ändern");
  EXPECT_FALSE(enabled(d, "PSHOK"));
  EXPECT_FALSE(enabled(d, "SLEPWNEU"));
  EXPECT_FALSE(enabled(d, "SLEPWNEU2"));
  EXPECT_TRUE(enabled(d, "SLEPWALT"));
  EXPECT_EQ(label(d, "TXT2"), "..");
  EXPECT_EQ(label(d, "TXT3"), "..");
  EXPECT_EQ(label(d, "TXT4"), "Minimal-Länge: 4 Zeichen");
  for (const char* n : {"SLEPWALT", "SLEPWNEU", "SLEPWNEU2"}) {
    EXPECT_EQ(edit(d, n)->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit(d, n)->maxLength(), 10);
  }
}

// The entry is tested as it is typed: the right one opens the new entries
// at once, a wrong one is told only when the edit is left.
TEST_F(ChangeDialogTest, TypingTheCurrentPasswordTellsNothingUntilItIsLeft) {
  Hooks h;
  DLGPWNEU d(nullptr);
  // Keystroke by keystroke, also with a wrong fourth letter and one too many: no box.
  for (const char* typed : {"a", "ab", "abc", "abce", "abcd", "abcde", "abcd"}) {
    edit(d, "SLEPWALT")->setText(typed);
    QCoreApplication::processEvents();
    const bool right = std::string(typed) == "abcd";
    EXPECT_TRUE(h.boxes.empty()) << typed;
    EXPECT_EQ(enabled(d, "SLEPWNEU"), right) << typed;
    EXPECT_EQ(enabled(d, "SLEPWNEU2"), right) << typed;
    EXPECT_EQ(label(d, "TXT2"), right ? "Neues Passwort?" : "..") << typed;
  }
  edit(d, "SLEPWALT")->setText("abce");
  QTest::keyClick(edit(d, "SLEPWALT"), Qt::Key_Return);
  ASSERT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(h.boxes[0].caption, "Hinweis");
  EXPECT_EQ(h.boxes[0].text, "Falsches Passwort!");
  EXPECT_EQ(edit(d, "SLEPWALT")->text(), QString(10, ' '));
  EXPECT_EQ(label(d, "TXT2"), "..");
  EXPECT_FALSE(enabled(d, "SLEPWNEU"));
  confirm(d, "abcd");
  EXPECT_EQ(h.boxes.size(), 1u);
  EXPECT_EQ(label(d, "TXT2"), "Neues Passwort?");
  EXPECT_TRUE(enabled(d, "SLEPWNEU"));
  EXPECT_TRUE(enabled(d, "SLEPWNEU2"));
}

TEST_F(ChangeDialogTest, NewEntriesEnableOkOnlyWhenTheyAgree) {
  struct Case {
    const char *first, *second;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"wxyz", "wxyz", true},   {"wxyz", "wxyy", false}, {"wxy", "wxy", false},
      {"wxyz  ", "wxyz", true}, {"   wxy", "   wxy", false}, {"abcdefghij", "abcdefghij", true},
      {"", "", false},          {"wxyz", "", false},
  };
  for (const auto& c : cases) {
    Hooks h;
    DLGPWNEU d(nullptr);
    confirm(d, "abcd");
    edit(d, "SLEPWNEU")->setText(c.first);
    if (*c.first) {
      EXPECT_FALSE(enabled(d, "SLEPWALT"));  // the current entry is fixed now
    }
    edit(d, "SLEPWNEU2")->setText(c.second);
    EXPECT_EQ(enabled(d, "PSHOK"), c.ok) << c.first << "|" << c.second;
    if (c.ok) {
      EXPECT_EQ(label(d, "TXT3"), "2. Eingabe");
    }
  }
}

TEST_F(ChangeDialogTest, ChangingTheFirstEntryAfterOkDisablesOkAgain) {
  Hooks h;
  DLGPWNEU d(nullptr);
  confirm(d, "abcd");
  edit(d, "SLEPWNEU")->setText("wxyz");
  edit(d, "SLEPWNEU2")->setText("wxyz");
  ASSERT_TRUE(enabled(d, "PSHOK"));
  edit(d, "SLEPWNEU")->setText("wxyzq");  // never confirmed
  EXPECT_FALSE(enabled(d, "PSHOK"));
  d.PSHOK();
  EXPECT_FALSE(d.ended());
}

TEST_F(ChangeDialogTest, OkWithoutTheCurrentPasswordEndsNothing) {
  Hooks h;
  DLGPWNEU d(nullptr);
  edit(d, "SLEPWNEU")->setText("wxyz");   // disabled edits can still be set by code
  edit(d, "SLEPWNEU2")->setText("wxyz");
  EXPECT_FALSE(enabled(d, "PSHOK"));
  d.PSHOK();
  EXPECT_FALSE(d.ended());
}

// No password set yet: none is asked for, the new entries are open from the start.
TEST_F(ChangeDialogTest, NoStoredPasswordOpensTheNewEntriesFromTheStart) {
  qx::SETGLOBAL("CWP", "");
  Hooks h;
  DLGPWNEU d(nullptr);
  EXPECT_TRUE(d.control("SLEPWALT")->isHidden());
  EXPECT_TRUE(d.control("TXT1")->isHidden());
  EXPECT_TRUE(enabled(d, "SLEPWNEU"));
  EXPECT_TRUE(enabled(d, "SLEPWNEU2"));
  EXPECT_EQ(label(d, "TXT2"), "Neues Passwort?");
  EXPECT_EQ(d.focusWidget(), d.control("SLEPWNEU"));
  edit(d, "SLEPWNEU")->setText("neu1");
  edit(d, "SLEPWNEU2")->setText("neu1");
  EXPECT_TRUE(enabled(d, "PSHOK"));
  d.PSHOK();
  EXPECT_TRUE(d.ended());
  EXPECT_TRUE(h.boxes.empty());
}

// Tab out of the current edit in the shown dialog, as a user types it: a
// right password leads into the first new entry and what follows lands
// there; a wrong one is refused and the focus stays in the current edit.
TEST_F(ChangeDialogTest, TabAfterTheCurrentPasswordLeadsIntoTheNewOne) {
  struct Case {
    const char* typed;
    bool right;
    bool click = false;  // into the first new entry with the mouse instead of Tab
  };
  for (const Case& c : {Case{"abcd", true}, Case{"abce", false}, Case{"abcdefg", false}, Case{"abcd", true, true}}) {
    Hooks h;
    bool ran = false;
    {
      qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
        ran = true;
        auto& d = dynamic_cast<DLGPWNEU&>(dlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QWindow* w = d.windowHandle();
        ASSERT_EQ(QApplication::focusWidget(), d.control("SLEPWALT"));
        typeIn(w, c.typed);
        EXPECT_EQ(edit(d, "SLEPWALT")->text(), c.typed);
        if (c.click) {
          QCoreApplication::processEvents();  // the typed entry is tested
          QTest::mouseClick(edit(d, "SLEPWNEU"), Qt::LeftButton);
        } else {
          QTest::keyClick(w, Qt::Key_Tab);
        }
        if (c.right) {
          EXPECT_TRUE(h.boxes.empty());
          EXPECT_EQ(QApplication::focusWidget(), d.control("SLEPWNEU"));
          EXPECT_EQ(label(d, "TXT2"), "Neues Passwort?");
          typeIn(w, "neu1");
          EXPECT_EQ(edit(d, "SLEPWNEU")->text(), "neu1");
          EXPECT_FALSE(enabled(d, "SLEPWALT"));
          QTest::keyClick(w, Qt::Key_Tab);
          EXPECT_EQ(QApplication::focusWidget(), d.control("SLEPWNEU2"));
          typeIn(w, "neu1");
          EXPECT_EQ(edit(d, "SLEPWNEU2")->text(), "neu1");
          EXPECT_TRUE(enabled(d, "PSHOK"));
          EXPECT_EQ(label(d, "TXT3"), "2. Eingabe");
        } else {
          ASSERT_EQ(h.boxes.size(), 1u) << c.typed;
          EXPECT_EQ(h.boxes[0].caption, "Hinweis");
          EXPECT_EQ(h.boxes[0].text, "Falsches Passwort!");
          // The box took the activation; back in the dialog, the focus is in the current edit.
          EXPECT_EQ(d.focusWidget(), d.control("SLEPWALT")) << c.typed;
          EXPECT_EQ(edit(d, "SLEPWALT")->text(), QString(10, ' '));
          EXPECT_EQ(edit(d, "SLEPWALT")->selectedText(), QString(10, ' '));
          d.activateWindow();
          ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
          EXPECT_EQ(QApplication::focusWidget(), d.control("SLEPWALT")) << c.typed;
          EXPECT_TRUE(edit(d, "SLEPWALT")->text().trimmed().isEmpty());  // the standard edit drops the blanks
          EXPECT_EQ(label(d, "TXT2"), "..");
          EXPECT_FALSE(enabled(d, "SLEPWNEU"));
          EXPECT_FALSE(enabled(d, "SLEPWNEU2"));
          // The next keystrokes replace the reset entry; the right one opens the new entries.
          typeIn(w, "abcd");
          EXPECT_EQ(edit(d, "SLEPWALT")->text(), "abcd");
          QTest::keyClick(w, Qt::Key_Tab);
          EXPECT_EQ(QApplication::focusWidget(), d.control("SLEPWNEU")) << c.typed;
          EXPECT_EQ(h.boxes.size(), 1u);
        }
        d.PSHCANCEL();
      });
      DLGPWNEU d(nullptr);
      EXPECT_EQ(d.showDialog(), 2) << c.typed;
    }
    EXPECT_TRUE(ran);
  }
}

// The second pair of rules, called directly: the dialog does not wire them.
TEST_F(ChangeDialogTest, SecondRulesFixTheCurrentEntryOnceConfirmed) {
  Hooks h;
  DLGPWNEU d(nullptr);
  auto* alt = edit(d, "SLEPWALT");
  auto* neu = edit(d, "SLEPWNEU");
  {
    const QSignalBlocker b(alt);
    alt->setText("abc");
  }
  d.EDITCHANGE2(alt);  // still typing: nothing happens
  EXPECT_TRUE(alt->isEnabled());
  EXPECT_FALSE(enabled(d, "SLEPWNEU"));
  EXPECT_TRUE(h.boxes.empty());
  {
    const QSignalBlocker b(alt);
    alt->setText("abcd");
  }
  d.EDITFOCUSCHANGE2(alt, false);  // leaving the edit checks it, as the first rules do
  EXPECT_TRUE(enabled(d, "SLEPWNEU"));
  EXPECT_EQ(label(d, "TXT2"), "Neues Passwort?");
  EXPECT_TRUE(alt->isEnabled());
  {
    const QSignalBlocker b(neu);
    neu->setText("wxyz");
  }
  d.EDITCHANGE2(neu);  // no rule for the new entry: the current edit stays open
  EXPECT_TRUE(alt->isEnabled());
  d.EDITCHANGE2(alt);  // confirmed: the current edit is fixed, the new one selected
  EXPECT_FALSE(alt->isEnabled());
  EXPECT_EQ(neu->selectedText(), "wxyz");
  {
    const QSignalBlocker b(edit(d, "SLEPWNEU2"));
    edit(d, "SLEPWNEU2")->setText("wxyz");
  }
  EXPECT_FALSE(enabled(d, "PSHOK"));
  d.EDITCHANGE2(edit(d, "SLEPWNEU2"));
  EXPECT_TRUE(enabled(d, "PSHOK"));
  d.EDITFOCUSCHANGE2(neu, false);
  EXPECT_EQ(label(d, "TXT3"), "2. Eingabe");
  EXPECT_TRUE(h.boxes.empty());
}

TEST_F(ChangeDialogTest, CommandStoresOnlyAfterOk) {
  struct Case {
    bool ok;
    const char* loginAfter;  // the password that works afterwards
    const char* refused;
  };
  for (const Case& c : {Case{false, "abcd", "neu1"}, Case{true, "neu1", "abcd"}}) {
    Hooks h;
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
      auto& d = dynamic_cast<DLGPWNEU&>(dlg);
      confirm(d, "abcd");
      edit(d, "SLEPWNEU")->setText("neu1");
      edit(d, "SLEPWNEU2")->setText("neu1");
      if (c.ok)
        QTest::mouseClick(d.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
      else
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(qx::app::changePassword(nullptr), c.ok);
    qx::app::LOADSCHULDATEN();
    EXPECT_TRUE(qx::app::CHECKPASSWORT("", c.loginAfter));
    EXPECT_FALSE(qx::app::CHECKPASSWORT("", c.refused));
    qx::SETGLOBAL("CWP", "");
    ASSERT_TRUE(qx::app::SAVEPASSWORT("abcd"));
  }
}

// "Abbruch" ends the shown dialog at once, whatever the current edit holds:
// leaving the edit for it checks nothing, shows no box and stores nothing.
TEST_F(ChangeDialogTest, AbbruchEndsAtOnceWithoutCheckingTheCurrentEntry) {
  enum class Way { Click, Mnemonic, Escape };
  struct Case {
    const char* typed;
    Way way;
  };
  const fs::path store = schoolFolder() / "QXSchule.ini";
  const std::string stored = readText(store);
  ASSERT_FALSE(stored.empty());
  for (const Case& c : {Case{"abce", Way::Click}, Case{"abcdefg", Way::Click}, Case{"ab", Way::Click},
                        Case{"abce", Way::Mnemonic}, Case{"abce", Way::Escape}}) {
    Hooks h;
    int result = -1;
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& dlg) {
      auto& d = dynamic_cast<DLGPWNEU&>(dlg);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
      QWindow* w = d.windowHandle();
      typeIn(w, c.typed);
      QCoreApplication::processEvents();  // the typed entry is tested
      ASSERT_EQ(QApplication::focusWidget(), d.control("SLEPWALT"));
      switch (c.way) {
        case Way::Click:
          QTest::mouseClick(d.controlAs<QPushButton>("PSHCANCEL"), Qt::LeftButton);
          break;
        case Way::Mnemonic:  // Alt+A focuses the button, its click follows shortly
          QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
          EXPECT_TRUE(QTest::qWaitFor([&] { return d.ended(); }, 2000));
          break;
        case Way::Escape:
          QTest::keyClick(w, Qt::Key_Escape);
          break;
      }
      if (d.ended()) result = d.dialogResult();
    });
    EXPECT_FALSE(qx::app::changePassword(nullptr)) << c.typed;
    EXPECT_EQ(result, 2) << c.typed << " " << static_cast<int>(c.way);
    EXPECT_TRUE(h.boxes.empty()) << c.typed << " " << static_cast<int>(c.way) << ": "
                                 << (h.boxes.empty() ? "" : h.boxes[0].text);
    EXPECT_EQ(readText(store), stored);
  }
  qx::app::LOADSCHULDATEN();
  EXPECT_TRUE(qx::app::CHECKPASSWORT("", "abcd"));
}

TEST_F(ChangeDialogTest, SuccessIsConfirmedAndAFailedSaveIsReported) {
  auto typeNew = [](qx::gui::Dialog& dlg) {
    auto& d = dynamic_cast<DLGPWNEU&>(dlg);
    confirm(d, "abcd");
    edit(d, "SLEPWNEU")->setText("neu1");
    edit(d, "SLEPWNEU2")->setText("neu1");
    QTest::mouseClick(d.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
  };
  {
    Hooks h;
    qx::gui::DialogAnswererScope hook(typeNew);
    EXPECT_TRUE(qx::app::changePassword(nullptr));
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].icon, qx::gui::MB_ICONINFORMATION);
    EXPECT_NE(h.boxes[0].text.find("Das neue Passwort ist gespeichert."), std::string::npos);
  }
  qx::SETGLOBAL("CWP", "");
  ASSERT_TRUE(qx::app::SAVEPASSWORT("abcd"));
  // A folder stands where the store belongs: the save fails.
  const fs::path other = schoolFolder() / "andere";
  fs::create_directories(other / "QXSchule.ini");
  qx::SETGLOBAL("CINIPFAD", other.string() + "/");
  {
    Hooks h;
    qx::gui::DialogAnswererScope hook(typeNew);
    EXPECT_FALSE(qx::app::changePassword(nullptr));
    ASSERT_EQ(h.boxes.size(), 1u);
    EXPECT_EQ(h.boxes[0].icon, qx::gui::MB_ICONEXCLAMATION);
    EXPECT_NE(h.boxes[0].text.find("konnte nicht gespeichert werden"), std::string::npos);
    EXPECT_NE(h.boxes[0].text.find("bisherige Passwort"), std::string::npos);
  }
  // The password in force is still the old one.
  EXPECT_TRUE(qx::app::CHECKPASSWORT("", "abcd"));
  EXPECT_FALSE(qx::app::CHECKPASSWORT("", "neu1"));
}

TEST(IndexerNotice, LayoutAndOk) {
  EXPECT_FALSE(qx::app::CHECKMSINDEX());
  Hooks h;
  qx::gui::DialogAnswererScope hook([](qx::gui::Dialog& dlg) {
    EXPECT_EQ(dlg.caption(), "Bitte unbedingt beachten !!!");
    EXPECT_EQ(label(dlg, "TXT2"), "Microsoft Indexerstellung aktiv ist!");
    EXPECT_TRUE(dlg.control("TXT1")->font().bold());
    EXPECT_EQ(dlg.control("TXT1")->palette().color(QPalette::WindowText), QColor(Qt::white));
    QTest::mouseClick(dlg.controlAs<QPushButton>("PSHOK"), Qt::LeftButton);
  });
  qx::app::DLGMSI d(nullptr);
  EXPECT_EQ(d.showDialog(), 1);
}
