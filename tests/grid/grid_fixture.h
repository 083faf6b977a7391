// A small pupils-like table made in a temporary folder, and a grid on it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/grid/bbrowser.h"
#include "platform/gui/app.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "platform/xbase/server.h"
#include "platform/xbase/table.h"

namespace gridtest {

namespace fs = std::filesystem;
using qx::xbase::DBSERVER;
using qx::xbase::FieldDef;
using qx::xbase::Value;

// One pupil as it is written into the table; GEBURT is not held here but derived from the pupil's
// position in the list.
struct Pupil {
  const char* klasse;
  const char* name;
  double sex;
  double projekt;
  bool aktiv;
  const char* notiz;
};

// Record numbers 1..7; record 4 is deleted by the fixture.
inline const std::vector<Pupil>& pupils() {
  // Built once, on first use. A pupil's position in this list plus one is its record number, and
  // expectedOrder and the tests rely on that.
  static const std::vector<Pupil> p = {
      {"7b", "Müller", 1, 3, true, "Erste Zeile\r\nzweite Zeile"},
      {"5a", "Zander", 0, 0, false, ""},
      {"7a", "Becker", 1, 0, true, "kurz"},
      {"6c", "Gelöscht", 0, 2, false, ""},
      {"5a", "Adler", 2, 1, false, ""},
      {"9d", "Öztürk", 0, 12, true, ""},
      {"6a", "Schulz", 1, 5, false, ""},
  };
  return p;
}

class GridTest : public ::testing::Test {
 protected:
  // A Qt application must exist before any widget is made. mkdtemp replaces the six X's with a
  // unique name and creates the folder, so each test gets a fresh table. The answerer records each
  // dialog in boxes and answers it with OK, so no message box waits for a user.
  void SetUp() override {
    qx::gui::ensureQtApplication();
    std::string templ = (fs::temp_directory_path() / "qxgridXXXXXX").string();
    dir_ = ::mkdtemp(templ.data());
    path_ = dir_ + "/Schueler.dbf";
    makeTable(path_);
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) {
      boxes.push_back(b);
      return qx::gui::IDOK;
    });
  }

  // The grid is released before the server it shares. The answerer is cleared so a later test
  // never writes into this fixture's boxes, and remove_all takes an error code so a folder it
  // cannot remove does not throw.
  void TearDown() override {
    grid.reset();
    server.reset();
    qx::gui::setDialogAnswerer(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes the pupils in list order, with GEBURT set to the nth of January 2010 (record 3 gets
  // 03.01.2010). It then creates three orders and deletes record 4 last, so that record stays in
  // the file and its indexes but is marked deleted. The rows test expects PROJEKT to run
  // descending, following the order condition set just before it.
  static void makeTable(const std::string& path) {
    const std::vector<FieldDef> fields = {{"KLASSE", 'C', 14, 0}, {"NAME", 'C', 20, 0},  {"SEX", 'N', 1, 0},
                                          {"PROJEKT", 'N', 2, 0}, {"AKTIV", 'L', 1, 0}, {"GEBURT", 'D', 8, 0},
                                          {"NOTIZ", 'M', 10, 0}};
    ASSERT_TRUE(qx::xbase::Table::create(path, fields));
    DBSERVER s(path, false);
    ASSERT_TRUE(s.USED());
    int n = 0;
    for (const Pupil& p : pupils()) {
      ++n;
      ASSERT_TRUE(s.APPEND());
      EXPECT_TRUE(s.FIELDPUT("KLASSE", Value(std::string(p.klasse))));
      EXPECT_TRUE(s.FIELDPUT("NAME", Value(std::string(p.name))));
      EXPECT_TRUE(s.FIELDPUT("SEX", Value(p.sex)));
      EXPECT_TRUE(s.FIELDPUT("PROJEKT", Value(p.projekt)));
      EXPECT_TRUE(s.FIELDPUT("AKTIV", Value(p.aktiv)));
      EXPECT_TRUE(s.FIELDPUT("GEBURT", Value(qx::xbase::Date::fromYmd(2010, 1, n))));
      EXPECT_TRUE(s.FIELDPUT("NOTIZ", Value(std::string(p.notiz))));
    }
    ASSERT_TRUE(s.CREATEORDER("KLASSE", "", "KLASSE+NAME"));
    ASSERT_TRUE(s.CREATEORDER("NAME", "", "NAME"));
    ASSERT_TRUE(s.SETORDERCONDITION("", true));
    ASSERT_TRUE(s.CREATEORDER("PROJEKT", "", "PROJEKT"));
    ASSERT_TRUE(s.GOTO(4));
    ASSERT_TRUE(s.DELETE());
  }

  // Opens the table shared and binds a grid of `w` x `h` pixels, shown.
  void open(const std::vector<std::string>& fields = {}, int w = 700, int h = 300) {
    server = std::make_shared<DBSERVER>(path_);
    ASSERT_TRUE(server->USED());
    grid = std::make_unique<qx::grid::BBROWSER>();
    grid->resize(w, h);
    ASSERT_TRUE(grid->USE(server, fields));
    grid->show();
    QApplication::processEvents();
  }

  // Record numbers of the grid's rows as the grid lists them, row 0 first.
  std::vector<std::uint32_t> shownRecnos() const {
    std::vector<std::uint32_t> r;
    for (int i = 0; i < grid->rowCount(); ++i) r.push_back(grid->recnoAt(i));
    return r;
  }

  // A field of a record as the file holds it now, read by a handle of its own.
  Value fileValue(std::uint32_t recno, const char* field) const {
    // Uses a handle of its own, opened with the same arguments as the read-only test, so the value
    // comes from the file rather than from the grid's server.
    DBSERVER s(path_, true, true);
    s.GOTO(recno);
    return s.FIELDGET(field);
  }

  std::string dir_;
  std::string path_;
  std::shared_ptr<DBSERVER> server;
  std::unique_ptr<qx::grid::BBROWSER> grid;
  // Every dialog shown since SetUp, in order; tests clear it before a step whose reports they
  // count.
  std::vector<qx::gui::DialogShown> boxes;
};

}  // namespace gridtest
