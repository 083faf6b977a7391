#include "platform/report/pdfahead.h"
#include "platform/report/pdfahead_testing.h"

#include "platform/win/failpoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qx::report::ahead {

struct Job {
  Job(Document d, std::string t) : doc(std::move(d)), title(std::move(t)) {}
  const Document doc;  // read by a worker unlocked
  const std::string title;
  bool done = false;  // this and pdf guarded by the pool's mutex
  std::optional<QByteArray> pdf;
};

namespace {

// One core stays with the run's window thread, which draws too while it
// waits; at least one worker, at most four.
struct Pool {
  const int workers = std::clamp(QThread::idealThreadCount() - 1, 1, 4);
  std::mutex m;
  std::condition_variable work;  // something queued
  std::condition_variable done;  // a PDF drawn, or the queue emptied
  std::deque<std::weak_ptr<Job>> queue;
  int started = 0, busy = 0;  // workers started, PDFs being drawn
};

// Never destroyed: the workers wait on it to the end of the process.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// The PDF, or none with the reason logged.
std::optional<QByteArray> render(const Job& job, const std::function<void()>& eachPage = {}) {
  std::string why = "the renderer failed";
  try {
    QByteArray bytes;
    if (!win::failAt(failpoint::kDrawAhead) && renderPdf(job.doc, job.title, &bytes, eachPage)) return bytes;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "an unknown exception";
  }
  qWarning("pdf: \"%s\" could not be drawn: %s", job.title.c_str(), why.c_str());
  return std::nullopt;
}

// The first queued job that is still wanted, counted as being drawn; none
// when none is queued. Locked.
std::shared_ptr<Job> next(Pool& p) {
  while (!p.queue.empty()) {
    std::shared_ptr<Job> job = p.queue.front().lock();
    p.queue.pop_front();
    if (job) {
      ++p.busy;
      return job;
    }
  }
  p.done.notify_all();  // the queue emptied
  return nullptr;
}

// Draws a job taken by next(), unlocked meanwhile.
void drawTaken(Pool& p, std::unique_lock<std::mutex>& lock, Job& job, const std::function<void()>& eachPage = {}) {
  lock.unlock();
  std::optional<QByteArray> pdf = render(job, eachPage);
  lock.lock();
  job.pdf = std::move(pdf);
  job.done = true;
  --p.busy;
  p.done.notify_all();
}

void work(Pool& p) {
  std::unique_lock lock(p.m);
  for (;;) {
    p.work.wait(lock, [&] { return !p.queue.empty(); });
    if (const std::shared_ptr<Job> job = next(p)) drawTaken(p, lock, *job);
  }
}

// The windows served while a run waits for a list; a box once the wait is long
// enough to be seen.
class WaitBox {
 public:
  WaitBox(const std::string& message, const std::string& title) : message_(message), title_(title) { since_.start(); }
  void tick() {
    if (!box_ && !message_.empty() && since_.elapsed() >= 300) {
      box_ = std::make_unique<QProgressDialog>(QString::fromStdString(message_), QString(), 0, 0);
      box_->setWindowTitle(QString::fromStdString(title_));
      box_->setMinimumDuration(0);
      box_->setAutoClose(false);
      box_->show();
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  const std::string& message_;
  const std::string& title_;
  QElapsedTimer since_;
  std::unique_ptr<QProgressDialog> box_;
};

}  // namespace

Drawing draw(Document doc, std::string title) {
  auto job = std::make_shared<Job>(std::move(doc), std::move(title));
  Pool& p = pool();
  {
    std::lock_guard lock(p.m);
    p.queue.push_back(job);
    if (p.started == 0)
      if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &waitUntilIdle);
    for (; p.started < p.workers; ++p.started) std::thread(work, std::ref(p)).detach();
  }
  p.work.notify_one();
  return job;
}

std::optional<QByteArray> take(const Drawing& drawing, const std::string& message) {
  if (!drawing) return std::nullopt;
  WaitBox box(message, drawing->title);
  Pool& p = pool();
  std::unique_lock lock(p.m);
  while (!drawing->done) {
    // Meanwhile the next list queued is drawn here, the windows served
    // after each page.
    if (const std::shared_ptr<Job> job = next(p)) {
      drawTaken(p, lock, *job, [&box] { box.tick(); });
      continue;
    }
    if (!p.done.wait_for(lock, std::chrono::milliseconds(20), [&] { return drawing->done; })) {
      lock.unlock();
      box.tick();
      lock.lock();
    }
  }
  return std::exchange(drawing->pdf, std::nullopt);
}

int window() { return 2 * (pool().workers + 1); }

int drawingSideBySide() { return pool().workers; }

void waitUntilIdle() {
  Pool& p = pool();
  std::unique_lock lock(p.m);
  p.done.wait(lock, [&] { return p.queue.empty() && p.busy == 0; });
}

}  // namespace qx::report::ahead
