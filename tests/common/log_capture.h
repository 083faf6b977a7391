// Records the lines the code under test logs through Qt (qWarning and the
// like) while it lives; they still go on to the handler before it.
#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <vector>

namespace qx::test {

class LogCapture {
 public:
  LogCapture() {
    self() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    self() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> l(m_);
    return lines_;
  }
  // The logged lines that begin with the prefix.
  std::vector<std::string> startingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& line : lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }

 private:
  static LogCapture*& self() {
    static LogCapture* current = nullptr;
    return current;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    LogCapture* c = self();
    if (!c) return;
    {
      std::lock_guard<std::mutex> l(c->m_);
      c->lines_.push_back(text.toStdString());
    }
    if (c->previous_) c->previous_(type, context, text);
  }

  QtMessageHandler previous_ = nullptr;
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace qx::test
