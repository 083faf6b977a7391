// The choice dialogs and the selection dialog, driven offscreen.
#include <gtest/gtest.h>

#include "platform/gui/app.h"
#include "platform/gui/dialog.h"
#include "projectdays/print/dlgschdruck.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/print/printreports.h"

#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <functional>

namespace qx::projectdays {
namespace {

// Looks up the named control and reports whether it accepts input; the tests use this to see which
// buttons the dialog's current state has switched on.
bool enabled(gui::Dialog& d, const char* name) { return d.control(name)->isEnabled(); }

// Shows the dialog modally; the hook runs `act` while it is up.
int runWith(gui::Dialog& d, const std::function<void(gui::Dialog&)>& act) {
  // The answerer is installed before the dialog is shown, so the hook gets the dialog once it is
  // up; the scope ends when this function returns.
  gui::DialogAnswererScope hook([&](gui::Dialog& shown) { act(shown); });
  // The result of showDialog is returned so callers can compare the exit code, which is 2 for
  // Cancel and Escape in the selection tests.
  return d.showDialog();
}

// Each case opens a fresh dialog, acts on it through the hook and compares ERGEBNIS: the number of
// the chosen option after OK, 0 after any way out without OK.
TEST(ChoiceDialogs, ResultOfEachWayOut) {
  gui::ensureQtApplication();
  const struct {
    const char* what;
    // When true, the pupils dialog DLGSCHDRUCK is built; when false, the projects dialog
    // DLGPRODRUCK.
    bool pupils;
    std::function<void(gui::Dialog&)> act;
    int ergebnis;
  } cases[] = {
      {"OK keeps the first option", true, [](gui::Dialog& d) { gui::routeCommand(d, "PSHOK"); }, 1},
      {"third option", true,
       [](gui::Dialog& d) {
         // The click only moves the selection; the PSHOK command that follows makes it the result.
         d.controlAs<QRadioButton>("RADIOBUTTON3")->click();
         gui::routeCommand(d, "PSHOK");
       },
       3},
      {"fourth option by its button", true,
       [](gui::Dialog& d) {
         d.controlAs<QRadioButton>("RADIOBUTTON4")->click();
         // Clicking the real button, rather than routing its command, must give the same result.
         d.controlAs<QPushButton>("PSHOK")->click();
       },
       4},
      {"Abbruch", true,
       [](gui::Dialog& d) {
         d.controlAs<QRadioButton>("RADIOBUTTON2")->click();
         // Option 2 is picked before cancelling, so the expected 0 shows that cancel drops the
         // choice and does not keep the default.
         d.controlAs<QPushButton>("PSHCANCEL")->click();
       },
       0},
      {"Escape", true,
       [](gui::Dialog& d) {
         // An Escape key press sent straight to the dialog must end it like Cancel, giving 0.
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&d, &esc);
       },
       0},
      {"close box", false, [](gui::Dialog& d) { d.close(); }, 0},
      {"projects: Projekt-Beschreibung", false,
       [](gui::Dialog& d) {
         d.controlAs<QRadioButton>("RADIOBUTTON3")->click();
         gui::routeCommand(d, "PSHOK");
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PrintChoiceDialog> d;
    if (c.pupils)
      d = std::make_unique<DLGSCHDRUCK>(nullptr);
    else
      d = std::make_unique<DLGPRODRUCK>(nullptr);
    // ERGEBNIS starts at 1, the first option, which is why the first case expects 1 without any
    // click.
    EXPECT_EQ(d->ERGEBNIS, 1);
    EXPECT_EQ(d->caption(), "Druckauswahl");
    runWith(*d, c.act);
    EXPECT_EQ(d->ERGEBNIS, c.ergebnis);
  }
}

// data is owned by shell, so the choice made from data must run the matching command registered on
// shell.
TEST(ChoiceDialogs, DataWindowsRouteTheChoiceToTheirOwner) {
  gui::ensureQtApplication();
  // A minimal window holding a plain QWidget, just enough to serve as owner and hold commands.
  struct Win : gui::Window {
    QWidget w;
    QWidget* widget() override { return &w; }
  };
  Win shell, data;
  data.setOwner(&shell);
  std::vector<std::string> ran;
  // Each command records its own name, so ran shows which commands the choice set off, and how
  // many.
  for (const char* name : {"KLASSENWAHL", "GESAMTLISTE", "KLASSENERGEBNIS", "PROJEKTLISTE", "PRINTPROJEKTE",
                           "PRINTPROLISTE", "PRINTBESCHREIB"})
    shell.addCommand(name, [&ran, name] { ran.push_back(name); });
  const struct {
    bool pupils;
    const char* radio;
    bool cancel;
    std::vector<std::string> want;
  } cases[] = {
      {true, "RADIOBUTTON1", false, {"KLASSENWAHL"}},    {true, "RADIOBUTTON2", false, {"GESAMTLISTE"}},
      {true, "RADIOBUTTON3", false, {"KLASSENERGEBNIS"}}, {true, "RADIOBUTTON4", false, {"PROJEKTLISTE"}},
      {true, "RADIOBUTTON4", true, {}},                    {false, "RADIOBUTTON1", false, {"PRINTPROJEKTE"}},
      {false, "RADIOBUTTON2", false, {"PRINTPROLISTE"}},  {false, "RADIOBUTTON3", false, {"PRINTBESCHREIB"}},
  };
  for (const auto& c : cases) {
    // ran is cleared for each case so that commands from earlier runs do not count.
    ran.clear();
    gui::DialogAnswererScope hook([&](gui::Dialog& d) {
      d.controlAs<QRadioButton>(c.radio)->click();
      gui::routeCommand(d, c.cancel ? "PSHCANCEL" : "PSHOK");
    });
    const int choice = c.pupils ? runSchuelerPrintChoice(data) : runProjektePrintChoice(data);
    EXPECT_EQ(ran, c.want) << c.radio;
    // A choice of 0 marks a cancelled dialog; in that case want is empty, meaning no command
    // reached the owner.
    EXPECT_EQ(choice == 0, c.cancel);
  }
}

TEST(SelectionDialog, ButtonsFollowTheChosenList) {
  gui::ensureQtApplication();
  DLGSELEKTION d(nullptr);
  EXPECT_EQ(d.caption(), "Auswahl-Fenster");
  // With nothing supplied or chosen, all three buttons start disabled.
  EXPECT_FALSE(enabled(d, "PSHOK"));
  EXPECT_FALSE(enabled(d, "PSHLEEREN"));
  EXPECT_FALSE(enabled(d, "PSHAUSWAHL"));
  // The string is split at the commas and its blanks are dropped; case is kept, so 5a and 5A stay
  // two separate entries.
  d.VORRAT(std::string("6b , 5a,10c,5A"));
  EXPECT_EQ(d.supplyEntries(), (std::vector<std::string>{"10c", "5a", "5A", "6b"}));
  QListWidget* supply = d.supplyList();
  supply->item(3)->setSelected(true);
  EXPECT_TRUE(enabled(d, "PSHAUSWAHL"));
  supply->item(1)->setSelected(true);
  supply->item(2)->setSelected(true);
  gui::routeCommand(d, "PSHAUSWAHL");
  // After adding, the supply selection is cleared and the add button is disabled again, while the
  // supply still holds all four entries.
  EXPECT_FALSE(enabled(d, "PSHAUSWAHL"));
  EXPECT_TRUE(supply->selectedItems().isEmpty());
  EXPECT_EQ(d.supplyEntries().size(), 4u);
  // 5a and 5A are different classes; both are chosen.
  EXPECT_EQ(d.chosenEntries(), (std::vector<std::string>{"5a", "5A", "6b"}));
  EXPECT_TRUE(enabled(d, "PSHOK"));
  EXPECT_TRUE(enabled(d, "PSHLEEREN"));
  // Choosing again adds nothing.
  d.ADDITEM("6b");
  supply->setCurrentRow(1);
  d.LISTBOXCLICK(supply);
  EXPECT_EQ(d.chosenEntries().size(), 3u);
  // Typing finds the first chosen entry with that beginning, without regard to case.
  d.controlAs<QLineEdit>("SLEAUSWAHL")->setText("6B");
  // The chosen list is 5a, 5A, 6b, so "6B" lands on row 2; "x" matches nothing and leaves no
  // current row (-1).
  EXPECT_EQ(d.chosenList()->currentRow(), 2);
  d.controlAs<QLineEdit>("SLEAUSWAHL")->setText("x");
  EXPECT_EQ(d.chosenList()->currentRow(), -1);
  d.controlAs<QPushButton>("PSHLEEREN")->click();
  EXPECT_TRUE(d.chosenEntries().empty());
  EXPECT_FALSE(enabled(d, "PSHOK"));
}

TEST(SelectionDialog, RemovingFromAnEmptyListCannotUnderflow) {
  gui::ensureQtApplication();
  DLGSELEKTION d(nullptr);
  d.VORRAT(std::vector<std::string>{" 0", " 1", " 2", "10"});
  d.ADDITEM(" 2");
  d.chosenList()->setCurrentRow(0);
  d.LISTBOXCLICK(d.chosenList());
  EXPECT_TRUE(d.chosenEntries().empty());
  EXPECT_FALSE(enabled(d, "PSHOK"));
  // Double-clicks with nothing there remove nothing and leave the list usable.
  for (int i = 0; i < 3; ++i) d.LISTBOXCLICK(d.chosenList());
  d.ADDITEM("10");
  d.ADDITEM(" 0");
  EXPECT_TRUE(enabled(d, "PSHOK"));
  runWith(d, [](gui::Dialog& shown) { gui::routeCommand(shown, "PSHOK"); });
  // "10" was added before " 0", yet AUSWAHL gives " 0" first, with its leading blank kept.
  EXPECT_EQ(d.AUSWAHL(), (std::vector<std::string>{" 0", "10"}));
}

TEST(SelectionDialog, CancelAndEscapeChooseNothing) {
  gui::ensureQtApplication();
  // In pass 0 Cancel is routed, in pass 1 Escape is sent; both must return 2 and leave AUSWAHL
  // empty even though 5a was chosen.
  for (int way = 0; way < 2; ++way) {
    DLGSELEKTION d(nullptr);
    d.VORRAT(std::vector<std::string>{"5a", "6b"});
    d.ADDITEM("5a");
    const int r = runWith(d, [way](gui::Dialog& shown) {
      if (way == 0) {
        gui::routeCommand(shown, "PSHCANCEL");
      } else {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&shown, &esc);
      }
    });
    EXPECT_EQ(r, 2);
    EXPECT_TRUE(d.AUSWAHL().empty());
  }
}

}  // namespace
}  // namespace qx::projectdays
