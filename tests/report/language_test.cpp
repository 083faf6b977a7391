// The language file of the report layer's windows: a translation catalog
// that answers for the preview and print dialogs only; files that cannot
// be used leave the texts as they were.
#include "platform/gui/app.h"
#include "platform/report/language.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Message {
  std::string context, source, translation;
};

// Appends v big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// ELF hash of the source text. For "A" (65), h becomes 65 and the high nibble stays clear, so 65
// results; a hash of 0 is returned as 1.
std::uint32_t elfHash(const std::string& text) {
  std::uint32_t h = 0;
  for (unsigned char c : text) {
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h != 0 ? h : 1;
}

// A catalog in Qt's binary form: the magic number, the hash table of the
// source texts and the messages (translation in UTF-16, source, context).
std::string catalog(const std::vector<Message>& messages) {
  std::string body;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hashes;
  for (const Message& m : messages) {
    // The offset is taken before the message is appended, so it points at the message's first tag
    // byte.
    hashes.emplace_back(elfHash(m.source), static_cast<std::uint32_t>(body.size()));
    const QString t = QString::fromStdString(m.translation);
    body += '\x03';
    // Length in bytes, two per UTF-16 unit: "Abbrechen (Probe)" has 17 units, giving 34.
    put32(body, static_cast<std::uint32_t>(t.size() * 2));
    for (QChar c : t) {
      // High byte first, so the UTF-16 text is big-endian like the lengths.
      body += static_cast<char>(c.unicode() >> 8);
      body += static_cast<char>(c.unicode() & 0xFF);
    }
    body += '\x06';
    // The source is stored as its raw bytes with its byte length.
    put32(body, static_cast<std::uint32_t>(m.source.size()));
    body += m.source;
    body += '\x07';
    put32(body, static_cast<std::uint32_t>(m.context.size()));
    body += m.context;
    // Closes the message; the next one starts right after.
    body += '\x01';
  }
  // Pairs sort by hash, then offset, leaving the table in ascending hash order.
  std::sort(hashes.begin(), hashes.end());
  static const unsigned char magic[] = {0x3C, 0xB8, 0x64, 0x18, 0xCA, 0xEF, 0x9C, 0x95,
                                        0xCD, 0x21, 0x1C, 0xBF, 0x60, 0xA1, 0xBD, 0xDD};
  std::string out(reinterpret_cast<const char*>(magic), sizeof magic);
  out += '\x42';
  // Eight bytes per entry: the hash, then the offset into the message body.
  put32(out, static_cast<std::uint32_t>(hashes.size() * 8));
  for (const auto& [hash, offset] : hashes) {
    put32(out, hash);
    put32(out, offset);
  }
  out += '\x69';
  // The message section's length precedes the body appended below.
  put32(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Goes through every translator installed on the application, so it shows what the catalog
// answers.
QString tr(const char* context, const char* source) { return QCoreApplication::translate(context, source); }

class ReportLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    qx::gui::ensureQtApplication();
    ASSERT_TRUE(dir.isValid());
    // The QTemporaryDir is removed with the fixture, so each test writes a fresh catalog.
    good = fs::path(dir.path().toStdString()) / "rp_test.qm";
    // The QDialogButtonBox entry lets a test show that a message outside the preview's context
    // goes unanswered.
    write(good, catalog({{"QPrintPreviewDialog", "Print Preview", "Listenvorschau (Probe)"},
                         {"QPrintPreviewDialog", "Print", "Ausdrucken (Probe)"},
                         {"QDialogButtonBox", "Cancel", "Abbrechen (Probe)"}}));
  }
  QTemporaryDir dir;
  fs::path good;
};

TEST_F(ReportLanguage, TheCatalogNamesThePreviewsTextsAndNothingElse) {
  std::string why;
  // why is filled only on failure and is printed then.
  ASSERT_TRUE(qx::report::setRunLanguageFile(good.string(), &why)) << why;
  EXPECT_EQ(qx::report::runLanguageFile(), good.string());
  EXPECT_EQ(tr("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Listenvorschau (Probe)"));
  // The catalog holds this text, yet the report layer must not answer for this context.
  EXPECT_NE(tr("QDialogButtonBox", "Cancel"), QStringLiteral("Abbrechen (Probe)"));

  // A real preview window takes its title and tool bar from it.
  QPrinter printer;
  QPrintPreviewDialog preview(&printer);
  EXPECT_EQ(preview.windowTitle(), QStringLiteral("Listenvorschau (Probe)"));
  std::vector<QString> texts;
  // The tool bar's buttons are QActions owned by the dialog, so their texts show the translated
  // "Print".
  for (QAction* a : preview.findChildren<QAction*>()) texts.push_back(a->text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Ausdrucken (Probe)")), texts.end());

  // The installed German catalog by its bare name takes the place of the file before.
  ASSERT_TRUE(qx::report::setRunLanguageFile(qx::report::kGermanLanguageFile, &why)) << why;
  EXPECT_EQ(fs::path(qx::report::runLanguageFile()).filename(), qx::report::kGermanLanguageFile);
  // The built-in catalog, not the test file, now answers.
  EXPECT_EQ(tr("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Druckvorschau"));
}

TEST_F(ReportLanguage, AFileThatCannotBeUsedLeavesTheTextsAsTheyWere) {
  const fs::path folder = dir.path().toStdString();
  write(folder / "kaputt.qm", "kein Katalog, nur Text");
  fs::create_directory(folder / "ordner.qm");
  {
    // The file starts as a valid empty catalog and is grown one byte past the limit, so only its
    // size makes it unusable.
    std::ofstream(folder / "riesig.qm", std::ios::binary) << catalog({});
    fs::resize_file(folder / "riesig.qm", static_cast<std::uintmax_t>(qx::report::kLanguageFileLimit) + 1);
  }
  write(folder / "leer.qm", "");
  // The good file is installed first so each failing case can be checked against it staying in
  // force.
  ASSERT_TRUE(qx::report::setRunLanguageFile(good.string()));
  const struct {
    std::string name;
    const char* why;
  } cases[] = {
      {"gibt_es_nicht.qm", "not found"},
      {(folder / "gibt_es_nicht.qm").string(), "cannot be read"},
      {(folder / "kaputt.qm").string(), "no translation catalog"},
      {(folder / "leer.qm").string(), "no translation catalog"},
      {(folder / "ordner.qm").string(), "cannot be read"},
      {(folder / "riesig.qm").string(), "larger than the limit"},
  };
  // Each bad file must fail with its reason and leave both the recorded file name and the
  // translations unchanged.
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(qx::report::setRunLanguageFile(c.name, &why)) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(qx::report::runLanguageFile(), good.string()) << c.name;
    EXPECT_EQ(tr("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Listenvorschau (Probe)")) << c.name;
  }
}

}  // namespace
