// qxbench <folder> [workload ...]: runs the named workloads (all by default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench.h"

namespace qx::bench {

// A function-local static is built on its first call, not at a fixed point of static
// initialization.
std::vector<Workload>& workloads() {
  static std::vector<Workload> all;
  return all;
}

}  // namespace qx::bench

int main(int argc, char** argv) {
  using namespace qx::bench;
  // Without a folder, exits with 2 after listing every registered workload.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [workload ...]\nworkloads:\n", argv[0]);
    for (const Workload& w : workloads()) std::fprintf(stderr, "  %-24s %s\n", w.name.c_str(), w.description.c_str());
    return 2;
  }
  const std::string folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Sorts a copy by order, then by name; orders 100, 110, 120 run pupils_append before
  // pupils_read, which reads the file it wrote.
  std::vector<Workload> list = workloads();
  std::sort(list.begin(), list.end(), [](const Workload& a, const Workload& b) {
    return a.order != b.order ? a.order < b.order : a.name < b.name;
  });
  int failures = 0;
  for (const Workload& w : list) {
    // Extra arguments keep only workloads of exactly that name; a name that matches none runs
    // nothing and prints nothing.
    if (argc > 2 && std::find(argv + 2, argv + argc, w.name) == argv + argc) continue;
    const auto start = std::chrono::steady_clock::now();
    const Outcome out = w.run(folder);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Setup and check time are subtracted: total 5.0 s, setup 1.2, check 0.3 gives 3.5 s for the
    // rate.
    const double secs = total - out.setupSeconds - out.checkSeconds;
    if (!out.error.empty()) {
      std::printf("%-24s FAILED: %s\n", w.name.c_str(), out.error.c_str());
      ++failures;
      continue;
    }
    std::printf("%-24s %10llu items %10.3f s %12.0f items/s  %s", w.name.c_str(),
                static_cast<unsigned long long>(out.items), secs, secs > 0 ? out.items / secs : 0.0, out.note.c_str());
    if (out.setupSeconds > 0) std::printf(" (input written beforehand in %.3f s)", out.setupSeconds);
    if (out.checkSeconds > 0) std::printf(" (checked afterwards in %.3f s)", out.checkSeconds);
    std::printf("\n");
    std::fflush(stdout);
  }
  // Exits with 1 when any workload failed.
  return failures == 0 ? 0 : 1;
}
