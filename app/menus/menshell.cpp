/*
 * Defines the main window's menu as a table of rows, its Alt+F4 key and its toolbar, and paints
 * the toolbar pictures. A menu row gives a nesting level, an id, the text, a name and a status
 * text. Each row marked true is followed by rows one level deeper, and rows with id 0 and empty
 * texts are separators. A toolbar row names a picture cell, the id and name of a menu item, and a
 * tooltip. MENSHELL hands all three tables to gui::tableMenu, together with ribbonIcon, which
 * turns a cell number into an icon cut from the painted strip.
 */
#include "app/menus/menshell.h"
#include "foundation/trace.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qx::app {

const std::vector<gui::MenuRow>& MENSHELL_VO() {
  QX_TRACE("MENSHELL_VO:INIT");
  // Ids rise by one per row, separators included, so 24684 belongs to the first separator; the
  // toolbar and key tables reuse the ids and names of these rows.
  static const std::vector<gui::MenuRow> rows = {
      {0, 24681, "&Daten", "_DATEN", "", true},
      {1, 24682, "&Schüler-Daten", "SCHUELER", ""},
      {1, 24683, "&Projekt-Daten", "PROJEKTE", ""},
      {1, 0, "", "", ""},
      {1, 24685, "Setup", "SETUP", ""},
      {1, 0, "", "", ""},
      {1, 24687, "Programm &beenden\tALT+F4", "ENDE", ""},
      {0, 24688, "&Weiteres", "_WEITERES", "", true},
      {1, 24689, "&Daten reorganisieren", "REORGANISATION", "Alle Datenbanken reorganisieren"},
      {1, 24690, "&Sicherheitskopie...", "WEITERES_SICHERHEITSKOPIE", "", true},
      {2, 24691, "&Schreiben", "BACKUP", "Daten auf Diskette sichern"},
      {2, 24692, "&Lesen", "RESTORE", "Daten von Diskette einlesen"},
      {1, 0, "", "", ""},
      {1, 24694, "Extras", "CHECKAUTOSTART", "Inhalt des AUTOSTART-Ordners anzeigen", true},
      {2, 24695, "&Passwort ändern", "NEUPASSWORT", "Das aktuelle Passwort ändern"},
      {2, 24696, "Freier &Datenzugriff", "FREIERZUGRIFF", "Datenbank im freien Zugriff aufrufen"},
      {2, 24697, "Fenster auf Standard setzen", "RESTOREORIGINALFENSTER", ""},
      {2, 24698, "Sicherung aus Version 3", "RESTORE_VERS3", ""},
      {2, 24699, "Daten direkt aus Merovial einlesen", "EINLESEN_DIREKT", ""},
      {2, 0, "", "", ""},
      {2, 24701, "Netzwerk", "NETZWERK", ""},
      {0, 24702, "&Hilfe", "_HILFE", "", true},
      {1, 24703, "&Inhalt", "HELPINDEX", "Zeigt Übersicht über die HIlfethemen der Online-Hilfe"},
      {1, 24704, "Handbuch", "QXHANDBUCH", ""},
      {1, 0, "", "", ""},
      {1, 24706, "&Über...", "HELPABOUTDIALOG", "Zeigt Programmname, Version und Lizenznehmer an"},
      {1, 0, "", "", ""},
      {1, 24708, "Updates über Internet", "INETUPDATE", ""},
      {1, 24709, "Auf Update prüfen", "CHECKUPDATE", ""},
      {1, 0, "", "", ""},
      {1, 24711, "Infos im Internet", "HILFE_INFOS_IM_INTERNET", "", true},
      {2, 24712, "QX-Nachrichten", "GETQXFEEDS", ""},
      {2, 24713, "Hotline", "INTERNETHOTLINE", "Zeigt Hotlineinformation an"},
      {2, 24714, "QX-Forum", "INTERNETFORUM", ""},
      {2, 24715, "QX-HelpDesk", "INTERNETHELPDESK", ""},
      {2, 24716, "Rufnova", "RUFNOVA", ""},
      {2, 0, "", "", ""},
      {2, 24718, "WebSite WOX-Soft GmbH", "QXINTERNET", ""},
      {1, 0, "", "", ""},
      {1, 24720, "Programmänderungen", "SHOWPATCHES", ""},
      {1, 24721, "System-Info", "SYSTEMINFO", ""},
  };
  return rows;
}

const std::vector<gui::KeyRow>& MENSHELL_VO_ACCELERATOR() {
  QX_TRACE("MENSHELL_VO_ACCELERATOR:INIT");
  // Uses the same id and name as the menu's quit item, whose text shows the key after a tab.
  static const std::vector<gui::KeyRow> keys = {{"Alt+F4", 24687, "ENDE"}};
  return keys;
}

const std::vector<gui::ToolRow>& MENSHELL_TOOLBAR() {
  // The first number is a cell of the strip, and each of the seven cells used has its own case in
  // drawCell. Rows of zeros are separators, and cell 0 gets no icon from ribbonIcon.
  static const std::vector<gui::ToolRow> buttons = {
      {14, 24682, "SCHUELER", "Schülerdaten"},
      {38, 24683, "PROJEKTE", "Projektdaten"},
      {12, 24685, "SETUP", "Setup"},
      {10, 24689, "REORGANISATION", "Daten reorganisieren"},
      {0, 0, "", ""},
      {32, 24703, "HELPINDEX", "Hilfe aufrufen"},
      {11, 24708, "INETUPDATE", "Update über Internet"},
      {0, 0, "", ""},
      {29, 24687, "ENDE", "Programm beenden"},
  };
  return buttons;
}

namespace {

// Draws the pictures of the cells in use into the 16 x 16 square at x0.
void drawCell(QPainter& p, int cell, int x0) {
  // save and restore keep one cell's translation, pens and brushes from reaching the next, since
  // MYRIBBON paints every cell with one painter.
  p.save();
  p.translate(x0, 0);
  p.setRenderHint(QPainter::Antialiasing);
  switch (cell) {
    case 10: {  // a page with two green circling arrows
      p.setPen(QColor(90, 90, 90));
      p.setBrush(Qt::white);
      p.drawRect(2, 1, 11, 14);
      QPen green(QColor(30, 150, 40), 2);
      p.setPen(green);
      p.setBrush(Qt::NoBrush);
      // Qt arc angles count in sixteenths of a degree: these two 150-degree arcs leave two
      // 30-degree gaps, and the short lines mark the arrow heads.
      p.drawArc(4, 4, 8, 8, 30 * 16, 150 * 16);
      p.drawArc(4, 4, 8, 8, 210 * 16, 150 * 16);
      p.drawLine(11, 5, 12, 8);
      p.drawLine(5, 11, 4, 8);
      break;
    }
    case 11: {  // a blue disc with an orange arrow pointing down
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(40, 90, 200));
      p.drawEllipse(1, 1, 14, 14);
      p.setBrush(QColor(255, 150, 20));
      QPolygon arrow;
      arrow << QPoint(6, 3) << QPoint(10, 3) << QPoint(10, 8) << QPoint(13, 8) << QPoint(8, 13) << QPoint(3, 8)
            << QPoint(6, 8);
      p.drawPolygon(arrow);
      break;
    }
    case 12: {  // a panel of sliders
      p.setPen(QColor(80, 80, 80));
      p.setBrush(QColor(220, 220, 220));
      p.drawRect(1, 1, 14, 14);
      for (int i = 0; i < 3; ++i) {
        // The sliders stand at x 4, 8 and 12, and their knobs start at y 4, 7 and 10, from (i * 3)
        // % 7.
        int x = 4 + i * 4;
        p.drawLine(x, 3, x, 13);
        p.setBrush(QColor(50, 100, 210));
        p.drawRect(x - 1, 4 + (i * 3) % 7, 2, 3);
      }
      break;
    }
    case 14: {  // a group of people
      const QColor colours[] = {QColor(200, 60, 60), QColor(60, 130, 200), QColor(60, 170, 70)};
      const int xs[] = {1, 9, 5};
      const int ys[] = {2, 2, 5};
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(240, 200, 160));
        p.drawEllipse(xs[i] + 1, ys[i], 4, 4);
        p.setBrush(colours[i]);
        // Each body runs from below its head to the cell's bottom edge: 10 pixels high when y is
        // 2, and 7 when y is 5.
        p.drawRoundedRect(xs[i], ys[i] + 4, 6, 16 - ys[i] - 4, 2, 2);
      }
      break;
    }
    case 29: {  // a red square with a white power symbol
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(200, 30, 30));
      p.drawRoundedRect(1, 1, 14, 14, 2, 2);
      QPen white(Qt::white, 2);
      p.setPen(white);
      p.setBrush(Qt::NoBrush);
      // A 300-degree arc that starts at 120 degrees leaves a 60-degree gap at the top, where the
      // vertical line stands.
      p.drawArc(4, 4, 8, 8, 120 * 16, 300 * 16);
      p.drawLine(8, 3, 8, 8);
      break;
    }
    case 32: {  // a blue question mark
      QPen blue(QColor(30, 70, 200), 2.5);
      p.setPen(blue);
      p.setBrush(Qt::NoBrush);
      QPainterPath q;
      q.moveTo(4.5, 5.5);
      q.cubicTo(4.5, 1.5, 11.5, 1.5, 11.5, 5.5);
      q.cubicTo(11.5, 8.0, 8.0, 8.0, 8.0, 11.0);
      p.drawPath(q);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(30, 70, 200));
      p.drawEllipse(QPointF(8.0, 14.0), 1.5, 1.5);
      break;
    }
    case 38: {  // coloured boxes joined like a tree
      p.setPen(QColor(90, 90, 90));
      p.drawLine(4, 6, 4, 12);
      p.drawLine(4, 12, 9, 12);
      p.drawLine(4, 8, 9, 8);
      p.setBrush(QColor(230, 180, 30));
      p.drawRect(1, 1, 6, 5);
      p.setBrush(QColor(60, 160, 60));
      p.drawRect(9, 6, 5, 4);
      p.setBrush(QColor(60, 110, 210));
      p.drawRect(9, 11, 5, 4);
      break;
    }
    default: break;
  }
  p.restore();
}

}  // namespace

QImage MYRIBBON() {
  QX_TRACE("MYRIBBON:INIT");
  // 608 pixels hold 38 cells of 16 each; cells with no case in drawCell stay plain background.
  QImage strip(608, 16, QImage::Format_RGB888);
  strip.fill(QColor(192, 192, 192));  // the 3-D face colour shows through
  QPainter p(&strip);
  for (int cell = 1; cell <= 38; ++cell) drawCell(p, cell, (cell - 1) * 16);
  return strip;
}

QIcon ribbonIcon(int cell) {
  // The strip is painted once, on the first call, and is only copied from afterwards. Example:
  // cell 14 is cut from x = 13 * 16 = 208.
  static const QImage strip = MYRIBBON();
  // Numbers outside 1 to 38, such as the 0 of toolbar separators, give a null icon.
  if (cell < 1 || cell > 38) return {};
  QImage part = strip.copy((cell - 1) * 16, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
  // The strip's grey background becomes transparent, as the 3-D colours would blend it.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      if (part.pixelColor(x, y) == QColor(192, 192, 192)) part.setPixelColor(x, y, Qt::transparent);
  return QIcon(QPixmap::fromImage(part));
}

// Builds a new menu for target at each call; the caller owns it through the returned pointer.
std::unique_ptr<gui::Menu> MENSHELL(gui::Window* target) {
  QX_TRACE("MENSHELL:INIT");
  QX_LINE();
  // Button and item share one action: the button's picture is the item's image.
  return gui::tableMenu(target, MENSHELL_VO(), MENSHELL_TOOLBAR(), MENSHELL_VO_ACCELERATOR(), ribbonIcon);
}

}  // namespace qx::app
