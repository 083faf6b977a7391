/*
 * Thin run-time routines over Qt: a wait cursor kept on the application's override-cursor stack,
 * desktop centring and width, and an information box that shows any Value as text.
 */
#include "foundation/ui/windowroutines.h"

#include "platform/gui/app.h"
#include "platform/gui/fonts.h"
#include "platform/gui/messagebox.h"
#include "platform/gui/window.h"
#include "foundation/trace.h"

#include <QApplication>
#include <QCursor>

namespace qx::ui {

void CENTERONDESKTOP(gui::Window* window)
{
    QX_TRACE("CENTERONDESKTOP");
    if (window)
        gui::centerOnDesktop(window->widget());
}

void SANDUHR(int mode)
{
    QX_TRACE("SANDUHR");
    gui::ensureQtApplication();
    // Mode 0 changes an existing override cursor instead of pushing another, so repeated calls
    // stack nothing; other modes pop every entry, so one call restores the arrow.
    if (mode == 0) {
        if (QApplication::overrideCursor())
            QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    } else {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

bool sanduhrActive()
{
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

int GETSCREENX()
{
    QX_TRACE("GETSCREENX");
    gui::ensureQtApplication();
    return gui::desktopSize().width();
}

int __INFO(const Value& value) { QX_TRACE("__INFO"); return gui::INFOBOX(nullptr, "", value.asText()); }

}  // namespace qx::ui
