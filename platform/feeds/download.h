// Download of a subscribed feed into the common feed list, through the
// browser's proxy (platform/net systemProxyText), bounded in size and time.
#pragma once

#include <string>

#include "platform/feeds/feedstore.h"
#include "platform/net/httpclient.h"

namespace qx::feeds {

inline constexpr const char* kDownloadAgent = "QX-Nachrichten";

// Fetches the address and merges the document (FeedStore::merge). On a
// failed fetch or a document that is no RSS the items stay as they were,
// the failure is recorded and false comes back with the reason in error.
// With a canceller the download runs as a check at start (HttpClient's
// setCanceller); a cancelled download records nothing.
[[nodiscard]] bool downloadFeed(FeedStore& store, const std::string& url, net::Timeouts timeouts = {},
                                std::string* error = nullptr, net::FetchCanceller* background = nullptr);

}  // namespace qx::feeds
