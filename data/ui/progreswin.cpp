/*
 * Builds the progress dialog from a template held in code and lets callers set its caption, text
 * and bar. PROGRESWIN makes the two controls and starts the bar at 0 in 0..100; CALLPROGRESWIN
 * then puts in the caller's caption and text. PERCENT and MESSAGE check the value's type, warn on
 * the wrong one and still push a fallback into the control.
 */
#include "data/ui/progreswin.h"

#include <QLabel>
#include <QProgressBar>

#include "foundation/trace.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"

namespace qx::data {

gui::DialogTemplate PROGRESWIN::layoutTable() {
  gui::DialogTemplate t;
  t.resource = "ProgresWin";
  t.caption = "Dialog Caption";
  t.w = 246;
  t.h = 60;
  t.flags = gui::DlgNoSysMenu;
  t.controls = {
      {100, gui::ControlKind::ProgressBar, "ProgressBar1", "", 6, 48, 232, 8, gui::SunkenEdge, "", {}},
      {101, gui::ControlKind::FixedText, "theFixedText1", "Fixed Text", 4, 6, 238, 35, gui::AlignCenter, "", {}},
  };
  return t;
}

PROGRESWIN::PROGRESWIN(gui::Window* owner) : gui::Dialog(owner, layoutTable(), false) {
  QX_TRACE("PROGRESWIN:INIT");
  oDCProgressBar1 = controlAs<QProgressBar>("ProgressBar1");
  oDCtheFixedText1 = controlAs<QLabel>("theFixedText1");
  // The controls are looked up by name and may be null, so each later use checks them first.
  if (oDCProgressBar1) {
    oDCProgressBar1->setRange(0, 100);
    oDCProgressBar1->setValue(0);
  }
  // This sets the template's own caption; the CALLPROGRESWIN constructor replaces it afterwards.
  setCaption("Dialog Caption");
}

CALLPROGRESWIN::CALLPROGRESWIN(gui::Window* owner, const std::string& caption, const std::string& text)
    : PROGRESWIN(owner) {
  QX_TRACE("CALLPROGRESWIN:INIT");
  gui::Dialog::setCaption(caption);
  if (oDCtheFixedText1) oDCtheFixedText1->setText(QString::fromStdString(text));
}

int CALLPROGRESWIN::PERCENT(const Value& value) {
  QX_TRACE("CALLPROGRESWIN:PERCENT:ASSIGN");
  int p = 0;
  QX_LINE();
  // A non-number warns and still sets the bar to 0, which drops any progress shown before.
  if (!value.isNumber()) SHOWWARNING(this, "Percent := STRING , or what.");
  else p = clampPercent(value.number());
  if (oDCProgressBar1) oDCProgressBar1->setValue(p);
  return p;
}

std::string CALLPROGRESWIN::MESSAGE(const Value& value) {
  QX_TRACE("CALLPROGRESWIN:MESSAGE:ASSIGN");
  std::string text = "No good";
  QX_LINE();
  // A non-text warns and still replaces the shown text with "No good".
  if (!value.isText()) SHOWWARNING(this, "Message := INT , or what.");
  else text = value.text();
  if (oDCtheFixedText1) oDCtheFixedText1->setText(QString::fromStdString(text));
  return text;
}

int CALLPROGRESWIN::percent() const { return oDCProgressBar1 ? oDCProgressBar1->value() : 0; }

std::string CALLPROGRESWIN::message() const {
  return oDCtheFixedText1 ? oDCtheFixedText1->text().toStdString() : std::string();
}

void CALLPROGRESWIN::Show() { showDialog(); }

void SHOWWARNING(gui::Window* owner, const std::string& text) {
  QX_TRACE("SHOWWARNING");
  gui::WARNINGBOX(owner, "Fehler", text);
}

}  // namespace qx::data
