// The compound index file on its own: pages, trees, tags, read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/xbase/cdx_index.h"
#include "platform/xbase/cdx_page.h"
#include "platform/xbase/cdx_read.h"

namespace qx::xbase {
namespace {

namespace fs = std::filesystem;

// A scoped folder under /tmp for one index file, removed with all its contents when the fixture is
// destroyed. mkdtemp replaces the X characters in the local buffer, and path_ copies the result
// before that buffer goes out of scope.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qx_cdx_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  // path_ has no trailing slash, so the separator is added here.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Pads with fill, or cuts, to exactly n bytes to match a tag's fixed key length; for example,
// pad("Arnold", 10) is "Arnold" plus four blanks.
std::string pad(std::string s, int n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// Latin-1/1252 bytes from a readable spelling.
std::string w(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = utf8[i];
    // A 0xC3 lead byte starts a two-byte sequence for U+00C0 to U+00FF, and adding 0x40 to the
    // second byte gives that code as one byte; for example, "Ä" is C3 84, which becomes 0xC4. All
    // other bytes pass through unchanged, including other lead bytes.
    if (c == 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>(0x40 + static_cast<unsigned char>(utf8[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The reference order for a tag is the entries sorted with the library's own comparison, so the
// tests check the tree against a plain sort instead of restating the collation.
std::vector<CdxEntry> sortedModel(std::vector<CdxEntry> v, CdxKeyKind kind) {
  std::sort(v.begin(), v.end(), [&](const CdxEntry& a, const CdxEntry& b) {
    return cdxCompareEntries(kind, a, b) < 0;
  });
  return v;
}

TEST(CdxPage, LeafRoundTripKeepsKeysAndRecordNumbers) {
  struct Case {
    const char* what;
    CdxKeyKind kind;
    int keyLength;
    std::vector<CdxEntry> entries;
  };
  // The cases cover shared prefixes, keys ending in fill bytes, binary keys with zero tails,
  // 240-byte keys with record numbers near the 32-bit limit, and a leaf with no entries.
  const std::vector<Case> cases = {
      {"names with blanks", CdxKeyKind::Character, 10,
       {{pad("Arnold", 10), 1}, {pad("Arnoldi", 10), 2}, {pad("B", 10), 70000}}},
      {"all blank keys", CdxKeyKind::Character, 4, {{"    ", 5}, {"    ", 6}, {"   x", 7}}},
      {"prefix of a blank tail", CdxKeyKind::Character, 4, {{"AB  ", 1}, {"AB C", 2}}},
      {"binary keys with zero tails", CdxKeyKind::Binary, 8,
       {{std::string("\x80\0\0\0\0\0\0\0", 8), 3}, {std::string("\xC0\x24\0\0\0\0\0\0", 8), 9}}},
      {"large record numbers", CdxKeyKind::Character, 240,
       {{pad("x", 240), 0xFFFFFFF0u}, {pad("y", 240), 1}}},
      {"empty leaf", CdxKeyKind::Character, 10, {}},
  };
  for (const auto& c : cases) {
    CdxLeaf leaf;
    // Both sibling links must come back unchanged after the round trip.
    leaf.left = 1024;
    leaf.right = kCdxNone;
    leaf.entries = c.entries;
    CdxPage page;
    ASSERT_TRUE(cdxEncodeLeaf(leaf, c.keyLength, c.kind, page)) << c.what;
    CdxLeaf back;
    ASSERT_EQ(cdxDecodeLeaf(page, c.keyLength, c.kind, back), CdxStatus::Ok) << c.what;
    EXPECT_EQ(back.entries, c.entries) << c.what;
    EXPECT_EQ(back.left, 1024u) << c.what;
    EXPECT_EQ(back.right, kCdxNone) << c.what;
    // The flat decoding of the searches gives the same.
    CdxFlatLeaf flat;
    // 2048 is passed in as the page's own position, and the flat form must report it in flat.page.
    ASSERT_EQ(cdxDecodeLeafFlat(page, 2048, c.keyLength, c.kind, flat), CdxStatus::Ok) << c.what;
    ASSERT_EQ(flat.count, static_cast<int>(c.entries.size())) << c.what;
    for (int i = 0; i < flat.count; ++i) {
      EXPECT_EQ(std::string(flat.key(i), c.keyLength), c.entries[i].key) << c.what << " #" << i;
      EXPECT_EQ(flat.recnos[i], c.entries[i].recno) << c.what << " #" << i;
    }
    EXPECT_EQ(flat.page, 2048u);
    EXPECT_EQ(flat.left, 1024u) << c.what;
    std::vector<std::uint32_t> recnos;
    // Reading only the record numbers needs the key length but not the key kind.
    ASSERT_EQ(cdxLeafRecnos(page, c.keyLength, recnos), CdxStatus::Ok) << c.what;
    EXPECT_EQ(recnos.size(), c.entries.size()) << c.what;
  }
}

// Three 240-byte keys that differ in their first byte must not fit in one page, so encoding has to
// return false.
TEST(CdxPage, LeafRefusesWhatDoesNotFit) {
  CdxLeaf leaf;
  for (std::uint32_t i = 0; i < 3; ++i) leaf.entries.push_back({pad(std::string(1, 'a' + i), 240, 'z'), i});
  CdxPage page;
  EXPECT_FALSE(cdxEncodeLeaf(leaf, 240, CdxKeyKind::Character, page));
}

// Each case overwrites one byte of a valid encoded leaf. All three decoders must refuse the
// result, and the flat decoder must leave page at 0 instead of the 2048 passed in.
TEST(CdxPage, DamagedLeafFieldsAreRefused) {
  CdxLeaf leaf;
  leaf.entries = {{pad("Bauer", 10), 1}, {pad("Baum", 10), 2}};
  CdxPage good;
  ASSERT_TRUE(cdxEncodeLeaf(leaf, 10, CdxKeyKind::Character, good));
  struct Case {
    const char* what;
    int offset;
    std::uint8_t value;
  };
  const std::vector<Case> cases = {
      {"count too high", 2, 0xFF}, {"count high byte", 3, 0x7F}, {"recno mask", 14, 0x0F},
      {"dup mask", 18, 0x3F},       {"bits over bytes", 20, 40},  {"zero entry bytes", 23, 0},
      {"attribute", 0, 0x08},       {"dup of first entry", 24 + 1, 0xFF},
  };
  for (const auto& c : cases) {
    CdxPage bad = good;
    bad[c.offset] = c.value;
    CdxLeaf out;
    EXPECT_NE(cdxDecodeLeaf(bad, 10, CdxKeyKind::Character, out), CdxStatus::Ok) << c.what;
    CdxFlatLeaf flat;
    EXPECT_NE(cdxDecodeLeafFlat(bad, 2048, 10, CdxKeyKind::Character, flat), CdxStatus::Ok) << c.what;
    EXPECT_EQ(flat.page, 0u) << c.what;
    std::vector<std::uint32_t> recnos;
    EXPECT_NE(cdxLeafRecnos(bad, 10, recnos), CdxStatus::Ok) << c.what;
  }
}

TEST(CdxOrder, GermanOrderOfCharacterKeys) {
  // The list is in its expected order: all capitals come before all small letters (Zander before
  // arm), Arnold comes before Ärger, which comes before Bauer, and Mast comes before Maße.
  const std::vector<std::string> ordered = {w("Arnold"), w("Ärger"), w("Bauer"), w("Masse"),
                                            w("Mast"),   w("Maße"),  w("Zander"), w("arm"),
                                            w("ärmer"), w("zu")};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    EXPECT_LT(cdxCompareKeys(CdxKeyKind::Character, ordered[i], ordered[i + 1]), 0)
        << ordered[i] << " / " << ordered[i + 1];
  // The sort bytes must put each neighbour pair in the same order as the direct comparison, so
  // plain byte order can stand in for it.
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    EXPECT_LT(cdxSortBytes(CdxKeyKind::Character, ordered[i]),
              cdxSortBytes(CdxKeyKind::Character, ordered[i + 1]));
}

// Each test gets a fresh folder with a t.cdx path in it; dir is declared first, so it exists
// before path is built from it.
class CdxIndexTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("t.cdx");
};

TEST_F(CdxIndexTest, BuiltTagWalksInModelOrderBothWays) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  // The fixed seed makes the 3000 random keys and the 300 probes the same on every run.
  std::mt19937 rng(7);
  const std::vector<std::string> names = {w("Arnold"), w("Ärger"), w("Bauer"), w("Özdemir"),
                                          w("Oz"),     w("Müller"), w("Mueller"), w("Maß"), ""};
  std::vector<CdxEntry> entries;
  for (std::uint32_t r = 1; r <= 3000; ++r)
    entries.push_back({pad(names[rng() % names.size()] + std::to_string(rng() % 50), 20), r});
  ASSERT_EQ(idx.addTag({"NAMES", "name", "", 20, false, false, CdxKeyKind::Character}, entries),
            CdxStatus::Ok);
  const auto model = sortedModel(entries, CdxKeyKind::Character);
  std::vector<CdxEntry> all;
  ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
  EXPECT_EQ(all, model);

  // Step forward from the first and backward from the last.
  std::optional<CdxEntry> e;
  ASSERT_EQ(idx.first(0, e), CdxStatus::Ok);
  std::vector<CdxEntry> fwd;
  // step writes the next entry into e and empties it past the end, which ends the loop.
  while (e) {
    fwd.push_back(*e);
    ASSERT_EQ(idx.step(0, *e, true, e), CdxStatus::Ok);
  }
  EXPECT_EQ(fwd, model);
  ASSERT_EQ(idx.last(0, e), CdxStatus::Ok);
  std::vector<CdxEntry> back;
  while (e) {
    back.push_back(*e);
    ASSERT_EQ(idx.step(0, *e, false, e), CdxStatus::Ok);
  }
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, model);

  std::vector<std::uint32_t> recnos;
  ASSERT_EQ(idx.readRecnos(0, recnos), CdxStatus::Ok);
  ASSERT_EQ(recnos.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(recnos[i], model[i].recno) << i;

  // Steps from entries away from the last read place, and searches over
  // several levels, with keys cut to every length.
  for (int i = 0; i < 300; ++i) {
    const std::size_t k = rng() % model.size();
    const bool forward = rng() % 2;
    ASSERT_EQ(idx.step(0, model[k], forward, e), CdxStatus::Ok);
    // For k == 0, stepping back makes want wrap to the largest size_t, which fails the bound
    // check, so no entry is expected, just as when stepping past the end.
    const std::size_t want = forward ? k + 1 : k - 1;
    if (want < model.size())
      EXPECT_EQ(e, model[want]) << k;
    else
      EXPECT_FALSE(e) << k;
    // The probe is a prefix of a real key, 1 to 20 bytes long, so the bounds are searched with
    // partial keys.
    const std::string probe = model[rng() % model.size()].key.substr(0, 1 + rng() % 20);
    const auto below = [&](const CdxEntry& m) {
      return cdxCompareKeys(CdxKeyKind::Character, m.key.substr(0, probe.size()), probe);
    };
    for (bool strict : {false, true}) {
      std::optional<CdxEntry> lo, hi, wantLo, wantHi;
      ASSERT_EQ(idx.lowerBound(0, probe, strict, lo), CdxStatus::Ok);
      ASSERT_EQ(idx.upperBound(0, probe, strict, hi), CdxStatus::Ok);
      for (const auto& m : model) {
        const int c = below(m);
        // wantLo is the first entry whose prefix is at or above the probe (strictly above when
        // strict). wantHi is the last entry at or below it (strictly below when strict). Either
        // may be absent.
        if (!wantLo && (strict ? c > 0 : c >= 0)) wantLo = m;
        if (strict ? c < 0 : c <= 0) wantHi = m;
      }
      EXPECT_EQ(lo, wantLo) << "'" << probe << "' strict " << strict;
      EXPECT_EQ(hi, wantHi) << "'" << probe << "' strict " << strict;
    }
  }
}

TEST_F(CdxIndexTest, PrefixBoundsAgreeWithModel) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  std::vector<CdxEntry> entries;
  const std::vector<std::string> keys = {w("Arnold"), w("Ärger"), w("Bauer"), w("Bauer"),
                                         w("Baum"),   w("Zorn"),  w("Ängste")};
  for (std::uint32_t r = 0; r < keys.size(); ++r) entries.push_back({pad(keys[r], 8), r + 1});
  ASSERT_EQ(idx.addTag({"K", "k", "", 8, false, false, CdxKeyKind::Character}, entries), CdxStatus::Ok);
  const auto model = sortedModel(entries, CdxKeyKind::Character);
  const std::vector<std::string> probes = {"",        "A",        w("Ä"),     "Ar", "B",
                                           "Bau",     "Bauer",    "Bauerx",   "C",  "Zz",
                                           w("Ärger"), "Arnold  x", pad("Zorn", 12)};
  for (const auto& p : probes) {
    // Probes longer than the 8-byte key count only by their first 8 bytes; for example, "Arnold
    // x" acts as "Arnold  ". The bound calls get the uncut probe, so they must cut it the same
    // way. The empty probe is a prefix of every key: its non-strict bounds are the first and last
    // entries, and its strict bounds are empty.
    const std::string q = p.substr(0, 8);
    auto prefixCmp = [&](const CdxEntry& x) {
      return cdxCompareKeys(CdxKeyKind::Character, x.key.substr(0, q.size()), q);
    };
    for (bool strict : {false, true}) {
      std::optional<CdxEntry> lo, hi;
      ASSERT_EQ(idx.lowerBound(0, p, strict, lo), CdxStatus::Ok);
      ASSERT_EQ(idx.upperBound(0, p, strict, hi), CdxStatus::Ok);
      std::optional<CdxEntry> wantLo, wantHi;
      for (const auto& m : model)
        if (!wantLo && (strict ? prefixCmp(m) > 0 : prefixCmp(m) >= 0)) wantLo = m;
      for (const auto& m : model)
        if (strict ? prefixCmp(m) < 0 : prefixCmp(m) <= 0) wantHi = m;
      EXPECT_EQ(lo, wantLo) << "probe '" << p << "' strict " << strict;
      EXPECT_EQ(hi, wantHi) << "probe '" << p << "' strict " << strict;
    }
  }
}

// Long keys give interior nodes of four branches, so splits reach the root.
TEST_F(CdxIndexTest, RandomInsertsAndErasesKeepTreeEqualToModel) {
  struct Case {
    CdxKeyKind kind;
    int keyLength;
    bool unique;
  };
  // Three setups: long character keys, short binary keys, and a unique tag with 6-byte character
  // keys.
  for (const Case c : {Case{CdxKeyKind::Character, 100, false}, Case{CdxKeyKind::Binary, 8, false},
                       Case{CdxKeyKind::Character, 6, true}}) {
    CdxIndex idx;
    ASSERT_EQ(idx.create(path), CdxStatus::Ok);
    ASSERT_EQ(idx.addTag({"T", "k", "", c.keyLength, c.unique, false, c.kind}, {}), CdxStatus::Ok);
    std::mt19937 rng(1234);
    std::vector<CdxEntry> model;
    auto randomKey = [&] {
      std::string k;
      const int len = 1 + rng() % c.keyLength;
      // Character keys draw from nine fixed bytes, two of them above 0x7F, and % 9 never reaches
      // the string's terminating zero; binary keys use bytes 0 to 3.
      for (int i = 0; i < len; ++i) k += static_cast<char>(c.kind == CdxKeyKind::Binary ? rng() % 4 : "aAbBzZ \xC4\xE4"[rng() % 9]);
      // The random length of 1 to keyLength is padded with the kind's fill byte, so many keys
      // share a tail of fill.
      return pad(k, c.keyLength, cdxFillByte(c.kind));
    };
    for (int step = 0; step < 1500; ++step) {
      // Two steps in three insert, and every step inserts while the model is empty; the rest erase
      // a random model entry, so the tree both grows and shrinks.
      if (model.empty() || rng() % 3) {
        CdxEntry e{randomKey(), static_cast<std::uint32_t>(rng() % 100000 + 1)};
        ASSERT_EQ(idx.apply({{0, true, e}}), CdxStatus::Ok);
        // An exact duplicate, or in a unique tag any existing key, still returns Ok but must leave
        // the tree unchanged, so the model skips it as well.
        const bool dupKey = std::any_of(model.begin(), model.end(), [&](const CdxEntry& m) {
          return c.unique ? m.key == e.key : m == e;
        });
        if (!dupKey) model.push_back(e);
      } else {
        const CdxEntry e = model[rng() % model.size()];
        ASSERT_EQ(idx.apply({{0, false, e}}), CdxStatus::Ok);
        // The model holds no duplicates, so find locates exactly the erased entry.
        model.erase(std::find(model.begin(), model.end(), e));
      }
      // Full comparisons every 97 steps and at the last step keep the test quick while still
      // catching a broken tree close to where it broke.
      if (step % 97 == 0 || step == 1499) {
        std::vector<CdxEntry> all;
        ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
        ASSERT_EQ(all, sortedModel(model, c.kind)) << "step " << step << " key length " << c.keyLength;
      }
    }
    // Stepping backwards uses the left links written by the splits.
    std::optional<CdxEntry> e;
    ASSERT_EQ(idx.last(0, e), CdxStatus::Ok);
    std::size_t n = 0;
    while (e) {
      ++n;
      ASSERT_EQ(idx.step(0, *e, false, e), CdxStatus::Ok);
    }
    EXPECT_EQ(n, model.size());
    // Closing and reopening read-only checks that the changes reached the file and were not held
    // only in the first handle.
    idx.close();
    CdxIndex again;
    ASSERT_EQ(again.open(path, true), CdxStatus::Ok);
    // On the new handle the key kind is set by tag name before reading; the first handle took it
    // from addTag.
    again.setKind("T", c.kind);
    std::vector<CdxEntry> all;
    ASSERT_EQ(again.readAll(0, all), CdxStatus::Ok);
    EXPECT_EQ(all, sortedModel(model, c.kind));
  }
}

TEST_F(CdxIndexTest, TagsReadBackInCreationOrderAndReplaceInPlace) {
  {
    CdxIndex idx;
    ASSERT_EQ(idx.create(path), CdxStatus::Ok);
    // This first tag is descending; its replacement below is not, and the read-back must show only
    // the replacement's values.
    ASSERT_EQ(idx.addTag({"zufall", "substr(zuname_s,2,4)", "", 4, false, true}, {}), CdxStatus::Ok);
    ASSERT_EQ(idx.addTag({"Alpha", "name", "sex=1", 20, true, false}, {}), CdxStatus::Ok);
    ASSERT_EQ(idx.addTag({"NR", "NR", "", 8, false, false, CdxKeyKind::Binary}, {}), CdxStatus::Ok);
    // Same name, other case: replaced, keeps its place.
    ASSERT_EQ(idx.addTag({"ZUFALL", "substr(zuname_s,2,3)", "", 3, false, false},
                         {{"abc", 1}, {"abb", 2}}),
              CdxStatus::Ok);
  }
  CdxIndex idx;
  // Read back from the file, the names come out upper-cased, so "Alpha" becomes "ALPHA", and
  // findTag matches names in any case.
  ASSERT_EQ(idx.open(path, true), CdxStatus::Ok);
  ASSERT_EQ(idx.tags().size(), 3u);
  EXPECT_EQ(idx.tags()[0].name, "ZUFALL");
  EXPECT_EQ(idx.tags()[0].keyExpr, "substr(zuname_s,2,3)");
  EXPECT_EQ(idx.tags()[0].keyLength, 3);
  EXPECT_FALSE(idx.tags()[0].descending);
  EXPECT_EQ(idx.tags()[1].name, "ALPHA");
  EXPECT_EQ(idx.tags()[1].forExpr, "sex=1");
  EXPECT_TRUE(idx.tags()[1].unique);
  EXPECT_EQ(idx.tags()[2].name, "NR");
  EXPECT_EQ(idx.findTag("alpha"), 1);
  EXPECT_EQ(idx.findTag("nope"), -1);
  std::vector<CdxEntry> all;
  ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
  // The replacement's two 3-byte keys come back sorted, "abb" before "abc", whatever order they
  // were given in.
  EXPECT_EQ(all, (std::vector<CdxEntry>{{"abb", 2}, {"abc", 1}}));
}

TEST_F(CdxIndexTest, UniqueTagKeepsFirstRecordOfEachKey) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  // Each key keeps its lowest record number, not the first one listed: bb is given as 3, then 1,
  // and keeps 1; aa keeps 2 over 4.
  ASSERT_EQ(idx.addTag({"U", "k", "", 2, true, false}, {{"bb", 3}, {"aa", 2}, {"bb", 1}, {"aa", 4}}),
            CdxStatus::Ok);
  std::vector<CdxEntry> all;
  ASSERT_EQ(idx.readAll(0, all), CdxStatus::Ok);
  EXPECT_EQ(all, (std::vector<CdxEntry>{{"aa", 2}, {"bb", 1}}));
}

TEST_F(CdxIndexTest, BadTagArgumentsAreRefused) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  struct Case {
    const char* what;
    CdxTagSpec spec;
    std::vector<CdxEntry> entries;
  };
  // The limits tried: names of 1 to 10 characters with no blank, key lengths of 1 to 240, a key
  // expression present, every key exactly keyLength bytes, and the expressions' combined length
  // bounded.
  const std::vector<Case> cases = {
      {"empty name", {"", "k", "", 4}, {}},
      {"long name", {"ELEVENCHARS", "k", "", 4}, {}},
      {"name with blank", {"A B", "k", "", 4}, {}},
      {"key length 0", {"A", "k", "", 0}, {}},
      {"key length 241", {"A", "k", "", 241}, {}},
      {"no key expression", {"A", "", "", 4}, {}},
      {"key of wrong length", {"A", "k", "", 4}, {{"abc", 1}}},
      {"expressions too long", {"A", std::string(400, 'k'), std::string(200, 'f'), 4}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(idx.addTag(c.spec, c.entries), CdxStatus::Invalid) << c.what;
  // A refused spec leaves no tag behind, so the list is still empty after all eight cases.
  EXPECT_TRUE(idx.tags().empty());
}

TEST_F(CdxIndexTest, RemovedTagPagesAreReused) {
  CdxIndex idx;
  ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  std::vector<CdxEntry> entries;
  // 7919 and 2000 share no factor, so r from 1 to 2000 gives each remainder from 0 to 1999 exactly
  // once, in scrambled order.
  for (std::uint32_t r = 1; r <= 2000; ++r) entries.push_back({pad(std::to_string(r * 7919 % 2000), 10), r});
  ASSERT_EQ(idx.addTag({"A", "a", "", 10}, entries), CdxStatus::Ok);
  // A replace writes the new tree before it frees the old one: the file
  // grows by one tree once, later replaces reuse the freed pages.
  ASSERT_EQ(idx.addTag({"A", "a", "", 10}, entries), CdxStatus::Ok);
  const auto size1 = fs::file_size(path);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(idx.addTag({"A", "a", "", 10}, entries), CdxStatus::Ok);
  EXPECT_EQ(fs::file_size(path), size1);
  // Reused pages belong to one tree only: both tags take inserts and stay intact.
  ASSERT_EQ(idx.addTag({"C", "c", "", 10}, entries), CdxStatus::Ok);
  ASSERT_EQ(idx.addTag({"A", "a", "", 10}, entries), CdxStatus::Ok);
  auto model = entries;
  for (std::uint32_t r = 2001; r <= 2600; ++r) {
    // r * 31 % 977 gives keys below 977 that repeat existing ones, so the inserts add duplicate
    // keys with new record numbers.
    const CdxEntry e{pad(std::to_string(r * 31 % 977), 10), r};
    // A keeps its index 0 through each rebuild, so tag 0 is A and tag 1 is C, and one apply call
    // carries the same insert for both.
    ASSERT_EQ(idx.apply({{0, true, e}, {1, true, e}}), CdxStatus::Ok);
    model.push_back(e);
  }
  for (int t = 0; t < 2; ++t) {
    std::vector<CdxEntry> all;
    ASSERT_EQ(idx.readAll(t, all), CdxStatus::Ok);
    EXPECT_EQ(all, sortedModel(model, CdxKeyKind::Character)) << t;
  }
  // Tags are removed by a lower-case name; size2 is measured once only A is left.
  ASSERT_EQ(idx.removeTag("c"), CdxStatus::Ok);
  const auto size2 = fs::file_size(path);
  ASSERT_EQ(idx.removeTag("a"), CdxStatus::Ok);
  EXPECT_TRUE(idx.tags().empty());
  ASSERT_EQ(idx.addTag({"B", "b", "", 10}, entries), CdxStatus::Ok);
  EXPECT_EQ(fs::file_size(path), size2 + 1024);  // only the new header grows the file
}

// The reader, opened read-only, must see the writer's insert on its next first() call without
// reopening; the writer's new tag is then checked after refresh(), which must also raise
// tagsVersion.
TEST_F(CdxIndexTest, SecondHandleSeesChanges) {
  CdxIndex writer, reader;
  ASSERT_EQ(writer.create(path), CdxStatus::Ok);
  ASSERT_EQ(writer.addTag({"A", "a", "", 4}, {{"bbbb", 1}}), CdxStatus::Ok);
  ASSERT_EQ(reader.open(path, true), CdxStatus::Ok);
  std::optional<CdxEntry> e;
  ASSERT_EQ(reader.first(0, e), CdxStatus::Ok);
  EXPECT_EQ(e, (CdxEntry{"bbbb", 1}));
  // aaaa sorts before bbbb, so the reader's first entry changes only if the reader rereads the
  // tree.
  ASSERT_EQ(writer.apply({{0, true, {"aaaa", 2}}}), CdxStatus::Ok);
  ASSERT_EQ(reader.first(0, e), CdxStatus::Ok);
  EXPECT_EQ(e, (CdxEntry{"aaaa", 2}));
  const auto v = reader.tagsVersion();
  ASSERT_EQ(writer.addTag({"B", "b", "", 4}, {}), CdxStatus::Ok);
  ASSERT_EQ(reader.refresh(), CdxStatus::Ok);
  EXPECT_GT(reader.tagsVersion(), v);
  EXPECT_EQ(reader.findTag("b"), 1);
}

// The inner scope creates the file and closes that handle before the file is reopened read-only,
// where addTag must return ReadOnly.
TEST_F(CdxIndexTest, ReadOnlyHandleRefusesWrites) {
  {
    CdxIndex idx;
    ASSERT_EQ(idx.create(path), CdxStatus::Ok);
  }
  CdxIndex idx;
  ASSERT_EQ(idx.open(path, true), CdxStatus::Ok);
  EXPECT_EQ(idx.addTag({"A", "a", "", 4}, {}), CdxStatus::ReadOnly);
}

}  // namespace
}  // namespace qx::xbase
