/*
 * Builds the HTML page for one news feed and the top-level window that shows it. pageFor escapes
 * every feed text, makes links only of web addresses and reformats item dates. The window puts
 * that page into a FeedBrowser whose document is a SealedDocument, so neither the browser nor the
 * document returns any resource. Clicks on links do not navigate; they go through openLink, which
 * passes only the addresses it accepts to the opener.
 */
#include "online/feedwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QTextDocument>
#include <QVBoxLayout>

#include "online/newsmarkup.h"
#include "online/weblinks.h"

namespace qx::online {
namespace {

QString esc(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

QString shownDate(const std::string& text) {
  QString s = QString::fromStdString(text).trimmed();
  // RFC 2822 is tried first, then ISO. Text that neither form parses is shown as it came, only
  // trimmed and escaped.
  QDateTime t = QDateTime::fromString(s, Qt::RFC2822Date);
  if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
  if (!t.isValid()) return s.toHtmlEscaped();
  // A text of ten characters or fewer that parsed holds no time of day, so it is shown as a date
  // alone.
  if (s.size() <= 10) return t.toString(QStringLiteral("dd.MM.yyyy"));
  return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

// A document that loads no resource: the base class would read a "file:"
// address itself (a FIFO, /dev/zero, any picture) when the browser gives
// nothing. An empty answer ends the search for every address.
class SealedDocument : public QTextDocument {
 public:
  using QTextDocument::QTextDocument;

 protected:
  QVariant loadResource(int, const QUrl&) override { return QByteArray(); }
};

}  // namespace

// The sealed document is set before any HTML, so every page of this browser lives in it, and its
// parent is the browser so it is deleted along with it.
FeedBrowser::FeedBrowser(QWidget* parent) : QTextBrowser(parent) { setDocument(new SealedDocument(this)); }

// An empty QVariant leaves the answer to the document, where every request ends empty.
QVariant FeedBrowser::loadResource(int, const QUrl&) { return {}; }

QString FeedWindow::pageFor(const feeds::Feed& feed) {
  QString html = QStringLiteral("<html><body>");
  // A feed without its own title falls back to its name, both here and in the window title.
  std::string heading = feed.title.empty() ? feed.name : feed.title;
  html += "<h2>" + esc(heading) + "</h2>";
  if (!feed.lastError.empty()) {
    html += QStringLiteral("<p><b>Die Nachrichten konnten nicht gelesen werden</b>: Der Server lieferte keine lesbaren "
                           "Nachrichten, oder er war nicht zu erreichen.");
    // When a fetch failed but older items remain, the note says they come from the last successful
    // fetch.
    html += feed.items.empty() ? QStringLiteral("</p>")
                               : QStringLiteral(" Angezeigt werden die Nachrichten des letzten erfolgreichen Abrufs.</p>");
  } else if (feed.items.empty()) {
    html += QStringLiteral("<p>Keine Nachrichten vorhanden.</p>");
  }
  for (const feeds::Item& i : feed.items) {
    QUrl link(QString::fromStdString(i.link));
    QString title = esc(i.title.empty() ? std::string("(ohne Titel)") : i.title);
    html += QStringLiteral("<h3>");
    // Only addresses that isWebAddress accepts become links. The fully encoded form is
    // HTML-escaped as well, so a quote in it cannot end the href attribute.
    if (isWebAddress(link))
      html += "<a href=\"" + link.toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" + title + "</a>";
    else
      html += title;
    html += QStringLiteral("</h3>");
    if (!i.date.empty()) html += "<p><i>" + shownDate(i.date) + "</i></p>";
    // A description goes through newsMarkup rather than esc, so its simple markup is rendered.
    if (!i.description.empty()) html += "<div>" + newsMarkup(i.description) + "</div>";
    html += QStringLiteral("<hr/>");
  }
  return html + QStringLiteral("</body></html>");
}

bool FeedWindow::openLink(const QUrl& url) {
  if (!isWebAddress(url)) {
    // Only the scheme is logged, not the rest of the address.
    qWarning() << "feed link not opened (not http or https, or with a user name):" << url.scheme();
    return false;
  }
  // The result is true once the address is accepted, even when no opener is set.
  if (urlOpener()) urlOpener()(url);
  return true;
}

FeedWindow::FeedWindow(const feeds::Feed& feed) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), url_(feed.url) {
  // The window has no parent and deletes itself when closed, so whoever creates it need not keep
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(feed.title.empty() ? feed.name : feed.title));
  browser_ = new FeedBrowser(this);
  // With both switched off, a click only emits anchorClicked, which is handed to openLink below;
  // its result is ignored.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  browser_->setHtml(pageFor(feed));
  connect(browser_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openLink(url); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  move(10, 10);
  resize(800, 600);
}

}  // namespace qx::online
