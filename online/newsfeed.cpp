/*
 * Probes the news feed address, keeps the feed subscribed in the common feed store, downloads it
 * and opens it in a FeedWindow. GETFEED (at start) and GETQXFEEDS (from the menu) each probe with
 * CHECKINTERNETFILE, then call the host's GETQXFEED or GETQXFEED2. Those go through
 * subscribeAndDownload and SHOWWEB. GETFEED hands the host its check's canceller for the length of
 * the call, so downloading and showing stop once that check is cancelled. Problems with the store
 * are reported by tellStoreProblem.
 */
#include "online/newsfeed.h"

#include <QDebug>
#include <QUrl>

#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "foundation/trace.h"
#include "online/feedwindow.h"
#include "online/startcheck.h"
#include "platform/feeds/download.h"
#include "platform/gui/messagebox.h"
#include "platform/net/address.h"
#include "platform/net/httpclient.h"

namespace qx::online {

// The status is checked before the body, so a 404 with a page still reads "Datei nicht gefunden".
// Status 0 with an empty body (no connection) gives the third reason.
std::string probeReason(int httpStatus, const std::string& body) {
  if (httpStatus >= 500) return "Server-Fehler";
  if (httpStatus >= 400) return "Datei nicht gefunden";
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return "Unbekannte URL oder keine Internetverbindung!";
  return {};
}

// If connecting fails, status stays 0 and body stays empty, so probeReason reports an unknown
// address or no connection.
bool CHECKINTERNETFILE(const std::string& url, bool silent, net::FetchCanceller* background) {
  QX_TRACE("CHECKINTERNETFILE");
  net::HttpClient http(kProbeAgent);
  http.setProxy(net::systemProxyText());
  http.setCanceller(background);
  std::string body;
  int status = 0;
  QX_LINE();
  if (http.connectRemote(net::splitBaseAddress(url).serverPart)) {
    QX_LINE();
    net::DocResult r = http.getDocument(url, kProbeMaxBytes);
    status = r.httpStatus;
    if (r.ok()) {
      body = std::move(r.body);
    } else if (r.status == net::FetchStatus::TooLarge) {
      // TooLarge means the server sent more than kProbeMaxBytes. The non-blank placeholder makes
      // probeReason accept that answer.
      body = "x";  // more than enough answer
    } else if (r.status == net::FetchStatus::HttpError && status < 400) {
      // A final redirect answer: the client keeps no body of it, but the
      // server did answer below 400.
      body = "x";
    }
    if (!r.ok()) qWarning() << "feed probe:" << net::fetchStatusName(r.status) << r.httpStatus << r.detail.c_str();
  }
  http.closeRemote();
  // A cancelled probe returns false with no box, after the connection is closed.
  if (background && background->cancelled()) return false;
  std::string reason = probeReason(status, body);
  if (reason.empty()) return true;
  if (!silent) gui::FABMESSAGEALERT("Problem beim Zugriff auf das Internet:\r\n\r\n" + reason, "QX-Nachrichten");
  return false;
}

NewsFeed::NewsFeed(feeds::FeedStore store) : store_(std::move(store)) {}

void NewsFeed::tellStoreProblem() {
  gui::FABMESSAGEALERT("Die Nachrichten können nicht angezeigt werden: Die Liste der Nachrichten im Ordner\r\n" +
                           store_.folder() + "\r\nkann nicht geändert werden.\r\n\r\n" + store_.problem() +
                           "\r\n\r\nEs wurde nichts verändert.",
                       "QX-Nachrichten");
}

bool NewsFeed::subscribeAndDownload(const std::string& name, const std::string& url) {
  // A feed is created only when it is not yet subscribed. A failed creation with no reported
  // problem fails without a box.
  if (!store_.isSubscribed(url) && !store_.createFeed(name, url)) {
    if (!store_.problem().empty()) tellStoreProblem();
    return false;
  }
  std::string error;
  // A failed download whose store reports no problem still ends in true, so the items stored
  // earlier are shown.
  if (!feeds::downloadFeed(store_, url, {}, &error, background_)) {
    qWarning() << "feed download:" << error.c_str();
    if (background_ && background_->cancelled()) return false;
    if (!store_.problem().empty()) {
      tellStoreProblem();
      return false;
    }
  }
  return !(background_ && background_->cancelled());
}

void NewsFeed::GETQXFEED(const std::string& name, const std::string& url) {
  QX_TRACE(viewer_ ? "STANDARDSDIWINDOW:GETQXFEED" : "WINSHELL:GETQXFEED");
  // Unread items are counted after the download, so only new items open the window.
  if (subscribeAndDownload(name, url) && store_.unreadCount(url) > 0) SHOWWEB(url);
}

void NewsFeed::GETQXFEED2(const std::string& name, const std::string& url) {
  QX_TRACE(viewer_ ? "STANDARDSDIWINDOW:GETQXFEED2" : "WINSHELL:GETQXFEED2");
  if (subscribeAndDownload(name, url)) SHOWWEB(url);
}

FeedWindow* NewsFeed::SHOWWEB(const std::string& url) {
  QX_TRACE(viewer_ ? "STANDARDSDIWINDOW:SHOWWEB" : "WINSHELL:SHOWWEB");
  std::optional<feeds::Feed> feed = store_.feedByUrl(url);
  if (!feed) {
    // When no feed is subscribed under the address, the address itself goes to
    // FeedWindow::openLink and no window is returned.
    FeedWindow::openLink(QUrl(QString::fromStdString(url)));
    return nullptr;
  }
  auto* w = new FeedWindow(*feed);
  w->show();
  w->raise();
  // Only unread keys are passed, so a feed that is already all read writes nothing.
  std::vector<std::string> keys;
  for (const feeds::Item& i : feed->items)
    if (!i.read) keys.push_back(i.key);
  QX_LINE();
  // Items that cannot be marked stay unread: shown again next time, nothing lost.
  if (!keys.empty()) (void)store_.markRead(url, keys);
  return w;
}

void GETFEED(NewsFeed& host, gui::Window* shell) {
  QX_TRACE("WINSHELL:GETFEED");
  // The window closed or an earlier check at start was cancelled: no more checks.
  if (!StartCheck::mayRun(shell)) return;
  std::string url = globalText("CRSS");
  StartCheck check(shell, "Suche nach neuen QX-Nachrichten ...");
  // Downloads inside GETQXFEED watch this check's canceller. The reset afterwards keeps later
  // calls on the host free of it.
  host.setBackground(check.canceller());
  QX_LINE();
  if (CHECKINTERNETFILE(url, false, check.canceller()) && !check.cancelled()) host.GETQXFEED(kSubscriptionName, url);
  host.setBackground(nullptr);
}

void GETQXFEEDS(NewsFeed& host) {
  QX_TRACE("WINSHELL:GETQXFEEDS");
  // The menu action first cancels any start check that is still running.
  StartCheck::cancelAll();
  if (GETGLOBAL("IEVERSION").number() <= 6) {
    gui::FABMESSAGEINFO(
        "Das Abrufen der QX-Nachrichten kann nur mit\r\ninstalliertem Internet Explorer ab Version 7 erfolgen.", "Info");
    return;
  }
  std::string url = globalText("CRSS");
  INIFILE ini(globalSettingsFolder() + globalText("QXINIDATEI"));
  std::string question;
  // The Setup hint is added only while CheckRSS in the program's settings file is not 1.
  if (ini.GETINT("Setup", "CheckRSS") != 1)
    question =
        "Im Menü Setup können Sie einstellen, dass Sie jeweils bei neuen\r\nNachrichten automatisch informiert "
        "werden.\r\n\r\nDiese Einstellung ist empfehlenswert!\r\n\r\n";
  question +=
      "Hiermit können Sie sich alle bisherigen Nachrichten zu den\r\nQX-Programmen im Internet aufrufen und anzeigen "
      "lassen.\r\n\r\nSoll dies geschehen?";
  if (!gui::FABMESSAGEYESNO(question, "Abfrage", 2)) return;
  QX_LINE();
  // The probe is not silent, so a failure shows its reason box and then this alert as well.
  if (CHECKINTERNETFILE(url))
    host.GETQXFEED2(kSubscriptionName, url);
  else
    gui::FABMESSAGEALERT("Nachrichten können nicht abgerufen werden!", "Hinweis");
}

}  // namespace qx::online
