// What a diskette window shows while it packs or unpacks: its file text
// and bar after each file progress event.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <set>
#include <string_view>

#include <QApplication>
#include <gtest/gtest.h>

#include "datasafety/vers3/diskettewnd.h"
#include "foundation/trace.h"
#include "platform/win/failpoint.h"

namespace qx::datasafety::test {

struct Shown {
  std::string window;  // the layout's resource: "BackupWnd", "RestoreWnd"
  std::string file;    // FILETEXT
  int low = 0, high = 0, pos = 0;
  bool operator==(const Shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << s.window << " \"" << s.file << "\" " << s.low << ".." << s.high << " @" << s.pos;
}

// Records what the windows show while it lives, and the routine that
// handled each event as the call stack names it.
struct ShownRecorder {
  std::vector<Shown> seen;
  std::set<std::string> routines;
  ShownRecorder()
      : scope_([this](std::string_view step) {
          if (step != failpoint::kProgressShown) return false;
          const DisketteWnd* w = shownWindow();
          if (w == nullptr) {
            ADD_FAILURE() << "no single diskette window";
            return false;
          }
          seen.push_back({w->resourceName(), w->fileText(), w->barLow(), w->barHigh(), w->barValue()});
          routines.insert(innermostRoutine());
          return false;
        }) {}
  ShownRecorder(const ShownRecorder&) = delete;
  ShownRecorder& operator=(const ShownRecorder&) = delete;

 private:
  // The one diskette window there is; null when there is none or more.
  static const DisketteWnd* shownWindow() {
    const DisketteWnd* found = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
      const auto* w = dynamic_cast<const DisketteWnd*>(widget);
      if (w == nullptr) continue;
      if (found != nullptr) return nullptr;
      found = w;
    }
    return found;
  }
  win::FailPointScope scope_;
};

// What a window shows for one file of `size` bytes shown as `name`: at its
// start the name and a bar of 1 to size / 32,768 (at least 1) at 1, one
// step per further piece of 32,768 bytes up to the bar's end, at its end
// no name and the bar at 1 of 1 to 10.
inline std::vector<Shown> shownFor(const std::string& window, const std::string& name, std::uint64_t size) {
  const int high = size / 32768 > 1 ? static_cast<int>(size / 32768) : 1;
  std::vector<Shown> out{{window, name, 1, high, 1}};
  int pos = 1;
  for (std::uint64_t done = 0; done < size; done += 32768) {
    pos = std::min(pos + 1, high);
    out.push_back({window, name, 1, high, pos});
  }
  out.push_back({window, "", 1, 10, 1});
  return out;
}

}  // namespace qx::datasafety::test
