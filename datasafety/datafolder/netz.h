// The dialog "Netzfunktionen einrichten" (`NETZ`) with its two pages, and
// the main-window command `NETZWERK` that shows it.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "datasafety/datafolder/netzwerk.h"
#include "platform/gui/command.h"
#include "platform/gui/dialog.h"

class QTabWidget;

namespace qx::ui {
class SLESTANDARD;
}

namespace qx::datasafety {

// One page of the tab control: a child dialog built from its own layout;
// its buttons send their names to the page, then to the dialog.
class NetzPage : public QWidget, public gui::CommandTarget {
 public:
  NetzPage(QWidget* parent, gui::CommandTarget* dialog, const std::vector<gui::ControlTemplate>& controls,
           const gui::DialogUnits& units);
  QWidget* control(const std::string& name) const { return form_.control(name); }

 private:
  gui::Form form_;
};

// Layout "NETZ_VO" and the pages "NetzTabControl_Page1" / "_Page2".
class NETZ_VO : public gui::Dialog {
 public:
  explicit NETZ_VO(gui::Window* owner);
  static gui::DialogTemplate layoutTable();
  static std::vector<gui::ControlTemplate> page1Table();
  static std::vector<gui::ControlTemplate> page2Table();

  QTabWidget* NETZTABCONTROL = nullptr;
  NetzPage* NETZTABCONTROL_PAGE1 = nullptr;
  NetzPage* NETZTABCONTROL_PAGE2 = nullptr;
  ui::SLESTANDARD* SLEPFADNETZ = nullptr;
  ui::SLESTANDARD* SLESERVERPFAD = nullptr;
};

class NETZ : public NETZ_VO {
 public:
  NETZ(gui::Window* owner, NetzHost host = {});

  std::string PfadNetz() const;
  void PfadNetz(const std::string& text);
  std::string PfadServer() const;
  void PfadServer(const std::string& text);

  void PSHOK();
  void PSHCANCEL();
  void PSHHILFE();
  void PSHPFAD();
  void PSHTEST();
  void PSHPFADSERVER();

  // What OK did last (tests).
  const NetzResult& lastResult() const { return result_; }

 private:
  void highlightTabs();
  NetzHost host_;
  NetzResult result_;
};

// `WINSHELL:NETZWERK`: shows the dialog modally over the main window.
void WINSHELL_NETZWERK(gui::Window* shell, NetzHost host);

}  // namespace qx::datasafety
