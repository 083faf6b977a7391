/*
 * Builds the start login dialog: a disabled user field filled by the caller, a password field, and
 * the buttons Ok and Abbruch. The caller sets the user with BENUTZER, the school with SCHULE and
 * the check with CHECK, then shows the dialog. EDITCHANGE keeps OK enabled only while the entries
 * allow a login. PSHOK evaluates the check and ends with 1 on a logical true; otherwise it counts
 * the failure, and the third failure ends the dialog with 2, as Abbruch does.
 */
#include "app/dlgpasswort.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "app/core/schooldata.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/ui/editcontrols.h"
#include "platform/gui/messagebox.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

// Gives a single-line edit built as SLESTANDARD; password hides the typed characters, and disabled
// sets the Disabled style.
gui::ControlTemplate sle(int id, const char* name, int x, int y, int w, int h, bool password, bool disabled) {
  auto c = gui::layoutRow(id, gui::ControlKind::SingleLineEdit, name, "", x, y, w, h,
                          disabled ? unsigned(gui::Disabled) : 0u);
  c.create = [password](QWidget* parent) -> QWidget* {
    auto* e = new qx::ui::SLESTANDARD(parent);
    if (password) e->setEchoMode(QLineEdit::Password);
    return e;
  };
  return c;
}

// Trims with ALLTRIM, the function used on std::string values, through a UTF-8 round trip.
QString trimmed(const QString& s) { return QString::fromStdString(ALLTRIM(s.toStdString())); }

}  // namespace

gui::DialogTemplate DLGPASSWORT_VO::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgPasswort_vo";
  t.caption = "MEROVIAL starten";
  t.w = 172;
  t.h = 118;
  t.flags = gui::DlgNoSysMenu;
  // The user edit is created disabled: the user is set through BENUTZER, not typed.
  t.controls = {
      gui::layoutRow(100, K::FixedText, "TXTBENUTZER", "Benutzer:", 11, 57, 60, 12),
      sle(101, "SLEBENUTZER", 81, 54, 78, 13, false, true),
      gui::layoutRow(102, K::FixedText, "TXTPASSWORT", "Passwort:", 11, 73, 60, 12),
      sle(103, "SLEPASSWORT", 81, 72, 53, 14, true, false),
      gui::layoutRow(104, K::DefPushButton, "PSHOK", "Ok", 5, 95, 70, 15, 0,
                     "Eingaben bestätigen und Programm starten"),
      gui::layoutRow(105, K::PushButton, "PSHCANCEL", "Abbruch", 96, 95, 70, 15, 0, "Programmstart abbrechen"),
      gui::layoutRow(106, K::GroupBox, "GROUPBOX1", "", 5, 0, 161, 49),
      gui::layoutRow(107, K::FixedText, "SCHULNAME", "Schulname", 11, 11, 151, 12),
      gui::layoutRow(110, K::GroupBox, "GROUPBOX2", "", 5, 44, 161, 48),
      gui::layoutRow(111, K::FixedText, "SCHULORT", "Schulort", 11, 21, 151, 12),
  };
  return t;
}

DLGPASSWORT_VO::DLGPASSWORT_VO(gui::Window* owner) : gui::Dialog(owner, layout(), true) {
  QX_TRACE("DLGPASSWORT_VO:INIT");
  setWindowModality(Qt::ApplicationModal);
}

DLGPASSWORT::DLGPASSWORT(gui::Window* owner) : DLGPASSWORT_VO(owner) {
  QX_TRACE("DLGPASSWORT:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  failed_ = 0;
  // The default check accepts every entry, so a dialog shown without CHECK ends with 1 on the
  // first OK.
  check_ = CodeBlock([](const std::vector<Value>&) { return Value(true); });
  for (const char* n : {"SLEBENUTZER", "SLEPASSWORT"}) {
    auto* e = controlAs<QLineEdit>(n);
    // textChanged also fires for setText, so BENUTZER(...) runs EDITCHANGE and enables the
    // password field when the name is not blank.
    QObject::connect(e, &QLineEdit::textChanged, this, [this, e] { EDITCHANGE(e); });
  }
  auto* pw = controlAs<QLineEdit>("SLEPASSWORT");
  pw->setMaxLength(10);
  pw->installEventFilter(this);
  if (noPassword()) {
    pw->setPlaceholderText(QStringLiteral("nicht nötig"));
    // The hint needs the user field's width; the narrow field would cut it.
    const QWidget* user = control("SLEBENUTZER");
    // Widens the field up to the user field's right edge and never narrows it: with x at 100 and
    // that edge at 199, the width becomes 100 unless it is already larger.
    pw->resize(std::max(pw->width(), user->geometry().right() - pw->x() + 1), pw->height());
    pw->setToolTip(QStringLiteral("Es ist noch kein Passwort festgelegt: \"Ok\" startet das Programm.\n"
                                  "Ein Passwort legen Sie später unter \"Weiteres\" > \"Extras\" > "
                                  "\"Passwort ändern\" fest."));
  }
  // OK and the password label start disabled; the first EDITCHANGE, from BENUTZER or from typing,
  // decides them.
  control("PSHOK")->setEnabled(false);
  control("TXTPASSWORT")->setEnabled(false);
  control("SLEPASSWORT")->setFocus();
  controlAs<QLabel>("SCHULORT")->setText(QString::fromStdString(globalText("CSO")));
}

std::string DLGPASSWORT::BENUTZER() const { QX_TRACE("DLGPASSWORT:BENUTZER:ACCESS"); return controlAs<QLineEdit>("SLEBENUTZER")->text().toStdString(); }

void DLGPASSWORT::BENUTZER(const Value& user) {
  QX_TRACE("DLGPASSWORT:BENUTZER:ASSIGN");
  controlAs<QLineEdit>("SLEBENUTZER")->setText(QString::fromStdString(user.asText()));
}

std::string DLGPASSWORT::PASSWORT() const { QX_TRACE("DLGPASSWORT:PASSWORT:ACCESS"); return controlAs<QLineEdit>("SLEPASSWORT")->text().toStdString(); }

void DLGPASSWORT::CHECK(const Value& block) {
  QX_TRACE("DLGPASSWORT:CHECK");
  if (block.isCodeBlock()) check_ = block;
}

void DLGPASSWORT::SCHULE(const std::string& name) {
  QX_TRACE("DLGPASSWORT:SCHULE");
  controlAs<QLabel>("SCHULNAME")->setText(QString::fromStdString(name));
}

void DLGPASSWORT::EDITCHANGE(QWidget* c) {
  QX_TRACE("DLGPASSWORT:EDITCHANGE");
  auto* user = controlAs<QLineEdit>("SLEBENUTZER");
  auto* pw = controlAs<QLineEdit>("SLEPASSWORT");
  // OK needs a user name that is not blank after trimming and, unless no password is stored, a
  // password that is not blank either; blanks alone count as empty.
  bool both = !trimmed(user->text()).isEmpty() && (noPassword() || !trimmed(pw->text()).isEmpty());
  control("PSHOK")->setEnabled(both);
  // Only a change in the user field switches the password field and its label; typing a password
  // never disables them.
  if (c == user) {
    bool has = !trimmed(user->text()).isEmpty();
    control("TXTPASSWORT")->setEnabled(has);
    pw->setEnabled(has);
  }
}

bool DLGPASSWORT::noPassword() const { return globalText("CWP").empty(); }

bool DLGPASSWORT::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control("SLEPASSWORT") && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return and Enter are consumed after calling PSHOK, so the key goes no further.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      PSHOK();
      return true;
    }
  }
  return DLGPASSWORT_VO::eventFilter(watched, event);
}

void DLGPASSWORT::PSHOK() {
  QX_TRACE("DLGPASSWORT:PSHOK");
  // The button's state decides, also for a command that did not come from a click.
  if (!control("PSHOK")->isEnabled()) return;
  // The check gets the untrimmed user and password; only a logical true accepts, and any other
  // value, including false, counts as refused.
  Value ok = check_.eval({Value(BENUTZER()), Value(PASSWORT())});
  if (ok.isLogical() && ok.logical()) {
    endDialog(1);
    return;
  }
  auto* pw = controlAs<QLineEdit>("SLEPASSWORT");
  if (schoolStoreRefusesAll()) {
    // No password can match: say why instead of counting attempts.
    pw->clear();
    gui::TEXTBOX(nullptr, "Passwort-Eingabe",
                 "Das Passwort kann nicht geprüft werden: Die Datei \u201E" + schoolStorePath() +
                     "\u201C ist nicht lesbar oder hat keinen gültigen Eintrag \"Passwort\".\r\nEs wurde nichts "
                     "verändert; das Programm wird beendet. Bitte spielen Sie die Datei aus einer Sicherheitskopie "
                     "zurück oder wenden Sie sich an die Hotline.",
                 16);
    QX_LINE();
    PSHCANCEL();
    return;
  }
  // The count stops at 3: the first refusal shows "1. Versuch", the second "2. Versuch", and the
  // third falls through to the final message and ends with 2.
  if (failed_ < 3) ++failed_;
  if (failed_ < 3) {
    gui::TEXTBOX(nullptr, "Passwort-Eingabe",
                 "Das Passwort ist fehlerhaft.\r\n" + std::to_string(failed_) + ". Versuch...", 48);
    pw->clear();
    pw->setFocus();
    return;
  }
  pw->clear();
  gui::TEXTBOX(nullptr, "Passwort-Eingabe",
               "Das Passwort wurde 3 mal fehlerhaft eingegeben!\r\nDas Programm wird beendet...", 16);
  QX_LINE();
  PSHCANCEL();
}

// cancelCommand leads here as well, so Esc and Abbruch end the same way.
void DLGPASSWORT::PSHCANCEL() { QX_TRACE("DLGPASSWORT:PSHCANCEL"); endDialog(2); }

}  // namespace qx::app
