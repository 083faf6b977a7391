/*
 * Describes the data window's menu, accelerator keys and toolbar, and hands all three together to
 * gui::tableMenu. Each row ties a command id to a command name, and the same ids and names recur
 * across the menu, the keys and the toolbar, so a key or button triggers the same command as its
 * menu item. The tables are function-local statics, built on the first call and returned by
 * reference. standardPicture maps the toolbar's picture numbers to Qt style icons.
 */
#include "data/ui/mendata.h"

#include "foundation/trace.h"

#include <QApplication>
#include <QStyle>

namespace qx::data {

const std::vector<gui::MenuRow>& MENDATA_VO() {
  QX_TRACE("MENDATA_VO:INIT");
  // Rows with 0 in the first column are the three headings (with true as the last value), and the
  // rows with 1 that follow are their items. Rows with id 0 and empty text are the separators.
  static const std::vector<gui::MenuRow> rows = {
      {0, 12893, "&Daten", "_DATEN", "", true},
      {1, 12894, "&Programm beenden\tALT+F4", "ENDE", ""},
      {0, 12895, "&Bearbeiten", "_BEARBEITEN", "", true},
      {1, 12896, "Zum &Anfang\tF5", "GOTOP", "Zum ersten Schüler"},
      {1, 12897, "&Vorheriger Datensatz\tF6", "SKIPPREVIOUS", "Zum vorherigen Schüler"},
      {1, 12898, "&Nächster Datensatz\tF7", "SKIPNEXT", "Zum nächsten Schüler"},
      {1, 12899, "Zum &Ende\tF8", "GOBOTTOM", "Zum letzten Schüler"},
      {1, 0, "", "", ""},
      {1, 12901, "&Vorherige Klasse", "PREVIOUSKLASSE", ""},
      {1, 12902, "Nächste &Klasse", "NEXTKLASSE", ""},
      {0, 12903, "&Hilfe", "_HILFE", "", true},
      {1, 12904, "&Inhalt", "HELPINDEX", "Zeigt Inhalt über Themen der Onlinehilfe an"},
      {1, 0, "", "", ""},
      {1, 12906, "&Über", "HELPABOUTDIALOG", "Zeigt Programmname, Version und Lizenznehmer an"},
      {1, 12907, "&Hotline", "HOTLINE", "Zeigt Hotlineinformation an"},
  };
  return rows;
}

const std::vector<gui::KeyRow>& MENDATA_VO_ACCELERATOR() {
  QX_TRACE("MENDATA_VO_ACCELERATOR:INIT");
  // The keys repeat the ids and commands of the menu items whose labels show the same key after
  // the tab.
  static const std::vector<gui::KeyRow> keys = {
      {"Alt+F4", 12894, "ENDE"}, {"F5", 12896, "GOTOP"},    {"F6", 12897, "SKIPPREVIOUS"},
      {"F7", 12898, "SKIPNEXT"}, {"F8", 12899, "GOBOTTOM"},
  };
  return keys;
}

const std::vector<gui::ToolRow>& MENDATA_TOOLBAR() {
  // The first number is a picture number, resolved through standardPicture. The row of zeros
  // separates the record buttons from the class buttons.
  static const std::vector<gui::ToolRow> buttons = {
      {129, 12896, "GOTOP", "Zum ersten Schüler"},
      {127, 12897, "SKIPPREVIOUS", "Zum vorherigen Schüler"},
      {128, 12898, "SKIPNEXT", "Zum nächsten Schüler"},
      {130, 12899, "GOBOTTOM", "Zum letzten Schüler"},
      {0, 0, "", ""},
      {43, 12901, "PREVIOUSKLASSE", "Zur vorherigen Klasse"},
      {44, 12902, "NEXTKLASSE", "Zur nächsten Klasse"},
  };
  return buttons;
}

namespace {

// Pictures of the style in place of the standard toolbar pictures.
QIcon standardPicture(int number) {
  QStyle* s = QApplication::style();
  // Without an application style, every button gets an empty icon.
  if (!s) return {};
  switch (number) {
    case 129: return s->standardIcon(QStyle::SP_MediaSkipBackward);
    case 127: return s->standardIcon(QStyle::SP_MediaSeekBackward);
    case 128: return s->standardIcon(QStyle::SP_MediaSeekForward);
    case 130: return s->standardIcon(QStyle::SP_MediaSkipForward);
    case 43: return s->standardIcon(QStyle::SP_ArrowUp);
    case 44: return s->standardIcon(QStyle::SP_ArrowDown);
    // Picture numbers not listed here give an empty icon.
    default: return {};
  }
}

}  // namespace

std::unique_ptr<gui::Menu> MENDATA(gui::Window* target) {
  QX_TRACE("MENDATA:INIT");
  // standardPicture is passed as the function that turns the toolbar's picture numbers into icons.
  return gui::tableMenu(target, MENDATA_VO(), MENDATA_TOOLBAR(), MENDATA_VO_ACCELERATOR(), standardPicture);
}

}  // namespace qx::data
