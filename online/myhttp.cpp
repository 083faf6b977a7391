/*
 * Carries out the update downloads. GETFILE builds the address with urlFor and hands it to
 * GETDOCUMENTBYURL, which sets the deadline and stores the request in request_ for GETRESPONSE to
 * fetch. fetchToFile calls onBlock for each block, which feeds the owner's byte counter and the
 * bar and turns the owner's cancel into a stop. last_ holds the outcome of the latest call.
 */
#include "online/myhttp.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <climits>

#include "foundation/globals.h"
#include "foundation/trace.h"
#include "online/core/staging.h"
#include "online/dlginetupdate.h"
#include "platform/win/files.h"

namespace qx::online {

MYHTTP2::MYHTTP2(const std::string& agent, const std::string& proxyFolder, net::Timeouts t)
    : net::HttpClient(agent, t) {
  QX_TRACE("MYHTTP2:INIT");
  // Only MYHTTP2 falls back to the global settings folder; MYHTTP takes its folder as given.
  setProxy(lanboxProxy(proxyFolder.empty() ? globalSettingsFolder() : proxyFolder));
}

MYHTTP::MYHTTP(const std::string& agent, QProgressBar* bar, DLGINETUPDATE* owner, const std::string& proxyFolder,
               net::Timeouts t)
    : net::HttpClient(agent, t), bar_(bar), owner_(owner) {
  QX_TRACE("MYHTTP:INIT");
  setProxy(lanboxProxy(proxyFolder));
}

// An expected size of 0 gives 0 instead of dividing by zero. Example: 4096 of 16384 bytes gives
// 25, and anything at or past the expected size gives 100.
int MYHTTP::percent(std::uint64_t total, std::uint64_t expected) {
  if (expected == 0) return 0;
  std::uint64_t p = total >= expected ? 100 : total * 100 / expected;  // no overflow: total < expected
  return static_cast<int>(p > 100 ? 100 : p);
}

int MYHTTP::deadlineMs(std::uint64_t maxBytes) {
  // Example: for 1 MiB, 1048576 / 8192 = 128, so 120000 + 128000 = 248000 ms. A partial 8 KiB
  // block adds nothing. Very large limits stop at INT_MAX.
  const std::uint64_t ms = 120000 + maxBytes / 8192 * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool MYHTTP::GETFILE(const std::string& remote, std::string local, bool skipExisting, std::uint64_t expected,
                     std::uint64_t maxBytes) {
  QX_TRACE("MYHTTP:GETFILE");
  expected_ = expected;
  // last_ is reset before any early return, so lastResult never shows an earlier outcome.
  last_ = {};
  if (remote.empty()) return false;
  if (local.empty()) local = remote;
  if (skipExisting && win::pathExists(local)) return false;
  QX_LINE();
  return GETDOCUMENTBYURL(urlFor(remote), local, maxBytes);
}

bool MYHTTP::GETDOCUMENTBYURL(const std::string& address, const std::string& local, std::uint64_t maxBytes) {
  QX_TRACE("MYHTTP:GETDOCUMENTBYURL");
  last_ = {};
  if (address.empty()) {
    last_.detail = "no address";
    return false;
  }
  net::Timeouts t = timeouts();
  t.totalMs = deadlineMs(maxBytes);
  setTimeouts(t);
  request_ = {address, maxBytes};
  QX_LINE();
  const bool ok = GETRESPONSE(local);
  // request_ is cleared, so a later GETRESPONSE on its own sends nothing and returns false.
  request_ = {};
  return ok;
}

bool MYHTTP::GETRESPONSE(const std::string& local) {
  QX_TRACE("MYHTTP:GETRESPONSE");
  if (bar_) {
    bar_->setRange(0, 100);
    bar_->setValue(0);
  }
  if (request_.address.empty()) return false;  // no request sent
  QX_LINE();
  last_ = fetchToFile(request_.address, local, request_.maxBytes, this, net::Pump::All);
  return last_.ok();
}

bool MYHTTP::onBlock(std::size_t bytes, std::uint64_t total) {
  if (owner_) owner_->BYTECOUNTER(bytes);
  if (bar_) bar_->setValue(percent(total, expected_));
  // Handling events lets the dialog repaint and its cancel request come in during the fetch.
  // Returning false stops the fetch.
  QCoreApplication::processEvents();
  return !(owner_ && owner_->CANCEL());
}

}  // namespace qx::online
