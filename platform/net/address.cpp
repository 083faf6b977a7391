/*
 * Parses the proxy text of the settings into a host and port, splits a URL into its server part
 * and folder, and reads the browser's proxy from the registry. parseProxy picks one entry of a
 * per-scheme list, or takes the whole text, and hands it to parseOne. parseOne checks the entry
 * step by step and returns Invalid or Refused at the first fault. systemProxyText joins the two
 * registry values so that a disabled proxy gives an empty text.
 */
#include "platform/net/address.h"

#include <cctype>

#include "platform/win/regstore.h"
#include "platform/win/text.h"

namespace qx::net {
namespace {

std::string trimmed(std::string_view s) { return std::string(win::trimBlanksAndTabs(s)); }

bool hostChar(char c) {
  return win::isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
}

// Strips an optional scheme prefix and any path, then splits host and port. A bracketed host keeps
// only its inner text, so "[::1]:3128" gives host "::1" and port 3128. An empty text stays None,
// which means a direct connection.
ProxyChoice parseOne(std::string_view text) {
  ProxyChoice r;
  std::string t = trimmed(text);
  if (t.empty()) return r;
  // Any control character makes the whole entry Invalid rather than being trimmed away.
  for (unsigned char c : t)
    if (c < 0x20 || c == 0x7F) {
      r.kind = ProxyChoice::Invalid;
      return r;
    }
  if (auto p = t.find("://"); p != std::string::npos) {
    std::string scheme = win::asciiLower(t.substr(0, p));
    if (scheme != "http") {
      r.kind = ProxyChoice::Invalid;
      return r;
    }
    t = t.substr(p + 3);
  }
  if (auto slash = t.find('/'); slash != std::string::npos) t = t.substr(0, slash);
  // Checked after the path is cut, so only an '@' before the first '/' refuses the entry.
  if (t.find('@') != std::string::npos) {
    r.kind = ProxyChoice::Refused;
    return r;
  }
  std::string host, port;
  if (!t.empty() && t[0] == '[') {
    auto close = t.find(']');
    if (close == std::string::npos) {
      r.kind = ProxyChoice::Invalid;
      return r;
    }
    host = t.substr(1, close - 1);
    std::string rest = t.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') {
        r.kind = ProxyChoice::Invalid;
        return r;
      }
      port = rest.substr(1);
    }
    // A character that is not hex, ':' or '.' empties the host, and the entry then ends Invalid
    // below.
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') host.clear();
  } else {
    // Splits at the first ':', so "h:1:2" gets port "1:2", which the digit check rejects.
    auto colon = t.find(':');
    host = t.substr(0, colon);
    if (colon != std::string::npos) port = t.substr(colon + 1);
    for (char c : host)
      if (!hostChar(c)) {
        host.clear();
        break;
      }
  }
  if (host.empty()) {
    r.kind = ProxyChoice::Invalid;
    return r;
  }
  unsigned long n = 80;
  // The trailing ':' test catches "host:" and "[::1]:", whose port text is empty, so they end
  // Invalid instead of falling back to 80.
  if (!port.empty() || t.back() == ':') {
    // The five-digit cap keeps n from overflowing. "65536" passes this check but is rejected at
    // the range check, as is "0".
    if (port.empty() || port.size() > 5) {
      r.kind = ProxyChoice::Invalid;
      return r;
    }
    n = 0;
    for (char c : port) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        r.kind = ProxyChoice::Invalid;
        return r;
      }
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) {
      r.kind = ProxyChoice::Invalid;
      return r;
    }
  }
  r.kind = ProxyChoice::Use;
  r.host = host;
  r.port = static_cast<std::uint16_t>(n);
  return r;
}

}  // namespace

BaseAddress splitBaseAddress(std::string_view url) {
  auto scheme = url.find("://");
  std::size_t from = scheme == std::string_view::npos ? 0 : scheme + 3;
  auto slash = url.find('/', from);
  if (slash == std::string_view::npos) return {std::string(url), "/"};
  return {std::string(url.substr(0, slash)), std::string(url.substr(slash))};
}

ProxyChoice parseProxy(std::string_view text, std::string_view scheme) {
  std::string t = trimmed(text);
  if (t.find('=') == std::string::npos) return parseOne(t);
  // Per-scheme list: "http=h:p;https=h2:p2".
  std::string want = win::asciiLower(scheme), fallback;
  bool haveFallback = false;
  std::size_t start = 0;
  // The first entry whose scheme matches (case-insensitive) returns at once, even if its value is
  // Invalid. The first entry without '=' is kept as the fallback. For example, "http=a:1;b:2" with
  // scheme "https" gives b:2, and no match and no fallback give None.
  while (start <= t.size()) {
    auto semi = t.find(';', start);
    std::string entry = trimmed(std::string_view(t).substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (auto eq = entry.find('='); eq != std::string::npos) {
      if (win::asciiLower(trimmed(entry.substr(0, eq))) == want) return parseOne(entry.substr(eq + 1));
    } else if (!entry.empty() && !haveFallback) {
      fallback = entry;
      haveFallback = true;
    }
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return haveFallback ? parseOne(fallback) : ProxyChoice{};
}

SystemProxy systemProxySettings() {
  namespace reg = qx::win::reg;
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  SystemProxy p;
  reg::RegValue v;
  // Only a value of exactly 1 enables the proxy.
  if (reg::queryValue(reg::HKEY_CURRENT_USER, key, "ProxyEnable", v) == reg::SUCCESS) p.enabled = v.asDword() == 1;
  // The server text is taken only from a string-typed value.
  if (reg::queryValue(reg::HKEY_CURRENT_USER, key, "ProxyServer", v) == reg::SUCCESS &&
      (v.type == reg::REG_SZ || v.type == reg::REG_EXPAND_SZ))
    p.server = v.data;
  return p;
}

std::string systemProxyText() {
  SystemProxy p = systemProxySettings();
  return p.enabled ? trimmed(p.server) : std::string();
}

}  // namespace qx::net
