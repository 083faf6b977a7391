// The index progress window: caption, a centred text of a few lines and a
// bar; no buttons, no close box, no input. Its creator sets caption and
// text, lets the GUI draw it once, does the work and closes it.
#pragma once

#include <string>

#include "data/services.h"
#include "foundation/value.h"
#include "platform/gui/dialog.h"

class QProgressBar;
class QLabel;

namespace qx::data {

// Layout class of the dialog resource "ProgresWin".
class PROGRESWIN : public gui::Dialog {
 public:
  explicit PROGRESWIN(gui::Window* owner = nullptr);
  static gui::DialogTemplate layoutTable();

 protected:
  QProgressBar* oDCProgressBar1 = nullptr;  // item 100, range 0..100
  QLabel* oDCtheFixedText1 = nullptr;       // item 101
};

class CALLPROGRESWIN : public PROGRESWIN, public ProgressTarget {
 public:
  explicit CALLPROGRESWIN(gui::Window* owner = nullptr, const std::string& caption = "Default Caption",
                          const std::string& text = "Default Message");

  // `PERCENT` := value: a non-number warns and gives 0; limited to 0..100.
  int PERCENT(const Value& value);
  // `MESSAGE` := value: a non-text warns and gives "No good".
  std::string MESSAGE(const Value& value);

  int percent() const;
  std::string message() const;

  // ProgressTarget
  void setCaption(const std::string& caption) override { gui::Dialog::setCaption(caption); }
  void Show() override;
  void MESSAGE(const std::string& text) override { MESSAGE(Value(text)); }
  void PERCENT(double value) override { PERCENT(Value(value)); }
  void EndDialog() override { endDialog(0); }

 protected:
  void cancelCommand() override {}  // the user cannot close it
};

// The warning box captioned "Fehler".
void SHOWWARNING(gui::Window* owner, const std::string& text);

}  // namespace qx::data
