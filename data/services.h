// What the maintenance shows the user, behind one small interface so the
// logic runs without windows. The Qt implementation lives in data/ui.
#pragma once

#include <memory>
#include <string>

namespace qx::data {

// A status box (`DLGANZEIGE`): caption and one line of text, no buttons.
class StatusBox {
 public:
  virtual ~StatusBox() = default;
  virtual void ANZEIGE(const std::string& text) = 0;
  virtual void ENDDIALOG() = 0;
};

// The index progress window (`CALLPROGRESWIN`).
class ProgressTarget {
 public:
  virtual ~ProgressTarget() = default;
  virtual void setCaption(const std::string& caption) = 0;
  virtual void Show() = 0;
  virtual void MESSAGE(const std::string& text) = 0;
  // Percentage; limited to 0..100 by the window.
  virtual void PERCENT(double value) = 0;
  virtual void EndDialog() = 0;
};

// A multi-step progress dialog (`DLGPROGRESS`) as the pack-only
// reorganisation uses it.
class StepProgress {
 public:
  virtual ~StepProgress() = default;
  virtual void step(int n, const std::string& text) = 0;
  virtual void ENDDIALOG() = 0;
};

class MaintenanceUi {
 public:
  virtual ~MaintenanceUi() = default;
  virtual std::unique_ptr<StatusBox> statusBox(const std::string& caption, const std::string& text) = 0;
  virtual std::unique_ptr<ProgressTarget> progressWindow() = 0;
  virtual std::unique_ptr<StepProgress> stepProgress(const std::string& caption, int count) = 0;
  // Information box (information icon).
  virtual void info(const std::string& caption, const std::string& text) = 0;
  // Alert box (exclamation icon).
  virtual void alert(const std::string& caption, const std::string& text) = 0;
  // Question box with Yes and No (default No); true for Yes. Without a
  // display nobody can say yes.
  virtual bool question(const std::string& /*caption*/, const std::string& /*text*/) { return false; }
  // Information box without caption showing one value (`__INFO`).
  virtual void infoValue(const std::string& text) = 0;
  // `SANDUHR`: true switches the wait cursor on, false back to the arrow.
  virtual void waitCursor(bool on) = 0;
  // Process pending window messages once.
  virtual void processMessages() = 0;
};

// Shows nothing; for runs without a display.
class SilentUi : public MaintenanceUi {
 public:
  std::unique_ptr<StatusBox> statusBox(const std::string&, const std::string&) override;
  std::unique_ptr<ProgressTarget> progressWindow() override;
  std::unique_ptr<StepProgress> stepProgress(const std::string&, int) override;
  void info(const std::string&, const std::string&) override {}
  void alert(const std::string&, const std::string&) override {}
  void infoValue(const std::string&) override {}
  void waitCursor(bool) override {}
  void processMessages() override {}
};

// The boxes the maintenance uses when a caller names none: silent until the
// program puts its windows in place (the pointer is not owned; null resets).
void setMaintenanceUi(MaintenanceUi* ui);
MaintenanceUi& maintenanceUi();

// The window's percentage of a value: below 0 gives 0, above 100 gives 100,
// otherwise the value cut to a whole number.
int clampPercent(double value);

}  // namespace qx::data
