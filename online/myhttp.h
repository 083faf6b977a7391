// The HTTP clients of the update: MYHTTP2 for the update check and MYHTTP
// for the wizard's downloads, which moves the file bar, tells the wizard
// the bytes and stops on its cancel request. Both take the proxy from
// "LANBOX_PC.INI" ([Lanbox_PC] Proxy) of the settings folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/httpclient.h"

class QProgressBar;

namespace qx::online {

class DLGINETUPDATE;

class MYHTTP2 : public net::HttpClient {
 public:
  // The proxy file is read from `proxyFolder` (CINIPFAD when empty).
  explicit MYHTTP2(const std::string& agent, const std::string& proxyFolder = {}, net::Timeouts t = {});
};

class MYHTTP : public net::HttpClient, private net::BlockObserver {
 public:
  MYHTTP(const std::string& agent, QProgressBar* bar, DLGINETUPDATE* owner, const std::string& proxyFolder,
         net::Timeouts t = {});

  // Fetches the remote name of the current folder into the local file.
  // True only when the whole file arrived with a 2xx answer and within
  // maxBytes; false for an empty name, an existing file with skipExisting,
  // or any failure. The fetch's overall deadline grows with maxBytes.
  [[nodiscard]] bool GETFILE(const std::string& remote, std::string local, bool skipExisting, std::uint64_t expected,
                             std::uint64_t maxBytes);
  // The two stages of GETFILE. GETDOCUMENTBYURL sends the request for the
  // address (false without one) and has GETRESPONSE receive it: the file
  // bar from 0, the body into the local file block by block; true only
  // for the whole file.
  [[nodiscard]] bool GETDOCUMENTBYURL(const std::string& address, const std::string& local, std::uint64_t maxBytes);
  [[nodiscard]] bool GETRESPONSE(const std::string& local);
  // The overall deadline of a fetch of at most that many bytes: two
  // minutes, and a second more for every 8 KiB.
  static int deadlineMs(std::uint64_t maxBytes);
  const net::FetchResult& lastResult() const { return last_; }

  // File bar position of total bytes of an expected size: 0..100.
  static int percent(std::uint64_t total, std::uint64_t expected);

 private:
  bool onBlock(std::size_t bytes, std::uint64_t total) override;

  QProgressBar* bar_;
  DLGINETUPDATE* owner_;
  std::uint64_t expected_ = 10;
  net::FetchResult last_;
  // The request GETRESPONSE receives.
  struct Request {
    std::string address;
    std::uint64_t maxBytes = 0;
  };
  Request request_;
};

}  // namespace qx::online
