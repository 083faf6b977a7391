// Runs code that must not wait on a FIFO, with a time limit. When the time
// runs out, the test fails and the FIFOs are opened for writing and closed
// again, which lets a blocked reader go on (it reads an empty file), so a
// hang shows as a failure instead of a test that never ends.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx::test {

inline bool makeFifo(const std::string& path) {
  ::unlink(path.c_str());
  return ::mkfifo(path.c_str(), 0644) == 0;
}

// True when `work` ended within `seconds`. The work runs on the calling
// thread (it may use Qt); a watchdog thread does the releasing.
inline bool endsWithin(int seconds, const std::vector<std::string>& fifos, const std::function<void()>& work) {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false, late = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return finished; })) return;
    late = true;
    while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; }))
      for (const std::string& f : fifos) {
        int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
  });
  work();
  {
    std::lock_guard<std::mutex> lock(m);
    finished = true;
  }
  cv.notify_all();
  watchdog.join();
  return !late;
}

}  // namespace qx::test
