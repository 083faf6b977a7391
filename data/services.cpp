/*
 * Supplies the windowless side of the maintenance interface. SilentUi hands out do-nothing status,
 * progress and step objects, a process-wide pointer selects the interface that maintenanceUi
 * returns, and clampPercent fits a value into a window's percentage range.
 */
#include "data/services.h"

#include <cmath>

namespace qx::data {

namespace {

class NoStatus : public StatusBox {
 public:
  void ANZEIGE(const std::string&) override {}
  void ENDDIALOG() override {}
};

class NoProgress : public ProgressTarget {
 public:
  void setCaption(const std::string&) override {}
  void Show() override {}
  void MESSAGE(const std::string&) override {}
  void PERCENT(double) override {}
  void EndDialog() override {}
};

class NoSteps : public StepProgress {
 public:
  void step(int, const std::string&) override {}
  void ENDDIALOG() override {}
};

}  // namespace

std::unique_ptr<StatusBox> SilentUi::statusBox(const std::string&, const std::string&) {
  return std::make_unique<NoStatus>();
}
std::unique_ptr<ProgressTarget> SilentUi::progressWindow() { return std::make_unique<NoProgress>(); }
std::unique_ptr<StepProgress> SilentUi::stepProgress(const std::string&, int) { return std::make_unique<NoSteps>(); }

namespace {
// A function-local static, so the pointer is null before any setMaintenanceUi call, whatever the
// order of static initialisation.
MaintenanceUi*& currentUi() {
  static MaintenanceUi* ui = nullptr;
  return ui;
}
}  // namespace

void setMaintenanceUi(MaintenanceUi* ui) { currentUi() = ui; }

MaintenanceUi& maintenanceUi() {
  static SilentUi silent;
  return currentUi() ? *currentUi() : silent;
}

// NaN and negatives give 0, values above 100 give 100, and others are truncated: 57.9 gives 57,
// 250 gives 100.
int clampPercent(double value) {
  if (std::isnan(value) || value < 0) return 0;
  if (value > 100) return 100;
  return static_cast<int>(value);
}

}  // namespace qx::data
