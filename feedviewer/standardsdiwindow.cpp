#include "feedviewer/standardsdiwindow.h"

#include <QApplication>
#include <QPointer>

#include "app/core/folders.h"
#include "online/feedwindow.h"
#include "platform/gui/messagebox.h"

namespace qx::feedviewer {

STANDARDSDIWINDOW::STANDARDSDIWINDOW(feeds::FeedStore store) : feed_(std::move(store)) {}

void STANDARDSDIWINDOW::GETFEED(const std::string& url) {
  if (!gui::FABMESSAGEYESNO("Hiermit können Sie sich alle bisherigen Nachrichten zu den\r\nQX-Programmen im Internet "
                            "aufrufen und anzeigen lassen.\r\n\r\nSoll dies geschehen?",
                            "Abfrage", 2))
    return;
  if (online::CHECKINTERNETFILE(url, true)) GETQXFEED2(online::kSubscriptionName, url);
}

int START(const std::string& programFolder, feeds::FeedStore store) {
  STANDARDSDIWINDOW window(std::move(store));
  window.GETFEED(app::rssAddress(programFolder));
  // The news window is ours, not another program's: stay until it closes.
  bool open = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<online::FeedWindow*>(w) && w->isVisible()) open = true;
  if (!open) return 0;
  QApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}

}  // namespace qx::feedviewer
