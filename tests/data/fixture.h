// Temporary data and settings folders, table builders and a recording UI.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/filecheck.h"
#include "data/services.h"
#include "platform/win/failpoint.h"
#include "platform/win/failpoint_testing.h"
#include "platform/xbase/files.h"
#include "platform/xbase/table.h"

namespace qx::data::test {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CRLF pairs and single bytes come back as they are; a
// file that cannot be opened yields an empty string, which tests then see as a byte mismatch.
inline std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Everything the maintenance showed, in order.
class RecordingUi : public MaintenanceUi {
 public:
  // The meaning of caption and text depends on kind: a "step" event keeps the step number in
  // caption, and a "steps" event keeps the count in text.
  struct Event {
    std::string kind, caption, text;
  };
  std::vector<Event> events;
  // Goes up on Show and down on EndDialog, so it stays at zero when every progress window shown
  // was also ended.
  int windowsOpen = 0;
  std::vector<int> percents;

  // Records the opening, then returns a box that logs its text updates and its end under the same
  // caption, so a test can pair opening and closing; the box keeps a raw pointer to this recorder
  // and must not outlive it.
  std::unique_ptr<StatusBox> statusBox(const std::string& caption, const std::string& text) override {
    events.push_back({"status", caption, text});
    struct Box : StatusBox {
      RecordingUi* ui;
      std::string caption;
      void ANZEIGE(const std::string& t) override { ui->events.push_back({"status.text", caption, t}); }
      void ENDDIALOG() override { ui->events.push_back({"status.end", caption, ""}); }
    };
    auto b = std::make_unique<Box>();
    b->ui = this;
    b->caption = caption;
    return b;
  }
  // Creating the window records nothing; only its caption, messages and end become events, and
  // percents go to their own list after clampPercent.
  std::unique_ptr<ProgressTarget> progressWindow() override {
    struct Win : ProgressTarget {
      RecordingUi* ui;
      void setCaption(const std::string& c) override { ui->events.push_back({"progress.caption", c, ""}); }
      void Show() override { ++ui->windowsOpen; }
      void MESSAGE(const std::string& t) override { ui->events.push_back({"progress.message", "", t}); }
      void PERCENT(double v) override { ui->percents.push_back(clampPercent(v)); }
      void EndDialog() override {
        --ui->windowsOpen;
        ui->events.push_back({"progress.end", "", ""});
      }
    };
    auto w = std::make_unique<Win>();
    w->ui = this;
    return w;
  }
  // The count is stored as text, e.g. a count of 2 is recorded as "2", which is what tests compare
  // against.
  std::unique_ptr<StepProgress> stepProgress(const std::string& caption, int count) override {
    events.push_back({"steps", caption, std::to_string(count)});
    struct Steps : StepProgress {
      RecordingUi* ui;
      void step(int n, const std::string& t) override { ui->events.push_back({"step", std::to_string(n), t}); }
      void ENDDIALOG() override { ui->events.push_back({"steps.end", "", ""}); }
    };
    auto s = std::make_unique<Steps>();
    s->ui = this;
    return s;
  }
  void info(const std::string& c, const std::string& t) override { events.push_back({"info", c, t}); }
  void alert(const std::string& c, const std::string& t) override { events.push_back({"alert", c, t}); }
  bool question(const std::string& c, const std::string& t) override {
    events.push_back({"question", c, t});
    return answer;
  }
  bool answer = false;  // the reply to every question
  void infoValue(const std::string& t) override { events.push_back({"value", "", t}); }
  // These calls are accepted but leave no trace in events.
  void waitCursor(bool) override {}
  void processMessages() override {}

  // Counts events whose kind matches exactly; "status" does not match "status.end".
  int count(const std::string& kind) const {
    int n = 0;
    for (const Event& e : events) n += e.kind == kind;
    return n;
  }
  // Returns the first matching event; the pointer points into events and is invalidated when later
  // calls push more events.
  const Event* find(const std::string& kind) const {
    for (const Event& e : events)
      if (e.kind == kind) return &e;
    return nullptr;
  }
};

// Fails the n-th occurrence of one named step.
struct FailPlan {
  // The state lives in function-local statics because hook is passed as a plain function pointer
  // that cannot capture; a second FailPlan therefore overwrites the step and count of the first.
  static std::string& step() {
    static std::string s;
    return s;
  }
  static int& nth() {
    static int n = 1;
    return n;
  }
  static int& seen() {
    static int n = 0;
    return n;
  }
  // Only calls for the planned step are counted, and the hook is true on exactly one of them: with
  // nth 3 the first two matching calls give false, the third gives true, and a fourth gives false
  // again because seen is then 4.
  static bool hook(std::string_view s) { return s == step() && ++seen() == nth(); }
  FailPlan(const std::string& s, int n = 1) {
    step() = s;
    nth() = n;
    seen() = 0;
    win::setFailPoint(&FailPlan::hook);
  }
  // Unhooks first, so no later step can fail, then clears the step name.
  ~FailPlan() {
    win::setFailPoint(nullptr);
    step().clear();
  }
  // True once the n-th matching step has been reached, i.e. the planned failure was actually
  // triggered.
  bool hit() const { return seen() >= nth(); }
};

// Each test gets its own new root from mkdtemp with a Daten and an Einstellungen folder; the
// folder paths end in '/', so data() and settings() only append a file name, and TearDown deletes
// the whole tree.
class TempFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qxdata-XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl's own buffer, so afterwards tmpl holds the
    // created path; on failure the assertion ends SetUp.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    fs::create_directories(root + "/Daten");
    fs::create_directories(root + "/Einstellungen");
    folders.data = root + "/Daten/";
    folders.settings = root + "/Einstellungen/";
    // tm_year counts from 1900 and tm_mon from zero, so 11 is the twelfth month; this fixed moment
    // is what the expected protocol headers print.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 4;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
  }
  void TearDown() override { fs::remove_all(root); }

  std::string data(const std::string& name) const { return folders.data + name; }
  std::string settings(const std::string& name) const { return folders.settings + name; }

  using Row = std::map<std::string, xbase::Value>;
  // Creates a table with the given fields and records; rows marked with
  // "*" = true are deleted afterwards.
  void makeTable(const std::string& path, const std::vector<xbase::FieldDef>& defs, const std::vector<Row>& rows) {
    // Fields are filled in map order, so "*" (which sorts before letters) marks the record deleted
    // before its other fields are set.
    ASSERT_TRUE(xbase::Table::create(path, defs).ok());
    xbase::Table t;
    ASSERT_TRUE(t.open(path, {.exclusive = true}).ok());
    for (const Row& r : rows) {
      std::uint32_t recno = 0;
      ASSERT_TRUE(t.append(&recno).ok());
      for (const auto& [name, v] : r) {
        if (name == "*") {
          ASSERT_TRUE(t.setDeleted(recno, true).ok());
          continue;
        }
        // An unknown field name gives a negative index, and the failure message names that field.
        const int i = t.fieldIndex(name);
        ASSERT_GE(i, 0) << name;
        ASSERT_TRUE(t.putField(recno, i, v).ok()) << name;
      }
    }
    EXPECT_TRUE(t.close().ok());
  }

  // The visible records of a table as rows of text values (trailing blanks cut).
  std::vector<std::map<std::string, std::string>> readRows(const std::string& path) {
    // Walks the table from goTop with skip(1) until eof; strings lose trailing blanks, doubles are
    // printed with %g (1.0 becomes "1", 12.5 stays "12.5"), and any other value kind becomes empty
    // text.
    std::vector<std::map<std::string, std::string>> out;
    xbase::Table t;
    EXPECT_TRUE(t.open(path).ok());
    EXPECT_TRUE(t.goTop().ok());
    while (!t.eof()) {
      std::map<std::string, std::string> row;
      for (int i = 0; i < t.fieldCount(); ++i) {
        xbase::Value v;
        EXPECT_TRUE(t.fieldGet(i, &v).ok());
        std::string text;
        if (auto* s = std::get_if<std::string>(&v)) {
          text = *s;
          while (!text.empty() && text.back() == ' ') text.pop_back();
        } else if (auto* d = std::get_if<double>(&v)) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%g", *d);
          text = buf;
        }
        row[t.fields()[i].name] = text;
      }
      out.push_back(row);
      // Without this break, a skip that fails and does not reach eof would loop forever.
      if (!t.skip(1).ok()) {
        ADD_FAILURE() << "skip in " << path;
        break;
      }
    }
    return out;
  }

  std::string root;
  MaintenanceFolders folders;
  std::tm when{};
};

}  // namespace qx::data::test
