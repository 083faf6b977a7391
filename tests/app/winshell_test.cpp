// The main window: both menus item by item, the toolbars and keys, command
// routing from a data window, the closing dialogue, the window placements
// reset and the painted background.
#include <QAction>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <ctime>

#include "app/hotline.h"
#include "app/menus/menshell.h"
#include "app/wdlgabout.h"
#include "app/winshell.h"
#include "data/access/dtwfreebrowser_testing.h"
#include "platform/gui/dialogseam_testing.h"
#include "tests/data/register_entries.h"
#include "data/access/dtwfreebrowser.h"
#include "data/reorganisation.h"
#include "data/userregister.h"
#include "data/ui/mendata.h"
#include "datasafety/datafolder/netz.h"
#include "foundation/globals.h"
#include "foundation/ui/winpaint.h"
#include "platform/gui/dialog.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"
#include "projectdays/dtaschueler.h"
#include "projectdays/projects/dtaprojekte.h"

namespace fs = std::filesystem;
using qx::app::WINSHELL;

namespace {

// The menu as nested lines: depth, caption and, for items, command and status text.
void walk(const QList<QAction*>& actions, int depth, std::vector<std::string>& out) {
  // Each action becomes one line, indented two spaces per depth: a separator gives "-", a submenu
  // gives its caption with " >" and then its own items one level deeper, and an item gives its
  // caption, " = ", its object name (the command name that action() and itemId() take) and, when
  // set, its status tip in brackets.
  for (QAction* a : actions) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    if (a->isSeparator()) {
      out.push_back(indent + "-");
    } else if (QMenu* m = a->menu()) {
      out.push_back(indent + a->text().toStdString() + " >" +
                    (a->statusTip().isEmpty() ? "" : " [" + a->statusTip().toStdString() + "]"));
      // Recursing before the next sibling keeps the lines in the order the menu shows them, each
      // submenu's items directly under it; e.g. BACKUP at depth 2 becomes "    &Schreiben = BACKUP
      // [Daten auf Diskette sichern]".
      walk(m->actions(), depth + 1, out);
    } else {
      // The text keeps the tab and key hint of the caption, so "Programm &beenden\tALT+F4" appears
      // as written in the expected lists.
      out.push_back(indent + a->text().toStdString() + " = " + a->objectName().toStdString() +
                    (a->statusTip().isEmpty() ? "" : " [" + a->statusTip().toStdString() + "]"));
    }
  }
}

// Starts at depth 0 on the menu bar's top-level entries, so "&Daten >" and the other top entries
// have no indent.
std::vector<std::string> lines(qx::gui::Menu& m) {
  std::vector<std::string> out;
  walk(m.menuBar()->actions(), 0, out);
  return out;
}

// The toolbar is flat: one line per button as object name and quoted tooltip, or "-" for a
// separator, with no recursion.
std::vector<std::string> toolLines(qx::gui::Menu& m) {
  std::vector<std::string> out;
  for (QAction* a : m.toolBar()->actions())
    out.push_back(a->isSeparator() ? "-" : a->objectName().toStdString() + " \"" + a->toolTip().toStdString() + "\"");
  return out;
}

// Removes every carriage return, so a text written with "\r\n" compares equal to the same text
// with "\n"; the answerer and several box checks rely on this.
std::string withoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// Both the main menu and the data menu give their About item this status tip, so the two expected
// lists share it.
const char* const kAbout = "Zeigt Programmname, Version und Lizenznehmer an";

// An owner that stands for the application object and records Quit.
struct FakeApp : qx::gui::CommandTarget {
  // Counts QUIT commands that reach the owner; the closing tests expect 1 after a confirmed close
  // and 0 after No.
  int quits = 0;
  // Registering QUIT as a command of this target is what lets the shell, built with this object as
  // owner, pass Quit on to it.
  FakeApp() { addCommand("QUIT", [this] { ++quits; }); }
};

// A data window with the data-window menu and a record command of its own.
class TestDataWindow : public qx::gui::DataWindow {
 public:
  // GOTOP is registered on the window itself, so the data menu's GOTOP item reaches this window,
  // while items it has no handler for go on to the main window, as the routing test shows.
  explicit TestDataWindow(qx::gui::Window* owner) : DataWindow(owner) {
    addCommand("GOTOP", [this] { ++gotop; });
    // The menu is built with this window as its command target and kept in menu_; setMenu only
    // gets the raw pointer.
    menu_ = qx::data::MENDATA(this);
    setMenu(menu_.get());
    resize(300, 200);
  }
  // Lets a test tell which of several data windows received GOTOP.
  int gotop = 0;
  // Holds the menu for the life of the window, since setMenu does not take it over.
  std::unique_ptr<qx::gui::Menu> menu_;
};

class ShellTest : public ::testing::Test {
 protected:
  // The globals and paths are set before the shell is built, and the frame test expects the window
  // caption to match QXTITEL; the dialog answerer and the desktop opener are also installed first,
  // so nothing the shell does while starting can show a real box or open a real file.
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/qxshell.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top = tmpl;
    // Called at both ends of every test, around the SETGLOBAL values below.
    qx::AXITGLOBAL();
    qx::SETGLOBAL("QXTITEL", std::string("QX-Projekt 4.2.001"));
    qx::SETGLOBAL("QXPRGNAME", std::string("QX-Projekt"));
    // The folder globals end in "/", the same form in which the later tests set and compare folder
    // values such as the data folder.
    qx::SETGLOBAL("CINIPFAD", top.string() + "/ini/");
    qx::SETGLOBAL("CPRGPFAD", top.string() + "/prg/");
    qx::SETGLOBAL("QXINIDATEI", std::string("QXProjekt.ini"));
    fs::create_directories(top / "ini");
    fs::create_directories(top / "prg");
    // Records every box in order and answers it from `answers` by text; e.g. with
    // answers["Programm wirklich beenden?"] = IDYES that box returns IDYES.
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) -> int {
      boxes.push_back(b);
      // Boxes show "\r\n" as a plain line end.
      for (const auto& [text, answer] : answers)
        if (withoutCr(text) == withoutCr(b.text)) return answer;
      // Any box without an entry gets IDOK.
      return qx::gui::IDOK;
    });
    // desktopOpener() returns an assignable slot, so the previous opener is kept here and put back
    // in TearDown.
    savedOpener = qx::app::desktopOpener();
    // Help files and the manual are then recorded in `opened` rather than launched, so the tests
    // can check which file would have opened.
    qx::app::desktopOpener() = [this](const std::string& p) { opened.push_back(p); };
    // The shell gets &app as its owner, so Quit ends in FakeApp::quits.
    shell = std::make_unique<WINSHELL>(&app);
    shell->resize(800, 600);
    shell->SHOW(1);
  }
  // The shell is destroyed while the test's answerer and opener are still in place, then the hooks
  // and globals are reset and the temporary tree is removed.
  void TearDown() override {
    shell.reset();
    qx::gui::setDialogAnswerer(nullptr);
    qx::app::desktopOpener() = savedOpener;
    qx::AXITGLOBAL();
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(top, ec);
  }
  // Creates missing parent folders; binary mode writes "\r\n" byte for byte, which the ini test
  // depends on.
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Returns the whole file as bytes; for a missing file the stream fails and the result is an
  // empty string.
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path top;
  // Declared before `shell`, so it is destroyed after the shell that holds a pointer to it.
  FakeApp app;
  std::unique_ptr<WINSHELL> shell;
  // Every box shown, in order; tests clear it before the step they check.
  std::vector<qx::gui::DialogShown> boxes;
  // Box text to answer; keys may use "\r\n" or "\n", because the answerer strips "\r" on both
  // sides.
  std::map<std::string, int> answers;
  // The path passed to the desktop opener, one entry per call.
  std::vector<std::string> opened;
  qx::app::DesktopOpener savedOpener;
};

}  // namespace

// Compares the whole main menu, item by item, in the format of walk(): captions, commands, status
// tips and separators.
TEST_F(ShellTest, MainMenuHasEveryItemInOrder) {
  const std::vector<std::string> expected = {
      "&Daten >",
      "  &Schüler-Daten = SCHUELER",
      "  &Projekt-Daten = PROJEKTE",
      "  -",
      "  Setup = SETUP",
      "  -",
      "  Programm &beenden\tALT+F4 = ENDE",
      "&Weiteres >",
      "  &Daten reorganisieren = REORGANISATION [Alle Datenbanken reorganisieren]",
      "  &Sicherheitskopie... >",
      "    &Schreiben = BACKUP [Daten auf Diskette sichern]",
      "    &Lesen = RESTORE [Daten von Diskette einlesen]",
      "  -",
      "  Extras > [Inhalt des AUTOSTART-Ordners anzeigen]",
      "    &Passwort ändern = NEUPASSWORT [Das aktuelle Passwort ändern]",
      "    Freier &Datenzugriff = FREIERZUGRIFF [Datenbank im freien Zugriff aufrufen]",
      "    Fenster auf Standard setzen = RESTOREORIGINALFENSTER",
      "    Sicherung aus Version 3 = RESTORE_VERS3",
      "    Daten direkt aus Merovial einlesen = EINLESEN_DIREKT",
      "    -",
      "    Netzwerk = NETZWERK",
      "&Hilfe >",
      "  &Inhalt = HELPINDEX [Zeigt Übersicht über die HIlfethemen der Online-Hilfe]",
      "  Handbuch = QXHANDBUCH",
      "  -",
      std::string("  &Über... = HELPABOUTDIALOG [") + kAbout + "]",
      "  -",
      "  Updates über Internet = INETUPDATE",
      "  Auf Update prüfen = CHECKUPDATE",
      "  -",
      "  Infos im Internet >",
      "    QX-Nachrichten = GETQXFEEDS",
      "    Hotline = INTERNETHOTLINE [Zeigt Hotlineinformation an]",
      "    QX-Forum = INTERNETFORUM",
      "    QX-HelpDesk = INTERNETHELPDESK",
      "    Rufnova = RUFNOVA",
      "    -",
      "    WebSite WOX-Soft GmbH = QXINTERNET",
      "  -",
      "  Programmänderungen = SHOWPATCHES",
      "  System-Info = SYSTEMINFO",
  };
  // Guards the dereference on the next line.
  ASSERT_NE(shell->mainMenu(), nullptr);
  EXPECT_EQ(lines(*shell->mainMenu()), expected);
  // With no data window open, the main menu is the one in use.
  EXPECT_EQ(shell->menuInUse(), shell->mainMenu());
}

// For each command of the main menu, the number and the command must map to each other in both
// directions; for the data menu only command to number is checked.
TEST_F(ShellTest, ItemNumbersOfBothMenus) {
  const std::map<std::string, int> shellIds = {
      {"SCHUELER", 24682},        {"PROJEKTE", 24683},       {"SETUP", 24685},           {"ENDE", 24687},
      {"REORGANISATION", 24689},  {"BACKUP", 24691},         {"RESTORE", 24692},         {"NEUPASSWORT", 24695},
      {"FREIERZUGRIFF", 24696},   {"RESTOREORIGINALFENSTER", 24697},                      {"RESTORE_VERS3", 24698},
      {"EINLESEN_DIREKT", 24699}, {"NETZWERK", 24701},       {"HELPINDEX", 24703},       {"QXHANDBUCH", 24704},
      {"HELPABOUTDIALOG", 24706}, {"INETUPDATE", 24708},     {"CHECKUPDATE", 24709},     {"GETQXFEEDS", 24712},
      {"INTERNETHOTLINE", 24713}, {"INTERNETFORUM", 24714},  {"INTERNETHELPDESK", 24715}, {"RUFNOVA", 24716},
      {"QXINTERNET", 24718},      {"SHOWPATCHES", 24720},    {"SYSTEMINFO", 24721},
  };
  for (const auto& [command, id] : shellIds) {
    EXPECT_EQ(shell->mainMenu()->itemId(command), id) << command;
    // Streaming the id and command names the failing entry in the test output.
    EXPECT_EQ(shell->mainMenu()->command(id), command) << id;
  }
  // A data menu built for the shell itself, separate from any data window's; it is owned by this
  // local and freed at the end of the test.
  auto data = qx::data::MENDATA(shell.get());
  const std::map<std::string, int> dataIds = {
      {"ENDE", 12894},           {"GOTOP", 12896},      {"SKIPPREVIOUS", 12897},    {"SKIPNEXT", 12898},
      {"GOBOTTOM", 12899},       {"PREVIOUSKLASSE", 12901}, {"NEXTKLASSE", 12902}, {"HELPINDEX", 12904},
      {"HELPABOUTDIALOG", 12906}, {"HOTLINE", 12907},
  };
  for (const auto& [command, id] : dataIds) EXPECT_EQ(data->itemId(command), id) << command;
}

TEST_F(ShellTest, DataMenuHasEveryItemInOrder) {
  auto data = qx::data::MENDATA(shell.get());
  const std::vector<std::string> expected = {
      "&Daten >",
      "  &Programm beenden\tALT+F4 = ENDE",
      "&Bearbeiten >",
      "  Zum &Anfang\tF5 = GOTOP [Zum ersten Schüler]",
      "  &Vorheriger Datensatz\tF6 = SKIPPREVIOUS [Zum vorherigen Schüler]",
      "  &Nächster Datensatz\tF7 = SKIPNEXT [Zum nächsten Schüler]",
      "  Zum &Ende\tF8 = GOBOTTOM [Zum letzten Schüler]",
      "  -",
      "  &Vorherige Klasse = PREVIOUSKLASSE",
      "  Nächste &Klasse = NEXTKLASSE",
      "&Hilfe >",
      "  &Inhalt = HELPINDEX [Zeigt Inhalt über Themen der Onlinehilfe an]",
      "  -",
      std::string("  &Über = HELPABOUTDIALOG [") + kAbout + "]",
      "  &Hotline = HOTLINE [Zeigt Hotlineinformation an]",
  };
  EXPECT_EQ(lines(*data), expected);
}

// Pins the five keyed items, then checks that no other item of either menu has a shortcut.
TEST_F(ShellTest, KeysOfBothMenus) {
  auto data = qx::data::MENDATA(shell.get());
  struct Case {
    qx::gui::Menu* menu;
    const char* command;
    QKeySequence key;
  };
  const Case cases[] = {
      {shell->mainMenu(), "ENDE", QKeySequence(Qt::ALT | Qt::Key_F4)},
      {data.get(), "ENDE", QKeySequence(Qt::ALT | Qt::Key_F4)},
      {data.get(), "GOTOP", QKeySequence(Qt::Key_F5)},
      {data.get(), "SKIPPREVIOUS", QKeySequence(Qt::Key_F6)},
      {data.get(), "SKIPNEXT", QKeySequence(Qt::Key_F7)},
      {data.get(), "GOBOTTOM", QKeySequence(Qt::Key_F8)},
  };
  for (const Case& c : cases) {
    // Asserted first, since the next line dereferences the action.
    ASSERT_NE(c.menu->action(c.command), nullptr) << c.command;
    EXPECT_EQ(c.menu->action(c.command)->shortcut(), c.key) << c.command;
  }
  // No other item of either menu has a key.
  std::set<std::string> withKey;
  // Collects each command with a non-empty shortcut from both menus; as a set, ENDE from both
  // menus counts once.
  for (qx::gui::Menu* m : {shell->mainMenu(), data.get()})
    for (const std::string& c : m->commands())
      if (!m->action(c)->shortcut().isEmpty()) withKey.insert(c);
  EXPECT_EQ(withKey, (std::set<std::string>{"ENDE", "GOTOP", "SKIPPREVIOUS", "SKIPNEXT", "GOBOTTOM"}));
}

// The toolbar lists only some items, in their own order with their own tooltips; the loop below
// checks that each button is the very action of its item.
TEST_F(ShellTest, ToolbarsShareTheActionsOfTheirItems) {
  EXPECT_EQ(toolLines(*shell->mainMenu()),
            (std::vector<std::string>{"SCHUELER \"Schülerdaten\"", "PROJEKTE \"Projektdaten\"", "SETUP \"Setup\"",
                                      "REORGANISATION \"Daten reorganisieren\"", "-", "HELPINDEX \"Hilfe aufrufen\"",
                                      "INETUPDATE \"Update über Internet\"", "-", "ENDE \"Programm beenden\""}));
  auto data = qx::data::MENDATA(shell.get());
  EXPECT_EQ(toolLines(*data),
            (std::vector<std::string>{"GOTOP \"Zum ersten Schüler\"", "SKIPPREVIOUS \"Zum vorherigen Schüler\"",
                                      "SKIPNEXT \"Zum nächsten Schüler\"", "GOBOTTOM \"Zum letzten Schüler\"", "-",
                                      "PREVIOUSKLASSE \"Zur vorherigen Klasse\"",
                                      "NEXTKLASSE \"Zur nächsten Klasse\""}));
  // A button is the item's own action, so it runs the same command and
  // shows its picture beside the item too.
  for (QAction* a : shell->mainMenu()->toolBar()->actions()) {
    if (a->isSeparator()) continue;
    // Pointer equality: the button and the menu item are one QAction, not copies.
    EXPECT_EQ(a, shell->mainMenu()->action(a->objectName().toStdString()));
    EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
  }
  // MYRIBBON gives the picture strip for the buttons; only its size and 24-bit depth are checked.
  QImage strip = qx::app::MYRIBBON();
  EXPECT_EQ(strip.size(), QSize(608, 16));
  EXPECT_EQ(strip.depth(), 24);
}

// An item is enabled exactly when its command is not in `unbuilt`; with the empty set, every item
// of the main menu must be enabled.
TEST_F(ShellTest, ItemsWithoutAHandlerAreGreyed) {
  const std::set<std::string> unbuilt = {};
  for (const std::string& c : shell->mainMenu()->commands())
    EXPECT_EQ(shell->mainMenu()->isEnabled(c), unbuilt.count(c) == 0) << c;
  // A command added later is offered once the items are brought up to date.
  shell->addCommand("RESTORE_VERS3", [] {});
  // A class registered under a command's name also counts as a handler, as with HOTLINE in the
  // routing test.
  qx::gui::ClassRegistry::add("SETUP", [](qx::gui::CommandTarget*) {});
  // Enabling is recomputed only on this call, so the handlers added above show only after it.
  shell->updateCommandItems();
  EXPECT_TRUE(shell->mainMenu()->isEnabled("RESTORE_VERS3"));
  EXPECT_TRUE(shell->mainMenu()->isEnabled("SETUP"));
  // The registry is process-wide; removing the entry keeps SETUP from leaking into later tests.
  qx::gui::ClassRegistry::remove("SETUP");
}

// Checks the order of lookup for an item of a data window's menu: the window's own method, then
// the main window's, then a class of that name owned by the data window.
TEST_F(ShellTest, CommandsOfTheDataMenuGoToTheDataWindowThenTheMainWindow) {
  write(top / "prg" / "qxprojekt.chm", "help");
  // The window is created with new and given the shell as owner; the test never deletes it itself.
  auto* data = new TestDataWindow(shell.get());
  data->showWindow();
  // Processing events lets the activation reach the shell before activeChild() and menuInUse() are
  // checked.
  QApplication::processEvents();
  ASSERT_EQ(shell->activeChild(), data);
  EXPECT_EQ(shell->menuInUse(), data->menu());

  // Its own method.
  data->menu()->action("GOTOP")->trigger();
  EXPECT_EQ(data->gotop, 1);
  // No method of the data window: the main window's.
  data->menu()->action("HELPINDEX")->trigger();
  // HELPINDEX has no handler in the data window, so the main window opened the help file from the
  // program folder.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "qxprojekt.chm");
  // No method anywhere: the class of that name, owned by the data window.
  int hotlines = 0;
  {
    // The hook runs for each dialog shown while the scope lives, and the previous answerer comes
    // back when the scope ends.
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& d) {
      auto* h = dynamic_cast<qx::app::HOTLINE*>(&d);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->ownerWindow(), data);
      EXPECT_EQ(h->caption(), "Hotline-Info");
      ++hotlines;
      // Routed inside the hook, PBOK only posts the close, which is why the dialog is still
      // visible on the next line.
      qx::gui::routeCommand(d, "PBOK");  // closes by a posted close
      EXPECT_TRUE(d.isVisible());
    });
    // Triggered twice, so the hook must run twice.
    data->menu()->action("HOTLINE")->trigger();
    data->menu()->action("HOTLINE")->trigger();
  }
  EXPECT_EQ(hotlines, 2);
  // A help file that is missing opens nothing.
  fs::remove(top / "prg" / "qxprojekt.chm");
  // With the help file gone and no manual, nothing is opened and exactly one box explains why.
  data->menu()->action("HELPINDEX")->trigger();
  EXPECT_EQ(opened.size(), 1u);
  // ... and says so.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("nicht installiert"), std::string::npos);
  // The manual stands in for a missing help file.
  write(top / "prg" / "qxprojekt.pdf", "%PDF");
  // Now the PDF manual is opened in place of the missing help file.
  data->menu()->action("HELPINDEX")->trigger();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(fs::path(opened[1]).filename(), "qxprojekt.pdf");
}

// Alt+F4 pressed in a data window reaches the main window's ENDE, since the data window has no
// ENDE handler.
TEST_F(ShellTest, AltF4InADataWindowEndsTheProgramThroughTheMainWindow) {
  answers["Programm wirklich beenden?"] = qx::gui::IDYES;
  auto* data = new TestDataWindow(shell.get());
  data->showWindow();
  // The shell must be the active window and the data window focused, or the key click would go
  // nowhere.
  shell->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
  data->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(shell->activeChild(), data);
  QTest::keyClick(data, Qt::Key_F4, Qt::AltModifier);
  QApplication::processEvents();
  // Two boxes: the exit question answered Yes, then the backup offer, which has no entry in
  // `answers` and so gets IDOK.
  ASSERT_EQ(boxes.size(), 2u);  // the backup offer follows, answered No
  EXPECT_EQ(boxes[0].text, "Programm wirklich beenden?");
  EXPECT_EQ(app.quits, 1);
  EXPECT_FALSE(shell->isVisible());
  // After the close either no child is left or the first one is hidden.
  EXPECT_TRUE(shell->children().empty() || !shell->children()[0]->isVisible());
}

// Each case gives the answers to the exit question and the backup question and what must follow:
// whether the shell closes, whether BACKUP runs and how many boxes appear.
TEST_F(ShellTest, ClosingDialogue) {
  struct Case {
    const char* name;
    bool backupExists;
    int first, second;
    bool closes, backupRuns;
    std::size_t boxCount;
  };
  // When the first answer is No the second box never appears, so its answer 0 is never used.
  const Case cases[] = {
      {"no", false, qx::gui::IDNO, 0, false, false, 1},
      {"no, backup there", true, qx::gui::IDNO, 0, false, false, 1},
      {"yes, no backup", true, qx::gui::IDYES, qx::gui::IDNO, true, false, 2},
      {"yes, backup", true, qx::gui::IDYES, qx::gui::IDYES, true, true, 2},
  };
  // The import folder lies under the settings folder CINIPFAD.
  const fs::path import = top / "ini" / "Import";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old shell is destroyed before the new one is built, so only one WINSHELL exists at a
    // time.
    shell.reset();
    app.quits = 0;
    boxes.clear();
    shell = std::make_unique<WINSHELL>(&app);
    shell->SHOW(1);
    write(import / "a.txt", "a");
    write(import / "B.DBF", "b");
    write(import / "sub" / "keep.txt", "k");
    write(top / "outside.txt", "o");
    // The link from the previous case is removed first, since create_symlink fails if the path
    // already exists.
    fs::remove(import / "link");
    fs::create_symlink(top / "outside.txt", import / "link");
    bool importFullAtBackup = false;
    int backups = 0;
    // BACKUP gets a handler only in these cases; in the "no" cases the backup question is never
    // reached.
    if (c.backupExists)
      shell->addCommand("BACKUP", [&] {
        ++backups;
        // Records whether the import folder was still full when the backup ran, which shows it is
        // emptied after the backup.
        importFullAtBackup = fs::exists(import / "a.txt");
      });
    answers["Programm wirklich beenden?"] = c.first;
    // Written with "\r\n", the form the box shows; the answerer matches it without the "\r".
    answers["Wollen Sie eine Sicherheitskopie anlegen?\r\nTipp: empfehlenswert!"] = c.second;
    // close() starts the exit dialogue; processing events lets a posted close or quit take effect
    // before the checks.
    shell->close();
    QApplication::processEvents();
    EXPECT_EQ(shell->isVisible(), !c.closes);
    EXPECT_EQ(app.quits, c.closes ? 1 : 0);
    EXPECT_EQ(backups, c.backupRuns ? 1 : 0);
    if (c.backupRuns) {
      EXPECT_TRUE(importFullAtBackup);
    }
    ASSERT_EQ(boxes.size(), c.boxCount);
    EXPECT_EQ(boxes[0].caption, "QX-Projekt");
    EXPECT_EQ(boxes[0].icon, qx::gui::MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].defaultButton, qx::gui::IDNO);
    // The exit question is shown without an owner window.
    EXPECT_FALSE(boxes[0].hasOwner);
    if (c.boxCount == 2) {
      EXPECT_EQ(boxes[1].caption, "Abfrage");
      EXPECT_EQ(boxes[1].defaultButton, qx::gui::IDYES);
    }
    // Emptied on closing only; subfolders and the target of a link stay.
    EXPECT_EQ(fs::exists(import / "a.txt"), !c.closes);
    EXPECT_EQ(fs::exists(import / "B.DBF"), !c.closes);
    // symlink_status checks the link itself, not the file it points to, which must survive in
    // every case.
    EXPECT_EQ(fs::exists(fs::symlink_status(import / "link")), !c.closes);
    EXPECT_TRUE(fs::exists(import / "sub" / "keep.txt"));
    EXPECT_TRUE(fs::exists(top / "outside.txt"));
    EXPECT_TRUE(fs::is_directory(import));
  }
}

// KILLIMPORTDATEIEN must report true and delete nothing when the import folder is a link or when
// the settings folder is empty or relative.
TEST_F(ShellTest, EmptyingTheImportFolderNeverFollowsALinkedFolder) {
  // An import "folder" that is a link to another folder: nothing there goes.
  write(top / "elsewhere" / "precious.dbf", "p");
  // Here the whole Import entry is a link to a folder that holds a file which must survive.
  fs::create_symlink(top / "elsewhere", top / "ini" / "Import");
  EXPECT_TRUE(qx::app::KILLIMPORTDATEIEN());
  EXPECT_TRUE(fs::exists(top / "elsewhere" / "precious.dbf"));
  // No settings folder, or a relative one: nothing happens, still true.
  fs::path oldCwd = fs::current_path();
  fs::current_path(top / "elsewhere");
  write(top / "elsewhere" / "Import" / "here.txt", "h");
  for (const char* value : {"", "   ", ".", "Import/.."}) {
    qx::SETGLOBAL("CINIPFAD", std::string(value));
    EXPECT_TRUE(qx::app::KILLIMPORTDATEIEN());
  }
  // Only EXPECTs stand between the two current_path calls, so the working folder is always
  // restored before the checks below.
  fs::current_path(oldCwd);
  EXPECT_TRUE(fs::exists(top / "elsewhere" / "precious.dbf"));
  EXPECT_TRUE(fs::exists(top / "elsewhere" / "Import" / "here.txt"));
}

TEST_F(ShellTest, WindowPlacementsResetLeavesOtherSections) {
  const fs::path ini = top / "ini" / "QXProjekt.ini";
  // Four window sections plus two others; only the window sections and their Fenster= lines may
  // go.
  write(ini,
        "[Setup]\r\nCheckUpdate=1\r\n[Projekte]\r\nFenster=1\r\n[Schueler]\r\nFenster=2\r\n"
        "[FreierZugriff]\r\nFenster=3\r\n[SystemInfo]\r\nFenster=4\r\n[Andere]\r\nx=5\r\n");
  ASSERT_TRUE(shell->mainMenu()->isEnabled("RESTOREORIGINALFENSTER"));
  shell->mainMenu()->action("RESTOREORIGINALFENSTER")->trigger();
  std::string text = read(ini);
  for (const char* gone : {"[Projekte]", "[Schueler]", "[FreierZugriff]", "[SystemInfo]", "Fenster="})
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  // The other sections keep their keys and their "\r\n" line ends.
  EXPECT_NE(text.find("[Setup]\r\nCheckUpdate=1"), std::string::npos);
  EXPECT_NE(text.find("[Andere]\r\nx=5"), std::string::npos);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Info");
  EXPECT_EQ(boxes[0].text, "Größe und Position der Fenster wurde zurückgesetzt.");
  // Without a settings file the box comes all the same.
  fs::remove(ini);
  // Called directly rather than through the menu; the info box must appear even though there is no
  // file to change.
  shell->RESTOREORIGINALFENSTER();
  EXPECT_EQ(boxes.size(), 2u);
}

// The manual opens only after Yes to the question about the PDF reader; with no manual there is no
// question, only a box saying it is missing.
TEST_F(ShellTest, ManualIsOpenedOnlyAfterYes) {
  write(top / "prg" / "qxprojekt.pdf", "%PDF");
  // Matches the box text exactly, apart from the "\r", through the answerer.
  const std::string question =
      "Zur Anzeige des Handbuchs muss ein PDFReader\r\n(z. Bsp. AcrobatReader) auf Ihrem PC installiert "
      "sein.\r\n\r\nWollen Sie das Handbuch anzeigen?";
  answers[question] = qx::gui::IDNO;
  shell->QXHANDBUCH();
  EXPECT_TRUE(opened.empty());
  answers[question] = qx::gui::IDYES;
  shell->QXHANDBUCH();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(fs::path(opened[0]).filename(), "qxprojekt.pdf");
  // Two questions were asked, one per call, each captioned "Abfrage" with Yes as the default
  // button.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Abfrage");
  EXPECT_EQ(boxes[0].defaultButton, qx::gui::IDYES);
  // Without the manual no question is asked: a box says it is not installed.
  fs::remove(top / "prg" / "qxprojekt.pdf");
  boxes.clear();
  shell->QXHANDBUCH();
  EXPECT_EQ(opened.size(), 1u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("nicht installiert"), std::string::npos);
}

// Checks the caption from QXTITEL, the status bar clock, the two background texts and the colours
// of the painted MDI background.
TEST_F(ShellTest, FrameHasCaptionClockAndTiledBackground) {
  EXPECT_EQ(shell->windowTitle().toStdString(), "QX-Projekt 4.2.001");
  ASSERT_NE(shell->statusBarOf(), nullptr);
  EXPECT_TRUE(shell->statusBarOf()->showsTime());
  ASSERT_NE(shell->OWINPAINT, nullptr);
  EXPECT_EQ(shell->OWINPAINT->ATEXTS.size(), 2u);  // title, then the copyright line
  QApplication::processEvents();
  // The viewport is grabbed, so only the painted background is compared, not the frame or menus.
  QImage img = shell->mdiArea()->viewport()->grab().toImage();
  ASSERT_FALSE(img.isNull());
  // Water in the corners, away from the texts, also after a resize.
  shell->resize(1000, 700);
  QApplication::processEvents();
  img = shell->mdiArea()->viewport()->grab().toImage();
  EXPECT_GT(img.width(), 900);
  for (QPoint p : {QPoint(3, 3), QPoint(img.width() - 4, 3), QPoint(3, img.height() - 4)})
    EXPECT_EQ(img.pixelColor(p), QColor(65, 125, 193)) << p.x() << "," << p.y();
  // The copyright line ends 10 pixels inside the bottom right corner.
  bool textNearCorner = false;
  for (int y = img.height() - 30; y < img.height() - 10; ++y)
    for (int x = img.width() - 60; x < img.width() - 10; ++x)
      if (img.pixelColor(x, y) != QColor(65, 125, 193)) textNearCorner = true;
  EXPECT_TRUE(textNearCorner);
  // The last nine rows and columns must all be background, i.e. the text stops 10 pixels from the
  // corner.
  for (int y = img.height() - 9; y < img.height(); ++y)
    for (int x = img.width() - 9; x < img.width(); ++x)
      EXPECT_EQ(img.pixelColor(x, y), QColor(65, 125, 193));
}

// Pointing at an item shows its status tip in the status bar, and an item without one clears the
// bar.
TEST_F(ShellTest, StatusTextOfTheItemUnderThePointer) {
  struct Case {
    const char* command;
    const char* status;
  };
  const Case cases[] = {{"REORGANISATION", "Alle Datenbanken reorganisieren"},
                        {"NEUPASSWORT", "Das aktuelle Passwort ändern"},
                        {"QXHANDBUCH", ""}};
  for (const Case& c : cases) {
    // The preset "vorher" makes QXHANDBUCH, which has no status tip, show that the bar is cleared
    // rather than left as it was.
    shell->statusBarOf()->showMessage(QStringLiteral("vorher"));
    // What the menu does while the pointer rests on the item.
    shell->mainMenu()->action(c.command)->showStatusText(shell->mainMenu()->menuBar());
    EXPECT_EQ(shell->statusBarOf()->currentMessage().toStdString(), c.status) << c.command;
  }
}

TEST_F(ShellTest, MenuOpensTheDataWindowsOfTheProgram) {
  fs::create_directories(top / "daten");
  qx::SETGLOBAL("CDATPFAD", top.string() + "/daten/");
  // FILECHECK creates the tables in the data folder; any boxes it shows are cleared right after.
  shell->FILECHECK();  // makes the tables
  ASSERT_TRUE(fs::exists(top / "daten" / "Schueler.dbf"));
  boxes.clear();

  // SCHUELER opens the pupils window as a child of the shell.
  shell->mainMenu()->action("SCHUELER")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(shell->children().size(), 1u);
  auto* pupils = dynamic_cast<qx::projectdays::DTASCHUELER*>(shell->activeChild());
  ASSERT_NE(pupils, nullptr);
  EXPECT_EQ(pupils->owner(), shell.get());
  // Its menu is in use; its commands that it lacks go to the main window.
  ASSERT_NE(shell->menuInUse(), shell->mainMenu());
  int abouts = 0;
  {
    // Counts the About dialogs and ends each dialog with 1, so the trigger below returns.
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& d) {
      if (dynamic_cast<qx::app::WDLGABOUT*>(&d)) ++abouts;
      d.endDialog(1);
    });
    shell->menuInUse()->action("HELPABOUTDIALOG")->trigger();
  }
  EXPECT_EQ(abouts, 1);
  answers["Programm wirklich beenden?"] = qx::gui::IDNO;
  // ENDE from the data window's menu reaches the shell's exit question; answered No, the shell,
  // its child and the owner's quit count stay as they were.
  shell->menuInUse()->action("ENDE")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Programm wirklich beenden?");
  EXPECT_TRUE(shell->isVisible());
  EXPECT_EQ(shell->children().size(), 1u);  // No keeps the data window too
  EXPECT_EQ(app.quits, 0);

  shell->mainMenu()->action("PROJEKTE")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shell->children().size(), 2u);
  EXPECT_NE(dynamic_cast<qx::projectdays::DTAPROJEKTE*>(shell->activeChild()), nullptr);

  // The free data access window on a table chosen in the data folder.
  {
    // Answers the open-file dialog with the pupils table, so the free data access opens on it
    // without a real dialog.
    qx::gui::DialogAnswererScope file(qx::gui::DialogShown::OpenFile, [&](const qx::gui::DialogShown&) {
      return std::optional<std::string>((top / "daten" / "Schueler.dbf").string());
    });
    shell->mainMenu()->action("FREIERZUGRIFF")->trigger();
  }
  QApplication::processEvents();
  EXPECT_EQ(shell->children().size(), 3u);

  // Closes all data windows; events are processed so the closing is done before the count is
  // checked.
  shell->FENSTERALLESCHLIESSEN();
  QApplication::processEvents();
  EXPECT_TRUE(shell->children().empty());
}

// F1 opens the help as the help buttons and the help menu do, in the main
// window and in every data window, wherever the focus is; Shift+F1 stays
// with the edits (their snippet menu).
TEST_F(ShellTest, F1OpensTheHelpInTheMainWindowAndEveryDataWindow) {
  // Each case opens one more window and leaves it open, so the last case runs with all of them
  // open and the free data access window active.
  write(top / "prg" / "qxprojekt.chm", "help");
  fs::create_directories(top / "daten");
  qx::SETGLOBAL("CDATPFAD", top.string() + "/daten/");
  shell->FILECHECK();
  boxes.clear();
  shell->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(shell.get()));
  struct Case {
    const char* name;
    const char* command;  // of the main menu; none for the main window itself
  };
  const Case cases[] = {{"main window", nullptr}, {"pupils window", "SCHUELER"}, {"projects window", "PROJEKTE"},
                        {"free data access", "FREIERZUGRIFF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.command) {
      // The file answer is in scope for each window, though only the free data access asks for a
      // file.
      qx::gui::DialogAnswererScope file(qx::gui::DialogShown::OpenFile, [&](const qx::gui::DialogShown&) {
        return std::optional<std::string>((top / "daten" / "Schueler.dbf").string());
      });
      shell->mainMenu()->action(c.command)->trigger();
      QApplication::processEvents();
      ASSERT_NE(shell->activeChild(), nullptr);
      shell->activeChild()->setFocus();
    }
    QApplication::processEvents();
    // When no widget has focus, the keys go to the shell itself.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : shell.get();
    opened.clear();
    // Shift+F1 must open nothing; the F1 that follows must open the help file exactly once.
    QTest::keyClick(focus, Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_TRUE(opened.empty());
    QTest::keyClick(focus, Qt::Key_F1);
    // On failure, prints the class of the widget that had the focus.
    ASSERT_EQ(opened.size(), 1u) << (focus ? focus->metaObject()->className() : "");
    EXPECT_EQ(fs::path(opened[0]).filename(), "qxprojekt.chm");
  }
  // The data window's own help, not the main window's: the free data access window's topic.
  std::vector<std::string> topics;
  // Replaces the help viewer so the topic is recorded; the focus is still in the free data access
  // window from the last case.
  qx::data::setHelpViewer([&](const std::string&, const std::string& context) { topics.push_back(context); });
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  // Reset before the checks, so a failing check cannot leave the viewer pointing at this test's
  // locals.
  qx::data::setHelpViewer(nullptr);
  EXPECT_EQ(topics, std::vector<std::string>{"Freier Datenzugriff"});
  EXPECT_TRUE(boxes.empty());
  shell->FENSTERALLESCHLIESSEN();
  QApplication::processEvents();
}

// With two data windows open, only the active one gets GOTOP, and the menu in use follows the
// active window.
TEST_F(ShellTest, KeysMoveOnlyTheActiveDataWindowAndTheMenusSwap) {
  auto* first = new TestDataWindow(shell.get());
  first->showWindow();
  auto* second = new TestDataWindow(shell.get());
  second->showWindow();
  QApplication::processEvents();
  ASSERT_EQ(shell->activeChild(), second);
  EXPECT_EQ(shell->menuInUse(), second->menu());
  shell->menuInUse()->action("GOTOP")->trigger();
  EXPECT_EQ(second->gotop, 1);
  EXPECT_EQ(first->gotop, 0);
  // Activating the first window puts its menu in use without any further call.
  shell->mdiArea()->setActiveSubWindow(first->subWindow());
  QApplication::processEvents();
  EXPECT_EQ(shell->menuInUse(), first->menu());
  shell->menuInUse()->action("GOTOP")->trigger();
  EXPECT_EQ(first->gotop, 1);
  EXPECT_EQ(second->gotop, 1);
  // The last data window gone: the main menu is back.
  shell->FENSTERALLESCHLIESSEN();
  // Pumped twice, so events posted while the first round closes the windows are handled before the
  // checks.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(shell->children().empty());
  EXPECT_EQ(shell->menuInUse(), shell->mainMenu());
}

// NETZWERK asks to close the data windows, then shows the network dialog; after OK the tables are
// copied to the new folder and the data folder, report folder and ini entry all point there.
TEST_F(ShellTest, NetworkItemMovesTheDataAfterClosingTheDataWindows) {
  fs::create_directories(top / "daten");
  qx::SETGLOBAL("CDATPFAD", top.string() + "/daten/");
  // The report folder lies under the data folder, so it must move along with it.
  qx::SETGLOBAL("CREPPFAD", top.string() + "/daten/Report/");
  shell->FILECHECK();
  ASSERT_TRUE(fs::exists(top / "daten" / "Schueler.dbf"));
  fs::create_directories(top / "server");
  shell->mainMenu()->action("SCHUELER")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(shell->children().size(), 1u);
  boxes.clear();
  // The confirmation to close the open data windows, answered Yes.
  answers["Dafür werden die geöffneten Fenster mit Schüler- und Projektdaten geschlossen.\r\n\r\nFortfahren?"] =
      qx::gui::IDYES;
  int shown = 0;
  {
    // The hook asserts that the dialog is the network one, sets the new server path and presses
    // OK.
    qx::gui::DialogAnswererScope hook([&](qx::gui::Dialog& d) {
      auto* netz = dynamic_cast<qx::datasafety::NETZ*>(&d);
      ASSERT_NE(netz, nullptr);
      ++shown;
      netz->PfadServer((top / "server" / "neu").string());
      netz->PSHOK();
    });
    EXPECT_TRUE(shell->mainMenu()->isEnabled("NETZWERK"));
    shell->mainMenu()->action("NETZWERK")->trigger();
  }
  QApplication::processEvents();
  EXPECT_EQ(shown, 1);
  // The pupils window was closed before the tables were copied.
  EXPECT_TRUE(shell->children().empty());
  const std::string dest = (top / "server" / "neu").string() + "/";
  // The new folder value ends in "/", like the others.
  EXPECT_EQ(qx::globalDataFolder(), dest);
  EXPECT_EQ(qx::globalText("CREPPFAD"), dest + "Report/");
  // The moved pupils table must be byte for byte the original.
  EXPECT_EQ(read(top / "server" / "neu" / "Schueler.dbf"), read(top / "daten" / "Schueler.dbf"));
  EXPECT_NE(read(top / "ini" / "QXProjekt.ini").find("Datenverzeichnis=" + dest), std::string::npos);
  // A pupils window opened now works on the new folder.
  shell->mainMenu()->action("SCHUELER")->trigger();
  QApplication::processEvents();
  auto* pupils = dynamic_cast<qx::projectdays::DTASCHUELER*>(shell->activeChild());
  ASSERT_NE(pupils, nullptr);
  ASSERT_NE(pupils->SCHUELERBROWSER->SERVER(), nullptr);
  // rfind(dest, 0) == 0 is a starts-with test: the new window's table lies in the new folder.
  EXPECT_EQ(pupils->SCHUELERBROWSER->SERVER()->table().path().rfind(dest, 0), 0u);
}

// Another workstation in the data folder's register: the start's check says
// that the program can be used as usual and only the tidying of the tables
// waits; the menu's "Daten reorganisieren" is still refused. Nothing is packed
// until the other workstation has gone.
TEST_F(ShellTest, StartBesideAnotherWorkstationOnlyPutsOffTheTidying) {
  const fs::path data = top / "daten";
  fs::create_directories(data);
  qx::SETGLOBAL("CDATPFAD", data.string() + "/");
  // The first FILECHECK runs with no register entry, so it only creates the tables.
  shell->FILECHECK();  // alone: makes the tables
  const fs::path pupils = data / "Schueler.dbf";
  ASSERT_TRUE(fs::exists(pupils));
  {
    // Two pupils, one of them deleted: a reorganisation packs it away.
    qx::xbase::Table t;
    // Exclusive open to add records; the Table closes when the block ends, before the register
    // entry is written.
    ASSERT_TRUE(t.open(pupils.string(), {.exclusive = true}).ok());
    // Two records are appended and the second marked deleted, so a reorganisation would leave one
    // record.
    for (int i = 0; i < 2; ++i) {
      std::uint32_t r = 0;
      ASSERT_TRUE(t.append(&r).ok());
      if (i == 1) {
        ASSERT_TRUE(t.setDeleted(r, true).ok());
      }
    }
  }
  const fs::path reg = data / qx::data::kRegisterFolder;
  fs::create_directories(reg);
  // An entry for another workstation, stamped with the current time.
  write(reg / "other.qxu", qx::data::test::entry("lehrerzimmer", "b00t", 77, std::time(nullptr)));
  // The table's bytes before the start check; they must not change while the other workstation is
  // present.
  const std::string before = read(pupils);
  const std::string twoLines = "Es sind noch andere Anwender aktiv.\nDatenbankreorganisation im Moment nicht möglich!\n";

  boxes.clear();
  shell->FILECHECK();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Hinweis");
  const std::string atStart = withoutCr(boxes[0].text);
  // The start box opens with the two lines and a blank line, then says that only the tidying
  // waits.
  EXPECT_EQ(atStart.rfind(twoLines + "\n", 0), 0u) << atStart;
  EXPECT_EQ(atStart, withoutCr(qx::data::reorganisationWaitsText()));
  for (const char* part : {"Sie können trotzdem ganz normal mit dem Programm arbeiten.",
                           "Nur das Aufräumen der Tabellen wartet, bis QX-Projekt an den anderen Arbeitsplätzen "
                           "beendet ist",
                           "die Tabellen bleiben bis dahin, wie sie sind"})
    EXPECT_NE(atStart.find(part), std::string::npos) << part << "\n" << atStart;
  // The start box must not ask the user to close the program.
  EXPECT_EQ(atStart.find("Bitte beenden Sie"), std::string::npos) << atStart;
  EXPECT_EQ(read(pupils), before);

  // The menu command asked for by the user is refused, in its own words.
  boxes.clear();
  // The menu command gets the same two lines but not the start box's reassurance.
  shell->mainMenu()->action("REORGANISATION")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(boxes.size(), 1u);
  const std::string byCommand = withoutCr(boxes[0].text);
  EXPECT_EQ(byCommand.rfind(twoLines, 0), 0u) << byCommand;
  EXPECT_EQ(byCommand.find("ganz normal"), std::string::npos) << byCommand;
  EXPECT_EQ(read(pupils), before);

  // Alone again: the next start tidies without a word.
  fs::remove(reg / "other.qxu");
  boxes.clear();
  shell->FILECHECK();
  EXPECT_TRUE(boxes.empty());
  qx::xbase::Table t;
  ASSERT_TRUE(t.open(pupils.string()).ok());
  EXPECT_EQ(t.recCount(), 1u);
}

namespace {

// Runs python3 with the script as one -c argument in double quotes, stderr merged into the result;
// if popen fails the result is empty.
std::string runPython(const std::string& script) {
  std::string out;
  FILE* p = ::popen(("/usr/bin/python3 -c \"" + script + "\" 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

}  // namespace

// The sample pupils go only into an empty sample table; a table with
// records is left byte for byte as it was.
TEST_F(ShellTest, DemoDataOnlyIntoAnEmptySampleTable) {
  // Each case starts with no sample table, an empty one or one with a record, runs DEMODATEI and
  // checks the box and the record count.
  const fs::path data = top / "Daten";
  fs::create_directories(data);
  qx::SETGLOBAL("CDATPFAD", data.string() + "/");
  const fs::path table = data / qx::app::kDemoTable;

  struct Case {
    const char* name;
    // -1 means the table is not created before DEMODATEI runs.
    int recordsBefore;  // -1: no sample table yet
    int recordsAfter;
    const char* box;
    unsigned icon;
  };
  const Case cases[] = {
      {"missing table is made and filled", -1, 5, "Es wurden 5 Prüflinge der Klasse 9Z angelegt!",
       qx::gui::MB_ICONINFORMATION},
      {"empty table is filled", 0, 5, "Es wurden 5 Prüflinge der Klasse 9Z angelegt!", qx::gui::MB_ICONINFORMATION},
      {"table with a record is refused", 1, 1,
       "Die Datei ist nicht leer, deshalb können\r\nkeine DEMO-Daten angelegt werden!", qx::gui::MB_ICONSTOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the table first keeps the cases independent of one another.
    fs::remove(table);
    boxes.clear();
    if (c.recordsBefore >= 0) {
      // Created with the same fields DEMODATEI uses, then filled through DBSERVER and closed
      // before DEMODATEI runs.
      ASSERT_TRUE(qx::xbase::Table::create(table.string(), qx::app::demoTableFields()).ok());
      qx::xbase::DBSERVER t(table.string());
      ASSERT_TRUE(t.USED());
      for (int i = 0; i < c.recordsBefore; ++i) {
        ASSERT_TRUE(t.APPEND());
        ASSERT_TRUE(t.FIELDPUT("ZUNAME_S", qx::xbase::Value(std::string("Vorher"))));
      }
      EXPECT_TRUE(t.CLOSE());
    }
    // Bytes are kept only when the table has records, since only then must it stay unchanged.
    const std::string before = c.recordsBefore > 0 ? read(table) : std::string();
    shell->DEMODATEI();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Hinweis");
    // Compared without "\r", as the refusal text holds a "\r\n".
    EXPECT_EQ(withoutCr(boxes[0].text), withoutCr(c.box));
    EXPECT_EQ(boxes[0].icon, c.icon);
    if (c.recordsBefore > 0) {
      EXPECT_EQ(read(table), before);
    }
    // Reopened afterwards to count the records DEMODATEI left: 5 after filling, 1 when refused.
    qx::xbase::DBSERVER t(table.string());
    ASSERT_TRUE(t.USED());
    EXPECT_EQ(t.RECCOUNT(), static_cast<std::uint32_t>(c.recordsAfter));
  }
  // The five written by the first case, read by an independent reader.
  fs::remove(table);
  // A fresh table with the five sample pupils for the external check.
  shell->DEMODATEI();
  // If even the import fails, the output contains "Error" and the check is skipped rather than
  // failed.
  if (runPython("import dbfread").find("Error") != std::string::npos)
    GTEST_SKIP() << "python3-dbfread is not installed";
  // dbfread reads the table as cp1252; the five pupils must come back in the order written, with
  // class, number, school type, names and sex.
  EXPECT_EQ(runPython("import dbfread\n"
                      "for r in dbfread.DBF('" + table.string() + "', encoding='cp1252'):\n"
                      "  print(r['KLASSE'], r['KL_NR'], r['SCHULART'], r['ZUNAME_S'], r['VORNAME_S'], r['GESCHLECHT'])\n"),
            "9Z 9 2 Becker Jonas m\n9Z 9 2 Schmidt Lukas m\n9Z 9 2 Wagner Lena w\n9Z 9 2 Hoffmann Marie w\n"
            "9Z 9 2 Schulz Felix m\n");
}
