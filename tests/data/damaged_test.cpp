// Damaged tables at start: named, never written, and recovered only on yes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "data/tablecheck.h"
#include "data/tools.h"
#include "fixture.h"
#include "platform/xbase/memo.h"
#include "tests/common/command_output.h"

namespace qx::data::test {
namespace {

using xbase::Value;

// Maps each regular file directly in `folder` to its full contents, skipping subfolders; equal
// snapshots mean no file was added, removed or changed.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().filename().string()] = readBytes(e.path().string());
  return files;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads an unsigned 16-bit little-endian value at `at`, the byte order of the dBase header fields
// read at offset 8 (header length) and 10 (record length); needs at + 1 < b.size().
unsigned le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
// Writes the low 16 bits of `v` little-endian at `at`, the inverse of le16; any higher bits are
// dropped.
void set16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Each test starts from a data folder that the program itself has checked and reorganised; `good`
// holds those files, so a case can damage a copy and restore everything else.
class DamagedTables : public TempFolders {
 protected:
  static constexpr int kPupils = 20;

  // Builds 20 pupils, Name1 to Name20, and three projects with memo texts, then lets fileCheck
  // reorganise them; the asserts make sure the baseline is whole before `good` is captured.
  void SetUp() override {
    TempFolders::SetUp();
    std::vector<Row> pupils;
    for (int i = 1; i <= kPupils; ++i)
      pupils.push_back({{"KLASSE", Value(std::string("5a"))},
                        {"ZUNAME_S", Value("Name" + std::to_string(i))},
                        {"WUNSCH1", Value(double(i % 3 + 1))}});
    makeTable(data("Schueler.dbf"), toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBSCHUELER)), pupils);
    std::vector<Row> projects;
    for (int i = 1; i <= 3; ++i)
      projects.push_back({{"NR", Value(double(i))},
                          {"TITEL", Value("Projekt " + std::to_string(i))},
                          {"BESCHREIB", Value("Beschreibung " + std::to_string(i))}});
    makeTable(data("Projekte.dbf"), toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE)), projects);
    RecordingUi ui;
    const FileCheckResult r = fileCheck(folders, ui, when);
    ASSERT_EQ(r.checkCode, kCheckOk);
    ASSERT_TRUE(r.reorganised);
    good = snapshot(folders.data);
  }

  // Empties the data folder and writes back every file of `good`, so files a previous case
  // created, such as kept Defekt_ copies or recovered tables, are gone too.
  void restore() {
    for (auto& e : fs::directory_iterator(folders.data)) fs::remove(e.path());
    for (const auto& [name, bytes] : good) writeBytes(data(name), bytes);
  }

  std::vector<std::string> names(const std::string& table, const char* field) {
    std::vector<std::string> out;
    for (const auto& row : readRows(data(table))) out.push_back(row.at(field));
    return out;
  }

  std::map<std::string, std::string> good;
};

// Every case: the damaged folder unchanged without yes; with yes the
// damaged files kept as they were and a new table with the readable records.
TEST_F(DamagedTables, EachIsNamedLeftAloneAndRecoveredOnlyOnYes) {
  // Header and record lengths come from the program's own files, so the damage offsets follow
  // whatever layout makeTable produced.
  const std::string s = good.at("Schueler.dbf");
  const std::size_t hdr = le16(s, 8), rec = le16(s, 10);
  const std::string p = good.at("Projekte.dbf");
  const std::size_t phdr = le16(p, 8), prec = le16(p, 10);
  std::vector<int> all;
  for (int i = 1; i <= kPupils; ++i) all.push_back(i);
  // All pupil numbers except those in `gone`, in ascending order; allBut({5}) gives 1 to 4 and 6
  // to 20.
  auto allBut = [&](std::vector<int> gone) {
    std::vector<int> v;
    for (int i : all)
      if (std::find(gone.begin(), gone.end(), i) == gone.end()) v.push_back(i);
    return v;
  };
  auto upTo = [&](int n) { return std::vector<int>(all.begin(), all.begin() + n); };
  struct Case {
    const char* name;
    const char* table;
    std::function<void(std::string& dbf, std::string& memo)> damage;
    std::vector<int> readable;  // pupils, or project numbers
    const char* said;           // part of the text that says what is wrong
  };
  // The memo-pointer case replaces ten bytes at an offset past the header and one whole record, so
  // inside project 2, and only projects 1 and 3 are expected back.
  const std::vector<int> projects = {1, 2, 3};
  // Byte 4 is the low byte of the record count: 20 is 0x14, so xor 0x40 gives 84 and xor 0x10
  // gives 4, as the expected texts say. Cuts are measured from the header: hdr + 6*rec + 10 keeps
  // six whole records and ten bytes of the seventh, so pupils 1 to 6 remain. Resizing to 100 bytes
  // ends inside the header and leaves nothing readable. The projects cut at phdr + 2*prec + 3
  // keeps two whole records.
  const Case cases[] = {
      {"record count flipped up", "Schueler", [](std::string& b, std::string&) { b[4] ^= 0x40; }, all,
       "Im Kopf der Datei stehen 84 Datensätze, die Datei enthält aber 20"},
      {"record count flipped down", "Schueler", [](std::string& b, std::string&) { b[4] ^= 0x10; }, all,
       "Im Kopf der Datei stehen 4 Datensätze, die Datei enthält aber 20"},
      {"record length flipped", "Schueler", [&](std::string& b, std::string&) { set16(b, 10, unsigned(rec) ^ 0x08); },
       all, "Satzlänge"},
      {"header length wrong", "Schueler", [&](std::string& b, std::string&) { set16(b, 8, unsigned(hdr) + 32); }, all,
       "Kopf"},
      {"cut inside record 7", "Schueler", [&](std::string& b, std::string&) { b.resize(hdr + 6 * rec + 10); },
       upTo(6), "die Datei enthält aber 6"},
      {"cut after record 12", "Schueler", [&](std::string& b, std::string&) { b.resize(hdr + 12 * rec); }, upTo(12),
       "die Datei enthält aber 12"},
      {"cut inside the header", "Schueler", [&](std::string& b, std::string&) { b.resize(100); }, {}, "Kopf"},
      {"garbage header", "Schueler",
       [&](std::string& b, std::string&) {
         // Overwrites the whole header with a repeating run of capital letters; the records after
         // it stay intact, so all twenty are expected back.
         for (std::size_t i = 0; i < hdr; ++i) b[i] = static_cast<char>('A' + i % 26);
       },
       all, "Kopf"},
      {"garbage in record 5", "Schueler",
       [&](std::string& b, std::string&) {
         // hdr + 4*rec is the first byte of record 5; the whole record is filled with bytes 0x01
         // to 0x07 in turn, so only pupil 5 is lost.
         for (std::size_t i = 0; i < rec; ++i) b[hdr + 4 * rec + i] = static_cast<char>(0x01 + i % 7);
       },
       allBut({5}), "Der Datensatz 5 ist unlesbar"},
      {"memo header damaged", "Projekte", [](std::string&, std::string& m) { m[0] = 0x7F; }, projects,
       "Memodatei"},
      {"memo pointer garbage in project 2", "Projekte",
       [&](std::string& b, std::string&) { b.replace(phdr + prec + 1 + 2 + 30 + 20 + 7 * 3, 10, "  xx!!  zz"); },
       {1, 3}, "Der Datensatz 2 ist unlesbar"},
      {"projects cut inside the last record", "Projekte",
       [&](std::string& b, std::string&) { b.resize(phdr + 2 * prec + 3); }, {1, 2}, "die Datei enthält aber 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    const std::string table = std::string(c.table) + ".dbf";
    std::string dbf = good.at(table);
    // Only Projekte has a memo file; for Schueler `memo` stays empty and is neither damaged nor
    // written.
    std::string memo = good.count(std::string(c.table) + ".fpt") ? good.at(std::string(c.table) + ".fpt") : "";
    c.damage(dbf, memo);
    writeBytes(data(table), dbf);
    if (!memo.empty()) writeBytes(data(std::string(c.table) + ".fpt"), memo);
    const auto damaged = snapshot(folders.data);

    // No: nothing in the data folder changes.
    {
      // The answer is left unset here, while the run below sets it to true, so this run declines
      // the recovery.
      RecordingUi ui;
      const FileCheckResult r = fileCheck(folders, ui, when);
      EXPECT_EQ(snapshot(folders.data), damaged);
      ASSERT_EQ(r.damaged.size(), 1u);
      EXPECT_FALSE(r.reorganised);
      EXPECT_EQ(r.recovered, 0);
      const auto* q = ui.find("question");
      ASSERT_NE(q, nullptr);
      EXPECT_NE(q->text.find("\u201E" + table + "\u201C"), std::string::npos) << q->text;
      EXPECT_NE(q->text.find(c.said), std::string::npos) << q->text;
      EXPECT_NE(q->text.find("Es wurde nichts verändert"), std::string::npos);
      EXPECT_NE(q->text.find(settings("Protokoll_CheckDBFStruktur_1.txt")), std::string::npos);
      // With no readable record the question speaks of an empty table; otherwise it gives the
      // readable count in the form "(n von", for example "(6 von" for the cut inside record 7.
      EXPECT_NE(q->text.find(c.readable.empty() ? std::string("leere Tabelle")
                                                : "(" + std::to_string(c.readable.size()) + " von "),
                std::string::npos)
          << q->text;
      // The literal uses single-byte escapes, so the protocol file is expected in a one-byte
      // encoding rather than UTF-8.
      EXPECT_NE(readBytes(settings("Protokoll_CheckDBFStruktur_1.txt")).find(": BESCH\xC4" "DIGT, nicht ver\xE4ndert"),
                std::string::npos);
    }
    // Yes: the damaged files stay as they were under the "Defekt_" name.
    {
      RecordingUi ui;
      ui.answer = true;
      const FileCheckResult r = fileCheck(folders, ui, when);
      EXPECT_EQ(r.recovered, 1);
      const auto after = snapshot(folders.data);
      // Files whose names start with the table name, such as its table and memo file, must
      // reappear byte for byte under the Defekt_ prefix; every other file must be untouched.
      for (const auto& [name, bytes] : damaged) {
        if (name.rfind(c.table, 0) == 0) {
          ASSERT_TRUE(after.count("Defekt_20261204_" + name)) << name;
          EXPECT_EQ(after.at("Defekt_20261204_" + name), bytes) << name;
        } else {
          EXPECT_EQ(after.at(name), bytes) << name;
        }
      }
      // The new table passes checkTable and holds exactly the readable records in order: pupils by
      // ZUNAME_S, projects by NR.
      EXPECT_TRUE(checkTable(data(table)).status.ok());
      std::vector<std::string> want;
      for (int i : c.readable)
        want.push_back(std::string(c.table) == "Schueler" ? "Name" + std::to_string(i) : std::to_string(i));
      EXPECT_EQ(names(table, std::string(c.table) == "Schueler" ? "ZUNAME_S" : "NR"), want);
      // Each recovered project keeps its own description, so the memo texts stay paired with their
      // records.
      if (std::string(c.table) == "Projekte") {
        for (const auto& row : readRows(data(table))) EXPECT_EQ(row.at("BESCHREIB"), "Beschreibung " + row.at("NR"));
      }
      // The recovered table is indexed: the next start finds nothing wrong and reorganises.
      RecordingUi next;
      const FileCheckResult again = fileCheck(folders, next, when);
      EXPECT_TRUE(again.damaged.empty());
      EXPECT_TRUE(again.reorganised);
    }
  }
}

// Damaged again on the same day: the files kept the first time stay as
// they were, the second ones are kept under the next free name.
TEST_F(DamagedTables, ASecondDamageOnTheSameDayKeepsBothUnderTheirOwnNames) {
  // Baseline lengths are applied to the current table too, because the second cut is taken from
  // the twelve-record table that the first recovery made.
  const std::string s = good.at("Schueler.dbf");
  const std::size_t hdr = le16(s, 8), rec = le16(s, 10);
  std::map<std::string, std::string> kept;  // damaged table bytes, by the name they are kept under
  // First the table is cut to 12 records and kept under the plain Defekt_ name; then the recovered
  // table is cut to 6 and must go to the _2 name while the first kept file stays as it was.
  for (const auto& [n, name] : {std::pair{12, "Defekt_20261204_Schueler.dbf"}, {6, "Defekt_20261204_Schueler_2.dbf"}}) {
    SCOPED_TRACE(name);
    const std::string cut = readBytes(data("Schueler.dbf")).substr(0, hdr + std::size_t(n) * rec);
    writeBytes(data("Schueler.dbf"), cut);
    RecordingUi ui;
    ui.answer = true;
    EXPECT_EQ(fileCheck(folders, ui, when).recovered, 1);
    kept[name] = cut;
    const auto after = snapshot(folders.data);
    // `kept` accumulates across both passes, so the second pass checks the first kept file again.
    for (const auto& [keptName, bytes] : kept) {
      ASSERT_TRUE(after.count(keptName)) << keptName;
      EXPECT_EQ(after.at(keptName), bytes) << keptName;
    }
    const auto* told = ui.find("info");
    ASSERT_NE(told, nullptr);
    EXPECT_NE(told->text.find("\u201E" + std::string(name) + "\u201C"), std::string::npos) << told->text;
    EXPECT_EQ(readRows(data("Schueler.dbf")).size(), std::size_t(n));
  }
}

// Only the memo file is damaged: every project is kept with its own fields,
// the memo fields whose text cannot be read are left empty, and the question
// and the box after the recovery say how many texts were lost.
TEST_F(DamagedTables, MemoDamageEmptiesOnlyTheTextsThatCannotBeRead) {
  // Six projects; each text fits one memo block, written in record order:
  // B1, B2, S2, B3, B4, B5, S5, B6.
  std::vector<Row> rows;
  // Six projects, each with BESCHREIB and with BESONDERES only for projects 2 and 5: eight memo
  // texts in all.
  for (int i = 1; i <= 6; ++i) {
    Row r{{"NR", Value(double(i))},
          {"TITEL", Value("Töpfern " + std::to_string(i))},
          {"LEITER", Value("Frau Groß " + std::to_string(i))},
          {"RAUM", Value("R" + std::to_string(100 + i))},
          {"BESCHREIB", Value("Beschreibung " + std::to_string(i))}};
    if (i == 2 || i == 5) r["BESONDERES"] = Value("Schürze " + std::to_string(i));
    rows.push_back(r);
  }
  // The old projects files and their index go first, so makeTable writes a fresh table and memo
  // file.
  fs::remove(data("Projekte.dbf"));
  fs::remove(data("Projekte.fpt"));
  fs::remove(data("Projekte.cdx"));
  makeTable(data("Projekte.dbf"), toFieldDefs(DBSTRUCTFROMSERVERCLASS(kDBPROJEKTE)), rows);
  {
    RecordingUi ui;
    // The check reorganises the new table, so the snapshot below holds a whole, indexed folder.
    ASSERT_TRUE(fileCheck(folders, ui, when).reorganised);
  }
  const auto whole = snapshot(folders.data);
  const std::string fpt = whole.at("Projekte.fpt");
  // The memo block size is read big-endian from bytes 6 and 7 of the memo header.
  const std::size_t block = (static_cast<unsigned char>(fpt[6]) << 8) | static_cast<unsigned char>(fpt[7]);
  // Eight texts of one block each after the header; the block arithmetic of the cases relies on
  // this.
  ASSERT_EQ(fpt.size(), xbase::MemoFile::kHeaderSize + 8 * block);

  const std::vector<std::string> none(6, "");
  struct Case {
    const char* name;
    std::function<void(std::optional<std::string>& memo)> damage;
    std::vector<std::string> beschreib, besonderes;  // per project afterwards
    int lost;
  };
  // A missing memo file or a block size of 0 loses all eight texts. Cutting after four blocks
  // keeps B1, B2, S2 and B3 in write order, so projects 1 to 3 keep their descriptions and project
  // 2 its BESONDERES, while the other four texts are lost.
  const Case cases[] = {
      {"memo file missing", [](std::optional<std::string>& m) { m.reset(); }, none, none, 8},
      {"block size 0", [](std::optional<std::string>& m) { (*m)[6] = (*m)[7] = 0; }, none, none, 8},
      {"cut in half",
       [&](std::optional<std::string>& m) { m->resize(xbase::MemoFile::kHeaderSize + 4 * block); },
       {"Beschreibung 1", "Beschreibung 2", "Beschreibung 3", "", "", ""}, {"", "Schürze 2", "", "", "", ""}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder so that a memo file from a previous case cannot survive the missing-memo
    // case.
    for (auto& e : fs::directory_iterator(folders.data)) fs::remove(e.path());
    std::optional<std::string> memo = fpt;
    c.damage(memo);
    for (const auto& [name, bytes] : whole)
      if (name != "Projekte.fpt") writeBytes(data(name), bytes);
    if (memo) writeBytes(data("Projekte.fpt"), *memo);
    const auto damaged = snapshot(folders.data);
    const std::string lostNow = std::to_string(c.lost) +
                                " Texte aus der Memodatei \u201EProjekte.fpt\u201C (zum Beispiel Beschreibungen) lassen "
                                "sich nicht mehr lesen; diese Felder bleiben in der neuen Tabelle leer.";
    {
      RecordingUi ui;
      // When declined, the folder must keep the damaged bytes, and the question must offer all 6
      // records, give the lost-text count and never say that no record is readable.
      fileCheck(folders, ui, when);  // answered no
      EXPECT_EQ(snapshot(folders.data), damaged);
      const auto* q = ui.find("question");
      ASSERT_NE(q, nullptr);
      EXPECT_NE(q->text.find("eine neue Tabelle mit den lesbaren Datensätzen (6 von 6) angelegt werden?\r\n\r\n" +
                             lostNow + " Alle anderen Felder der Datensätze werden übernommen."),
                std::string::npos)
          << q->text;
      EXPECT_EQ(q->text.find("kein Datensatz"), std::string::npos) << q->text;
    }
    RecordingUi ui;
    ui.answer = true;
    EXPECT_EQ(fileCheck(folders, ui, when).recovered, 1);
    const auto after = snapshot(folders.data);
    // Each Projekte file, the memo included when present, is kept unchanged under the Defekt_
    // prefix.
    for (const auto& [name, bytes] : damaged)
      if (name.rfind("Projekte", 0) == 0) {
        EXPECT_EQ(after.at("Defekt_20261204_" + name), bytes) << name;
      }
    const auto* told = ui.find("info");
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text, "Die neue Tabelle \u201EProjekte.dbf\u201C enthält 6 lesbare Datensätze. " +
                              std::to_string(c.lost) +
                              " Texte aus der Memodatei \u201EProjekte.fpt\u201C (zum Beispiel Beschreibungen) ließen "
                              "sich nicht mehr lesen; diese Felder sind in der neuen Tabelle leer. Die beschädigte Datei "
                              "bleibt als \u201EDefekt_20261204_Projekte.dbf\u201C im Datenordner erhalten.");
    const auto recovered = readRows(data("Projekte.dbf"));
    ASSERT_EQ(recovered.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i + 1);
      EXPECT_EQ(recovered[i].at("NR"), n);
      EXPECT_EQ(recovered[i].at("TITEL"), "Töpfern " + n);
      EXPECT_EQ(recovered[i].at("LEITER"), "Frau Groß " + n);
      EXPECT_EQ(recovered[i].at("RAUM"), "R10" + n);
      EXPECT_EQ(recovered[i].at("BESCHREIB"), c.beschreib[i]) << n;
      EXPECT_EQ(recovered[i].at("BESONDERES"), c.besonderes[i]) << n;
    }
    EXPECT_TRUE(checkTable(data("Projekte.dbf")).status.ok());
    // An independent reader sees the same records and texts.
    if (qx::test::commandOutput("/usr/bin/python3 -c 'import dbfread' 2>&1 && echo ok").find("ok") != std::string::npos) {
      // The path is our own temporary folder; no outside text reaches the command.
      std::ofstream(root + "/read.py")
          << "import dbfread\n"
             "t = dbfread.DBF('" + data("Projekte.dbf") + "', encoding='cp1252')\n"
             "for r in t: print(int(r['NR']), r['TITEL'], r['LEITER'], r['RAUM'], '|' + (r['BESCHREIB'] or '') + '|' "
             "+ (r['BESONDERES'] or '') + '|')\n";
      // Mirrors the script's print: fields separated by single spaces and both memo texts framed
      // by bars, so an emptied text shows as two adjacent bars.
      std::string expected;
      for (std::size_t i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i + 1);
        expected += n + " Töpfern " + n + " Frau Groß " + n + " R10" + n + " |" + c.beschreib[i] + "|" +
                    c.besonderes[i] + "|\n";
      }
      EXPECT_EQ(qx::test::commandOutput("/usr/bin/python3 " + root + "/read.py 2>&1"), expected);
    }
  }
}

// Temporary files of an interrupted pack, conversion or copy: gone when
// every table is whole, kept and named when a table is damaged or missing.
TEST_F(DamagedTables, LeftoverTemporaryFilesAreTidiedOnlyBesideWholeTables) {
  struct Case {
    const char* name;
    std::function<void()> spoil;
    bool removed;
    const char* because;
    bool secondName = false;  // a backup that is a second name of the pupils table
  };
  const std::string second = data("~qx5a5a5a5a.bak");
  const Case cases[] = {
      {"tables whole", [] {}, true, ""},
      // A rename on sshfs could not take such a backup back; the table itself stays.
      {"a second name of a whole table", [&] { ASSERT_EQ(::link(data("Schueler.dbf").c_str(), second.c_str()), 0); },
       true, "", true},
      {"pupils damaged", [&] { writeBytes(data("Schueler.dbf"), good.at("Schueler.dbf").substr(0, 700)); }, false,
       "Schueler.dbf ist beschädigt"},
      {"projects missing", [&] { fs::remove(data("Projekte.dbf")); }, false, "Projekte.dbf fehlt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    c.spoil();
    // Three leftovers in the program's temporary naming (a table copy, a backup and a cut-short
    // copy), plus .notiz.tmp, whose name is not one of these and which must survive every case.
    writeBytes(data("~qx0badc0de.dbf"), good.at("Schueler.dbf"));
    writeBytes(data("~qx12345678.bak"), "alt");
    writeBytes(data(".~qx0badc0de.dbf.5eed0123.tmp"), "halbe Kopie");  // a copy cut short
    writeBytes(data(".notiz.tmp"), "nicht von uns");
    RecordingUi ui;
    const FileCheckResult r = fileCheck(folders, ui, when);
    EXPECT_EQ(!fs::exists(data("~qx0badc0de.dbf")), c.removed);
    EXPECT_EQ(!fs::exists(data("~qx12345678.bak")), c.removed);
    EXPECT_EQ(!fs::exists(data(".~qx0badc0de.dbf.5eed0123.tmp")), c.removed);
    EXPECT_TRUE(fs::exists(data(".notiz.tmp")));
    // The hard link must never remain; where it existed, the table it named must still hold all 20
    // pupils.
    EXPECT_EQ(fs::exists(second), c.secondName && !c.removed);
    if (c.secondName) EXPECT_EQ(readRows(data("Schueler.dbf")).size(), std::size_t{kPupils});
    if (c.removed) {
      EXPECT_EQ(ui.count("alert"), 0);
      EXPECT_TRUE(r.reorganised);
      continue;
    }
    // Otherwise one alert names a leftover, gives the reason and says that the files were not
    // deleted.
    const auto* box = ui.find("alert");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->text.find("~qx0badc0de.dbf"), std::string::npos) << box->text;
    EXPECT_NE(box->text.find(c.because), std::string::npos) << box->text;
    EXPECT_NE(box->text.find("nicht gelöscht"), std::string::npos) << box->text;
  }
}

// A single bad byte in the pupils table makes both reorganisation variants refuse; each alerts
// once, and every file in the folder stays unchanged.
TEST_F(DamagedTables, ReorganisationRefusesAndLeavesEveryTableAlone) {
  std::string dbf = good.at("Schueler.dbf");
  // hdr + 3*rec is the first byte of record 4; '#' is neither a space nor '*', the two marks a
  // dBase record carries there, so the table counts as damaged.
  dbf[le16(dbf, 8) + 3 * le16(dbf, 10)] = '#';  // deletion mark of record 4
  writeBytes(data("Schueler.dbf"), dbf);
  const auto before = snapshot(folders.data);
  RecordingUi ui;
  EXPECT_FALSE(reorganisation(folders, ui, when));
  EXPECT_FALSE(reorganisationAlt(folders, ui));
  EXPECT_EQ(snapshot(folders.data), before);
  ASSERT_EQ(ui.count("alert"), 2);
  EXPECT_NE(ui.find("alert")->text.find("\u201ESchueler.dbf\u201C ist beschädigt"), std::string::npos);
  EXPECT_NE(ui.find("alert")->text.find("Es wurde nichts verändert"), std::string::npos);
}

}  // namespace
}  // namespace qx::data::test
