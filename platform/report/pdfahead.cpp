#include "platform/report/pdfahead.h"
#include "platform/report/pdfahead_testing.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qx::report::ahead {

namespace {

struct Entry {
  Document doc;  // not changed once offered: the worker reads it unlocked
  std::string title;
  enum State { Queued, Drawing, Done } state = Queued;
  bool ok = false;
  QByteArray bytes;
};

struct Pool {
  std::mutex m;
  std::condition_variable work;  // a queued entry, or the end
  std::condition_variable done;  // an entry drawn
  std::deque<std::shared_ptr<Entry>> entries;
  std::vector<std::thread> workers;
  bool stopping = false;
  int taken = 0;
};

// Never destroyed: clear() ends the workers while the application lives.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

// One core stays with the run itself; at least one worker, at most four.
int workerCount() { return std::clamp(QThread::idealThreadCount() - 1, 1, 4); }

// Draws an entry marked Drawing, unlocked.
void draw(Pool& p, Entry& e) {
  QByteArray bytes;
  const bool ok = renderPdf(e.doc, e.title, &bytes);
  {
    std::lock_guard lock(p.m);
    e.bytes = std::move(bytes);
    e.ok = ok;
    e.state = Entry::Done;
  }
  p.done.notify_all();
}

void work(Pool& p) {
  for (;;) {
    std::shared_ptr<Entry> e;
    {
      std::unique_lock lock(p.m);
      p.work.wait(lock, [&] {
        return p.stopping ||
               std::any_of(p.entries.begin(), p.entries.end(), [](const auto& x) { return x->state == Entry::Queued; });
      });
      if (p.stopping) return;
      e = *std::find_if(p.entries.begin(), p.entries.end(), [](const auto& x) { return x->state == Entry::Queued; });
      e->state = Entry::Drawing;
    }
    draw(p, *e);
  }
}

}  // namespace

int takenSoFar() {
  Pool& p = pool();
  std::lock_guard lock(p.m);
  return p.taken;
}

void waitUntilDrawn() {
  Pool& p = pool();
  std::unique_lock lock(p.m);
  p.done.wait(lock, [&] {
    return std::all_of(p.entries.begin(), p.entries.end(), [](const auto& x) { return x->state == Entry::Done; });
  });
}

int heldLimit() { return 2 * (workerCount() + 1); }

int held() {
  Pool& p = pool();
  std::lock_guard lock(p.m);
  return static_cast<int>(p.entries.size());
}

void offer(const Document& doc, const std::string& title) {
  Pool& p = pool();
  {
    std::lock_guard lock(p.m);
    if (static_cast<int>(p.entries.size()) >= heldLimit()) return;
    auto e = std::make_shared<Entry>();
    e->doc = doc;
    e->title = title;
    p.entries.push_back(std::move(e));
    if (p.workers.empty())
      for (int i = 0; i < workerCount(); ++i) p.workers.emplace_back(work, std::ref(p));
  }
  p.work.notify_one();
}

std::optional<QByteArray> take(const Document& doc, const std::string& title, const std::function<void()>& waiting) {
  Pool& p = pool();
  std::unique_lock lock(p.m);
  const auto it = std::find_if(p.entries.begin(), p.entries.end(),
                               [&](const auto& x) { return x->title == title && x->doc == doc; });
  if (it == p.entries.end()) return std::nullopt;
  const std::shared_ptr<Entry> e = *it;
  // Offered before this one and not taken: not wanted any more.
  p.entries.erase(p.entries.begin(), it + 1);
  if (e->state == Entry::Queued) {
    // No worker got to it yet: drawn here, as it would be without them.
    e->state = Entry::Drawing;
    lock.unlock();
    draw(p, *e);
    lock.lock();
  }
  while (e->state != Entry::Done) {
    // Meanwhile a list that no worker has started yet is drawn here.
    const auto queued =
        std::find_if(p.entries.begin(), p.entries.end(), [](const auto& x) { return x->state == Entry::Queued; });
    if (queued != p.entries.end()) {
      const std::shared_ptr<Entry> other = *queued;
      other->state = Entry::Drawing;
      lock.unlock();
      draw(p, *other);
      lock.lock();
      continue;
    }
    if (waiting) {
      lock.unlock();
      waiting();
      lock.lock();
    }
    p.done.wait_for(lock, std::chrono::milliseconds(20), [&] { return e->state == Entry::Done; });
  }
  if (!e->ok) return std::nullopt;
  ++p.taken;
  return std::move(e->bytes);
}

void clear() {
  Pool& p = pool();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(p.m);
    p.entries.clear();
    p.stopping = true;
    workers.swap(p.workers);
  }
  p.work.notify_all();
  for (std::thread& t : workers) t.join();
  std::lock_guard lock(p.m);
  p.stopping = false;
}

}  // namespace qx::report::ahead
