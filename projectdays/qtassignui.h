// The assignment's boxes as windows: the Fab kit's message boxes and the
// progress box DLGPROGRESS owned by the pupils window.
#pragma once

#include <memory>

#include "foundation/ui/progress.h"
#include "projectdays/core/assignment.h"

namespace qx::projectdays {

class QtAssignUi : public AssignUi {
 public:
  explicit QtAssignUi(gui::Window* owner) : owner_(owner) {}
  ~QtAssignUi() override;
  void FABMESSAGEALERT(const std::string& text, const std::string& caption) override;
  void FABMESSAGEINFO(const std::string& text, const std::string& caption) override;
  void progressOpen(std::uint32_t count, const std::string& title) override;
  void progressUpdate(std::uint32_t step, const std::string& text) override;
  void progressEnd() override;

 private:
  gui::Window* owner_;
  std::unique_ptr<ui::DLGPROGRESS> progress_;
};

}  // namespace qx::projectdays
