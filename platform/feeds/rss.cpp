/*
 * Parses an RSS document held in memory into a Channel. parseRss refuses oversized input, then
 * reads with namespace processing and an entity resolver, so element names compare by local name.
 * Under an rss root, items are read inside channel by readChannelHead; under an RDF root, they are
 * read beside it. readItem gathers an item's texts, each trimmed and capped, and derives its key.
 * The reader is then run to the end, and any XML error there empties the items and fails the whole
 * document.
 */
#include "platform/feeds/rss.h"

#include <QCryptographicHash>
#include <QHash>
#include <QXmlStreamEntityResolver>
#include <QXmlStreamReader>

namespace qx::feeds {
namespace {

// Old feeds (RSS 0.91 with the Netscape DTD) write HTML entity names; their
// meaning is fixed, so they are answered here instead of from the DTD.
class HtmlEntities : public QXmlStreamEntityResolver {
 public:
  // Called by the reader for entity names the document does not declare. An unknown name gives an
  // empty string, so that entity leaves no text.
  QString resolveUndeclaredEntity(const QString& name) override {
    static const QHash<QString, char16_t> table = {
        {"nbsp", 0xA0},   {"iexcl", 0xA1},  {"cent", 0xA2},   {"pound", 0xA3},  {"sect", 0xA7},
        {"uml", 0xA8},    {"copy", 0xA9},   {"laquo", 0xAB},  {"shy", 0xAD},    {"reg", 0xAE},
        {"deg", 0xB0},    {"plusmn", 0xB1}, {"sup2", 0xB2},   {"sup3", 0xB3},   {"acute", 0xB4},
        {"micro", 0xB5},  {"para", 0xB6},   {"middot", 0xB7}, {"raquo", 0xBB},  {"frac12", 0xBD},
        {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2},  {"Auml", 0xC4},   {"Ccedil", 0xC7},
        {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},  {"Ouml", 0xD6},   {"times", 0xD7},
        {"Uuml", 0xDC},   {"szlig", 0xDF},  {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2},
        {"auml", 0xE4},   {"ccedil", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9}, {"ecirc", 0xEA},
        {"euml", 0xEB},   {"iuml", 0xEF},   {"ouml", 0xF6},   {"divide", 0xF7}, {"uuml", 0xFC},
        {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
        {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E}, {"bull", 0x2022}, {"hellip", 0x2026},
        {"euro", 0x20AC}, {"trade", 0x2122},
    };
    auto it = table.find(name);
    return it == table.end() ? QString() : QString(QChar(*it));
  }
};

// Trims, then keeps at most max UTF-16 units: a 3000-character title keeps its first 1024.
std::string capped(const QString& s, qsizetype max) { return s.trimmed().left(max).toStdString(); }

// Uses the guid, else the link, else "sha1:" plus 40 hex digits over title, newline and
// description. Two items without guid or link but with the same title and description share a key,
// and merge keeps only the first.
std::string itemKey(const Item& i, const std::string& guid) {
  if (!guid.empty()) return guid;
  if (!i.link.empty()) return i.link;
  QByteArray h = QCryptographicHash::hash(QByteArray::fromStdString(i.title + '\n' + i.description),
                                          QCryptographicHash::Sha1);
  return "sha1:" + h.toHex().toStdString();
}

// Reads one item; the reader stands on its start element.
Item readItem(QXmlStreamReader& r) {
  Item item;
  std::string guid;
  // readNextStartElement returns false at the item's end element, so the loop consumes exactly
  // this item. With namespace processing, dc:date matches as date.
  while (r.readNextStartElement()) {
    const QStringView n = r.name();
    if (n == u"title") {
      // IncludeChildElements collects the text inside nested markup instead of stopping with an
      // error on it.
      item.title = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    } else if (n == u"link") {
      item.link = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    } else if (n == u"description") {
      item.description = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTextChars);
    } else if (n == u"pubDate" || n == u"date") {
      item.date = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    } else if (n == u"guid") {
      guid = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    } else {
      // Unknown children are skipped whole, so their nested elements are never mistaken for item
      // fields.
      r.skipCurrentElement();
    }
  }
  item.key = itemKey(item, guid);
  return item;
}

// Looks only at direct children of the channel; a repeated title or link keeps the first one.
// Items are read here only for an rss root.
void readChannelHead(QXmlStreamReader& r, Channel& c, bool itemsInside) {
  while (r.readNextStartElement()) {
    const QStringView n = r.name();
    if (n == u"title" && c.title.empty())
      c.title = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    else if (n == u"link" && c.link.empty())
      c.link = capped(r.readElementText(QXmlStreamReader::IncludeChildElements), kMaxTitleChars);
    else if (n == u"item" && itemsInside) {
      Item i = readItem(r);
      // Items past kMaxItems (200) are still read through, which keeps the reader on the next
      // sibling, but they are not kept.
      if (c.items.size() < kMaxItems) c.items.push_back(std::move(i));
    } else
      r.skipCurrentElement();
  }
}

}  // namespace

Channel parseRss(const QByteArray& document) {
  Channel c;
  // Checked before any parsing: anything over 5 * 1024 * 1024 = 5,242,880 bytes is refused whole.
  if (document.size() > kMaxDocumentBytes) {
    c.error = "document larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
    return c;
  }
  HtmlEntities entities;
  QXmlStreamReader r(document);
  r.setNamespaceProcessing(true);
  r.setEntityResolver(&entities);
  if (!r.readNextStartElement()) {
    c.error = r.hasError() ? r.errorString().toStdString() : "no root element";
    return c;
  }
  const bool rss = r.name() == u"rss";
  // With namespace processing, name() is the local name, so rdf:RDF matches "RDF" whatever its
  // prefix.
  const bool rdf = r.name() == u"RDF";
  if (!rss && !rdf) {
    c.error = "root element <" + r.name().toString().toStdString() + "> is not RSS";
    return c;
  }
  while (r.readNextStartElement()) {
    if (r.name() == u"channel") {
      readChannelHead(r, c, rss);
    } else if (rdf && r.name() == u"item") {
      Item i = readItem(r);
      if (c.items.size() < kMaxItems) c.items.push_back(std::move(i));
    } else {
      r.skipCurrentElement();
    }
  }
  // The rest of the document must be well-formed too.
  while (!r.atEnd()) r.readNext();
  if (r.hasError()) {
    c.error = "line " + std::to_string(r.lineNumber()) + ": " + r.errorString().toStdString();
    // An error anywhere, even after the items, drops them all, so a Channel with items always has
    // ok set.
    c.items.clear();
    return c;
  }
  c.ok = true;
  return c;
}

}  // namespace qx::feeds
