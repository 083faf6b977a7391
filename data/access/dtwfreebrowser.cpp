/*
 * Builds the free data access window and the command that opens it. The form template gives a
 * placeholder for the grid and two buttons. build() makes control 100 a grid, looks up the three
 * controls and anchors them to the window's edges. The public base constructor lays out, may bind
 * a table and calls POSTINIT; the Deferred one only lays out, so DTWFREEBROWSER can set up its
 * grid and then run its own POSTINIT. FREIERZUGRIFF asks for a file and opens it as a table, then
 * shows the window or an information box.
 */
#include "data/access/dtwfreebrowser.h"

#include <QDesktopServices>
#include <QResizeEvent>
#include <QUrl>

#include <filesystem>

#include "data/access/dtwfreebrowser_testing.h"
#include "foundation/globals.h"
#include "foundation/trace.h"
#include "foundation/ui/help.h"
#include "foundation/ui/palettes.h"
#include "foundation/ui/placement.h"
#include "foundation/ui/windowroutines.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/status.h"

namespace qx::data {

namespace {

// Empty until setHelpViewer fills it; PSHHILFE tests for that.
HelpViewer& helpViewer() {
  static HelpViewer v;
  return v;
}

std::optional<std::string> chooseFile(gui::Window* owner, const std::string& caption, const std::string& folder,
                                      const std::string& pattern) {
  return gui::openFileDialog(owner, caption, folder, pattern);
}

// Falls back to general help when there is no file or it will not open.
void defaultHelp(const std::string& file, const std::string&) {
  if (file.empty() || !ui::openDocument(file)) ui::SHOWHELP();
}

}  // namespace

// One viewer for every window of this kind.
void setHelpViewer(HelpViewer v) { helpViewer() = std::move(v); }

gui::DialogTemplate freeBrowserForm() {
  gui::DialogTemplate t;
  t.resource = "dtwFreeBrowser_vo";
  t.caption = "dtaWindow Caption";
  t.w = 525;
  t.h = 284;
  t.fontFace = "MS Shell Dlg";
  t.fontPoints = 8;
  // Control 100 is a plain text placeholder until build gives it a grid factory.
  t.controls = {
      gui::layoutRow(100, gui::ControlKind::FixedText, "BROWSER", "", 8, 8, 506, 250, gui::Border | gui::SunkenEdge),
      gui::layoutRow(101, gui::ControlKind::PushButton, "PSHCLOSE", "&Schließen", 460, 262, 54, 16),
      gui::layoutRow(102, gui::ControlKind::PushButton, "PSHHILFE", "&Hilfe", 8, 262, 54, 16),
  };
  return t;
}

// ---- layout ---------------------------------------------------------------

DTWFREEBROWSER_VO::DTWFREEBROWSER_VO(gui::Window* owner, int, std::shared_ptr<xbase::DBSERVER> table)
    : ui::DTAWINDOW(owner) {
  QX_TRACE("DTWFREEBROWSER_VO:INIT");
  build();
  QX_LINE();
  // A virtual call in a constructor reaches this class's own POSTINIT, even in a subclass object;
  // hence the Deferred constructor for DTWFREEBROWSER.
  if (table) browser_->USE(std::move(table));
  POSTINIT();
}

DTWFREEBROWSER_VO::DTWFREEBROWSER_VO(gui::Window* owner, Deferred) : ui::DTAWINDOW(owner) {
  QX_TRACE("DTWFREEBROWSER_VO:INIT");
  build();
}

void DTWFREEBROWSER_VO::build() {
  PREINIT();
  gui::DialogTemplate form = freeBrowserForm();
  // The factory has to be set before buildForm, which creates the controls.
  for (auto& c : form.controls)
    if (c.id == 100)
      c.create = [this](QWidget* parent) -> QWidget* {
        auto* g = new grid::BBROWSER(this, 100, parent);
        g->setFont(gui::makeFont("MS Sans Serif", 9));
        return g;
      };
  buildForm(form);
  // Each cast yields null when a control is not of that type.
  browser_ = dynamic_cast<grid::BBROWSER*>(control(100));
  close_ = qobject_cast<QPushButton*>(control(101));
  help_ = qobject_cast<QPushButton*>(control(102));
  setObjectName(QString::fromStdString(label_));
  helpFile_ = "QX-Projekt.hlp";
  // Taken after buildForm; POSTINIT uses it as the minimum size.
  designSize_ = size();
  // The grid follows width and height, Close the right and bottom edges,
  // Help the bottom edge.
  anchor(browser_, Anchor::Grow);
  anchor(close_, Anchor::BottomRight);
  anchor(help_, Anchor::Bottom);
}

// ---- behaviour ------------------------------------------------------------

DTWFREEBROWSER::DTWFREEBROWSER(gui::Window* owner) : DTWFREEBROWSER_VO(owner, Deferred{}) {
  QX_TRACE("DTWFREEBROWSER:INIT");
  // The override runs here: minimum size, then the placement saved as "FreierZugriff". The help
  // file is set afterwards, replacing the name from build.
  POSTINIT();
  helpFile_ = globalText("CPRGPFAD") + "qxprojekt.chm";
  htmlHelp_ = true;
  grid::BBROWSER* g = BROWSER();
  g->VIEWLOGICAS(grid::LogicView::CHECKBOX);
  g->AUTOCLOSE(grid::AutoClose::ONLYWHENLASTCLIENT);
  g->ENABLESELECTOR(true);
  const ui::WOXCOLORS colors;
  g->GRID().BACKGROUNDLIST().Add(QBrush(colors.BR_NORMAL().qcolor()));
  g->GRID().BACKGROUNDLIST().Add(QBrush(Qt::white));
  addCommand("PSHCLOSE", [this] { PSHCLOSE(); });
  addCommand("PSHHILFE", [this] { PSHHILFE(); });
}

bool DTWFREEBROWSER::USE(std::shared_ptr<xbase::DBSERVER> table, const std::vector<std::string>& fields) {
  QX_TRACE("DTWFREEBROWSER:USE");
  return BROWSER()->USE(std::move(table), fields);
}

void DTWFREEBROWSER::PSHCLOSE() {
  QX_TRACE("DTWFREEBROWSER:PSHCLOSE");
  // The placement is read before the window goes.
  ui::SAVEFENSTER(kPlacement, this);
  closeWindow();
}

void DTWFREEBROWSER::RESIZE(QResizeEvent* e) {
  QX_TRACE("DTWFREEBROWSER:RESIZE");
  // Calls the base handler directly; calling resizeEvent again would come back here through the
  // override.
  DTWFREEBROWSER_VO::resizeEvent(e);
}

void DTWFREEBROWSER::PSHHILFE() {
  QX_TRACE("DTWFREEBROWSER:PSHHILFE");
  // Passes the .chm path and the context "Freier Datenzugriff".
  if (helpViewer()) helpViewer()(helpFile(), helpContext());
  else defaultHelp(helpFile(), helpContext());
}

bool DTWFREEBROWSER::showHelp() {
  PSHHILFE();
  // Always reports F1 as handled.
  return true;
}

void DTWFREEBROWSER::POSTINIT() {
  QX_TRACE("DTWFREEBROWSER:POSTINIT");
  // The window cannot shrink below the form's size.
  setMinimumSize(designSize());
  ui::RESTOREFENSTER(kPlacement, this);
}

// ---- the command ----------------------------------------------------------

gui::Window* FREIERZUGRIFF(gui::Window* mainWindow) {
  QX_TRACE("WINSHELL:FREIERZUGRIFF");
  // The dialog starts in the data folder; the current folder stays as it is.
  const std::string folder = globalDataFolder();
  const std::string caption = "Wählen Sie eine Datenbank aus...";
  const std::optional<std::string> file = chooseFile(mainWindow, caption, folder, "*.DBF");
  // On cancel nothing opens.
  if (!file) return mainWindow;

  DTWFREEBROWSER* window = nullptr;
  bool shown = false;
  try {
    // Errors up to the caption lead to the box below, not to the error dialog.
    xbase::ScopedErrorHandler quiet([](xbase::ErrorRecord&) { return xbase::ErrorAnswer::Default; });
    QX_LINE();
    auto table = std::make_shared<xbase::DBSERVER>(*file, true, false, "DBFCDX");
    if (table->USED()) {
      QX_LINE();
      window = new DTWFREEBROWSER(mainWindow);
      window->BROWSER()->ENABLESELECTOR(true);
      window->BROWSER()->EDITABLE(true);
      QX_LINE();
      window->USE(table);
      // Drops this function's reference; the table's life then rests with whoever holds it after
      // USE.
      table.reset();
      window->showWindow();
      // On screens narrower than 1024 the window is maximized.
      if (ui::GETSCREENX() < 1024) window->frame()->showMaximized();
      window->setCaption("Freier Zugriff: " + *file);
      shown = true;
    }
  } catch (...) {
    // Any exception leads to the box, like a table that did not open.
    shown = false;
  }
  if (!shown) {
    // A window made before the failure is removed through its frame.
    if (window) delete window->frame();
    gui::INFOBOX(mainWindow, "Datenbank öffnen", "Die Datenbank\r\n" + *file + "\r\nkonnte nicht geöffnet werden.");
  }
  // Returns the main window in every case.
  return mainWindow;
}

}  // namespace qx::data
