// The check after a run: the index files as the next workstation finds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "platform/xbase/server.h"
#include "platform/xbase/server_bag.h"
#include "platform/xbase/table.h"

namespace qx::multiuser {

// Opened as the next workstation opens them, both tables' index files are
// in step and without a mark, and every order walks every visible record.
inline void expectIndexesSound(const std::string& folder) {
  for (const char* name : {"Schueler", "Projekte"}) {
    SCOPED_TRACE(name);
    qx::xbase::DBSERVER s(folder + name + ".dbf");
    ASSERT_TRUE(s.USED());
    EXPECT_TRUE(s.indexStatus().ok()) << s.indexStatus().toString();
    std::set<std::uint32_t> visible;
    for (std::uint32_t r = 1; r <= s.RECCOUNT(); ++r)
      if (s.GOTO(r) && !s.DELETED()) visible.insert(r);
    for (int n = 1; n <= s.ORDERCOUNT(); ++n) {
      SCOPED_TRACE(s.ORDERNAME(n));
      const auto info = s.ORDERINFO(s.ORDERNAME(n));
      if (!info || !info->condition.empty()) continue;
      ASSERT_TRUE(s.SETORDER(n));
      std::set<std::uint32_t> walked;
      for (s.GOTOP(); !s.EOF_() && walked.size() <= visible.size(); s.SKIP()) walked.insert(s.RECNO());
      EXPECT_EQ(walked, visible);
    }
    EXPECT_TRUE(s.CLOSE());
    qx::xbase::Table t;
    ASSERT_TRUE(t.open(folder + name + ".dbf", {.exclusive = false, .readOnly = true}).ok());
    qx::xbase::IndexBag bag(t);
    ASSERT_TRUE(bag.open(folder + name + ".cdx", true).ok());
    bool inStep = false, pending = true;
    std::string detail;
    ASSERT_TRUE(bag.verify(&inStep, &detail).ok());
    ASSERT_TRUE(bag.pending(&pending).ok());
    EXPECT_TRUE(inStep) << detail;
    EXPECT_FALSE(pending);
  }
}

}  // namespace qx::multiuser
