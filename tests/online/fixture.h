// A school with settings, data and update folder, a program folder with
// the update settings, a local update server and the publisher's key pair.
#pragma once

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/globals.h"
#include "platform/gui/dialogseam_testing.h"
#include "platform/gui/messagebox.h"
#include "tests/app/fixture.h"
#include "tests/common/ed25519_keys.h"
#include "tests/common/loopback_server.h"

namespace onlinetest {

namespace fs = std::filesystem;
using qx::test::KeyPair;
using qx::test::LoopbackHttpServer;
using qx::test::Route;

inline std::string sha256(const std::string& bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < len; ++i) {
    hex += digits[md[i] >> 4];
    hex += digits[md[i] & 15];
  }
  return hex;
}

inline std::string bytes(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 13) % 50);
  return s;
}

// What the server publishes.
struct Update {
  std::string version = "4.2.002";
  std::string need = "4.0.0";
  std::string notes = "Neu: Druck der Klassenlisten\r\nBehoben: Absturz beim Import\r\n";
  std::vector<std::pair<std::string, std::string>> files = {{"qxproup.exe", bytes(6000, 'A')},
                                                            {"neu.dat", bytes(100, 'a')}};
  std::map<std::string, std::string> listedSize;  // size texts other than the real size
  std::map<std::string, std::string> served;      // bodies other than the listed ones
  std::vector<std::string> extraLines;            // more lines of the list (unsigned names ...)
  bool signature = true;
};

// Saves a picture of the window when QX_SCREENSHOT_DIR names a folder.
inline void shoot(QWidget& w, const std::string& name) {
  if (const char* dir = std::getenv("QX_SCREENSHOT_DIR")) {
    w.show();
    QCoreApplication::processEvents();
    w.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
  }
}

class OnlineFixture : public qxtest::StartFixture {
 public:
  void SetUp() override {
    StartFixture::SetUp();
    settings = schoolFolder();
    data = settings / "Daten";
    update = data / "UPDATE";
    fs::create_directories(update);
    qx::SETGLOBAL("CPRGPFAD", program.string() + "/");
    qx::SETGLOBAL("CINIPFAD", settings.string() + "/");
    qx::SETGLOBAL("CDATPFAD", data.string() + "/");
    qx::SETGLOBAL("CUPDATEPFAD", update.string() + "/");
    qx::SETGLOBAL("QXVERSION", "4.2.001");
    qx::SETGLOBAL("QXINIDATEI", "QXProjekt.ini");
    setStartIni(key.publicBase64());
  }
  void TearDown() override {
    qx::gui::setDialogAnswerer(nullptr);
    StartFixture::TearDown();
  }
  void setStartIni(const std::string& publicKey) {
    qxtest::writeText(program / "QXStart.ini", "[Setup]\r\nUpdateAdresse=" + server.base() +
                                                   "/updates/qxproj/\r\nUpdateSchluessel=" + publicKey + "\r\n");
  }

  // Publishes the update on the server, signed by `signer`.
  void publish(const Update& u, const KeyPair* signer = nullptr) {
    const std::string dir = "/updates/qxproj/";
    std::string version = "[VersionInfo]\r\nThisVersion=" + u.version + "\r\nMinRequired=" + u.need + "\r\n" + u.notes;
    std::string list;
    for (const auto& f : u.files) {
      auto s = u.listedSize.find(f.first);
      list += f.first + ";" + (s == u.listedSize.end() ? std::to_string(f.second.size()) : s->second) + "\r\n";
    }
    for (const auto& l : u.extraLines) list += l + "\r\n";
    for (const auto& f : u.files) list += "SHA256 (" + f.first + ") = " + sha256(f.second) + "\r\n";
    list += "SHA256 (version.inf) = " + sha256(version) + "\r\n";
    server.route(dir + "version.inf", Route::ok(version));
    server.route(dir + "filelist.inf", Route::ok(list));
    if (u.signature)
      server.route(dir + "filelist.inf.sig", Route::ok((signer ? *signer : key).sign(list)));
    else
      server.remove(dir + "filelist.inf.sig");
    for (const auto& f : u.files) {
      auto s = u.served.find(f.first);
      server.route(dir + f.first, Route::ok(s == u.served.end() ? f.second : s->second));
    }
    published = u;
  }

  // Records every box; answers by caption (default: the first button).
  std::vector<qx::gui::DialogShown> boxes;
  std::map<std::string, int> answers;
  void hookBoxes() {
    qx::gui::setDialogAnswerer([this](const qx::gui::DialogShown& b) {
      boxes.push_back(b);
      auto a = answers.find(b.caption);
      return a == answers.end() ? (b.buttons.empty() ? 0 : b.buttons.front().first) : a->second;
    });
  }
  // Box texts as shown (line ends "\n"); lf() turns an expected text alike.
  static std::string lf(std::string s) {
    for (auto p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p)) s.replace(p, 2, "\n");
    return s;
  }
  static std::vector<std::string> lf(std::vector<std::string> v) {
    for (auto& s : v) s = lf(s);
    return v;
  }
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes) out.push_back(b.caption + ": " + b.text);
    return out;
  }

  std::vector<std::string> updateFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(update)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  LoopbackHttpServer server;
  KeyPair key;
  Update published;
  fs::path settings, data, update;
};

}  // namespace onlinetest
