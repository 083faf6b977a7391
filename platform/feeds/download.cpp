/*
 * Fetches one subscribed feed over HTTP through the system proxy and merges its body into the
 * store. A failure other than a cancel is recorded in the store, with a reason made of the status
 * name, the HTTP code and the detail.
 */
#include "platform/feeds/download.h"

#include "platform/net/address.h"

namespace qx::feeds {

bool downloadFeed(FeedStore& store, const std::string& url, net::Timeouts timeouts, std::string* error,
                  net::FetchCanceller* background) {
  // An address that is not subscribed is refused before any connection is made, and nothing is
  // recorded for it.
  if (!store.isSubscribed(url)) {
    if (error) *error = "not subscribed";
    return false;
  }
  net::HttpClient http(kDownloadAgent, timeouts);
  http.setProxy(net::systemProxyText());
  http.setCanceller(background);
  std::string why;
  if (!http.connectRemote(net::splitBaseAddress(url).serverPart)) {
    why = "bad address or proxy";
  } else {
    // The body is limited to kMaxDocumentBytes. closeRemote runs before the result is examined, so
    // the connection is closed on every path that follows a successful connect.
    net::DocResult r = http.getDocument(url, static_cast<std::uint64_t>(kMaxDocumentBytes));
    http.closeRemote();
    if (r.ok()) return store.merge(url, QByteArray::fromStdString(r.body), error);
    why = std::string(net::fetchStatusName(r.status)) + " " + std::to_string(r.httpStatus) + " " + r.detail;
    if (r.status == net::FetchStatus::Cancelled) {
      if (error) *error = why;
      return false;
    }
  }
  if (error) *error = why;
  // The fetch's failure is what is returned; a mark that cannot be stored changes nothing.
  (void)store.recordFailure(url, why);
  return false;
}

}  // namespace qx::feeds
