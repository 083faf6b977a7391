// The maintenance's boxes on screen: the status box `DLGANZEIGE`, the
// progress window `CALLPROGRESWIN`, the step dialog `DLGPROGRESS`, the
// message boxes and the wait cursor.
#pragma once

#include "data/services.h"

namespace qx::gui {
class Window;
}

namespace qx::data {

class QtMaintenanceUi : public MaintenanceUi {
 public:
  // `owner`: the main window that owns the boxes (may be null).
  explicit QtMaintenanceUi(gui::Window* owner = nullptr) : owner_(owner) {}

  std::unique_ptr<StatusBox> statusBox(const std::string& caption, const std::string& text) override;
  std::unique_ptr<ProgressTarget> progressWindow() override;
  std::unique_ptr<StepProgress> stepProgress(const std::string& caption, int count) override;
  void info(const std::string& caption, const std::string& text) override;
  void alert(const std::string& caption, const std::string& text) override;
  bool question(const std::string& caption, const std::string& text) override;
  void infoValue(const std::string& text) override;
  void waitCursor(bool on) override;
  void processMessages() override;

 private:
  gui::Window* owner_;
};

}  // namespace qx::data
