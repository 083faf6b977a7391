/*
 * Changes the start password: the current password is entered and tested first, then the new one
 * twice, and changePassword stores it through SAVEPASSWORT. confirmed_ records whether the current
 * entry is right and enables the new-password edits. testPending_ marks a test queued by typing,
 * and busy_ blocks the handlers while the wrong-password notice is up. OK is enabled only when
 * confirmed_ holds and both new entries agree within 4 to 10 characters. Without a stored
 * password, the current edit is hidden and the dialog starts confirmed.
 */
#include "app/dlgpwneu.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QUrl>

#include "app/core/folders.h"
#include "app/core/schooldata.h"
#include "foundation/folderroutines.h"
#include "foundation/globals.h"
#include "foundation/strings.h"
#include "foundation/text.h"
#include "foundation/ui/editcontrols.h"
#include "foundation/ui/help.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/win/files.h"
#include "foundation/trace.h"

namespace qx::app {
namespace {

gui::ControlTemplate pwEdit(int id, const char* name, int x, int y, int w, int h, const char* tip) {
  auto c = gui::layoutRow(id, gui::ControlKind::SingleLineEdit, name, "", x, y, w, h, gui::StyleNone, tip);
  c.create = [](QWidget* parent) -> QWidget* {
    auto* e = new qx::ui::SLESTANDARD(parent);
    e->setEchoMode(QLineEdit::Password);
    return e;
  };
  return c;
}

std::string entry(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

gui::DialogTemplate DLGPWNEU_VO::layout() {
  using K = gui::ControlKind;
  gui::DialogTemplate t;
  t.resource = "dlgPWNeu_vo";
  t.caption = "Passwort ändern";
  t.w = 174;
  t.h = 112;
  // The close command is off: the dialog ends only through its buttons.
  t.flags = gui::DlgNoSysMenu;
  // The limits in TXT4 and TXT5 are the ones newEntriesAgree enforces and setMaxLength applies to
  // every edit.
  t.controls = {
      gui::layoutRow(100, K::GroupBox, "FRM1", "", 3, 0, 167, 88),
      pwEdit(101, "SLEPWALT", 110, 9, 54, 14, "Eingabe des aktuellen Passwortes"),
      pwEdit(102, "SLEPWNEU", 110, 28, 54, 13, "Zweite Eingabe des aktuellen Passwortes"),
      pwEdit(103, "SLEPWNEU2", 110, 47, 54, 13, "Eingabe des neuen Passwortes"),
      gui::layoutRow(104, K::FixedText, "TXT1", "Altes Passwort", 11, 10, 95, 12),
      gui::layoutRow(105, K::FixedText, "TXT2", "..", 11, 28, 94, 13),
      gui::layoutRow(106, K::FixedText, "TXT3", "..", 11, 48, 93, 12),
      gui::layoutRow(107, K::PushButton, "PSHOK", "&OK", 62, 91, 54, 15, gui::StyleNone, "Neues Passwort aktivieren"),
      gui::layoutRow(108, K::PushButton, "PSHCANCEL", "&Abbruch", 117, 91, 53, 15, gui::StyleNone, "Aktion abbrechen"),
      gui::layoutRow(109, K::FixedText, "TXT4", "Minimal-Länge: 4 Zeichen", 12, 63, 139, 12),
      gui::layoutRow(110, K::FixedText, "TXT5", "Maximal-Länge: 10 Zeichen", 12, 73, 148, 12),
      gui::layoutRow(111, K::PushButton, "PSHHELP", "&Hilfe", 3, 91, 53, 15, gui::StyleNone, "Hilfe aufrufen"),
  };
  return t;
}

DLGPWNEU_VO::DLGPWNEU_VO(gui::Window* owner) : ui::DLGWINDOW(owner, layout(), true) { QX_TRACE("DLGPWNEU_VO:INIT"); }

DLGPWNEU::DLGPWNEU(gui::Window* owner) : DLGPWNEU_VO(owner) {
  QX_TRACE("DLGPWNEU:INIT");
  addCommand("PSHOK", [this] { PSHOK(); });
  addCommand("PSHCANCEL", [this] { PSHCANCEL(); });
  addCommand("PSHHELP", [this] { PSHHELP(); });
  // Each edit reports changes to EDITCHANGE and keys and focus to eventFilter, and takes at most
  // 10 characters.
  for (const char* n : {"SLEPWALT", "SLEPWNEU", "SLEPWNEU2"}) {
    auto* e = controlAs<QLineEdit>(n);
    QObject::connect(e, &QLineEdit::textChanged, this, [this, e] { EDITCHANGE(e); });
    e->installEventFilter(this);
    e->setMaxLength(10);
  }
  auto* alt = controlAs<QLineEdit>("SLEPWALT");
  // Return in the current edit tests it at once instead of waiting for the queued test.
  QObject::connect(alt, &QLineEdit::returnPressed, this, [this] {
    QX_TRACE("DLGPWNEU:EDITCHANGE");
    checkCurrent();
  });
  control("PSHOK")->setEnabled(false);
  if (globalText("CWP").empty()) {
    // No password set yet: there is no current one to ask for.
    control("TXT1")->hide();
    alt->hide();
    // Disabled, it makes testTyped and checkCurrent return at once, so the hidden field never
    // changes confirmed_.
    alt->setEnabled(false);
    setConfirmed(true);
    control("SLEPWNEU")->setFocus();
    return;
  }
  // Until setConfirmed(true), nothing can be typed as a new password.
  control("SLEPWNEU")->setEnabled(false);
  control("SLEPWNEU2")->setEnabled(false);
  alt->setFocus();
}

std::string DLGPWNEU::PASSWORT() const { QX_TRACE("DLGPWNEU:PASSWORT:ACCESS"); return entry(controlAs<QLineEdit>("SLEPWNEU")); }

bool DLGPWNEU::eventFilter(QObject* watched, QEvent* event) {
  // Tab out of the current edit: check it before the focus moves on, so that
  // a right entry leads into the new password, not past its still disabled
  // edits; a wrong one keeps the focus in the current edit.
  if (event->type() == QEvent::KeyPress && watched == control("SLEPWALT") && (!confirmed_ || testPending_)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only a plain Tab with something typed is taken over; Shift+Tab or an empty field move the
    // focus as usual.
    if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        !ALLTRIM(entry(controlAs<QLineEdit>("SLEPWALT"))).empty()) {
      checkCurrent();
      if (confirmed_) control("SLEPWNEU")->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    if (auto* w = qobject_cast<QWidget*>(watched)) EDITFOCUSCHANGE(w, event->type() == QEvent::FocusIn);
  return DLGPWNEU_VO::eventFilter(watched, event);
}

void DLGPWNEU::setConfirmed(bool right) {
  confirmed_ = right;
  controlAs<QLabel>("TXT2")->setText(right ? "Neues Passwort?" : "..");
  control("SLEPWNEU")->setEnabled(right);
  control("SLEPWNEU2")->setEnabled(right);
  updateOk();
}

void DLGPWNEU::scheduleTest() {
  // Keystrokes that came while a test ran are tested once, together.
  if (testPending_) return;
  testPending_ = true;
  // The queued call runs after the pending keystrokes; if checkCurrent or Tab already ran
  // testTyped, testPending_ is false and the call does nothing.
  QMetaObject::invokeMethod(this, [this] {
    if (testPending_) testTyped();
  }, Qt::QueuedConnection);
}

void DLGPWNEU::testTyped() {
  testPending_ = false;
  auto* alt = controlAs<QLineEdit>("SLEPWALT");
  if (!alt->isEnabled()) return;
  // The store holds a salted hash: every entry long enough to be a password is tested.
  const bool right = utf8Length(ALLTRIM(entry(alt))) >= 4 && CHECKPASSWORT("", entry(alt));
  if (right != confirmed_) setConfirmed(right);
}

void DLGPWNEU::checkCurrent() {
  auto* alt = controlAs<QLineEdit>("SLEPWALT");
  if (busy_ || !alt->isEnabled()) return;
  // A test runs only when the state may be stale; a confirmed entry with no test pending is taken
  // as it is.
  if (!confirmed_ || testPending_) testTyped();
  if (confirmed_ || ALLTRIM(entry(alt)).empty()) return;  // right, or nothing typed yet
  // busy_ stays set across the modal notice and the refill, so the text and focus events they
  // cause find EDITCHANGE and a nested checkCurrent returning at once.
  busy_ = true;
  gui::INFOBOX(nullptr, "Hinweis", "Falsches Passwort!");
  // Ten blanks fill the field and ALLTRIM makes them empty, so a later check treats the field as
  // untyped; selectAll lets the next keystroke replace them.
  alt->setText(QString(10, ' '));
  alt->setFocus();
  alt->selectAll();
  busy_ = false;
}

bool DLGPWNEU::newEntriesAgree() const {
  // Trailing blanks are dropped before comparing and leading ones are kept: "abcd " and "abcd"
  // agree, while "  abc" fails because its trimmed length is 3.
  std::string a = RTRIM(entry(controlAs<QLineEdit>("SLEPWNEU")));
  std::string b = RTRIM(entry(controlAs<QLineEdit>("SLEPWNEU2")));
  std::size_t len = utf8Length(ALLTRIM(a));
  return !a.empty() && a == b && len > 3 && utf8Length(a) <= 10;
}

void DLGPWNEU::updateOk() {
  bool ok = confirmed_ && newEntriesAgree();
  control("PSHOK")->setEnabled(ok);
  // Once set, "2. Eingabe" stays; a later failing check does not restore "..".
  if (ok) controlAs<QLabel>("TXT3")->setText("2. Eingabe");
}

void DLGPWNEU::EDITCHANGE(QWidget* c) {
  QX_TRACE("DLGPWNEU:EDITCHANGE");
  if (busy_) return;
  if (c == control("SLEPWALT")) {
    scheduleTest();
    return;
  }
  // Typing a new password disables the current edit, so the confirmation cannot change once the
  // new entry has begun.
  if (c == control("SLEPWNEU")) control("SLEPWALT")->setEnabled(false);
  // Either new entry may change after OK was enabled: check both again.
  updateOk();
}

void DLGPWNEU::EDITFOCUSCHANGE(QWidget* c, bool gained) {
  QX_TRACE("DLGPWNEU:EDITFOCUSCHANGE");
  if (gained) return;
  if (c == control("SLEPWALT")) {
    // Cancelled checks nothing: "Abbruch" takes the focus at its press, and
    // Esc or Alt+A end the dialog before its edit loses the focus.
    if (!ended() && !gui::isCancelButton(QApplication::focusWidget())) checkCurrent();
  } else if (c == control("SLEPWNEU")) {
    controlAs<QLabel>("TXT3")->setText("2. Eingabe");
    updateOk();
  }
}

void DLGPWNEU::EDITCHANGE2(QWidget* c) {
  QX_TRACE("DLGPWNEU:EDITCHANGE2");
  if (busy_) return;
  auto* alt = controlAs<QLineEdit>("SLEPWALT");
  if (c == alt) {
    // Here the test runs at once, not queued; on success the current edit is locked and the focus
    // moves to the first new entry with its text selected.
    testTyped();
    if (confirmed_ && alt->isEnabled()) {
      alt->setEnabled(false);
      auto* neu = controlAs<QLineEdit>("SLEPWNEU");
      neu->setFocus();
      neu->selectAll();
    }
    return;
  }
  updateOk();
}

void DLGPWNEU::EDITFOCUSCHANGE2(QWidget* c, bool gained) { QX_TRACE("DLGPWNEU:EDITFOCUSCHANGE2"); EDITFOCUSCHANGE(c, gained); }

void DLGPWNEU::PSHOK() {
  QX_TRACE("DLGPWNEU:PSHOK");
  // A command can arrive while OK is out of date; a failed check only disables OK and keeps the
  // dialog open.
  if (!(confirmed_ && newEntriesAgree())) {
    control("PSHOK")->setEnabled(false);
    return;
  }
  endDialog(1);
}

void DLGPWNEU::PSHCANCEL() { QX_TRACE("DLGPWNEU:PSHCANCEL"); endDialog(2); }

void DLGPWNEU::PSHHELP() { QX_TRACE("DLGPWNEU:PSHHELP"); ui::SHOWHELP({"qxprojekt4.chm"}); }

bool changePassword(gui::Window* owner) {
  std::string pw;
  int result = 0;
  {
    // The dialog lives only in this block; the entry is copied out first, so the message boxes
    // below appear after it is gone.
    DLGPWNEU dlg(owner);
    result = dlg.showDialog();
    pw = dlg.PASSWORT();
  }
  if (result != 1) {
    // The copy is overwritten with zero bytes before returning, here and after saving.
    std::fill(pw.begin(), pw.end(), '\0');
    return false;
  }
  const bool saved = SAVEPASSWORT(pw);
  std::fill(pw.begin(), pw.end(), '\0');
  // The message says whether SAVEPASSWORT succeeded; on failure it names the store file and the
  // settings folder to check.
  if (saved)
    gui::FABMESSAGEINFO("Das neue Passwort ist gespeichert.\r\nEs gilt ab sofort und wird bei jedem Start "
                        "abgefragt.",
                        "Passwort ändern");
  else
    gui::FABMESSAGEALERT("Das neue Passwort konnte nicht gespeichert werden.\r\nEs gilt weiterhin das "
                         "bisherige Passwort.\r\n\r\nBitte prüfen Sie, ob die Datei \"" +
                             std::string(kSchoolStoreName) + "\" im Ordner\r\n" + globalSettingsFolder() +
                             "\r\nbeschrieben werden darf, und versuchen Sie es noch einmal.",
                         "Passwort ändern");
  return saved;
}

}  // namespace qx::app
