// The engine's copy of one file: what the file module reports comes back as
// the engine's Status; a refused or failed copy leaves the target as it was
// and no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "data/tools.h"
#include "fixture.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/heldfiles.h"
#include "tests/common/fifo_guard.h"

namespace qx::data::test {
namespace {

using xbase::Code;

// Names of the entries directly in `folder`, as a sorted set, so two listings compare equal
// whatever order the directory yields them in.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Writes `bytes` as the whole file at `path`, truncating what was there.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class CopyFile : public TempFolders {};

TEST_F(CopyFile, FailuresComeBackAsTheEngineStatusAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(const std::string& from, const std::string& to)> arrange;
    const char* failStep;
    Code code;
  };
  // Descriptor opened by the held-open case; it is captured by reference so the loop can close it
  // after the copy and reset it for the next case.
  int held = -1;
  const Case cases[] = {
      {"source is a FIFO",
       [](const std::string& from, const std::string&) {
         fs::remove(from);
         ASSERT_TRUE(qx::test::makeFifo(from));
       },
       nullptr, Code::NotAFile},
      {"source missing", [](const std::string& from, const std::string&) { fs::remove(from); }, nullptr,
       Code::FileNotFound},
      {"target held open",
       [&](const std::string&, const std::string& to) {
         held = xbase::openRegular(to, O_RDONLY, 0, nullptr);
         ASSERT_GE(held, 0);
       },
       nullptr, Code::SharingViolation},
      {"copy cut short", [](const std::string&, const std::string&) {}, win::failpoint::kCopyWrite, Code::Io},
      {"fail point before the rename", [](const std::string&, const std::string&) {}, "copy.rename", Code::Io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = data("Neu.dbf"), to = data("Ziel.dbf");
    put(from, std::string(1000, 'n'));
    put(to, "alt");
    c.arrange(from, to);
    // Taken after arrange, so the FIFO or the held file already counts as present and only files
    // the copy leaves behind show up as a difference.
    const std::set<std::string> before = namesIn(folders.data);
    xbase::Status s;
    {
      // The plan lives only in this block, so the fail point is armed for the copy alone and not
      // for the checks that follow.
      std::unique_ptr<FailPlan> plan;
      if (c.failStep) plan = std::make_unique<FailPlan>(c.failStep);
      ASSERT_TRUE(qx::test::endsWithin(10, {from}, [&] { s = copyFileSafe(from, to); }));
    }
    xbase::closeHeld(held);
    held = -1;
    EXPECT_EQ(s.code(), c.code) << s.toString();
    EXPECT_EQ(readBytes(to), "alt");
    EXPECT_EQ(namesIn(folders.data), before);
    // Removed so that the next case starts from a fresh source written by put.
    fs::remove(from);
  }
}

}  // namespace
}  // namespace qx::data::test
