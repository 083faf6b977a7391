// The assignment and the recount refuse damaged or unreadable tables and
// write nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "data/tableclasses.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

// Opens the pupils table under `folder`, which must end in a separator, as SchoolTest's folder
// does.
struct Pupils : data::DBSCHUELER_VO {
  explicit Pupils(const std::string& folder) : data::DBSCHUELER_VO(folder + "Schueler.dbf") {}
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
// Reads the little-endian 16-bit value at byte offset `at`, as dBASE headers store it: bytes 0x21
// 0x01 give 289.
std::size_t le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

class DamagedInput : public SchoolTest {};

TEST_F(DamagedInput, AssignmentAndRecountRefuseAndWriteNothing) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(std::string&)> damage;
  };
  // In the dBASE header, byte 4 is the low byte of the record count, offset 8 holds the header
  // length and offset 10 the record length. So header plus one record length is where the second
  // record starts. The wish case skips two records, the third record's deletion byte and
  // 14+20+20+1 bytes of its fields. 'Q' overwrites the first project record's deletion byte.
  const Case cases[] = {
      {"pupils record count flipped", "Schueler.dbf", [](std::string& b) { b[4] ^= 0x40; }},
      {"pupils cut inside a record", "Schueler.dbf", [](std::string& b) { b.resize(b.size() - 20); }},
      {"garbage in a pupil record", "Schueler.dbf",
       [](std::string& b) { b.replace(le16(b, 8) + le16(b, 10), le16(b, 10), std::string(le16(b, 10), '\x02')); }},
      {"bad wish number bytes", "Schueler.dbf",
       [](std::string& b) { b.replace(le16(b, 8) + 2 * le16(b, 10) + 1 + 14 + 20 + 20 + 1, 2, "x#"); }},
      {"projects record count flipped", "Projekte.dbf", [](std::string& b) { b[4] ^= 0x08; }},
      {"garbage in a project record", "Projekte.dbf", [](std::string& b) { b[le16(b, 8)] = 'Q'; }},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(std::string(c.name) + (run == 0 ? ": assignment" : ": recount"));
      makeProjects(folder, {{1, 2, false, 1, 1, 1, 1, 1, 1}, {2, 2, false, 1, 1, 1, 1, 1, 1}});
      makePupils(folder, {{"5a", "A", "a", 0, 1, 2, 0, 0}, {"5a", "B", "b", 0, 2, 1, 0, 0}, {"5a", "C", "c", 0, 1, 0, 0, 0}});
      // The snapshots are taken after the damage, so the comparisons below demand that neither run
      // writes a single byte to either table.
      std::string bytes = bytesOf(folder + c.file);
      c.damage(bytes);
      writeBytes(folder + c.file, bytes);
      const std::string projects = bytesOf(folder + "Projekte.dbf");
      const std::string pupils = bytesOf(folder + "Schueler.dbf");
      RecordingUi ui;
      {
        Pupils s(folder);
        const AssignOutcome out = run == 0 ? PSHZUORDNEN(s, folder, ui) : EINTRAGEN(s, folder, ui);
        EXPECT_EQ(out.kind, AssignOutcome::Refused);
        EXPECT_TRUE(s.CLOSE());
      }
      // Closes every table the run opened before the files are read back.
      xb::DBSERVER::CLOSEALL();
      EXPECT_EQ(bytesOf(folder + "Projekte.dbf"), projects);
      EXPECT_EQ(bytesOf(folder + "Schueler.dbf"), pupils);
      // There must be exactly one alert, saying the run was not started and nothing was changed,
      // and no box reporting an assignment.
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].kind, "alert");
      EXPECT_NE(ui.boxes[0].text.find("wurde nicht gestartet"), std::string::npos) << ui.boxes[0].text;
      EXPECT_NE(ui.boxes[0].text.find("Es wurde nichts verändert"), std::string::npos) << ui.boxes[0].text;
      for (const RecordingUi::Box& b : ui.boxes) EXPECT_EQ(b.text.find("zugeordnet"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qx::projectdays::test
