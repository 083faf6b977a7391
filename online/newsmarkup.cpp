#include "online/newsmarkup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/text.h"

namespace qx::online {

bool isWebAddress(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty() && url.userInfo().isEmpty();
}

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool oneOf(const std::string& name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Tags kept as they are (without attributes, but for a link's address).
bool isKept(const std::string& n) { return oneOf(n, {"p", "b", "strong", "i", "em", "u", "ul", "ol", "li", "a"}); }
// Tags whose content is no text for the reader.
bool dropsContent(const std::string& n) {
  return oneOf(n, {"script", "style", "template", "iframe", "object", "title", "head", "textarea", "svg", "math"});
}
// Other tags that stand for a block of their own.
bool isBlock(const std::string& n) {
  return oneOf(n, {"div", "h1", "h2", "h3", "h4", "h5", "h6", "table", "tr", "td", "th", "caption", "blockquote",
                   "pre", "hr", "dl", "dt", "dd", "section", "article", "header", "footer", "address", "figure",
                   "figcaption", "center", "body", "html"});
}

// The length of a character reference at s[i] ("&amp;", "&#228;",
// "&#xE4;"), 0 when there is none.
std::size_t referenceLength(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const std::size_t from = j;
    while (j < s.size() && j - from < 7 && (hex ? isHexDigit(s[j]) : isDigit(s[j]))) ++j;
    if (j == from) return 0;
  } else {
    const std::size_t from = j;
    while (j < s.size() && j - from < 32 && (isAlpha(s[j]) || (j > from && isDigit(s[j])))) ++j;
    if (j == from) return 0;
  }
  return j < s.size() && s[j] == ';' ? j + 1 - i : 0;
}

// An attribute value with the references a link address may hold decoded.
std::string decodeValue(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size();) {
    const std::size_t n = v[i] == '&' ? referenceLength(v, i) : 0;
    if (n == 0) {
      out += v[i++];
      continue;
    }
    std::string_view ref = v.substr(i + 1, n - 2);
    i += n;
    if (ref == "amp") {
      out += '&';
    } else if (ref == "quot") {
      out += '"';
    } else if (ref == "apos") {
      out += '\'';
    } else if (ref == "lt") {
      out += '<';
    } else if (ref == "gt") {
      out += '>';
    } else if (ref[0] == '#') {
      const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
      const unsigned long code = std::stoul(std::string(ref.substr(hex ? 2 : 1)), nullptr, hex ? 16 : 10);
      if (code > 0x20 && code < 0x7F) out += static_cast<char>(code);
    }
  }
  return out;
}

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::string href;  // of a link, decoded
};

// What readTag found at a '<' that starts no tag, and at one whose tag
// does not end.
constexpr std::size_t kNoTag = 0;
constexpr std::size_t kUnended = std::string::npos;

// Reads a tag starting at s[i] == '<': the index after its '>', kNoTag when
// no tag starts there (the '<' is text), kUnended when its '>' never comes
// (as in a browser, the rest of the description goes with it).
std::size_t readTag(std::string_view s, std::size_t i, Tag& tag) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '/') {
    tag.closing = true;
    ++j;
  }
  if (j >= s.size() || !isAlpha(s[j])) return kNoTag;
  while (j < s.size() && (isAlpha(s[j]) || isDigit(s[j]) || s[j] == '-' || s[j] == ':'))
    tag.name += win::asciiLower(s[j++]);
  while (j < s.size() && s[j] != '>') {
    if (isSpace(s[j]) || s[j] == '/') {
      ++j;
      continue;
    }
    std::string attr;
    while (j < s.size() && !isSpace(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/') attr += win::asciiLower(s[j++]);
    if (attr.empty()) {
      ++j;  // a stray '='
      continue;
    }
    while (j < s.size() && isSpace(s[j])) ++j;
    if (j >= s.size() || s[j] != '=') continue;
    ++j;
    while (j < s.size() && isSpace(s[j])) ++j;
    std::string_view value;
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
      const char quote = s[j++];
      const std::size_t end = s.find(quote, j);
      if (end == std::string::npos) return kUnended;
      value = s.substr(j, end - j);
      j = end + 1;
    } else {
      const std::size_t from = j;
      while (j < s.size() && !isSpace(s[j]) && s[j] != '>') ++j;
      value = s.substr(from, j - from);
    }
    if (attr == "href") tag.href = decodeValue(value);
  }
  return j < s.size() ? j + 1 : kUnended;
}

bool breaksItself(const std::string& n) { return oneOf(n, {"p", "ul", "ol", "li"}); }

class Writer {
 public:
  void text(std::string_view t) {
    if (t.find_first_not_of(" \t\r\n\f") != std::string::npos) {
      std::string opens;
      for (Open& o : open_)
        if (!o.written) {
          opens += o.start;
          o.written = true;
          if (breaksItself(o.name)) atEdge_ = true;
        }
      if (blockWaits_ && seenText_ && !atEdge_) out_ += "<br/>";
      out_ += opens;
      blockWaits_ = atEdge_ = false;
      breaksInRow_ = 0;
      seenText_ = true;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
      const char c = t[i];
      if (c == '&') {
        const std::size_t n = referenceLength(t, i);
        if (n > 0) {
          out_.append(t.substr(i, n));
          i += n - 1;
        } else {
          out_ += "&amp;";
        }
      } else if (c == '<') {
        out_ += "&lt;";
      } else if (c == '>') {
        out_ += "&gt;";
      } else {
        out_ += c;
      }
    }
  }
  // A line break of the description: none before the text, at most two in a row.
  void lineBreak() {
    if (!seenText_ || breaksInRow_ >= 2) return;
    out_ += "<br/>";
    ++breaksInRow_;
    atEdge_ = true;
    blockWaits_ = false;
  }
  // A block of another kind: a line break before the text that follows.
  void blockBreak() { blockWaits_ = true; }
  void open(const Tag& t) {
    if ((t.name == "p" || t.name == "li") && !open_.empty() && open_.back().name == t.name) close(t.name);
    if (static_cast<int>(open_.size()) >= kMaxNesting) return;
    std::string start = "<" + t.name + ">";
    if (t.name == "a") {
      const QUrl url(QString::fromStdString(t.href));
      if (!isWebAddress(url)) return;
      start = "<a href=\"" + url.toString(QUrl::FullyEncoded).toHtmlEscaped().toStdString() + "\">";
    }
    open_.push_back({t.name, start, false});
  }
  void close(const std::string& name) {
    auto it = std::find_if(open_.rbegin(), open_.rend(), [&](const Open& o) { return o.name == name; });
    if (it == open_.rend()) return;
    const std::size_t keep = static_cast<std::size_t>(open_.rend() - it) - 1;
    while (open_.size() > keep) {
      if (open_.back().written) {
        out_ += "</" + open_.back().name + ">";
        if (breaksItself(open_.back().name)) atEdge_ = true;
      }
      open_.pop_back();
    }
  }
  std::string finish() {
    while (!open_.empty()) close(open_.back().name);
    return std::move(out_);
  }

 private:
  struct Open {
    std::string name, start;
    bool written;  // only once text is in it
  };
  std::vector<Open> open_;
  std::string out_;
  bool seenText_ = false;
  bool blockWaits_ = false;  // a block ended or began since the last text
  bool atEdge_ = false;      // what was written last breaks the line itself
  int breaksInRow_ = 0;
};

}  // namespace

QString newsMarkup(std::string_view s) {
  Writer w;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t lt = s.find('<', i);
    if (lt == std::string::npos) {
      w.text(s.substr(i));
      break;
    }
    if (lt > i) w.text(s.substr(i, lt - i));
    i = lt;
    if (s.compare(i, 4, "<!--") == 0) {
      const std::size_t end = s.find("-->", i + 4);
      i = end == std::string::npos ? s.size() : end + 3;
      continue;
    }
    if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
      const std::size_t end = s.find('>', i);
      i = end == std::string::npos ? s.size() : end + 1;
      continue;
    }
    Tag tag;
    const std::size_t next = readTag(s, i, tag);
    if (next == kNoTag) {
      w.text("<");
      ++i;
      continue;
    }
    if (next == kUnended) break;
    i = next;
    if (tag.name == "br") {
      w.lineBreak();
    } else if (isKept(tag.name)) {
      if (tag.closing)
        w.close(tag.name);
      else
        w.open(tag);
    } else if (dropsContent(tag.name) && !tag.closing) {
      // Up to the end tag of the same name.
      while (i < s.size()) {
        const std::size_t at = s.find("</", i);
        Tag end;
        const std::size_t after = at == std::string::npos ? kUnended : readTag(s, at, end);
        i = after == kUnended ? s.size() : after == kNoTag ? at + 2 : after;
        if (end.name == tag.name && end.closing) break;
      }
      w.blockBreak();
    } else if (isBlock(tag.name)) {
      w.blockBreak();
    }
  }
  return QString::fromStdString(w.finish());
}

}  // namespace qx::online
