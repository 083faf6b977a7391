// A FIFO, a folder, a device, a link whose target is missing (an
// unmounted share) or a link to a valid file elsewhere under a table
// file's name: the start's check returns, names what it found, and neither
// creates, converts, reorganises nor replaces anything: a FIFO must not
// hang the start, a dead link must not be taken for a missing table and
// replaced by an empty one, and a link to a file elsewhere must not be
// replaced by a local copy that the edits then go to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "data/filecheck.h"
#include "data/reorganisation.h"
#include "data/schema.h"
#include "fixture.h"
#include "platform/xbase/server.h"
#include "tests/common/fifo_guard.h"

namespace qx::data::test {
namespace {

using xbase::FileKind;
using xbase::Value;

// Where a table file of the data folder was copied to before the test put
// something under its name: "Anderswo/" beside the data folder.
std::string elsewhere(const std::string& dataFile) {
  const fs::path p(dataFile);
  return (p.parent_path().parent_path() / "Anderswo" / p.filename()).string();
}

struct Kind {
  const char* what;
  FileKind kind;
  bool (*make)(const std::string&);
};

const Kind kKinds[] = {
    {"FIFO", FileKind::Fifo, [](const std::string& p) { return qx::test::makeFifo(p); }},
    {"folder", FileKind::Directory, [](const std::string& p) { return ::mkdir(p.c_str(), 0755) == 0; }},
    {"link to a device", FileKind::Device, [](const std::string& p) { return ::symlink("/dev/null", p.c_str()) == 0; }},
    {"link to an unmounted share", FileKind::DanglingLink,
     [](const std::string& p) { return ::symlink("/media/schulserver/daten/Schueler.dbf", p.c_str()) == 0; }},
    {"link to the file elsewhere", FileKind::Link,
     [](const std::string& p) { return ::symlink(elsewhere(p).c_str(), p.c_str()) == 0; }},
};

// Every name in the folder with what it holds: kind, link target, bytes.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string p = e.path().string();
    std::string what = xbase::fileKindName(xbase::fileKind(p));
    char target[512] = {};
    if (const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1); n > 0) what += std::string(" -> ") + target;
    if (xbase::fileKind(p) == FileKind::Regular && !e.is_symlink()) what += " " + readBytes(p);
    out[e.path().filename().string()] = what;
  }
  return out;
}

class DeviceFiles : public TempFolders {};

TEST_F(DeviceFiles, StartCheckNamesWhatItFoundAndReplacesNothing) {
  for (const Kind& k : kKinds) {
    for (const char* name : {"Schueler.dbf", "Projekte.fpt", "Schueler.cdx"}) {
      SCOPED_TRACE(std::string(k.what) + " as " + name);
      fs::remove_all(folders.data);
      fs::create_directories(folders.data);
      {
        RecordingUi ui;
        ASSERT_TRUE(fileCheck(folders, ui, when).reorganised);  // both tables with their orders
      }
      // A deleted pupil, so a reorganisation would change the table.
      {
        xbase::DBSERVER db(data("Schueler.dbf"));
        ASSERT_TRUE(db.USED() && db.APPEND() && db.FIELDPUT("ZUNAME_S", Value(std::string("Weg"))) && db.DELETE());
      }
      // A valid copy of the file elsewhere, for a link to point to.
      fs::remove_all(root + "/Anderswo");
      fs::create_directories(root + "/Anderswo");
      fs::copy_file(data(name), elsewhere(data(name)));
      const std::string outside = readBytes(elsewhere(data(name)));
      fs::remove(data(name));
      ASSERT_TRUE(k.make(data(name)));
      const auto before = snapshot(folders.data);

      RecordingUi ui;
      FileCheckResult r;
      ASSERT_TRUE(qx::test::endsWithin(30, {data(name)}, [&] { r = fileCheck(folders, ui, when); }))
          << "the start waited on the " << k.what;
      EXPECT_EQ(r.checkCode, kCheckNotAFile);
      EXPECT_FALSE(r.reorganised);
      ASSERT_EQ(r.special.size(), 1u);
      EXPECT_EQ(fs::path(r.special[0].path).filename().string(), name);
      EXPECT_EQ(r.special[0].kind, k.kind);
      EXPECT_EQ(snapshot(folders.data), before);
      const auto* alert = ui.find("alert");
      ASSERT_NE(alert, nullptr);
      EXPECT_NE(alert->text.find(std::string(name) + "\u201C ist " + xbase::fileKindText(k.kind)), std::string::npos)
          << alert->text;
      EXPECT_NE(alert->text.find("es wurde nichts verändert"), std::string::npos) << alert->text;
      if (k.kind == FileKind::Link) {
        EXPECT_EQ(r.special[0].target, elsewhere(data(name)));
        EXPECT_NE(alert->text.find("\u201E" + elsewhere(data(name)) + "\u201C"), std::string::npos) << alert->text;
        EXPECT_NE(alert->text.find("Datenverzeichnis"), std::string::npos) << alert->text;
      }
      const std::string protocol = readBytes(settings("Protokoll_CheckDBFStruktur_1.txt"));
      EXPECT_NE(protocol.find(": KEINE DATEI, nicht ver\xE4ndert"), std::string::npos) << protocol;
      EXPECT_EQ(protocol.find("Neu angelegt"), std::string::npos) << protocol;

      // The reorganisation from the menu refuses the same way.
      RecordingUi menu;
      EXPECT_FALSE(reorganisation(folders, menu, when));
      EXPECT_EQ(snapshot(folders.data), before);
      ASSERT_NE(menu.find("alert"), nullptr);
      EXPECT_NE(menu.find("alert")->text.find(name), std::string::npos);
      // Nor does a later edit open the table through what is under its names.
      if (!std::string(name).ends_with(".cdx")) {
        xbase::Table t;
        EXPECT_EQ(t.open(xbase::withExtension(data(name), ".dbf")).code(), xbase::Code::NotAFile);
      }
      // The file elsewhere was neither written nor replaced.
      EXPECT_EQ(readBytes(elsewhere(data(name))), outside);
    }
  }
}

}  // namespace
}  // namespace qx::data::test
