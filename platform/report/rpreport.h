// RpReport: one report definition filled from a table of the data folder.
//
// Contract:
// - Created with the owner window, the full path of the definition file and
//   the data folder. The file is used when it carries our signature and
//   parses; otherwise the built-in definition registered under the file's
//   name (without regard to case) stands in. IsValid() tells whether a
//   definition was found, its table opens, its order exists and its
//   expressions compile. Nothing here throws or shows a box, except Print
//   without a printer (below).
// - Filters, order and variables may be set in any order before output;
//   records are read at output time. Filters combine with AND: the
//   definition's own, an expression text (closed evaluator only) and
//   structured filters "field equals value" / "field is one of values",
//   which compare values and never build expression text. Text fields
//   compare exactly, trailing blanks aside.
// - PrintPreview and Print go through the one output path (output.h);
//   false with errorText() when the report could not be laid out, false
//   without it when the output was cancelled or failed (already told).
// - Close releases the table; the object can then only be destroyed.
// - Reports made with the ListRun of a run of lists read their table and
//   definition file through the run (reporttable.h) instead of opening
//   and reading them each.
#pragma once

#include "platform/report/definition.h"
#include "platform/report/output.h"
#include "platform/xbase/value.h"

#include <memory>
#include <string>
#include <vector>

namespace qx::gui {
class Window;
}

namespace qx::report {

class ListRun;

// The printer device of a report: the system's default printer.
class PtrDevice {
 public:
  void SetPrinterToDefault() { useDefault_ = true; }
  bool usesDefault() const { return useDefault_; }

 private:
  bool useDefault_ = false;
};

// Built-in definitions, by file name ("KL_WAHL.RPT"); names match without
// regard to case.
void registerBuiltInDefinition(const std::string& fileName, const std::string& json);
const std::string* builtInDefinition(const std::string& fileName);

class RpReport {
 public:
  RpReport(gui::Window* owner, const std::string& reportFile, const std::string& dataFolder,
           ListRun* run = nullptr);
  ~RpReport();
  RpReport(const RpReport&) = delete;
  RpReport& operator=(const RpReport&) = delete;

  bool IsValid() const { return valid_; }
  const std::string& errorText() const { return error_; }
  // True when the built-in definition stands in for the file.
  bool builtIn() const { return builtIn_; }
  const Definition& definition() const { return def_; }

  void FilterExpression(const std::string& expression);
  void FilterEquals(const std::string& field, const xbase::Value& value);
  void FilterIn(const std::string& field, const std::vector<xbase::Value>& values);
  void SetIndex(const std::string& indexFile, const std::string& order);
  void SetVariableValue(const std::string& name, const std::string& value);
  PtrDevice& PrinterDevice() { return device_; }
  // The list's name for a PDF file without a printer (the document name
  // when not set).
  void SetOutputName(const std::string& name) { outputName_ = name; }

  // Lays the report out from the current records; false with errorText().
  [[nodiscard]] bool layout(Document* out);
  // The same on another sheet with other margins (the preview's page
  // set-up); false with the reason when the list does not fit there.
  [[nodiscard]] bool layoutFor(const PageSetup& setup, Document* out, std::string* why);

  bool PrintPreview(const std::string& title, const std::string& printFile, const std::string& docName,
                    const std::string& message);
  bool Print(const std::string& title, const std::string& printFile, const std::string& docName,
             const std::string& message);
  // The list laid out (for out->page when set), with the job Print hands
  // on, for a run that prints its lists in turn (printInTurn); false with
  // errorText() or when the list does not fit that page.
  [[nodiscard]] bool listing(const std::string& title, const std::string& printFile, const std::string& docName,
                             const std::string& message, Listing* out);
  // Writes the report as a PDF file.
  [[nodiscard]] bool exportPdf(const std::string& path, const std::string& title = {});
  void Close();

 private:
  struct Filter {
    std::string field;
    std::vector<xbase::Value> values;
  };
  struct Impl;
  bool layoutOn(const Definition& def, Document* out);
  OutputJob job(const std::string& title, const std::string& printFile, const std::string& docName,
                const std::string& message);

  gui::Window* owner_;
  std::string dataFolder_;
  Definition def_;
  bool valid_ = false;
  bool builtIn_ = false;
  bool closed_ = false;
  std::string error_;
  std::string expression_;
  std::vector<Filter> filters_;
  std::string indexFile_, indexOrder_;
  std::vector<std::pair<std::string, std::string>> variables_;
  std::string outputName_;
  PtrDevice device_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qx::report
