/*
 * Gives the assignment its boxes as windows. The message calls pass straight to the gui message
 * boxes. The progress calls drive one DLGPROGRESS owned by `owner_`, opened, updated and then
 * ended.
 */
#include "projectdays/qtassignui.h"

#include "platform/gui/messagebox.h"
#include "foundation/trace.h"

namespace qx::projectdays {

// Ends a progress box that is still open when the object goes away.
QtAssignUi::~QtAssignUi() { progressEnd(); }

void QtAssignUi::FABMESSAGEALERT(const std::string& text, const std::string& caption) {
  QX_TRACE("FABMESSAGEALERT");
  gui::FABMESSAGEALERT(text, caption);
}

void QtAssignUi::FABMESSAGEINFO(const std::string& text, const std::string& caption) {
  QX_TRACE("FABMESSAGEINFO");
  gui::FABMESSAGEINFO(text, caption);
}

void QtAssignUi::progressOpen(std::uint32_t count, const std::string& title) {
  progress_ = std::make_unique<ui::DLGPROGRESS>(owner_);
  progress_->COUNT(count);
  progress_->CAPTION(title);
  progress_->PERCENT(true);
  // Cancel is switched off, which is why progressUpdate does not look at UPDATE's answer.
  progress_->CANCEL(false);
  progress_->CENTER();
  progress_->SHOW();
}

void QtAssignUi::progressUpdate(std::uint32_t step, const std::string& text) {
  // An update before progressOpen or after progressEnd does nothing.
  if (progress_) progress_->UPDATE(step, text);  // cannot be cancelled: the answer is not looked at
}

void QtAssignUi::progressEnd() {
  // With no box held the call returns, so the destructor's call after an explicit end does
  // nothing.
  if (!progress_) return;
  progress_->ENDDIALOG();
  progress_.reset();
}

}  // namespace qx::projectdays
