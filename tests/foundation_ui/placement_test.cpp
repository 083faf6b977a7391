/*
 * Tests the saving and restoring of window placements. The first two tests cover the text form,
 * ten comma-separated numbers read by parsePlacement and leadingNumber and written by
 * placementText, and how fitInside brings a rectangle into an area. The fixture points the
 * settings globals at a temporary folder and opens a shown MDI shell. The remaining tests then
 * save and load the Position key of an ini section for MDI children and for a top-level widget,
 * including maximised, minimised, off-screen, malformed and out-of-range entries.
 */
#include "foundation/ui/placement.h"

#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/strings.h"
#include "platform/gui/shell.h"

#include "platform/gui/app.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qx::ui;

namespace {

void ensureApp() { qx::gui::ensureQtApplication(); }

// Only exactly ten parts form a placement. Each part is read by its leading number, so blanks,
// empty parts and garbage decide only that part's value.
TEST(PlacementText, ParseTable) {
  const struct {
    const char* text;
    std::optional<WindowPlacement> want;
  } cases[] = {
      {"0,1,-1,-1,-1,-1,22,22,822,622", WindowPlacement{0, 1, -1, -1, -1, -1, 22, 22, 822, 622}},
      {"2,2,-1,-1,-1,-1,0,0,300,200", WindowPlacement{2, 2, -1, -1, -1, -1, 0, 0, 300, 200}},
      // Blanks before a number are skipped; an empty part reads 0.
      {"0, 3, -1,-1,-1,-1, 10,,310,220", WindowPlacement{0, 3, -1, -1, -1, -1, 10, 0, 310, 220}},
      // A part that is not a number reads 0, trailing garbage is ignored.
      {"0,1,x,-1,-1,-1,5px,6,306,206", WindowPlacement{0, 1, 0, -1, -1, -1, 5, 6, 306, 206}},
      // Nine or eleven parts, a trailing comma, nothing: not a placement.
      {"0,1,-1,-1,-1,-1,22,22,822", std::nullopt},
      {"0,1,-1,-1,-1,-1,22,22,822,622,7", std::nullopt},
      {"0,1,-1,-1,-1,-1,22,22,822,", std::nullopt},
      {"0,1,-1,-1,-1,-1,22,22,822, ", std::nullopt},
      {"", std::nullopt},
  };
  // Comparing optionals catches both a rejected valid line and a wrong value from an accepted one.
  for (const auto& c : cases) {
    EXPECT_EQ(qx::ui::parsePlacement(c.text), c.want) << c.text;
  }
  const WindowPlacement p{0, 1, -1, -1, -1, -1, 22, 22, 822, 622};
  EXPECT_EQ(qx::ui::placementText(p), "0,1,-1,-1,-1,-1,22,22,822,622");
  // Writing and then parsing must give back the same placement.
  EXPECT_EQ(qx::ui::parsePlacement(qx::ui::placementText(p)), p);

  const struct {
    const char* text;
    std::int64_t want;
  } numbers[] = {{"12", 12}, {"  -7", -7}, {"+5", 5}, {"", 0}, {"abc", 0}, {"3x4", 3}, {"- 3", 0},
                 {"99999999999", 4294967295}, {"-99999999999", -2147483648LL}};
  // "3x4" stops at the first non-digit, and "- 3" reads 0 because a blank follows the sign.
  // Positive overflow gives 4294967295 and negative overflow gives -2147483648, the 32-bit
  // unsigned and signed limits.
  for (const auto& n : numbers) EXPECT_EQ(qx::ui::leadingNumber(n.text), n.want) << n.text;
}

TEST(PlacementView, FitInsideTable) {
  const QRect area(0, 0, 800, 600);
  const struct {
    QRect in;
    QRect want;
  } cases[] = {
      {{40, 30, 300, 200}, {40, 30, 300, 200}},          // inside: kept
      {{22, 22, 800, 600}, {0, 0, 800, 600}},            // as large as the area: moved in whole
      {{-100, 10, 300, 200}, {0, 10, 300, 200}},         // partly out on the left
      {{5000, 5000, 300, 200}, {500, 400, 300, 200}},    // far out: moved in, size kept
      {{-5000, -5000, 300, 200}, {0, 0, 300, 200}},
      {{790, 100, 300, 200}, {500, 100, 300, 200}},      // only a strip seen
      {{600, 500, 300, 200}, {500, 400, 300, 200}},      // most of it seen, not all
      {{100, 5000, 2000, 1000}, {0, 0, 800, 600}},       // larger than the area: shrunk
      {{100, 50, 2000, 300}, {0, 50, 800, 300}},         // only too wide
  };
  // Worked case: {790, 100, 300, 200} ends at x = 1090, beyond 800, so it moves to 800 - 300 = 500
  // with its size kept. A rectangle wider or taller than the area is first cut to the area's size.
  for (const auto& c : cases) {
    EXPECT_EQ(qx::gui::fitInside(c.in, area), c.want)
        << c.in.x() << "," << c.in.y() << " " << c.in.width() << "x" << c.in.height();
  }
  // An area that does not start at the origin.
  EXPECT_EQ(qx::gui::fitInside(QRect(0, 0, 100, 100), QRect(10, 20, 400, 300)), QRect(10, 20, 100, 100));
  // An empty area leaves the rectangle as it is.
  EXPECT_EQ(qx::gui::fitInside(QRect(5000, 0, 10, 10), QRect()), QRect(5000, 0, 10, 10));
}

// A settings folder of its own and an MDI shell of the window layer.
class PlacementFixture : public ::testing::Test {
protected:
  // The path keeps a trailing slash so that it joins directly with the file name. The shell is
  // shown and the events are processed so that the MDI viewport has a real size before a test
  // reads it.
  void SetUp() override {
    ensureApp();
    ASSERT_TRUE(dir.isValid());
    qx::SETGLOBAL("CINIPFAD", dir.path().toStdString() + "/");
    qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
    shell = std::make_unique<qx::gui::ShellWindow>();
    shell->resize(900, 700);
    shell->show();
    QApplication::processEvents();
  }
  // Undoes SetUp in reverse order: the shell and its children go first, then AXITGLOBAL.
  void TearDown() override {
    shell.reset();
    qx::AXITGLOBAL();
  }
  std::string iniPath() const { return dir.path().toStdString() + "/QXProjekt.ini"; }
  std::string fileText() const {
    QFile f(QString::fromStdString(iniPath()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }
  void writeFile(const std::string& text) {
    QFile f(QString::fromStdString(iniPath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Reads through INIFILE as the code under test does; the tests take a single blank as the answer
  // for a missing entry.
  std::string stored(const char* section) const {
    return qx::INIFILE(iniPath()).GETSTRING(section, "Position");
  }
  // Children are parented to the shell and resized to 300 x 200, the size the later tests expect
  // to keep.
  qx::gui::DataWindow* newChild() {
    auto* w = new qx::gui::DataWindow(shell.get());
    w->resize(300, 200);
    return w;
  }
  // The viewport's rectangle is the area that MDI children are kept inside.
  QRect viewport() const { return shell->mdiArea()->viewport()->rect(); }

  QTemporaryDir dir;
  std::unique_ptr<qx::gui::ShellWindow> shell;
};

TEST_F(PlacementFixture, MdiChildWrittenAndReadBack) {
  auto* w = newChild();
  w->showWindow();
  w->frame()->setGeometry(40, 30, 333, 222);
  QApplication::processEvents();
  SAVEFENSTER("Schueler", w);
  // The rectangle is stored as left, top, right, bottom: 40 + 333 = 373 and 30 + 222 = 252.
  EXPECT_EQ(stored("Schueler"), "0,1,-1,-1,-1,-1,40,30,373,252");
  // The file uses CRLF line ends, and the key is written under its own section header.
  EXPECT_NE(fileText().find("[Schueler]\r\nPosition=0,1,-1,-1,-1,-1,40,30,373,252\r\n"),
            std::string::npos)
      << fileText();
  w->closeWindow();

  auto* again = newChild();
  // Loading before the window is shown is enough for it to appear at the saved geometry.
  EXPECT_TRUE(LOADWINDOWPLACEMENT(again, "Schueler"));
  again->showWindow();
  QApplication::processEvents();
  EXPECT_EQ(again->frame()->geometry(), QRect(40, 30, 333, 222));
  EXPECT_FALSE(again->frame()->isMaximized());
}

TEST_F(PlacementFixture, MaximisedChildReopensMaximisedAndRestoresItsNormalRectangle) {
  auto* w = newChild();
  EXPECT_FALSE(LOADWINDOWPLACEMENT(w, "Projekte"));  // nothing stored yet
  w->showWindow();
  w->frame()->setGeometry(15, 25, 320, 240);
  QApplication::processEvents();
  w->frame()->showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(w->frame()->isMaximized());
  SAVEFENSTER("Projekte", w);
  // Show command 3 marks a maximised window, while the stored rectangle stays the normal one: 15 +
  // 320 = 335 and 25 + 240 = 265.
  EXPECT_EQ(stored("Projekte"), "0,3,-1,-1,-1,-1,15,25,335,265");
  w->closeWindow();
  QApplication::processEvents();

  auto* again = newChild();
  RESTOREFENSTER("Projekte", again);
  again->showWindow();
  QApplication::processEvents();
  EXPECT_TRUE(again->frame()->isMaximized());
  again->frame()->showNormal();
  QApplication::processEvents();
  // Leaving the maximised state must return the window to the normal rectangle that was saved.
  EXPECT_EQ(again->frame()->geometry(), QRect(15, 25, 320, 240));
}

TEST_F(PlacementFixture, MinimisedFromMaximisedKeepsTheFlag) {
  auto* w = newChild();
  RESTOREFENSTER("FreierZugriff", w);
  w->showWindow();
  w->frame()->setGeometry(10, 10, 300, 200);
  w->frame()->showMaximized();
  w->frame()->showMinimized();
  QApplication::processEvents();
  SAVEFENSTER("FreierZugriff", w);
  const auto p = qx::ui::parsePlacement(stored("FreierZugriff"));
  ASSERT_TRUE(p);
  // Minimised is saved as show command 2, and flags 2 records that the window was maximised
  // before. The normal rectangle 10, 10, 300 x 200 is still saved.
  EXPECT_EQ(p->showCmd, 2u);
  EXPECT_EQ(p->flags, 2u);
  EXPECT_EQ(QRect(p->left, p->top, p->right - p->left, p->bottom - p->top), QRect(10, 10, 300, 200));
}

// Both entries lie wholly outside the viewport, one far right and below and one at negative
// coordinates. Loading moves each window inside while keeping 300 x 200.
TEST_F(PlacementFixture, OffScreenPlacementBroughtBackIntoView) {
  writeFile("[Schueler]\r\nPosition=0,1,-1,-1,-1,-1,5000,4000,5300,4200\r\n"
            "[Projekte]\r\nPosition=0,1,-1,-1,-1,-1,-900,-700,-600,-500\r\n");
  for (const char* name : {"Schueler", "Projekte"}) {
    auto* w = newChild();
    EXPECT_TRUE(LOADWINDOWPLACEMENT(w, name)) << name;
    w->showWindow();
    QApplication::processEvents();
    const QRect g = w->frame()->geometry();
    EXPECT_EQ(g.size(), QSize(300, 200)) << name;
    EXPECT_TRUE(viewport().contains(g)) << name << " " << g.x() << "," << g.y();
    // The stored line itself is left as it was until the window is saved.
    EXPECT_NE(stored(name), " ");
  }
}

// Each bad line makes the load fail and leaves the window's geometry alone. Only the Position key
// of that section is deleted; the comment, the other key and the other section stay.
TEST_F(PlacementFixture, MalformedEntriesAreDeletedAndTheWindowKeepsItsDefaults) {
  const char* bad[] = {"0,1,-1,-1,-1,-1,22,22,822", "0,1,-1,-1,-1,-1,22,22,822,622,9",
                       "0,1,-1,-1,-1,-1,22,22,822,", "garbage", ""};
  for (const char* text : bad) {
    writeFile(std::string("; kept\r\n[Schueler]\r\nBreite=5\r\nPosition=") + text +
              "\r\n[Andere]\r\nPosition=1\r\n");
    auto* w = newChild();
    w->frame()->setGeometry(7, 8, 300, 200);
    EXPECT_FALSE(LOADWINDOWPLACEMENT(w, "Schueler")) << text;
    EXPECT_EQ(w->frame()->geometry(), QRect(7, 8, 300, 200)) << text;
    const std::string file = fileText();
    EXPECT_EQ(stored("Schueler"), " ") << text;  // gone
    EXPECT_NE(file.find("Breite=5"), std::string::npos) << file;
    EXPECT_NE(file.find("; kept"), std::string::npos) << file;
    EXPECT_EQ(qx::INIFILE(iniPath()).GETSTRING("Andere", "Position"), "1");
    // The frame is deleted by hand so that each pass ends without a leftover child.
    delete w->frame();
  }
  // A missing entry stays missing.
  auto* w = newChild();
  EXPECT_FALSE(LOADWINDOWPLACEMENT(w, "SystemInfo"));
  EXPECT_EQ(stored("SystemInfo"), " ");
  // A failed load of a missing entry does not add the section to the file.
  EXPECT_EQ(fileText().find("SystemInfo"), std::string::npos);
}

TEST_F(PlacementFixture, EmptyAndNonNumericPartsReadAsZeroAndAreApplied) {
  writeFile("[Schueler]\r\nPosition=0,1,,-1,-1,-1,abc,12,300,212\r\n");
  auto* w = newChild();
  EXPECT_TRUE(LOADWINDOWPLACEMENT(w, "Schueler"));
  // ",," reads 0 and "abc" reads 0 as the left edge, so the window is placed at (0, 12) with 300 -
  // 0 = 300 by 212 - 12 = 200.
  EXPECT_EQ(w->frame()->geometry(), QRect(0, 12, 300, 200));
}

TEST_F(PlacementFixture, RectanglesWithoutAreaOrOutOfRangeKeepTheWindowsSize) {
  const struct {
    const char* line;
    bool huge;
  } cases[] = {{"0,1,-1,-1,-1,-1,100,100,100,300", false},  // no width
               {"0,1,-1,-1,-1,-1,100,100,50,50", false},    // right of left
               {"0,1,-1,-1,-1,-1,-2147483648,0,2147483647,10", false},
               {"0,0,-1,-1,-1,-1,0,0,0,0", false},
               {"0,1,-1,-1,-1,-1,0,0,99999999999,99999999999", true}};
  // A zero width, right left of left, a width beyond int range and an all-zero line each still
  // load, but keep the window's own 300 x 200. Only the huge case changes size, ending as the
  // whole viewport.
  for (const auto& [line, huge] : cases) {
    writeFile(std::string("[Schueler]\r\nPosition=") + line + "\r\n");
    auto* w = newChild();
    w->frame()->setGeometry(7, 8, 300, 200);
    EXPECT_TRUE(LOADWINDOWPLACEMENT(w, "Schueler")) << line;
    EXPECT_EQ(w->frame()->size(), huge ? viewport().size() : QSize(300, 200)) << line;
    EXPECT_TRUE(viewport().intersects(w->frame()->geometry())) << line;
    // No case may leave the window minimised or maximised, including show command 0.
    EXPECT_FALSE(w->frame()->isMinimized() || w->frame()->isMaximized()) << line;
    delete w->frame();
  }
}

// For a top-level widget the frame geometry, with its decoration, is what is stored and restored.
// The kept-on-screen check uses the primary screen's available geometry.
TEST_F(PlacementFixture, TopLevelWindowWrittenAndReadBackAndKeptOnScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget dlg;
  dlg.setGeometry(screen.left() + 50, screen.top() + 60, 240, 160);
  dlg.show();
  QApplication::processEvents();
  const QRect frame = dlg.frameGeometry();
  // The widget is shown and its events processed first, so its frame geometry is final when it is
  // saved.
  SAVEFENSTER("SystemInfo", &dlg);
  const auto p = qx::ui::parsePlacement(stored("SystemInfo"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->showCmd, 1u);
  EXPECT_EQ(QRect(p->left, p->top, p->right - p->left, p->bottom - p->top), frame);

  QWidget again;
  again.resize(100, 100);
  RESTOREFENSTER("SystemInfo", &again);
  again.show();
  QApplication::processEvents();
  // Restoring before the first show must reproduce the saved frame exactly.
  EXPECT_EQ(again.frameGeometry(), frame);

  // A rectangle far outside any screen is moved back onto the primary screen with its size kept.
  writeFile("[SystemInfo]\r\nPosition=0,1,-1,-1,-1,-1,20000,20000,20240,20160\r\n");
  QWidget lost;
  EXPECT_TRUE(LOADWINDOWPLACEMENT(&lost, "SystemInfo"));
  lost.show();
  QApplication::processEvents();
  EXPECT_TRUE(screen.contains(lost.frameGeometry())) << lost.x() << "," << lost.y();
  EXPECT_EQ(lost.frameGeometry().size(), QSize(240, 160));
}

// With an empty settings path nothing is loaded and no file is created, neither in the current
// folder nor in the temporary one.
TEST_F(PlacementFixture, NoSettingsFolderNothingWrittenAnywhere) {
  qx::SETGLOBAL("CINIPFAD", "");
  auto* w = newChild();
  EXPECT_FALSE(LOADWINDOWPLACEMENT(w, "Schueler"));
  EXPECT_TRUE(SAVEWINDOWPLACEMENT(w, "Schueler"));  // the placement could be read
  EXPECT_FALSE(QFile::exists(QStringLiteral("QXProjekt.ini")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(iniPath())));
}

}  // namespace
