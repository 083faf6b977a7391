/*
 * Implements the maintenance UI with this program's dialogs and message boxes. Each factory
 * returns an owning pointer to a box that is already shown. Both wrapper classes end their dialog
 * in the destructor unless ENDDIALOG ran before, so a caller may end a box early or just let the
 * pointer go; the `ended_` flag keeps it from being ended twice.
 */
#include "data/ui/qtui.h"

#include "data/ui/progreswin.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/app.h"
#include "platform/gui/messagebox.h"

namespace qx::data {

namespace {

class AnzeigeBox : public StatusBox {
 public:
  AnzeigeBox(gui::Window* owner, const std::string& caption, const std::string& text) : box_(owner) {
    box_.CAPTION(caption);
    box_.SHOW();
    box_.ANZEIGE(text);
  }
  ~AnzeigeBox() override { ENDDIALOG(); }
  void ANZEIGE(const std::string& text) override { box_.ANZEIGE(text); }
  void ENDDIALOG() override {
    if (!ended_) box_.ENDDIALOG();
    ended_ = true;
  }

 private:
  ui::DLGANZEIGE box_;
  bool ended_ = false;
};

class ProgressSteps : public StepProgress {
 public:
  ProgressSteps(gui::Window* owner, const std::string& caption, int count) : box_(owner) {
    box_.COUNT(static_cast<unsigned>(count));
    box_.CAPTION(caption);
    box_.PERCENT(true);
    box_.CANCEL(false);
    box_.CENTER();
    box_.SHOW();
  }
  ~ProgressSteps() override { ENDDIALOG(); }
  void step(int n, const std::string& text) override { box_.UPDATE(static_cast<unsigned>(n), text); }
  void ENDDIALOG() override {
    if (!ended_) box_.ENDDIALOG();
    ended_ = true;
  }

 private:
  ui::DLGPROGRESS box_;
  bool ended_ = false;
};

}  // namespace

// The status box gets this UI's owner window, which may be null.
std::unique_ptr<StatusBox> QtMaintenanceUi::statusBox(const std::string& caption, const std::string& text) {
  return std::make_unique<AnzeigeBox>(owner_, caption, text);
}

// The table checks create it without an owner.
std::unique_ptr<ProgressTarget> QtMaintenanceUi::progressWindow() { return std::make_unique<CALLPROGRESWIN>(); }

std::unique_ptr<StepProgress> QtMaintenanceUi::stepProgress(const std::string& caption, int count) {
  return std::make_unique<ProgressSteps>(owner_, caption, count);
}

void QtMaintenanceUi::info(const std::string& caption, const std::string& text) {
  // The box functions take the text first and the caption second, the reverse of this interface's
  // order.
  gui::FABMESSAGEINFO(text, caption);
}

void QtMaintenanceUi::alert(const std::string& caption, const std::string& text) {
  gui::FABMESSAGEALERT(text, caption);
}

bool QtMaintenanceUi::question(const std::string& caption, const std::string& text) {
  return gui::FABMESSAGEYESNO(text, caption, 2);
}

void QtMaintenanceUi::infoValue(const std::string& text) { ui::__INFO(Value(text)); }

// SANDUHR takes 0 to turn the wait cursor on and 1 to turn it off, the inverse of `on`.
void QtMaintenanceUi::waitCursor(bool on) { ui::SANDUHR(on ? 0 : 1); }

void QtMaintenanceUi::processMessages() { gui::Application::processPendingMessages(); }

}  // namespace qx::data
