#include "app/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QDir>

#include "foundation/folderroutines.h"
#include "foundation/trace.h"
#include "platform/win/files.h"

namespace qx::app {

InstanceGuard::InstanceGuard(std::string folder) : folder_(std::move(folder)) {
  if (folder_.empty()) {
    const std::string rt = win::xdgFolder("XDG_RUNTIME_DIR", {});
    if (!rt.empty() && ISFOLDER(rt))
      folder_ = rt;
    else
      folder_ = QDir::tempPath().toStdString() + "/qxprojekt-" + std::to_string(::getuid());
  }
  folder_ = win::withSlash(folder_);
}

InstanceGuard::~InstanceGuard() {
  if (server_) server_->close();
  server_.reset();
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::string InstanceGuard::lockPath() const { return folder_ + "qxprojekt.lock"; }
std::string InstanceGuard::socketPath() const { return folder_ + "qxprojekt.sock"; }

bool CHECKMYSELF(const std::string& folder) {
  QX_TRACE("CHECKMYSELF");
  const InstanceGuard probe(folder);  // only its paths; it acquires nothing
  const int fd = ::open(probe.lockPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;  // never started here
  // A second open file of the lock conflicts with every holder, this process's own too.
  const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

bool InstanceGuard::acquire() {
  if (fd_ >= 0) return true;
  MAKEFOLDERPATH(folder_);
  int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    listen();
    return true;
  }
  if (fd >= 0) ::close(fd);
  // Another instance runs: ask it to come to the front.
  QLocalSocket s;
  s.connectToServer(QString::fromStdString(socketPath()));
  if (s.waitForConnected(1000)) {
    s.write("raise\n");
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
  }
  return false;
}

void InstanceGuard::listen() {
  QString name = QString::fromStdString(socketPath());
  QLocalServer::removeServer(name);  // left by an ended instance; we hold the lock
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) return;
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* c = server_->nextPendingConnection()) {
      auto read = [this, c] {
        if (c->bytesAvailable() > 0 && c->readAll().startsWith("raise") && raise_) raise_();
      };
      QObject::connect(c, &QLocalSocket::readyRead, c, read);
      QObject::connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
      read();  // what arrived before the connection was taken
    }
  });
}

}  // namespace qx::app
