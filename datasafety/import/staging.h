// A private staging folder inside the data folder (same file system, so
// staged files reach their place by rename), removed with everything in
// it when the object goes; and the step that puts a staged pupils table
// in place of the data folder's one.
#pragma once

#include <string>

namespace qx::datasafety {

class Staging {
 public:
  // Creates "~qxImport-XXXXXX/" in `dataFolder` (mode 0700).
  explicit Staging(const std::string& dataFolder);
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  bool ok() const { return !folder_.empty(); }
  const std::string& folder() const { return folder_; }  // ends with "/"
  void remove();

 private:
  std::string folder_;
};

struct CommitOutcome {
  bool ok = false;
  std::string text;    // the box text when not ok
  std::string detail;  // for the log
};

// Copies the data folder's pupils table files to `safetyFolder` (one
// generation: files of an earlier copy that the table no longer has go),
// then replaces "Schueler.dbf" with its index (and drops a memo file) by
// the staged "Schueler.*" in one checked step. A table in use anywhere is
// not touched.
CommitOutcome commitPupilsTable(const Staging& stage, const std::string& dataFolder, const std::string& safetyFolder);

}  // namespace qx::datasafety
