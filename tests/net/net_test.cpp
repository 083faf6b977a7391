#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/net/address.h"
#include "platform/net/httpclient.h"
#include "platform/win/regstore.h"
#include "tests/common/loopback_server.h"
#include "tests/common/on_hold.h"
#include "tests/common/test_locale.h"

namespace fs = std::filesystem;
using qx::net::FetchStatus;
using qx::net::HttpClient;
using qx::net::ProxyChoice;
using qx::test::LoopbackHttpServer;
using qx::test::Route;

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "net_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
  }
  void TearDown() override { delete app_; }
  QCoreApplication* app_ = nullptr;
};
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 100) % 26);
  return s;
}

// Far more than any body of these tests.
constexpr std::uint64_t kLimit = 1 << 20;

struct Recorder : qx::net::BlockObserver {
  std::vector<std::size_t> blocks;
  std::vector<std::uint64_t> totals;
  std::size_t cancelAfter = 0;  // 0 = never
  bool onBlock(std::size_t n, std::uint64_t total) override {
    blocks.push_back(n);
    totals.push_back(total);
    return cancelAfter == 0 || blocks.size() < cancelAfter;
  }
};

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("qxnet_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::vector<std::string> filesIn() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path dir;
  LoopbackHttpServer server;
};

}  // namespace

TEST(Address, BaseAddressSplitsAfterTheScheme) {
  struct Case {
    std::string url, server, folder;
  } cases[] = {
      {"http://www.wox-soft.invalid/updates/qxproj/", "http://www.wox-soft.invalid", "/updates/qxproj/"},
      {"https://www.wox-soft.invalid/updates/qxproj/", "https://www.wox-soft.invalid", "/updates/qxproj/"},
      {"http://127.0.0.1:8080/u/", "http://127.0.0.1:8080", "/u/"},
      {"https://host", "https://host", "/"},
      {"host/path/", "host", "/path/"},
  };
  for (const auto& c : cases) {
    auto b = qx::net::splitBaseAddress(c.url);
    EXPECT_EQ(b.serverPart, c.server) << c.url;
    EXPECT_EQ(b.remoteFolder, c.folder) << c.url;
  }
}

TEST(Address, ProxyTexts) {
  struct Case {
    std::string text, scheme;
    ProxyChoice::Kind kind;
    std::string host;
    int port;
  } cases[] = {
      {"", "http", ProxyChoice::None, "", 0},
      {"   ", "http", ProxyChoice::None, "", 0},
      {"proxy.schule.local:3128", "http", ProxyChoice::Use, "proxy.schule.local", 3128},
      {" proxy:8080 ", "https", ProxyChoice::Use, "proxy", 8080},
      {"proxy", "http", ProxyChoice::Use, "proxy", 80},
      {"http://10.0.0.1:3128/", "http", ProxyChoice::Use, "10.0.0.1", 3128},
      {"[::1]:3128", "http", ProxyChoice::Use, "::1", 3128},
      {"http=h1:81;https=h2:82", "http", ProxyChoice::Use, "h1", 81},
      {"http=h1:81;https=h2:82", "https", ProxyChoice::Use, "h2", 82},
      {"ftp=h1:21", "http", ProxyChoice::None, "", 0},
      {"user:geheim@proxy:3128", "http", ProxyChoice::Refused, "", 0},
      {"http://user:geheim@proxy:3128", "http", ProxyChoice::Refused, "", 0},
      {"http=user:pw@h:1", "http", ProxyChoice::Refused, "", 0},
      {"proxy:", "http", ProxyChoice::Invalid, "", 0},
      {"proxy:0", "http", ProxyChoice::Invalid, "", 0},
      {"proxy:70000", "http", ProxyChoice::Invalid, "", 0},
      {"proxy:80x", "http", ProxyChoice::Invalid, "", 0},
      {"socks5://proxy:1080", "http", ProxyChoice::Invalid, "", 0},
      {"pro xy:80", "http", ProxyChoice::Invalid, "", 0},
  };
  for (const auto& c : cases) {
    auto p = qx::net::parseProxy(c.text, c.scheme);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    if (c.kind == ProxyChoice::Use) {
      EXPECT_EQ(p.host, c.host) << c.text;
      EXPECT_EQ(p.port, c.port) << c.text;
    }
  }
}

// Host names are letters a to z, digits, ".", "-" and "_" whatever the
// locale: in a Latin-1 locale std::isalnum takes "\xfc" ("ü") for a letter.
TEST(Address, ProxyHostIsAsciiWhateverTheLocale) {
  struct Case {
    const char* text;
    ProxyChoice::Kind kind;
  };
  const Case cases[] = {
      {"proxy-9.schule_1:3128", ProxyChoice::Use},
      {"m\xfcller:3128", ProxyChoice::Invalid},
      {"\xe4:3128", ProxyChoice::Invalid},
      {"proxy\xdf", ProxyChoice::Invalid},
  };
  for (const Case& c : cases) EXPECT_EQ(qx::net::parseProxy(c.text).kind, c.kind) << "C: " << c.text;
  qx::test::ScopedLocale locale(LC_CTYPE, "de_DE", "ISO-8859-1");
  if (!locale.active()) GTEST_SKIP() << "no locale " << locale.name();
  ASSERT_TRUE(std::isalnum(0xFC));  // else this proves nothing
  for (const Case& c : cases) EXPECT_EQ(qx::net::parseProxy(c.text).kind, c.kind) << locale.name() << ": " << c.text;
}

TEST(Address, SystemProxyFromTheRegistryElseTheEnvironment) {
  namespace reg = qx::win::reg;
  fs::path regDir = fs::temp_directory_path() / ("qxnet_reg_" + std::to_string(::getpid()));
  fs::remove_all(regDir);
  fs::create_directories(regDir);
  ::setenv("QX_REGISTRY_DIR", regDir.c_str(), 1);
  ::unsetenv("HTTP_PROXY");
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

  ::unsetenv("http_proxy");
  EXPECT_EQ(qx::net::systemProxyText(), "");
  ::setenv("http_proxy", "http://envproxy:3128/", 1);
  EXPECT_EQ(qx::net::systemProxyText(), "envproxy:3128");

  // What the store holds wins over the environment.
  ASSERT_EQ(reg::setValue(reg::HKEY_CURRENT_USER, key, "ProxyServer", reg::RegValue::text("regproxy:8080")), reg::SUCCESS);
  ASSERT_EQ(reg::setValue(reg::HKEY_CURRENT_USER, key, "ProxyEnable", reg::RegValue::dword(1)), reg::SUCCESS);
  EXPECT_EQ(qx::net::systemProxyText(), "regproxy:8080");
  ASSERT_EQ(reg::setValue(reg::HKEY_CURRENT_USER, key, "ProxyEnable", reg::RegValue::dword(0)), reg::SUCCESS);
  EXPECT_EQ(qx::net::systemProxyText(), "");
  auto s = qx::net::systemProxySettings();
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.server, "regproxy:8080");

  ::unsetenv("http_proxy");
  ::unsetenv("QX_REGISTRY_DIR");
  fs::remove_all(regDir);
}

TEST_F(NetTest, ConnectChecksTheServerPartAndTheProxy) {
  HttpClient c("Internetupdate");
  EXPECT_TRUE(c.connectRemote("http://www.wox-soft.invalid"));
  EXPECT_TRUE(c.connectRemote("https://www.wox-soft.invalid:8443"));
  EXPECT_FALSE(c.connectRemote("https:/"));
  EXPECT_FALSE(c.connectRemote("ftp://host"));
  EXPECT_FALSE(c.connectRemote("http://"));
  EXPECT_FALSE(c.connectRemote("http://user:pw@host"));
  c.setProxy("user:pw@proxy:3128");
  EXPECT_FALSE(c.connectRemote("http://www.wox-soft.invalid"));
  EXPECT_FALSE(c.isConnected());
  c.setProxy(" ");
  EXPECT_TRUE(c.connectRemote("http://www.wox-soft.invalid"));
  c.setCurDir("/updates/qxproj/");
  EXPECT_EQ(c.curDir(), "/updates/qxproj/");
  EXPECT_EQ(c.urlFor("a b.txt"), "http://www.wox-soft.invalid/updates/qxproj/a%20b.txt");
  EXPECT_EQ(c.urlFor("x?y#z"), "http://www.wox-soft.invalid/updates/qxproj/x%3Fy%23z");
  c.closeRemote();
  c.closeRemote();
  EXPECT_FALSE(c.isConnected());
}

TEST_F(NetTest, BodyArrivesInBlocksWithProgress) {
  std::string body = pattern(10000);
  server.route("/updates/qxproj/big.bin", Route::ok(body));
  HttpClient c("Internetupdate");
  ASSERT_TRUE(c.connectRemote(server.base()));
  c.setCurDir("/updates/qxproj/");
  Recorder rec;
  auto r = c.fetchToFile(c.urlFor("big.bin"), (dir / "big.bin").string(), kLimit, &rec);
  EXPECT_EQ(r.status, FetchStatus::Ok) << r.detail;
  EXPECT_EQ(r.httpStatus, 200);
  EXPECT_EQ(r.bytes, 10000u);
  EXPECT_EQ(readFile(dir / "big.bin"), body);
  EXPECT_EQ(rec.blocks, (std::vector<std::size_t>{2500, 2500, 2500, 2500}));
  std::vector<std::uint64_t> percent;
  for (auto t : rec.totals) percent.push_back(t * 100 / 10000);
  EXPECT_EQ(percent, (std::vector<std::uint64_t>{25, 50, 75, 100}));
  EXPECT_EQ(filesIn(), std::vector<std::string>{"big.bin"});

  // A body that is no multiple of the block ends with a shorter block.
  server.route("/odd", Route::ok(pattern(5001)));
  Recorder odd;
  ASSERT_TRUE(c.fetchToFile(server.base() + "/odd", (dir / "odd").string(), kLimit, &odd).ok());
  EXPECT_EQ(odd.blocks, (std::vector<std::size_t>{2500, 2500, 1}));
}

TEST_F(NetTest, FailedFetchesLeaveNoFile) {
  HttpClient c("Internetupdate");
  std::string body = pattern(10000);
  server.route("/short", [&] { auto r = Route::ok(body); r.declaredLength = 10000; r.closeAfter = 6000; return r; }());
  server.route("/error", Route::answer(500, "kaputt"));
  // A file of the same name from before stays as it was.
  std::ofstream(dir / "keep.txt") << "old";
  struct Case {
    std::string path;
    FetchStatus status;
    int httpStatus;
  } cases[] = {
      {"/missing.inf", FetchStatus::HttpError, 404},
      {"/error", FetchStatus::HttpError, 500},
      {"/short", FetchStatus::Incomplete, 200},
  };
  for (const auto& k : cases) {
    Recorder rec;
    auto r = c.fetchToFile(server.base() + k.path, (dir / "target").string(), kLimit, &rec);
    EXPECT_EQ(r.status, k.status) << k.path << " " << fetchStatusName(r.status) << " " << r.detail;
    EXPECT_EQ(r.httpStatus, k.httpStatus) << k.path;
    EXPECT_FALSE(fs::exists(dir / "target")) << k.path;
    EXPECT_FALSE(fs::exists(dir / "target.part")) << k.path;
    if (k.status == FetchStatus::HttpError) {
      EXPECT_TRUE(rec.blocks.empty()) << "error pages are no progress";
    }
  }
  auto r = c.fetchToFile(server.base() + "/missing.inf", (dir / "keep.txt").string(), kLimit);
  EXPECT_EQ(r.status, FetchStatus::HttpError);
  EXPECT_EQ(readFile(dir / "keep.txt"), "old");

  // Nobody listening.
  int closedPort;
  {
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  r = c.fetchToFile("http://127.0.0.1:" + std::to_string(closedPort) + "/x", (dir / "target").string(), kLimit);
  EXPECT_EQ(r.status, FetchStatus::NetError);
  EXPECT_FALSE(fs::exists(dir / "target.part"));
}

TEST_F(NetTest, ObserverCancels) {
  server.route("/big", Route::ok(pattern(100000)));
  HttpClient c("Internetupdate");
  Recorder rec;
  rec.cancelAfter = 1;
  auto r = c.fetchToFile(server.base() + "/big", (dir / "big").string(), kLimit, &rec);
  EXPECT_EQ(r.status, FetchStatus::Cancelled);
  EXPECT_EQ(rec.blocks.size(), 1u);
  EXPECT_TRUE(filesIn().empty());
  // The client is usable afterwards.
  server.route("/small", Route::ok("klein"));
  EXPECT_TRUE(c.fetchToFile(server.base() + "/small", (dir / "small").string(), kLimit).ok());

  // An abort from an event handled while the fetch waits (a cancel button),
  // given once the server holds the request after part of the body. The
  // time-outs are long: they end the fetch only when the abort did not.
  server.route("/stall", [] { auto r = Route::ok(pattern(10000)); r.stallAfter = 3000; return r; }());
  c.setTimeouts({60000, 60000, 60000});
  qx::test::OnHold onHold(server, [&c] { c.abort(); });
  r = c.fetchToFile(server.base() + "/stall", (dir / "stall").string(), kLimit, nullptr, qx::net::Pump::All);
  EXPECT_EQ(onHold.holds(), 1);
  EXPECT_EQ(r.status, FetchStatus::Cancelled) << fetchStatusName(r.status) << " " << r.detail;
  EXPECT_FALSE(fs::exists(dir / "stall.part"));
  EXPECT_FALSE(c.isRunning());
}

// Each deadline ends a fetch on its own: the one under test is short, the
// others so long that they strike only when it failed to (the result names
// the deadline that struck).
TEST_F(NetTest, SilentServerEndsWithinTheTimeOut) {
  server.route("/silent", [] { Route r; r.neverAnswer = true; return r; }());
  server.route("/stall", [] { auto r = Route::ok(pattern(10000)); r.stallAfter = 3000; return r; }());
  struct Case {
    std::string path;
    qx::net::Timeouts timeouts;
    std::string deadline;
  } cases[] = {
      {"/silent", {300, 60000, 60000}, "no answer within 300 ms"},
      {"/stall", {60000, 300, 60000}, "no data for 300 ms"},
  };
  for (const auto& k : cases) {
    HttpClient c("Internetupdate", k.timeouts);
    auto r = c.fetchToFile(server.base() + k.path, (dir / "t").string(), kLimit);
    EXPECT_EQ(r.status, FetchStatus::Timeout) << k.path << " " << fetchStatusName(r.status);
    EXPECT_EQ(r.detail, k.deadline) << k.path;
    EXPECT_TRUE(filesIn().empty()) << k.path;
  }
}

TEST_F(NetTest, RequestHeaders) {
  server.route("/updates/qxproj/a%20b.txt", Route::ok("x"));
  HttpClient c("Internetupdate");
  ASSERT_TRUE(c.connectRemote(server.base()));
  c.setCurDir("/updates/qxproj/");
  ASSERT_TRUE(c.fetchToFile(c.urlFor("a b.txt"), (dir / "a b.txt").string(), kLimit).ok());
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].line, "GET /updates/qxproj/a%20b.txt HTTP/1.1");
  EXPECT_EQ(reqs[0].header("User-Agent"), "Internetupdate");
  EXPECT_EQ(reqs[0].header("Accept"), "*/*");
}

TEST_F(NetTest, ProxyGetsTheAbsoluteFormAndBlankMeansDirect) {
  server.route("/updates/qxproj/version.inf", Route::ok("[VersionInfo]\r\n"));
  HttpClient c("Internetupdate");
  c.setProxy("127.0.0.1:" + std::to_string(server.port()));
  auto d = c.getDocument("http://updates.invalid/updates/qxproj/version.inf", 1 << 20);
  ASSERT_TRUE(d.ok()) << d.detail;
  EXPECT_EQ(d.body, "[VersionInfo]\r\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].line, "GET http://updates.invalid/updates/qxproj/version.inf HTTP/1.1");

  // With no proxy set the environment's proxy is not used.
  int deadPort;
  {
    LoopbackHttpServer gone;
    deadPort = gone.port();
  }
  std::string proxyEnv = "http://127.0.0.1:" + std::to_string(deadPort);
  ::setenv("http_proxy", proxyEnv.c_str(), 1);
  ::setenv("HTTP_PROXY", proxyEnv.c_str(), 1);
  c.setProxy("");
  d = c.getDocument(server.base() + "/updates/qxproj/version.inf", 1 << 20);
  EXPECT_TRUE(d.ok()) << d.detail;
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  EXPECT_EQ(server.requests().back().line, "GET /updates/qxproj/version.inf HTTP/1.1");

  // A proxy with a password is never used.
  c.setProxy("u:pw@127.0.0.1:" + std::to_string(server.port()));
  d = c.getDocument("http://updates.invalid/updates/qxproj/version.inf", 1 << 20);
  EXPECT_EQ(d.status, FetchStatus::NetError);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(NetTest, DocumentsAreBoundedAndRedirectsFollowed) {
  server.route("/feed", Route::ok(pattern(3000)));
  server.route("/moved", [&] { auto r = Route::answer(302, ""); r.headers = {{"Location", server.base() + "/feed"}}; return r; }());
  HttpClient c("QX");
  auto d = c.getDocument(server.base() + "/feed", 2999);
  EXPECT_EQ(d.status, FetchStatus::TooLarge);
  EXPECT_TRUE(d.body.empty());
  d = c.getDocument(server.base() + "/moved", 3000);
  ASSERT_TRUE(d.ok()) << d.detail;
  EXPECT_EQ(d.body, pattern(3000));
  d = c.getDocument("not a url", 10);
  EXPECT_EQ(d.status, FetchStatus::NotConnected);
}

// Every fetch has a byte limit: the body stops at the first block past it,
// an announced length past it is refused before any body byte, and nothing
// of the file (nor a ".part") is left.
TEST_F(NetTest, FetchesEndAsTooLargeAtTheirLimit) {
  const std::string body = pattern(10000);
  struct Case {
    std::string name;
    Route route;
    std::uint64_t limit;
    FetchStatus status;
  };
  auto route = [&](long declared, bool sendLength, long stallAfter) {
    Route r = Route::ok(body);
    r.declaredLength = declared;
    r.sendLength = sendLength;
    r.stallAfter = stallAfter;
    return r;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", route(-1, true, -1), 10000, FetchStatus::Ok},
      {"length past the limit", route(-1, true, -1), 9999, FetchStatus::TooLarge},
      {"no length, body past the limit", route(-1, false, -1), 6000, FetchStatus::TooLarge},
      // 2 GiB announced, then nothing sent: only the announcement can end it
      // before the stall time-out.
      {"2 GiB announced", route(2147483647L, true, 0), 1 << 20, FetchStatus::TooLarge},
  };
  HttpClient c("Internetupdate", {20000, 20000, 60000});
  for (const auto& k : cases) {
    server.route("/f", k.route);
    Recorder rec;
    auto r = c.fetchToFile(server.base() + "/f", (dir / "f").string(), k.limit, &rec);
    EXPECT_EQ(r.status, k.status) << k.name << " " << fetchStatusName(r.status) << " " << r.detail;
    for (auto t : rec.totals) EXPECT_LE(t, k.limit) << k.name;
    if (k.status == FetchStatus::Ok) {
      EXPECT_EQ(readFile(dir / "f"), body) << k.name;
      fs::remove(dir / "f");
    } else {
      EXPECT_TRUE(filesIn().empty()) << k.name;
    }
    if (k.name == "2 GiB announced") {
      EXPECT_TRUE(rec.blocks.empty()) << k.name;
    }
  }
  // The same for documents.
  server.route("/f", route(2147483647L, true, 0));
  EXPECT_EQ(c.getDocument(server.base() + "/f", 1 << 20).status, FetchStatus::TooLarge);
}

// A server that sends a block now and then, never pausing as long as the
// stall time-out, meets the overall deadline of the fetch. The whole body
// takes at least 80 s, and the result names the deadline that ended it.
TEST_F(NetTest, DrippingServerMeetsTheOverallDeadline) {
  Route r = Route::ok(pattern(400 * 2500));
  r.trickleMs = 200;  // at least 80 s for the whole body
  server.route("/drip", r);
  HttpClient c("Internetupdate", {60000, 60000, 600});
  Recorder rec;
  auto res = c.fetchToFile(server.base() + "/drip", (dir / "drip").string(), kLimit, &rec, qx::net::Pump::All);
  EXPECT_EQ(res.status, FetchStatus::Timeout) << fetchStatusName(res.status);
  EXPECT_EQ(res.detail, "not done within 600 ms");
  EXPECT_LT(rec.blocks.size(), 400u);
  EXPECT_TRUE(filesIn().empty());
  auto d = c.getDocument(server.base() + "/drip", kLimit);
  EXPECT_EQ(d.status, FetchStatus::Timeout);
  EXPECT_EQ(d.detail, "not done within 600 ms");
}

// Every transfer form ends as soon as the server has sent everything: with
// a length, chunked (chunks of any size) and delimited by the close, with no
// observer, with one, and with one that handles events meanwhile (the
// wizard's progress bar). The long time-outs only mark a hang.
TEST_F(NetTest, EveryTransferFormEndsWhenTheBodyIsComplete) {
  struct PumpingRecorder : Recorder {
    bool onBlock(std::size_t n, std::uint64_t total) override {
      QCoreApplication::processEvents();
      return Recorder::onBlock(n, total);
    }
  };
  struct Form {
    std::string name;
    bool sendLength;
    std::size_t chunked;
  };
  const std::vector<Form> forms = {
      {"length", true, 0},          {"no length", false, 0},      {"chunks of 1000", false, 1000},
      {"chunks of 4093", false, 4093}, {"chunks of 65536", false, 65536},
  };
  enum Watch { None, Observer, Pumping };
  const std::string big = pattern(1000000), info = pattern(150001);
  HttpClient c("Internetupdate", {20000, 20000, 120000});
  for (const auto& f : forms) {
    for (const std::string* body : {&big, &info}) {
      Route route = Route::ok(*body);
      route.sendLength = f.sendLength;
      route.chunked = f.chunked;
      server.route("/f", route);
      for (Watch w : {None, Observer, Pumping}) {
        SCOPED_TRACE(f.name + ", " + std::to_string(body->size()) + " bytes, observer " + std::to_string(w));
        Recorder plain;
        PumpingRecorder pumping;
        Recorder* rec = w == None ? nullptr : w == Observer ? &plain : &pumping;
        auto r = c.fetchToFile(server.base() + "/f", (dir / "f").string(), 2 << 20, rec);
        ASSERT_EQ(r.status, FetchStatus::Ok) << fetchStatusName(r.status) << " " << r.detail;
        EXPECT_EQ(r.bytes, body->size());
        EXPECT_TRUE(readFile(dir / "f") == *body);
        if (rec) {
          ASSERT_FALSE(rec->totals.empty());
          EXPECT_EQ(rec->totals.back(), body->size());
          for (std::size_t i = 0; i + 1 < rec->blocks.size(); ++i) ASSERT_EQ(rec->blocks[i], qx::net::kBlockSize);
        }
        fs::remove(dir / "f");
      }
      auto d = c.getDocument(server.base() + "/f", 2 << 20);
      ASSERT_EQ(d.status, FetchStatus::Ok) << f.name << " " << fetchStatusName(d.status) << " " << d.detail;
      EXPECT_TRUE(d.body == *body) << f.name;
    }
  }
}
