/*
 * Emulates registry hives as one text file per root. Each call loads the whole hive into a Hive, a
 * map from folded key path to Key, and then adds built-in host defaults that are never written
 * back. Reads look up the loaded hive directly. Changes go through modify, which takes a lock
 * file, reloads the hive under it, runs the change, and replaces the file through serialize. Some
 * writers first check the hive unlocked and then repeat the check under the lock. Names and paths
 * match case-insensitively through fold.
 */
#include "platform/win/regstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

#include "platform/win/cp1252.h"
#include "platform/win/files.h"
#include "platform/win/text.h"

namespace qx::win::reg {

namespace {

// Must be the exact first line; any other first line marks the file as foreign.
constexpr const char* kHeader = "QX-Registry 1";

struct StoredValue {
  std::string name;
  RegValue value;
  bool builtIn = false;  // a default of this host, not in the file
};

std::string fold(std::string_view s);

// values keeps the order values were added, which is the order serialize writes; index maps each
// folded name to its position.
struct Key {
  std::string path;  // as created, "\"-separated, "" for the root
  std::vector<StoredValue> values;
  std::map<std::string, std::size_t> index;  // folded value name -> position
  bool builtIn = false;

  // The pointer goes stale after add or remove, since both may move the vector.
  StoredValue* find(std::string_view name) {
    auto it = index.find(fold(name));
    return it == index.end() ? nullptr : &values[it->second];
  }
  // Every caller checks find first, so each folded name has one entry.
  void add(StoredValue v) {
    index[fold(v.name)] = values.size();
    values.push_back(std::move(v));
  }
  bool remove(std::string_view name) {
    auto it = index.find(fold(name));
    if (it == index.end()) return false;
    // Erasing shifts later positions, so the whole index is rebuilt.
    values.erase(values.begin() + static_cast<long>(it->second));
    index.clear();
    for (std::size_t i = 0; i < values.size(); ++i) index[fold(values[i].name)] = i;
    return true;
  }
};

struct Hive {
  bool ours = true;      // false: the file exists but is not a store file
  bool readable = true;  // false: the file exists but cannot be read
  // loadHive always adds the root key "", so lookups of the root succeed.
  std::map<std::string, Key> keys;  // by folded path
};

std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // An all-ASCII name is upper-cased byte by byte, e.g. "Software" to "SOFTWARE". The first byte
    // at or above 0x80 sends the whole string through cp1252::upperUtf8 instead.
    if (static_cast<unsigned char>(c) >= 0x80) return cp1252::upperUtf8(s);
    c = asciiUpper(c);
  }
  return out;
}

// "a\\b\" -> "a\b"; empty components dropped.
std::string normalize(std::string_view path) {
  std::string out, part;
  auto flush = [&] {
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += part;
      part.clear();
    }
  };
  for (char c : path) {
    if (c == '\\') flush();
    else part += c;
  }
  flush();
  return out;
}

// "a\b\c" gives "a\b"; "a" gives "", the root.
std::string parentOf(const std::string& path) {
  auto pos = path.rfind('\\');
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string withoutSlash(std::string d) {
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// QX_REGISTRY_DIR overrides everything; otherwise the config folder is used, and "" means the user
// hive has no file.
std::string userFolder() {
  std::string d = env("QX_REGISTRY_DIR");
  if (!d.empty()) return withoutSlash(d);
  d = xdgFolder("XDG_CONFIG_HOME", ".config");
  return d.empty() ? std::string() : d + "/QX-Projekt/registry";
}

std::string systemFolder() {
  // The system hive has its own variable first, then falls back to the shared one, then to the
  // fixed folder.
  std::string d = env("QX_REGISTRY_SYSTEM_DIR");
  if (!d.empty()) return withoutSlash(d);
  d = env("QX_REGISTRY_DIR");
  if (!d.empty()) return withoutSlash(d);
  return "/etc/QX-Projekt/registry";
}

bool isUserRoot(std::uint32_t root) { return root == HKEY_CURRENT_USER; }

// --- file form -----------------------------------------------------------
// Line 1 is the header; then "[key path]" lines, each followed by its
// values as "name=type:data". "%HH" escapes bytes that would break a line.

std::string escape(std::string_view s, bool isName) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool esc = c < 0x20 || c == 0x7F || c == '%' ||
               (isName && (c == '=' || c == '[' || c == ']' || (i == 0 && c == '@')));
    if (esc) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A '%' needs two hex digits after it; "%4" at the end or "%ZZ" makes the whole text invalid.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int a = hexDigit(s[i + 1]), b = hexDigit(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    out += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return out;
}

// Odd length or any non-hex digit gives nullopt.
std::optional<std::string> fromHex(std::string_view s) {
  if (s.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int a = hexDigit(s[i]), b = hexDigit(s[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    out += static_cast<char>(a * 16 + b);
  }
  return out;
}

std::string toHex(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string serialize(const Hive& h) {
  std::string out = std::string(kHeader) + "\n";
  for (const auto& [folded, key] : h.keys) {
    // Built-in keys hold only built-in values, because a real value makes its key real, so they
    // are skipped entirely. The root appears only when it holds a real value. Empty real keys are
    // still written, which is how createKey persists them.
    if (key.builtIn || key.path.empty()) {
      bool anyReal = false;
      for (const auto& v : key.values) anyReal = anyReal || !v.builtIn;
      if (key.builtIn || !anyReal) continue;
    }
    out += "[" + escape(key.path, true) + "]\n";
    for (const auto& v : key.values) {
      if (v.builtIn) continue;
      // The default value has the empty name and is written "@".
      out += v.name.empty() ? std::string("@") : escape(v.name, true);
      out += '=';
      switch (v.value.type) {
        case REG_SZ: out += "sz:" + escape(v.value.data, false); break;
        case REG_EXPAND_SZ: out += "expand_sz:" + escape(v.value.data, false); break;
        case REG_DWORD: {
          char buf[16];
          // The number itself as 8 uppercase hex digits, e.g. 10 becomes "dword:0000000A".
          std::snprintf(buf, sizeof buf, "%08X", v.value.asDword());
          out += std::string("dword:") + buf;
          break;
        }
        // Any other type is written as "hex(<type number>):" followed by its raw bytes in hex.
        default: out += "hex(" + std::to_string(v.value.type) + "):" + toHex(v.value.data);
      }
      out += '\n';
    }
  }
  return out;
}

// Missing ancestors are created first, recursively, so every key's parent exists. The root is
// never built-in.
Key& ensureKey(Hive& h, const std::string& path, bool builtIn) {
  auto it = h.keys.find(fold(path));
  if (it != h.keys.end()) {
    if (!builtIn) {
      // A real key makes its built-in ancestors real.
      for (std::string p = path;; p = parentOf(p)) {
        auto a = h.keys.find(fold(p));
        if (a != h.keys.end()) a->second.builtIn = false;
        if (p.empty()) break;
      }
    }
    return it->second;
  }
  if (!path.empty()) ensureKey(h, parentOf(path), builtIn);
  Key k;
  k.path = path;
  k.builtIn = builtIn && !path.empty();
  return h.keys.emplace(fold(path), std::move(k)).first->second;
}

StoredValue* findValue(Key& k, std::string_view name) { return k.find(name); }

// Stops at once if the first line is not the header; CR before LF is ignored.
void parseInto(Hive& h, std::string_view text) {
  std::size_t pos = 0;
  bool first = true;
  Key* cur = nullptr;
  // `<=` lets a last line without LF be read. Setting pos to end+1 then ends the loop.
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line != kHeader) {
        h.ours = false;
        return;
      }
      continue;
    }
    if (line.empty()) {
      if (nl == std::string_view::npos) break;
      continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      auto p = unescape(line.substr(1, line.size() - 2));
      // An undecodable header sets cur to null, so values up to the next good header are skipped.
      cur = p ? &ensureKey(h, normalize(*p), false) : nullptr;
      continue;
    }
    // Malformed lines and values outside a key are skipped.
    auto eq = line.find('=');
    // The type runs from '=' to the first ':' after it, so the data may contain ':'.
    auto colon = eq == std::string_view::npos ? eq : line.find(':', eq);
    if (!cur || colon == std::string_view::npos) continue;
    std::string_view rawName = line.substr(0, eq);
    std::string_view type = line.substr(eq + 1, colon - eq - 1);
    std::string_view data = line.substr(colon + 1);
    // "@" is the default value; a real name starting with '@' appears as "%40".
    std::optional<std::string> name = rawName == "@" ? std::optional<std::string>("") : unescape(rawName);
    if (!name) continue;
    RegValue v;
    std::optional<std::string> bytes;
    if (type == "sz" || type == "expand_sz") {
      v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
      bytes = unescape(data);
    } else if (type == "dword") {
      // Exactly 8 hex digits are read most significant first, so "0000000A" gives 10, which is
      // then stored through RegValue::dword.
      auto b = data.size() == 8 ? fromHex(data) : std::nullopt;
      if (b) {
        std::uint32_t n = 0;
        for (unsigned char c : *b) n = (n << 8) | c;
        v = RegValue::dword(n);
        bytes = v.data;
      }
    } else if (type.size() > 5 && type.substr(0, 4) == "hex(" && type.back() == ')') {
      // In "hex(3)", strtoul stops at ')' and gives 3; a non-number gives type 0.
      v.type = static_cast<std::uint32_t>(std::strtoul(std::string(type.substr(4)).c_str(), nullptr, 10));
      bytes = fromHex(data);
    }
    // Unknown types and undecodable data skip the line.
    if (!bytes) continue;
    v.data = *bytes;
    // A repeated name overwrites the earlier value in its first position.
    if (StoredValue* sv = findValue(*cur, *name)) {
      sv->value = v;
    } else {
      cur->add({*name, v, false});
    }
  }
}

// "http://user:pw@host:3128/" -> "host:3128"; the credentials stay out.
std::string proxyFromEnvironment() {
  // Example: "host:8080" with no scheme, path or credentials passes unchanged. rfind takes the
  // last '@'. Unset variables give "".
  std::string p = env("http_proxy");
  if (p.empty()) p = env("HTTP_PROXY");
  auto scheme = p.find("://");
  if (scheme != std::string::npos) p = p.substr(scheme + 3);
  auto slash = p.find('/');
  if (slash != std::string::npos) p = p.substr(0, slash);
  auto at = p.rfind('@');
  if (at != std::string::npos) p = p.substr(at + 1);
  return p;
}

void addDefault(Hive& h, const std::string& path, const std::string& name, RegValue v) {
  Key& k = ensureKey(h, path, true);
  // Runs after parsing, so a value from the file hides the default.
  if (!findValue(k, name)) k.add({name, std::move(v), true});
}

void addDefaults(Hive& h, std::uint32_t root) {
  if (root == HKEY_LOCAL_MACHINE) {
    addDefault(h, "Software\\Microsoft\\Internet Explorer", "Version", RegValue::text("11.0"));
    addDefault(h, "Software\\Microsoft\\NET Framework Setup\\NDP\\v3.5", "Install",
               RegValue::dword(1));
  } else if (root == HKEY_CURRENT_USER) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    std::string proxy = proxyFromEnvironment();
    // ProxyEnable is 1 exactly when a proxy came from the environment; ProxyServer then holds
    // host:port.
    addDefault(h, key, "ProxyEnable", RegValue::dword(proxy.empty() ? 0 : 1));
    if (!proxy.empty()) addDefault(h, key, "ProxyServer", RegValue::text(proxy));
  }
}

bool hasStore(std::uint32_t root) {
  // Only these three roots have files; every other root reads as NOT_FOUND and refuses writes.
  return root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT;
}

Hive loadHive(std::uint32_t root) {
  Hive h;
  ensureKey(h, "", false);
  std::string file = hiveFile(root);
  struct stat st{};
  // A failed stat counts as no file, giving a hive of defaults only. An unreadable file sets
  // readable to false, which modify turns into ACCESS_DENIED.
  if (::stat(file.c_str(), &st) == 0) {
    auto text = readFile(file);
    if (!text) h.readable = false;
    else parseInto(h, *text);
  }
  if (!h.ours) {
    // A foreign file keeps only the root, then gets the defaults, so reads still see them.
    h.keys.clear();
    ensureKey(h, "", false);
  }
  addDefaults(h, root);
  return h;
}

// Runs `change` on the freshly read hive while holding the hive's lock and
// writes the result when it returns SUCCESS.
std::int32_t modify(std::uint32_t root, const std::function<std::int32_t(Hive&)>& change) {
  if (!hasStore(root)) return ACCESS_DENIED;
  const std::string file = hiveFile(root);
  if (file.empty()) return ACCESS_DENIED;
  const std::string folder = file.substr(0, file.rfind('/'));
  (void)makeFolders(folder);  // without it the lock file below fails: ACCESS_DENIED
  if (isReadOnly(folder)) return ACCESS_DENIED;
  // The system's hive is shared by every login: where its folder is shared, so are the files.
  const unsigned mode = isUserRoot(root) ? 0600 : 0644;
  // The lock is a separate file, so replacing the hive file does not drop it.
  int lock = openShared(file + ".lock", O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
  if (lock < 0) return ACCESS_DENIED;
  // Blocks until the lock is held, retrying only after EINTR.
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(lock);
      return ACCESS_DENIED;
    }
  }
  Hive h = loadHive(root);
  std::int32_t status;
  // A foreign or unreadable file is never rewritten.
  if (!h.ours) status = BAD_DB;
  else if (!h.readable) status = ACCESS_DENIED;
  else status = change(h);
  // Only SUCCESS is written; a failed replace also reports ACCESS_DENIED.
  if (status == SUCCESS && !replaceFileNoFollow(file, serialize(h), mode)) status = ACCESS_DENIED;
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return status;
}

}  // namespace

std::size_t RegValue::windowsSize() const {
  // Strings count as Windows-1252 bytes plus a terminating NUL, so "ä", 2 bytes in UTF-8, gives 2.
  if (type == REG_SZ || type == REG_EXPAND_SZ) return cp1252::fromUtf8(data).size() + 1;
  return data.size();
}

RegValue RegValue::text(std::string_view s) { return RegValue{REG_SZ, std::string(s)}; }

// Little-endian: 0x01020304 is stored as bytes 04 03 02 01.
RegValue RegValue::dword(std::uint32_t n) {
  std::string d(4, '\0');
  for (int i = 0; i < 4; ++i) d[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return RegValue{REG_DWORD, d};
}

std::uint32_t RegValue::asDword() const {
  // Any non-DWORD value or wrong size reads as 0.
  if (type != REG_DWORD || data.size() != 4) return 0;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
  return n;
}

std::string hiveFile(std::uint32_t root) {
  switch (root) {
    case HKEY_CURRENT_USER: {
      // Without a user folder, writes to this root get ACCESS_DENIED, and reads see defaults only.
      const std::string folder = userFolder();  // none without a home folder: nothing is stored
      return folder.empty() ? std::string() : folder + "/HKEY_CURRENT_USER.reg";
    }
    case HKEY_LOCAL_MACHINE: return systemFolder() + "/HKEY_LOCAL_MACHINE.reg";
    case HKEY_CLASSES_ROOT: return systemFolder() + "/HKEY_CLASSES_ROOT.reg";
    default: return "";
  }
}

std::int32_t openKey(std::uint32_t root, std::string_view path) {
  if (!hasStore(root)) return NOT_FOUND;
  Hive h = loadHive(root);
  // Keys holding only built-in defaults count as existing.
  return h.keys.count(fold(normalize(path))) ? SUCCESS : NOT_FOUND;
}

std::int32_t queryValue(std::uint32_t root, std::string_view path, std::string_view name,
                        RegValue& out) {
  // Built-in defaults are returned like stored values; the name matches without regard to case.
  if (!hasStore(root)) return NOT_FOUND;
  Hive h = loadHive(root);
  auto it = h.keys.find(fold(normalize(path)));
  if (it == h.keys.end()) return NOT_FOUND;
  StoredValue* v = findValue(it->second, name);
  if (!v) return NOT_FOUND;
  out = v->value;
  return SUCCESS;
}

std::int32_t createKey(std::uint32_t root, std::string_view path) {
  const std::string p = normalize(path);
  {
    // An existing real key needs no rewrite.
    if (!hasStore(root)) return ACCESS_DENIED;
    Hive h = loadHive(root);
    auto it = h.keys.find(fold(p));
    // This check runs without the lock. The root always passes; other keys of a foreign file are
    // gone, so they go on to modify and get BAD_DB there.
    if (it != h.keys.end() && !it->second.builtIn && (p.empty() || h.ours)) return SUCCESS;
  }
  return modify(root, [&](Hive& h) {
    ensureKey(h, p, false);
    return SUCCESS;
  });
}

std::int32_t setValue(std::uint32_t root, std::string_view path, std::string_view name,
                      const RegValue& value) {
  // A DWORD must be exactly 4 bytes.
  if (value.type == REG_DWORD && value.data.size() != 4) return INVALID_PARAMETER;
  const std::string p = normalize(path);
  const std::string n(name);
  return modify(root, [&](Hive& h) {
    // Setting a key makes it and its ancestors real. Overwriting a default clears builtIn, so from
    // then on the value is written.
    Key& k = ensureKey(h, p, false);
    if (StoredValue* v = findValue(k, n)) {
      v->value = value;
      v->builtIn = false;
    } else {
      k.add({n, value, false});
    }
    return SUCCESS;
  });
}

std::int32_t deleteValue(std::uint32_t root, std::string_view path, std::string_view name) {
  if (!hasStore(root)) return NOT_FOUND;
  const std::string p = normalize(path);
  const std::string n(name);
  {
    // The unlocked pre-check answers misses without taking the lock; the same checks repeat under
    // it, since the file may change in between.
    Hive h = loadHive(root);
    auto it = h.keys.find(fold(p));
    if (it == h.keys.end()) return NOT_FOUND;
    StoredValue* v = findValue(it->second, n);
    if (!v) return NOT_FOUND;
    // Built-in defaults cannot be deleted.
    if (v->builtIn) return ACCESS_DENIED;
  }
  return modify(root, [&](Hive& h) -> std::int32_t {
    auto it = h.keys.find(fold(p));
    if (it == h.keys.end()) return NOT_FOUND;
    StoredValue* v = it->second.find(n);
    if (!v) return NOT_FOUND;
    if (v->builtIn) return ACCESS_DENIED;
    it->second.remove(n);
    return SUCCESS;
  });
}

std::int32_t deleteKey(std::uint32_t root, std::string_view path) {
  if (!hasStore(root)) return NOT_FOUND;
  const std::string p = normalize(path);
  // The root is never deleted.
  if (p.empty()) return ACCESS_DENIED;
  return modify(root, [&](Hive& h) -> std::int32_t {
    const std::string f = fold(p);
    auto it = h.keys.find(f);
    if (it == h.keys.end()) return NOT_FOUND;
    if (it->second.builtIn) return ACCESS_DENIED;
    // A key that holds a built-in value cannot be deleted.
    for (const auto& v : it->second.values)
      if (v.builtIn) return ACCESS_DENIED;
    // Any subkey, real or built-in, blocks deletion, so only leaf keys go. The '\\' check keeps
    // "AB" from counting as a child of "A".
    for (const auto& [k, key] : h.keys)
      if (k.size() > f.size() && k.compare(0, f.size(), f) == 0 && k[f.size()] == '\\')
        return ACCESS_DENIED;
    h.keys.erase(it);
    return SUCCESS;
  });
}

std::int32_t subkeyNames(std::uint32_t root, std::string_view path,
                         std::vector<std::string>& out) {
  out.clear();
  if (!hasStore(root)) return NOT_FOUND;
  Hive h = loadHive(root);
  const std::string f = fold(normalize(path));
  if (!h.keys.count(f)) return NOT_FOUND;
  // The prefix is "" for the root, so every single-component key is its child.
  const std::string prefix = f.empty() ? std::string() : f + "\\";
  for (const auto& [k, key] : h.keys) {
    if (k.size() <= prefix.size() || k.compare(0, prefix.size(), prefix) != 0) continue;
    // Only direct children count, and the key itself fails the size test.
    if (k.find('\\', prefix.size()) != std::string::npos) continue;
    auto pos = key.path.rfind('\\');
    // Names keep the spelling they were created with and come in folded-path order.
    out.push_back(pos == std::string::npos ? key.path : key.path.substr(pos + 1));
  }
  return SUCCESS;
}

// Every change is on disk when its call returns; nothing is left to flush.
std::int32_t flushKey(std::uint32_t) { return SUCCESS; }

}  // namespace qx::win::reg
