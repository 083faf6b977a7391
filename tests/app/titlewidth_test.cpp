// Every dialog laid out from a table shows its title whole: it is at least
// as wide as the title's text in a bold title font plus the window menu
// icon and three buttons, never narrower than its form, and keeps its fixed
// size. The captions the program gives some of them later count too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <string>
#include <utility>
#include <vector>

#include "app/dlgmsi.h"
#include "app/dlgpasswort.h"
#include "app/dlgpwneu.h"
#include "app/dlgsysinfo.h"
#include "app/hotline.h"
#include "app/wdlgabout.h"
#include "data/ui/progreswin.h"
#include "datasafety/datafolder/netz.h"
#include "datasafety/dlgkopierziel.h"
#include "datasafety/dlgrestore.h"
#include "datasafety/vers3/dlgtag.h"
#include "datasafety/vers3/restorewnd.h"
#include "foundation/ui/dlgerror.h"
#include "foundation/ui/dlgschrift.h"
#include "foundation/ui/progress.h"
#include "online/dlginetupdate.h"
#include "online/dlgshowpatches.h"
#include "online/setup.h"
#include "platform/gui/dialog.h"
#include "projectdays/dlgauswahlloeschen.h"
#include "projectdays/dlgstart.h"
#include "projectdays/print/dlgschdruck.h"
#include "projectdays/print/dlgselektion.h"
#include "projectdays/projects/dlgeditprojekt.h"
#include "projectdays/projects/dlgnotiz.h"

namespace {

using qx::gui::DialogTemplate;

// The least a title bar needs: the text in bold, and the icon and three
// buttons, each at least as wide as a line of that text is high.
int leastTitleWidth(const QString& caption) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  return fm.horizontalAdvance(caption) + 4 * fm.height();
}

std::vector<std::pair<const char*, DialogTemplate>> everyLayout() {
  return {
      {"DLGSTART", qx::projectdays::DLGSTART_VO::layoutTable()},
      {"DLGEDITPROJEKT", qx::projectdays::DLGEDITPROJEKT_VO::layoutTable()},
      {"DLGNOTIZ", qx::projectdays::DLGNOTIZ_VO::layoutTable()},
      {"DLGAUSWAHLLOESCHEN", qx::projectdays::DLGAUSWAHLLOESCHEN_VO::layoutTable()},
      {"DLGSCHDRUCK", qx::projectdays::DLGSCHDRUCK_VO::layoutTable()},
      {"DLGPRODRUCK", qx::projectdays::DLGPRODRUCK_VO::layoutTable()},
      {"DLGSELEKTION", qx::projectdays::DLGSELEKTION_VO::layoutTable()},
      {"WDLGABOUT", qx::app::WDLGABOUT_GEN::layout()},
      {"DLGSYSINFO", qx::app::DLGSYSINFO_VO::layout()},
      {"DLGPWNEU", qx::app::DLGPWNEU_VO::layout()},
      {"DLGMSI", qx::app::DLGMSI::layout()},
      {"DLGPASSWORT", qx::app::DLGPASSWORT_VO::layout()},
      {"WDLGHOTLINE", qx::app::WDLGHOTLINE::layout()},
      {"SETUP", qx::online::SETUP_VO::layout()},
      {"DLGINETUPDATE", qx::online::DLGINETUPDATE_VO::layout()},
      {"DLGSHOWPATCHES", qx::online::DLGSHOWPATCHES::layout()},
      {"PROGRESWIN", qx::data::PROGRESWIN::layoutTable()},
      {"DLGSCHRIFT", qx::ui::DLGSCHRIFT::layout()},
      {"DLGERROR", qx::ui::DLGERROR_VO::layoutTable()},
      {"DLGANZEIGE", qx::ui::DLGANZEIGE_VO::layoutTable()},
      {"DLGPROGRESS", qx::ui::DLGPROGRESS_VO::layoutTable()},
      {"RESTOREWND", qx::datasafety::RESTOREWND_VO::layoutTable()},
      {"DLGTAG", qx::datasafety::DLGTAG_VO::layoutTable()},
      {"DLGKOPIERZIEL", qx::datasafety::DLGKOPIERZIEL_VO::layoutTable()},
      {"NETZ", qx::datasafety::NETZ_VO::layoutTable()},
      {"DLGRESTORE", qx::datasafety::DLGRESTORE_VO::layoutTable()},
  };
}

TEST(DialogTitles, EveryDialogFromALayoutTableIsAsWideAsItsTitle) {
  // The titles that were cut: "Speic…edium", "Sicherheits… ie einlesen".
  bool widened = false;
  for (const auto& [name, layout] : everyLayout()) {
    SCOPED_TRACE(name);
    qx::gui::Dialog d(nullptr, layout, false);
    const QString title = QString::fromStdString(layout.caption);
    EXPECT_EQ(d.windowTitle(), title);
    EXPECT_GE(d.width(), leastTitleWidth(title)) << layout.caption;
    EXPECT_GE(d.width(), d.units().x(layout.w));
    EXPECT_EQ(d.height(), d.units().y(layout.h));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    if (layout.caption == "Speichermedium" || layout.caption == "Sicherheitskopie einlesen") {
      EXPECT_GT(d.width(), d.units().x(layout.w));
      widened = true;
    }
  }
  EXPECT_TRUE(widened);
}

TEST(DialogTitles, CaptionsGivenLaterWidenTheDialog) {
  const struct {
    DialogTemplate layout;
    const char* caption;
  } cases[] = {
      {qx::projectdays::DLGEDITPROJEKT_VO::layoutTable(), "Neues Projekt anlegen"},
      {qx::projectdays::DLGEDITPROJEKT_VO::layoutTable(), "Projekt bearbeiten"},
      {qx::datasafety::DLGKOPIERZIEL_VO::layoutTable(), "Datenbank überprüfen"},
      {qx::datasafety::DLGKOPIERZIEL_VO::layoutTable(), "Ein Titel, der viel länger ist als jedes Formular hier breit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    qx::gui::Dialog d(nullptr, c.layout, true);
    const int height = d.height();
    d.setCaption(c.caption);
    EXPECT_GE(d.width(), leastTitleWidth(QString::fromUtf8(c.caption)));
    EXPECT_EQ(d.height(), height);
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    // A shorter caption afterwards leaves the width as it is.
    const int width = d.width();
    d.setCaption("X");
    EXPECT_EQ(d.width(), width);
  }
}

}  // namespace
