// RSS parsing: versions, declared encodings, entities, caps, damage.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/feeds/rss.h"

namespace qx::feeds {
namespace {

// Turns a UTF-8 literal into ISO-8859-1 bytes, so the document's bytes match the encoding it
// declares.
QByteArray latin1(const char* utf8) { return QString::fromUtf8(utf8).toLatin1(); }

// Each case is decoded according to its version and declared encoding, and the first title must
// come out in UTF-8. The date is taken from pubDate or dc:date and is empty when neither is there.
TEST(Rss, VersionsAndEncodings) {
  struct Case {
    const char* what;
    QByteArray doc;
    std::size_t items;
    const char* firstTitle;
    const char* firstDate;
  };
  const Case cases[] = {
      {"RSS 2.0 in UTF-8",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>QX</title>"
       "<item><title>Größere Änderung für Schüler</title><link>https://x.invalid/1</link>"
       "<pubDate>Mon, 14 Dec 2026 10:00:00 +0100</pubDate><guid>g1</guid>"
       "<description>&lt;b&gt;fett&lt;/b&gt;</description></item>"
       "<item><title>Zwei</title></item></channel></rss>",
       2, "Größere Änderung für Schüler", "Mon, 14 Dec 2026 10:00:00 +0100"},
      {"RSS 2.0 in ISO-8859-1",
       latin1("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss version=\"2.0\"><channel>"
              "<item><title>Übergröße: ä ö ü ß</title></item></channel></rss>"),
       1, "Übergröße: ä ö ü ß", ""},
      {"RSS 0.91 with the Netscape DTD and HTML entities",
       "<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
       "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel>"
       "<title>Alt</title><item><title>M&uuml;ller &amp; S&ouml;hne &euro;</title>"
       "<link>http://x.invalid/a</link></item></channel></rss>",
       1, "Müller & Söhne €", ""},
      {"RSS 1.0 (RDF)",
       "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
       "<channel><title>R</title><items/></channel>"
       "<item rdf:about=\"http://x.invalid/r1\"><title>Eins</title><link>http://x.invalid/r1</link>"
       "<dc:date>2026-12-14</dc:date></item><item><title>Zwei</title></item></rdf:RDF>",
       2, "Eins", "2026-12-14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Channel ch = parseRss(c.doc);
    ASSERT_TRUE(ch.ok) << ch.error;
    ASSERT_EQ(ch.items.size(), c.items);
    EXPECT_EQ(ch.items[0].title, c.firstTitle);
    EXPECT_EQ(ch.items[0].date, c.firstDate);
  }
  Channel first = parseRss(cases[0].doc);
  EXPECT_EQ(first.title, "QX");
  EXPECT_EQ(first.items[0].key, "g1");
  // The escaped markup is decoded once and kept as text, not parsed as elements.
  EXPECT_EQ(first.items[0].description, "<b>fett</b>");
  EXPECT_EQ(first.items[0].link, "https://x.invalid/1");
  // Without guid and link the key still tells the items apart.
  EXPECT_EQ(parseRss(cases[2].doc).items[0].key, "http://x.invalid/a");
  // The second item has neither a guid nor a link. Its key must begin with "sha1:", so keyless
  // items still get distinct keys.
  EXPECT_NE(first.items[1].key.rfind("sha1:", 0), std::string::npos);
}

// A document declared as windows-1252, whose bytes include some from the 0x80–0x9F range. Those
// must become the quotes and euro sign the expectation shows, not control characters.
TEST(Rss, WindowsCodePageDeclared) {
  QByteArray doc = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><item><title>";
  doc += "\x84Gr\xfc\xdf" "e\x93 \x80";
  doc += "</title></item></channel></rss>";
  Channel ch = parseRss(doc);
  ASSERT_TRUE(ch.ok) << ch.error;
  EXPECT_EQ(ch.items.at(0).title, "„Grüße“ €");
}

// Every refused document yields ok false, a non-empty error and no items, never a partial list.
TEST(Rss, RefusedDocuments) {
  struct Case {
    const char* what;
    QByteArray doc;
  };
  const Case cases[] = {
      {"empty", ""},
      {"HTML error page", "<html><body><h1>404 Not Found</h1></body></html>"},
      {"broken in the middle", "<rss><channel><item><title>A</title></item><item><title>B</channel></rss>"},
      {"cut off", "<rss><channel><item><title>A</title></item>"},
      {"garbage after the root", "<rss><channel/></rss><rss/>"},
      {"entity bomb", "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
                      "<rss><channel><item><title>&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;</title></item></channel></rss>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Channel ch = parseRss(c.doc);
    EXPECT_FALSE(ch.ok);
    EXPECT_FALSE(ch.error.empty());
    EXPECT_TRUE(ch.items.empty());
  }
}

// A SYSTEM entity points at a local file. The test only requires that the file's text never shows
// up in a title, whether or not parsing succeeds.
TEST(Rss, ExternalEntitiesAreNotLoaded) {
  QTemporaryDir dir;
  QString secret = dir.filePath("secret.txt");
  QFile f(secret);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("GEHEIM");
  f.close();
  QByteArray doc = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                   "\">]><rss><channel><item><title>a&x;b</title></item></channel></rss>";
  Channel ch = parseRss(doc);
  for (const Item& i : ch.items) EXPECT_EQ(i.title.find("GEHEIM"), std::string::npos);
}

TEST(Rss, Caps) {
  QByteArray many = "<rss><channel>";
  // 500 items must be cut down to kMaxItems while the channel still counts as ok.
  for (int i = 0; i < 500; ++i) many += "<item><guid>" + QByteArray::number(i) + "</guid></item>";
  many += "</channel></rss>";
  Channel ch = parseRss(many);
  ASSERT_TRUE(ch.ok);
  EXPECT_EQ(ch.items.size(), kMaxItems);

  QByteArray longText = "<rss><channel><item><description>" + QByteArray(100000, 'x') +
                        "</description></item></channel></rss>";
  // An overlong description is cut to exactly kMaxTextChars, not refused.
  ch = parseRss(longText);
  ASSERT_TRUE(ch.ok);
  EXPECT_EQ(ch.items.at(0).description.size(), static_cast<std::size_t>(kMaxTextChars));

  // The filler alone is kMaxDocumentBytes long, so the tags push the document past the limit and
  // it is refused as a whole.
  QByteArray huge = "<rss><channel><item><description>" + QByteArray(kMaxDocumentBytes, 'x') +
                    "</description></item></channel></rss>";
  EXPECT_FALSE(parseRss(huge).ok);
}

}  // namespace
}  // namespace qx::feeds
