// The single-instance check, the large-fonts check and its notice.
#include <QLabel>
#include <QPushButton>

#include "app/instance.h"
#include "fixture.h"
#include "foundation/ui/dlgschrift.h"
#include "foundation/ui/help.h"
#include "platform/gui/dialog.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "tests/win/tempdir.h"

using namespace qxtest;

// Tests four things. CHECKMYSELF reports a running instance only while an InstanceGuard holds the
// lock. The lock path lies in $XDG_RUNTIME_DIR only when that names an existing absolute folder.
// largeFonts needs both resolutions to reach 120. The large-fonts notice shows bold white texts,
// reports a missing help file and ends with result 1 on OK.
class ChecksTest : public StartFixture {};

TEST_F(ChecksTest, CheckMyselfFollowsTheInstanceLock) {
  const std::string folder = (top / "instance").string();
  EXPECT_FALSE(qx::app::CHECKMYSELF(folder));  // never started: nothing there, nothing created
  EXPECT_FALSE(fs::exists(top / "instance"));
  {
    qx::app::InstanceGuard guard(folder);
    ASSERT_TRUE(guard.acquire());
    // The guard lives in this same process, and CHECKMYSELF still sees its lock as held.
    EXPECT_TRUE(qx::app::CHECKMYSELF(folder));
  }
  EXPECT_FALSE(qx::app::CHECKMYSELF(folder));  // ended: the lock file stays, nobody holds it
}

// The lock of the run-time folder only where $XDG_RUNTIME_DIR names an
// absolute folder: a relative one would depend on the current folder.
TEST_F(ChecksTest, InstanceLockOnlyInAnAbsoluteRunTimeFolder) {
  const std::string run = (top / "run").string();
  const std::string missing = (top / "missing").string();
  fs::create_directories(run);
  fs::create_directories(top / "relrun");
  const fs::path before = fs::current_path();
  // With the current folder at top, "relrun" resolves to the existing top/relrun, so a lock built
  // from the relative value would land under top.
  fs::current_path(top);
  const struct {
    const char* value;  // nullptr: unset
    std::string lock;   // empty: elsewhere, but absolute
  } cases[] = {
      {run.c_str(), run + "/qxprojekt.lock"},
      {"relrun", {}},
      {"", {}},
      {nullptr, {}},
      {missing.c_str(), {}},
  };
  for (const auto& c : cases) {
    qx::test::EnvVar rt("XDG_RUNTIME_DIR", c.value);
    const std::string lock = qx::app::InstanceGuard().lockPath();
    const std::string shown = c.value ? c.value : "(unset)";
    ASSERT_FALSE(lock.empty()) << shown;
    EXPECT_EQ(lock.front(), '/') << shown << ": " << lock;
    // In the fallback cases the lock must not lie under top, which rules out top/relrun and
    // top/missing alike.
    if (!c.lock.empty()) EXPECT_EQ(lock, c.lock) << shown;
    else EXPECT_EQ(lock.find(top.string()), std::string::npos) << shown << ": " << lock;
  }
  // Restores the current folder so later tests resolve relative paths as before.
  fs::current_path(before);
}

TEST(LargeFonts, ALogicalResolutionOfAtLeast120) {
  const struct {
    double x, y;
    bool large;
  } cases[] = {{96, 96, false}, {120, 120, true}, {144, 144, true}, {120, 96, false}, {119.9, 120, false}};
  for (const auto& c : cases) EXPECT_EQ(qx::ui::largeFonts(c.x, c.y), c.large) << c.x << " " << c.y;
  // Both check variants must agree on the resolution of the machine the test runs on.
  EXPECT_EQ(qx::ui::CHECKSCHRIFT(), qx::ui::CHECKSCHRIFTALT2());
}

TEST_F(ChecksTest, LargeFontsNoticeTextsHelpAndOk) {
  qx::ui::DLGSCHRIFT d(nullptr);
  EXPECT_EQ(d.caption(), "Wichtiger Hinweis !");
  EXPECT_EQ(d.resourceName(), "dlgSchrift");
  const char* lines[][2] = {{"TXT1", "Das Programm hat festgestellt, dass Sie keine großen Schrift-"},
                            {"TXT2", "arten installiert haben! Dies kann bedeuten, dass bei den"},
                            {"TXT3", "Bildschirmanzeigen Fehler auftreten können."},
                            {"TXT4", "Insbesondere sind alle Texteingabefelder so dimensioniert,"},
                            {"TXT8", "dass dafür die große Schriftart erforderlich ist."},
                            {"TXT6", "Informationen über die Schriftarten und wie diese installiert"},
                            {"TXT7", "werden können finden Sie in der Hilfe."}};
  for (const auto& l : lines) {
    auto* t = d.controlAs<QLabel>(l[0]);
    ASSERT_NE(t, nullptr) << l[0];
    EXPECT_EQ(t->text().toStdString(), l[1]);
    EXPECT_TRUE(t->font().bold());
    EXPECT_EQ(t->palette().color(QPalette::WindowText), QColor(Qt::white));
  }
  // "Hilfe" without a help file says so.
  std::vector<qx::gui::DialogShown> boxes;
  qx::gui::setDialogAnswerer([&](const qx::gui::DialogShown& b) {
    boxes.push_back(b);
    return qx::gui::IDOK;
  });
  // The program folder points at top/leer, which this test never creates, so no help file can be
  // found there.
  qx::SETGLOBAL("CPRGPFAD", (top / "leer").string() + "/");
  d.runCommand("PSHHILFE");
  // The answerer is reset before the ASSERT so that a failure there cannot leave the hook
  // installed for later tests.
  qx::gui::setDialogAnswerer(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("nicht installiert"), std::string::npos);
  // OK alone ends the notice, with result 1.
  d.runCommand("PSHOK");
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.Result(), 1);
}
