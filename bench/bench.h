// The workload registry of qxbench.
//
// A workload file defines its workloads and registers each with a static
// Registration; qxbench runs them in (order, name) order and prints one line
// per workload: name, items done, time, items per second, and a note.
// A workload that first writes its own input reports that time in
// `setupSeconds`, one that checks its result afterwards that time in
// `checkSeconds`; both are printed apart and not counted in the time.
// Workloads work in the folder given on the command line and leave what they
// make there, so that other tools can inspect it. Later workloads may use
// what earlier ones left (order 100 creates the pupils table, 110 reads it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::bench {

struct Outcome {
  std::uint64_t items = 0;
  std::string note;   // extra figures, e.g. file size
  std::string error;  // non-empty: the workload failed
  double setupSeconds = 0;  // part of the run spent writing the input
  double checkSeconds = 0;  // part of the run spent checking the result
};

using WorkloadFn = std::function<Outcome(const std::string& folder)>;

struct Workload {
  int order = 0;
  std::string name;
  std::string description;
  WorkloadFn run;
};

std::vector<Workload>& workloads();

struct Registration {
  Registration(int order, std::string name, std::string description, WorkloadFn run) {
    workloads().push_back({order, std::move(name), std::move(description), std::move(run)});
  }
};

}  // namespace qx::bench
