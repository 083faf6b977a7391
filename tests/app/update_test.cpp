// The update hand-over: version comparison, signature and hash checks,
// the private copy of the updater started without a shell.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <fstream>
#include <optional>

#include "app/instance.h"
#include "online/core/handover.h"
#include "online/core/heldstart.h"
#include "online/core/privatecopy.h"
#include "online/core/updatecheck.h"
#include "online/core/updatelist.h"
#include "online/core/updaterprocess.h"
#include "online/core/updatesignature.h"
#include "online/core/version.h"
#include "foundation/inifile.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "fixture.h"
#include "tests/common/ed25519_keys.h"
#include "tests/common/fifo_guard.h"

using namespace qxtest;
namespace upd = qx::online::update;
using qx::app::StartEnd;
using qx::app::StartSequence;
using qx::test::KeyPair;

// CHECKVERSION(a, b) is true only when a is strictly newer. Parts compare as numbers, so "4.10.0"
// beats "4.9.0", and leading zeros do not count ("4.2.1" is not newer than "4.2.001"). A leading
// space is accepted. A two-part or four-part version is not newer than a three-part one, and
// empty, blank or non-numeric text never is.
TEST(UpdateVersion, CheckVersion) {
  struct Case {
    const char *a, *b;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"4.2.002", "4.2.001", true},  {"4.3.000", "4.2.999", true}, {"5.0.0", "4.9.9", true},
      {"4.10.0", "4.9.0", true},     {"4.2.001", "4.2.001", false}, {"4.2.1", "4.2.001", false},
      {" 4.2.002", "4.2.001", true}, {"4.2", "4.2.001", false},     {"4.2.001.9", "4.2.001", false},
      {"", "4.2.001", false},        {" ", "4.2.001", false},       {"3.9.9", "4.2.001", false},
      {"x.y.z", "0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qx::online::CHECKVERSION(c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST(UpdateVersion, ShownVersion) {
  // shownVersion keeps only the leading digits-and-dots part and drops spaces inside it, so " 4 .
  // 2 . 2 " becomes "4.2.2". Trailing words are dropped, markup gives "", and a part is cut to 16
  // digits: "4.2." plus 30 nines shows 16 nines.
  const std::string digits(30, '9');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"4.2.002", "4.2.002"},     {" 4 . 2 . 2 ", "4.2.2"},         {"4.2.002 Beta", "4.2.002"},
      {"4.2.002-rc1", "4.2.002"}, {"<b>5.0</b>", ""},               {"", ""},
      {"4.2." + digits, "4.2." + digits.substr(0, 16)},          {"4.2.002" + std::string(238000, 'x'), "4.2.002"},
  };
  for (const auto& [in, shown] : cases) EXPECT_EQ(qx::online::shownVersion(in), shown) << in.substr(0, 40);
}

// isVersion needs a digit first, after any leading spaces; a word after the number is allowed. A
// leading dot or minus sign, markup, plain words, blank text and control bytes all fail.
TEST(UpdateVersion, IsVersion) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"4.2.002", true}, {" 4.2.002", true},  {"5", true},          {"4.2.002 Beta", true},
      {"", false},       {"  ", false},       {"unbekannt", false}, {".5", false},
      {"-1.0", false},   {"<b>5.0</b>", false}, {"\x1f\x8b\x08", false},
  };
  for (const auto& [in, version] : cases) EXPECT_EQ(qx::online::isVersion(in), version) << in;
}

// The list mixes entry lines and hash lines with both CRLF and LF endings, so one text exercises
// both parsers.
TEST(UpdateLists, EntriesAndHashLines) {
  std::string list =
      "a.exe;1000\r\nreadme\r\nb.dll;2000;x\r\n c.dat ; 24\r\n"
      "SHA256 (a.exe) = " + std::string(64, 'A') + "\r\n"
      "SHA256 (kurz) = abc\r\n"
      "SHA256 (../x) = " + std::string(64, '0') + "\n";
  // readEntries keeps only lines with exactly two fields, name and size, with spaces around each
  // field trimmed (" c.dat ; 24" gives "c.dat" and "24"). "readme", "b.dll;2000;x" and the hash
  // lines are skipped.
  auto e = upd::readEntries(list);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name, "a.exe");
  EXPECT_EQ(e[0].size, "1000");
  EXPECT_EQ(e[1].name, "c.dat");
  EXPECT_EQ(e[1].size, "24");
  // readHashLines keeps lines whose hex part is 64 characters and lowercases it. "abc" is dropped,
  // while "../x" is still kept here; names are judged separately by isPlainName.
  auto h = upd::readHashLines(list);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].name, "a.exe");
  EXPECT_EQ(h[0].hex, std::string(64, 'a'));
  EXPECT_EQ(h[1].name, "../x");
  // A plain name must be non-empty and not "." or "..". It may contain no slash, backslash, colon
  // or line break.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:x", "a\nb"}) EXPECT_FALSE(upd::isPlainName(bad)) << bad;
  EXPECT_TRUE(upd::isPlainName("qxproup.exe"));
}

namespace {

// EVP_EncodeBlock writes 4 characters per started 3-byte group and ends them with a NUL, so the
// buffer holds 4*ceil(n/3)+1 bytes. For 64 input bytes that is 4*22+1 = 89; the call returns 88,
// and the resize drops the NUL.
std::string b64(const std::string& s) {
  std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// Each helper runs a full StartSequence and keeps it in seq and its result in end, so a test can
// query updaterPid() and userFolder() after the start.
class UpdateHandOverTest : public StartFixture {
 public:
  fs::path updateFolder() const { return schoolFolder() / "Daten" / "UPDATE"; }

  // A complete update as the download leaves it, signed with `signer`.
  void prepareUpdate(const KeyPair& signer, const std::string& version = "4.2.002") {
    // The list has two entries (the updater and neu.dat) and three hash lines. version.inf is
    // covered only by its hash. Changing any of these files after signing breaks either a hash or
    // the signature.
    fs::path u = updateFolder();
    fs::create_directories(u);
    fs::copy_file(QX_UPDATER_STUB, u / "qxproup.exe", fs::copy_options::overwrite_existing);
    writeText(u / "neu.dat", "Neue Daten");
    writeText(u / "version.inf", "[VersionInfo]\r\nThisVersion=" + version + "\r\nMinRequired=4.0.0\r\n");
    // "neu.dat;10" matches the ten bytes of "Neue Daten". The updater's size is read from the
    // copied stub.
    std::string list = "qxproup.exe;" + std::to_string(fs::file_size(u / "qxproup.exe")) + "\r\n" +
                       "neu.dat;10\r\n" +
                       "SHA256 (qxproup.exe) = " + upd::sha256Hex((u / "qxproup.exe").string()) + "\r\n" +
                       "SHA256 (neu.dat) = " + upd::sha256Hex((u / "neu.dat").string()) + "\r\n" +
                       "SHA256 (version.inf) = " + upd::sha256Hex((u / "version.inf").string()) + "\r\n";
    writeText(u / "filelist.inf", list);
    // The signature covers the exact list bytes, CRLFs included, so even one appended line
    // invalidates it.
    writeText(u / "filelist.inf.sig", signer.sign(list));
  }
  void setKey(const KeyPair& k) {
    // The public key goes into QXStart.ini in the program folder. The "no key configured" case
    // deletes this file.
    writeText(program / "QXStart.ini", "[Setup]\r\nUpdateSchluessel=" + k.publicBase64() + "\r\n");
  }
  // Without a starter the options keep their default way of starting the updater. A given starter
  // receives the private copy's path instead.
  StartSequence* start(FakeUi& ui, std::function<pid_t(const std::string&)> starter = nullptr) {
    auto o = options();
    o.startProgram = starter;
    seq = std::make_unique<StartSequence>(ui, o);
    end = seq->run();
    return seq.get();
  }
  // A start that logs in with "x" and counts the updaters it would start.
  int startCounting(FakeUi& ui) {
    int starts = 0;
    ui.passwords = {"x"};
    // This starter starts nothing and returns -1. The password "x" lets the start go on to the
    // login whenever it does not hand over.
    start(ui, [&](const std::string&) {
      ++starts;
      return pid_t(-1);
    });
    return starts;
  }
  // Two starts' worth: the first makes the folders, then the download arrives.
  void firstStartThenUpdate(const KeyPair& k) {
    // The key is set before the first start and signs the update afterwards, so the staged update
    // is trusted.
    setKey(k);
    {
      FakeUi ui;
      ui.passwords = {"x"};
      // The inner scope destroys this FakeUi before the update is staged; seq still holds that
      // first sequence.
      start(ui);
    }
    prepareUpdate(k);
  }
  // The same, with an updater that, once started, runs on until the
  // returned file exists.
  fs::path firstStartThenHeldUpdate(const KeyPair& k) {
    firstStartThenUpdate(k);
    const fs::path go = top / "go";
    ::unsetenv("QX_UPDATER_MARKER");
    ::setenv("QX_UPDATER_HOLD", go.c_str(), 1);
    return go;
  }
  std::unique_ptr<StartSequence> seq;
  StartEnd end = StartEnd::Normal;
};

// What a start says while the updater it would start runs.
const std::string kUpdaterRuns =
    "Das Update auf die Version 4.2.002 läuft noch.\r\n\r\n"
    "QX-Projekt kann erst wieder geöffnet werden, wenn das Update beendet ist;\r\nes wurde nichts gestartet.\r\n\r\n"
    "Bitte warten Sie, bis das Update fertig ist, und starten Sie QX-Projekt dann neu.\r\n"
    "Reagiert das Update nicht mehr, beenden Sie es oder starten Sie den Computer neu.";

TEST_F(UpdateHandOverTest, AVerifiedUpdateStartsThePrivateCopyWithoutAShell) {
  KeyPair k;
  firstStartThenUpdate(k);
  fs::path marker = top / "marker.txt";
  ::setenv("QX_UPDATER_MARKER", marker.c_str(), 1);
  FakeUi ui;
  start(ui);
  EXPECT_EQ(end, StartEnd::HandOver);
  EXPECT_EQ(ui.loginCalls, 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].kind, "info");
  EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
  EXPECT_EQ(ui.boxes[0].text,
            "Ihr QX-Projekt hat die Version 4.2.001.\r\nEs wurde die Updateversion 4.2.002 gefunden.\r\n\r\n"
            "Um diese Aktualisierung zu installieren, muss das\r\nProgramm jetzt beendet werden.\r\n\r\n"
            "Das Update wird dann automatisch gestartet.");
  pid_t pid = seq->updaterPid();
  ASSERT_GT(pid, 0);
  int status = 0;
  // Waiting for the pid reaps the updater and confirms it exited with status 0.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string how = readText(marker);
  ::unsetenv("QX_UPDATER_MARKER");
  // Started directly (argv[0] is the program itself, no arguments) from a
  // private copy outside the shared update folder.
  ASSERT_EQ(how.rfind("argc=1\n", 0), 0u) << how;
  // The marker reads like "argc=1\n/some/dir/qxproup.exe\n". substr(7, size-8) drops the
  // 7-character prefix and the final newline, leaving the path.
  fs::path copy = how.substr(7, how.size() - 8);
  EXPECT_EQ(copy.filename(), "qxproup.exe");
  EXPECT_NE(copy.parent_path(), updateFolder());
  // The private copy's folder grants rights to its owner only.
  EXPECT_EQ(fs::status(copy.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(updateFolder() / "qxproup.exe"));  // left to the updater
  // The test removes the private copy itself.
  fs::remove_all(copy.parent_path());
}

// A version line of 238 KB in the downloaded update: the box shows the
// version's digits and dots.
TEST_F(UpdateHandOverTest, ALongVersionLineShowsItsDigitsAndDots) {
  KeyPair k;
  firstStartThenUpdate(k);
  // The second prepareUpdate rewrites version.inf with the long line and re-signs the list, so the
  // update stays trusted. The box must still show 4.2.002.
  prepareUpdate(k, "4.2.002" + std::string(238000, 'x'));
  FakeUi ui;
  EXPECT_EQ(startCounting(ui), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "Ihr QX-Projekt hat die Version 4.2.001.\r\nEs wurde die Updateversion 4.2.002 gefunden.\r\n\r\n"
            "Um diese Aktualisierung zu installieren, muss das\r\nProgramm jetzt beendet werden.\r\n\r\n"
            "Das Update wird dann automatisch gestartet.");
}

TEST_F(UpdateHandOverTest, UntrustedUpdatesStartNothing) {
  struct Case {
    std::string name;
    std::function<void(UpdateHandOverTest&, const KeyPair& good, const KeyPair& other)> spoil;
  };
  // Each spoil stages an update with one fault. The first case signs with the other key, and the
  // next four break a hash or the signature: the updater or list is replaced, the signature
  // removed, or version.inf raised. "Neue Datei" has the same ten bytes as "Neue Daten", so only
  // its hash differs. The last case removes the version.inf hash line and re-signs validly, so
  // version.inf must be covered by the signed list.
  const std::vector<Case> cases = {
      {"signed by another key", [](UpdateHandOverTest& t, const KeyPair&, const KeyPair& o) { t.prepareUpdate(o); }},
      {"updater replaced after signing",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         writeText(t.updateFolder() / "qxproup.exe", "#!/bin/sh\necho boese\n");
       }},
      {"data file changed",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         writeText(t.updateFolder() / "neu.dat", "Neue Datei");
       }},
      {"file list changed after signing",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         std::string l = readText(t.updateFolder() / "filelist.inf");
         writeText(t.updateFolder() / "filelist.inf", l + "extra.dat;1\r\n");
       }},
      {"no signature",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         fs::remove(t.updateFolder() / "filelist.inf.sig");
       }},
      {"version raised after signing",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         writeText(t.updateFolder() / "version.inf", "[VersionInfo]\r\nThisVersion=9.0.0\r\n");
       }},
      {"no key configured",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         fs::remove(t.program / "QXStart.ini");
       }},
      {"version.inf not in the signed list",
       [](UpdateHandOverTest& t, const KeyPair& g, const KeyPair&) {
         t.prepareUpdate(g);
         writeText(t.updateFolder() / "version.inf", "[VersionInfo]\r\nThisVersion=9.0.0\r\n");
         std::string list = readText(t.updateFolder() / "filelist.inf");
         // The erase runs from that hash line to the end of the text; it is the last line, so only
         // it goes.
         list.erase(list.find("SHA256 (version.inf)"));
         writeText(t.updateFolder() / "filelist.inf", list);
         writeText(t.updateFolder() / "filelist.inf.sig", g.sign(list));
       }},
  };
  for (const auto& c : cases) {
    // Fresh keys for each case, and the folder is emptied, so nothing carries over from the
    // previous case.
    KeyPair good, other;
    setKey(good);
    fs::remove_all(updateFolder());
    c.spoil(*this, good, other);
    // This file is written after spoiling and is not part of the update; it must survive the
    // removal of the staged files.
    writeText(updateFolder() / "andere.txt", "bleibt");
    FakeUi ui;
    EXPECT_EQ(startCounting(ui), 0) << c.name;
    EXPECT_EQ(end, StartEnd::Normal) << c.name;
    ASSERT_EQ(ui.boxes.size(), 1u) << c.name;
    EXPECT_EQ(ui.boxes[0].caption, "Hinweis");
    EXPECT_EQ(ui.boxes[0].text, "Das Update ist nicht vertrauenswürdig und wird nicht installiert.");
    EXPECT_EQ(ui.loginCalls, 1) << c.name;
    // The staged files are gone, so the next start asks nothing.
    for (const char* n : {"version.inf", "filelist.inf", "filelist.inf.sig", "qxproup.exe", "neu.dat"})
      EXPECT_FALSE(fs::exists(updateFolder() / n)) << c.name << " " << n;
    EXPECT_TRUE(fs::exists(updateFolder() / "andere.txt"));
  }
}

TEST_F(UpdateHandOverTest, NoNewerVersionOrNoUpdaterMeansANormalStartWithoutMessage) {
  struct Case {
    std::string version;
    bool updater;
  };
  // "4.2.001" equals the installed version that the hand-over box reports, so it is not newer.
  // Each case must start normally, show no box, and leave the staged files in place.
  const std::vector<Case> cases = {{"4.2.001", true}, {"4.1.999", true}, {"4.2.002", false}, {"", true}};
  for (const auto& c : cases) {
    KeyPair k;
    setKey(k);
    fs::remove_all(updateFolder());
    prepareUpdate(k, c.version);
    if (!c.updater) fs::remove(updateFolder() / "qxproup.exe");
    FakeUi ui;
    EXPECT_EQ(startCounting(ui), 0);
    EXPECT_EQ(end, StartEnd::Normal) << c.version;
    EXPECT_TRUE(ui.boxes.empty()) << c.version;
    EXPECT_TRUE(fs::exists(updateFolder() / "version.inf"));
  }
}

TEST(UpdateSignature, RawAndBase64SignaturesOverTheExactBytes) {
  KeyPair k;
  std::string data = "qxproup.exe;10\r\n";
  std::string sig = k.sign(data);
  // A signature is accepted both as raw bytes and as base64 text with a trailing newline.
  EXPECT_TRUE(upd::verifySignature(data, sig, k.publicBase64()));
  EXPECT_TRUE(upd::verifySignature(data, b64(sig) + "\n", k.publicBase64()));
  // One extra byte in the data, an empty or malformed key, or a signature missing its first byte
  // must all fail.
  EXPECT_FALSE(upd::verifySignature(data + " ", sig, k.publicBase64()));
  EXPECT_FALSE(upd::verifySignature(data, sig, ""));
  EXPECT_FALSE(upd::verifySignature(data, sig, "kein-schluessel"));
  EXPECT_FALSE(upd::verifySignature(data, sig.substr(1), k.publicBase64()));
}

// The list names a file outside the folder, and the updater's name is a link to that file.
// removeStagedFiles removes the list and the link itself, but leaves the file outside.
TEST_F(StartFixture, StagedFilesOutsideTheUpdateFolderAreNeverRemoved) {
  fs::path u = top / "UPDATE";
  writeText(top / "opfer.txt", "x");
  writeText(u / "filelist.inf", "../opfer.txt;1\r\nSHA256 (../opfer.txt) = " + std::string(64, '0') + "\r\n");
  fs::create_symlink(top / "opfer.txt", u / "qxproup.exe");
  upd::removeStagedFiles(u.string());
  EXPECT_TRUE(fs::exists(top / "opfer.txt"));
  EXPECT_FALSE(fs::exists(u / "filelist.inf"));
  EXPECT_FALSE(fs::is_symlink(u / "qxproup.exe"));
}

// A FIFO, device-like or huge file under any of the update folder's names
// never holds up the start: it is never opened for a blocking read, and a
// listed file is compared by size before it is read.
TEST_F(UpdateHandOverTest, FifosAndHugeFilesInTheUpdateFolderNeverHoldUpTheStart) {
  // Each case replaces one staged file with a FIFO or a 2 GiB sparse file, and the start must end
  // within 60 seconds. A FIFO as version.inf or qxproup.exe means the update goes unnoticed. Any
  // other replaced file makes the update untrusted, and the entry itself is removed.
  struct Case {
    std::string name;
    bool fifo;      // else a sparse file of 2 GiB
    bool untrusted;  // the start says so; else the update is not noticed at all
  };
  const std::vector<Case> cases = {
      {"version.inf", true, false},      {"filelist.inf", true, true}, {"filelist.inf.sig", true, true},
      {"qxproup.exe", true, false},      {"neu.dat", true, true},      {"neu.dat", false, true},
      {"filelist.inf", false, true},     {"filelist.inf.sig", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + (c.fifo ? " (FIFO)" : " (huge)"));
    KeyPair k;
    setKey(k);
    fs::remove_all(updateFolder());
    prepareUpdate(k);
    const std::string path = (updateFolder() / c.name).string();
    std::vector<std::string> fifos;
    if (c.fifo) {
      ASSERT_TRUE(qx::test::makeFifo(path));
      fifos.push_back(path);
    } else {
      // 2 << 30 bytes is 2 GiB; resize_file extends the file without writing its contents.
      fs::resize_file(path, std::uintmax_t{2} << 30);
    }
    int starts = -1;
    FakeUi ui;
    EXPECT_TRUE(qx::test::endsWithin(60, fifos, [&] { starts = startCounting(ui); }));
    EXPECT_EQ(end, StartEnd::Normal);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(ui.loginCalls, 1);
    if (c.untrusted) {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, "Das Update ist nicht vertrauenswürdig und wird nicht installiert.");
      // symlink_status checks that the entry itself is gone, whatever kind of file it was.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    } else {
      EXPECT_TRUE(ui.boxes.empty());
    }
  }
}

// readWholeFile and sha256Hex refuse a FIFO, /dev/zero and a folder, and reading the FIFO must not
// block. A small regular file is read exactly.
TEST_F(StartFixture, UpdateFilesAreReadOnlyWhenRegularAndWithinTheirLimit) {
  const fs::path dir = top;
  const std::string fifo = dir / "fifo";
  ASSERT_TRUE(qx::test::makeFifo(fifo));
  writeText(dir / "klein.inf", "[VersionInfo]\r\n");
  std::string bytes;
  std::string hex;
  EXPECT_TRUE(qx::test::endsWithin(30, {fifo}, [&] {
    EXPECT_FALSE(upd::readWholeFile(fifo, bytes));
    hex = upd::sha256Hex(fifo);
  }));
  EXPECT_EQ(hex, "");
  EXPECT_FALSE(upd::readWholeFile("/dev/zero", bytes));
  EXPECT_EQ(upd::sha256Hex("/dev/zero"), "");
  EXPECT_FALSE(upd::readWholeFile(dir.string(), bytes));
  ASSERT_TRUE(upd::readWholeFile((dir / "klein.inf").string(), bytes));
  EXPECT_EQ(bytes, "[VersionInfo]\r\n");
  // One byte over kInfoFileLimit makes readWholeFile refuse. With a limit of 100, sha256Hex
  // refuses the same file, but it still hashes it to 64 hex characters when no limit is given.
  fs::resize_file(dir / "klein.inf", upd::kInfoFileLimit + 1);
  EXPECT_FALSE(upd::readWholeFile((dir / "klein.inf").string(), bytes));
  EXPECT_EQ(upd::sha256Hex((dir / "klein.inf").string(), 100), "");
  EXPECT_EQ(upd::sha256Hex((dir / "klein.inf").string()).size(), 64u);
}

// Packages ("*.pck") of the list are removed by the download once they
// arrived; the start's check accepts them gone, but not altered.
TEST_F(UpdateHandOverTest, ListedPackagesMayBeGoneButNotAltered) {
  // One key serves every case. The base state, a listed .PCK file with a fresh signature, is
  // trusted. The upper-case "Daten.PCK" being accepted as a removable package shows the suffix
  // test ignores case.
  KeyPair k;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> change;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"package removed", [](const fs::path& u) { fs::remove(u / "Daten.PCK"); }, true},
      {"package as signed", [](const fs::path&) {}, true},
      {"package altered", [](const fs::path& u) { writeText(u / "Daten.PCK", "anders"); }, false},
      {"package is a link", [](const fs::path& u) {
         fs::remove(u / "Daten.PCK");
         fs::create_symlink(u / "neu.dat", u / "Daten.PCK");
       }, false},
      {"other file removed", [](const fs::path& u) { fs::remove(u / "neu.dat"); }, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(updateFolder());
    prepareUpdate(k);
    const fs::path u = updateFolder();
    writeText(u / "Daten.PCK", "paket");
    // The package's entry and hash line are appended and the list is re-signed, so only c.change
    // can spoil trust.
    std::string list = readText(u / "filelist.inf") + "Daten.PCK;5\r\nSHA256 (Daten.PCK) = " +
                       upd::sha256Hex((u / "Daten.PCK").string()) + "\r\n";
    writeText(u / "filelist.inf", list);
    writeText(u / "filelist.inf.sig", k.sign(list));
    c.change(u);
    // verifyUpdateFolder is called directly; its reason is printed when the verdict differs.
    upd::Verdict v = upd::verifyUpdateFolder(u.string(), k.publicBase64());
    EXPECT_EQ(v.trusted, c.trusted) << c.name << ": " << v.reason;
  }
}

// A link in place of the update folder: nothing through it is trusted,
// read for a hand-over or removed.
TEST_F(UpdateHandOverTest, ALinkedUpdateFolderIsNeverUsed) {
  KeyPair k;
  firstStartThenUpdate(k);
  const fs::path elsewhere = top / "elsewhere";
  // The real folder is moved aside and a directory link takes its place.
  fs::rename(updateFolder(), elsewhere);
  fs::create_directory_symlink(elsewhere, updateFolder());
  FakeUi ui;
  EXPECT_EQ(startCounting(ui), 0);
  EXPECT_EQ(end, StartEnd::Normal);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Das Update ist nicht vertrauenswürdig und wird nicht installiert.");
  // The untrusted verdict removed nothing behind the link.
  for (const char* n : {"version.inf", "filelist.inf", "filelist.inf.sig", "qxproup.exe", "neu.dat"})
    EXPECT_TRUE(fs::exists(elsewhere / n)) << n;
  // An explicit removal through the link, even with a trailing slash, also leaves the target's
  // files.
  upd::removeStagedFiles(updateFolder().string() + "/");
  EXPECT_TRUE(fs::exists(elsewhere / "version.inf"));
}

// An updater that ends without installing: the next start asks whether to
// try once more, the one after a second failure opens the program with a
// word, and later ones without one; each private copy goes once its
// updater has ended. A new download is tried again.
TEST_F(UpdateHandOverTest, AnUpdaterThatDoesNotCompleteDoesNotLockTheStart) {
  KeyPair k;
  firstStartThenUpdate(k);
  ::unsetenv("QX_UPDATER_MARKER");  // the stub then ends at once, having done nothing
  std::vector<fs::path> copies;
  // Starts the private copy without a shell and waits for it, so the updater has ended before the
  // next round. Each copy's folder is recorded so the test can count which ones remain.
  auto runAndEnd = [&](const std::string& copy) {
    copies.push_back(fs::path(copy).parent_path());
    pid_t pid = upd::startWithoutShell(copy);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return pid;
  };
  const std::string question =
      "Das Update auf die Version 4.2.002 wurde schon einmal gestartet, ist aber nicht abgeschlossen worden:\r\n"
      "QX-Projekt hat noch die Version 4.2.001.\r\n\r\nSoll das Update jetzt noch einmal gestartet werden?\r\n\r\n"
      "Mit \"Nein\" wird QX-Projekt ohne das Update geöffnet; es wird nichts verändert.";
  const std::string givenUp =
      "Das Update auf die Version 4.2.002 konnte auch beim zweiten Versuch nicht abgeschlossen werden.\r\n\r\n"
      "QX-Projekt wird jetzt ohne das Update geöffnet; es wurde nichts verändert.\r\n\r\n"
      "Bitte lassen Sie das Update von der Systembetreuung prüfen oder laden Sie es\r\n"
      "über \"Hilfe\" > \"Updates über Internet\" neu.";
  struct Round {
    std::string name;
    std::vector<bool> answers;
    StartEnd end;
    std::vector<std::string> boxes;  // kind: caption (texts checked below)
    std::size_t copiesLeft;          // private copies still there afterwards
  };
  // The rounds build on each other. The first hand-over leaves its copy. The next start asks, and
  // "No" opens normally and removes the copy. "Yes" hands over again with a new copy. A second
  // failure gets the given-up box and the copy goes. After that, no box at all.
  const std::vector<Round> rounds = {
      {"first hand-over", {}, StartEnd::HandOver, {"info: Hinweis"}, 1},
      {"not completed, skipped", {false}, StartEnd::Normal, {"yesno: Update"}, 0},
      {"not completed, tried again", {true}, StartEnd::HandOver, {"yesno: Update", "info: Hinweis"}, 1},
      {"second failure", {}, StartEnd::Normal, {"info: Hinweis"}, 0},
      {"given up, no more words", {}, StartEnd::Normal, {}, 0},
  };
  for (const auto& r : rounds) {
    SCOPED_TRACE(r.name);
    FakeUi ui;
    ui.passwords = {"x"};
    ui.answers = r.answers;
    start(ui, runAndEnd);
    EXPECT_EQ(end, r.end);
    EXPECT_EQ(ui.loginCalls, r.end == StartEnd::Normal ? 1 : 0);
    std::vector<std::string> seen;
    for (const auto& b : ui.boxes) seen.push_back(b.kind + ": " + b.caption);
    EXPECT_EQ(seen, r.boxes);
    // Every yesno box must carry the question; in the "second failure" round, the only box must
    // carry the given-up text.
    for (const auto& b : ui.boxes) {
      if (b.kind == "yesno") {
        EXPECT_EQ(b.text, question);
      }
      if (r.name == "second failure") {
        EXPECT_EQ(b.text, givenUp);
      }
    }
    std::size_t left = 0;
    // fs::exists returns a bool, which adds as 0 or 1.
    for (const auto& c : copies) left += fs::exists(c);
    EXPECT_EQ(left, r.copiesLeft);
  }
  // A new download of the update is handed over again.
  fs::remove_all(updateFolder());
  prepareUpdate(k);
  FakeUi ui;
  ui.passwords = {"x"};
  start(ui, runAndEnd);
  EXPECT_EQ(end, StartEnd::HandOver);
  for (const auto& c : copies) fs::remove_all(c);
}

// Only a private copy folder of this user in the temporary folder is ever
// removed by that name.
TEST_F(StartFixture, OnlyPrivateCopiesAreRemoved) {
  const fs::path tmp = top / "tmp";
  fs::create_directories(tmp / "qxupdate.abcdef");
  writeText(tmp / "qxupdate.abcdef" / "qxproup.exe", "x");
  writeText(top / "canaries" / "Schueler.dbf", "x");
  fs::create_directory_symlink(top / "canaries", tmp / "qxupdate.linked");
  fs::create_directories(tmp / "anders.abcdef");
  // The value is copied into a std::string because setenv may invalidate the pointer getenv
  // returned. TMPDIR is restored before the final checks.
  const char* old = std::getenv("TMPDIR");
  std::string oldTmp = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  // Refused: a "qxupdate." link, whose target must keep its file; a folder with another prefix; a
  // folder outside TMPDIR; and a path that reaches another folder through "..".
  EXPECT_FALSE(upd::removePrivateCopy((tmp / "qxupdate.linked").string()));
  EXPECT_FALSE(upd::removePrivateCopy((tmp / "anders.abcdef").string()));
  EXPECT_FALSE(upd::removePrivateCopy((top / "canaries").string()));
  EXPECT_FALSE(upd::removePrivateCopy((tmp / "qxupdate.abcdef/../anders.abcdef").string()));
  // A real "qxupdate." folder in TMPDIR is removed, even given with a trailing slash.
  EXPECT_TRUE(upd::removePrivateCopy((tmp / "qxupdate.abcdef").string() + "/"));
  if (old) ::setenv("TMPDIR", oldTmp.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(tmp / "qxupdate.abcdef"));
  EXPECT_TRUE(fs::exists(top / "canaries" / "Schueler.dbf"));
  EXPECT_TRUE(fs::exists(tmp / "anders.abcdef"));
}

namespace {

// The private copies ("qxupdate.*") in a folder.
std::size_t privateCopies(const fs::path& tmp) {
  // Entries are counted by name prefix alone, whether they are files, folders or links.
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(tmp))
    if (e.path().filename().string().rfind("qxupdate.", 0) == 0) ++n;
  return n;
}

// TMPDIR pointed at a folder of the test while it lives.
struct TempFolderScope {
  // Creates the folder and points TMPDIR at it. The old value is copied because setenv may
  // invalidate the pointer getenv returned.
  explicit TempFolderScope(const fs::path& dir) {
    fs::create_directories(dir);
    if (const char* t = std::getenv("TMPDIR")) old = t;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  // Puts back the old value, or unsets TMPDIR when there was none.
  ~TempFolderScope() {
    if (old) ::setenv("TMPDIR", old->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::optional<std::string> old;
};

}  // namespace

// A record of the hand-over that cannot be written would let every start
// hand over again: the start asks instead, and "Nein" opens the program
// with nothing run and no private copy left behind.
TEST_F(UpdateHandOverTest, AHandOverThatCannotBeRecordedAsksFirst) {
  // Each case keeps QXUpdate.ini from being written: a folder or link in its place, a file over
  // the size limit, or a fail point at the record step. `fullDisk` marks the fail-point case.
  struct Case {
    std::string name;
    std::function<void(const fs::path& record)> spoil;
    bool fullDisk = false;  // the record cannot be written
  };
  // Target of the link case. Its content must be unchanged afterwards, so the record was never
  // written through the link.
  const fs::path elsewhere = top / "elsewhere.ini";
  const std::vector<Case> cases = {
      {"a folder in its place", [](const fs::path& r) { fs::create_directories(r); }},
      {"a link in its place",
       [&](const fs::path& r) {
         writeText(elsewhere, "[Andere]\r\nWert=1\r\n");
         fs::create_symlink(elsewhere, r);
       }},
      {"a file over 16 MiB in its place",
       [](const fs::path& r) {
         writeText(r, "[Update]\r\n");
         // 16 << 20 bytes is 16 MiB; the extra byte puts the file just over that limit.
         fs::resize_file(r, (std::uintmax_t{16} << 20) + 1);
       }},
      {"a full disk", [](const fs::path&) {}, true},
  };
  TempFolderScope tmp(top / "tmp");
  const fs::path marker = top / "marker.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyPair k;
    fs::remove_all(updateFolder());
    firstStartThenUpdate(k);
    // The record path comes from the sequence of firstStartThenUpdate. It is removed with
    // remove_all because a previous case may have left a folder there.
    const fs::path record = fs::path(seq->userFolder()) / "QXUpdate.ini";
    fs::remove_all(record);
    c.spoil(record);
    // The callback is true only at kHandOverRecord and only in the full-disk case. The scope lasts
    // to the end of the loop body, so the final "Yes" start runs under it too.
    const qx::win::FailPointScope full(
        [fullDisk = c.fullDisk](std::string_view step) { return fullDisk && step == qx::online::failpoint::kHandOverRecord; });
    ::setenv("QX_UPDATER_MARKER", marker.c_str(), 1);
    // Three starts in a row each ask again. Without a written record, no start skips the question
    // or hands over without asking.
    for (int round = 0; round < 3; ++round) {
      FakeUi ui;
      ui.passwords = {"x"};
      start(ui);
      EXPECT_EQ(end, StartEnd::Normal);
      EXPECT_EQ(ui.loginCalls, 1);
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].kind, "noyes");
      EXPECT_EQ(ui.boxes[0].caption, "Update");
      EXPECT_EQ(ui.boxes[0].text,
                "Das Update auf die Version 4.2.002 kann nicht gestartet werden:\r\nDie Datei\r\n" + record.string() +
                    "\r\nkann nicht geschrieben werden (die Festplatte ist voll, oder an ihrer Stelle steht\r\n"
                    "etwas anderes als diese Datei). Ohne sie ließe sich beim nächsten Start nicht\r\n"
                    "erkennen, ob das Update abgeschlossen wurde.\r\n\r\nEs wurde nichts installiert.\r\n\r\n"
                    "Soll das Update trotzdem jetzt gestartet werden?\r\n\r\n"
                    "Mit \"Nein\" wird QX-Projekt ohne das Update geöffnet. Bitte sorgen Sie für freien Platz\r\n"
                    "oder lassen Sie die Datei von der Systembetreuung prüfen.");
      // No private copy exists and the updater never ran, so nothing is made before the answer.
      EXPECT_EQ(privateCopies(top / "tmp"), 0u);
      EXPECT_FALSE(fs::exists(marker));  // the updater never ran
      EXPECT_TRUE(fs::exists(updateFolder() / "version.inf"));
    }
    if (fs::is_symlink(record)) {
      EXPECT_EQ(readText(elsewhere), "[Andere]\r\nWert=1\r\n");
    }
    // "Ja": the update starts all the same.
    FakeUi ui;
    // "Yes" hands the update over even though the record cannot be written.
    ui.answers = {true};
    start(ui);
    EXPECT_EQ(end, StartEnd::HandOver);
    EXPECT_EQ(ui.loginCalls, 0);
    pid_t pid = seq->updaterPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
    // Copies and the record are cleared so the next case starts clean.
    for (const auto& e : fs::directory_iterator(top / "tmp")) fs::remove_all(e.path());
    fs::remove_all(record);
  }
  ::unsetenv("QX_UPDATER_MARKER");
}

// While the recorded updater runs, a start says so and starts nothing; a
// process that only carries its id (another start, another boot, ended and
// not yet reaped) is no running updater.
TEST_F(UpdateHandOverTest, ARunningUpdaterIsNotStartedTwice) {
  TempFolderScope tmp(top / "tmp");
  KeyPair k;
  // The first start hands over to an updater that stays running until `go` is written. The record
  // stores its pid under Update/Prozess.
  const fs::path go = firstStartThenHeldUpdate(k);
  FakeUi first;
  start(first);
  ASSERT_EQ(end, StartEnd::HandOver);
  const pid_t updater = seq->updaterPid();
  ASSERT_GT(updater, 0);
  const fs::path record = fs::path(seq->userFolder()) / "QXUpdate.ini";
  const std::string written = readText(record);
  EXPECT_EQ(qx::INIFILE(record.string()).GETINT("Update", "Prozess"), updater);

  // Two more starts meet the running updater. Each shows kUpdaterRuns, starts nothing (pid -1) and
  // logs no one in. The one private copy stays, and the record is unchanged byte for byte. The
  // answers are supplied but never asked for.
  for (int round = 0; round < 2; ++round) {
    FakeUi ui;
    ui.answers = {true, true};
    start(ui);
    EXPECT_EQ(end, StartEnd::HandOver);
    EXPECT_EQ(seq->updaterPid(), -1);
    EXPECT_EQ(ui.loginCalls, 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind + ": " + ui.boxes[0].caption, "info: Hinweis");
    EXPECT_EQ(ui.boxes[0].text, kUpdaterRuns);
    EXPECT_EQ(privateCopies(top / "tmp"), 1u);
    EXPECT_EQ(readText(record), written);
  }

  // The same id, but not that updater: the start asks as after any updater
  // that did not complete.
  // A copy recorded on another computer lies in that computer's temporary
  // folder and is left alone.
  struct Case {
    std::string name;
    const char* key;
    std::string value;
    std::size_t copiesLeft;
  };
  // Each case restores the record and changes one key. A copy recorded on another computer is left
  // in place (1 remains); for the other two, the copy is removed (0 remain).
  const std::vector<Case> cases = {
      {"recorded on another computer", "Rechner", "anderer-pc", 1},
      {"the id belongs to a process of another start", "Start", "1", 0},
      {"recorded before another boot", "Boot", "00000000-0000-0000-0000-000000000000", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(record, written);
    qx::INIFILE(record.string()).WRITESTRING("Update", c.key, c.value);
    FakeUi ui;
    ui.passwords = {"x"};
    start(ui);
    EXPECT_EQ(end, StartEnd::Normal);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind + ": " + ui.boxes[0].caption, "yesno: Update");
    EXPECT_EQ(privateCopies(top / "tmp"), c.copiesLeft);
  }

  // The updater ends; until it is reaped its id still answers.
  writeText(record, written);
  // Writing `go` lets the updater end. It is not reaped, so it stays a zombie. The loop polls its
  // stat line up to 600 × 50 ms = 30 s for state Z, which follows the parenthesised command name.
  writeText(go, "");
  bool zombie = false;
  for (int i = 0; i < 600 && !zombie; ++i) {
    std::string stat = readText("/proc/" + std::to_string(updater) + "/stat");
    zombie = stat.find(") Z ") != std::string::npos;
    if (!zombie) ::usleep(50000);
  }
  ASSERT_TRUE(zombie);
  // Even with the updater's pid still present as a zombie, the start treats it as an updater that
  // did not complete and asks.
  FakeUi ui;
  ui.passwords = {"x"};
  start(ui);
  EXPECT_EQ(end, StartEnd::Normal);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].kind + ": " + ui.boxes[0].caption, "yesno: Update");
  // Only now is the updater reaped.
  EXPECT_EQ(::waitpid(updater, nullptr, 0), updater);
  ::unsetenv("QX_UPDATER_HOLD");
}

namespace {

// Whether the process waits for a lock (a blocked request in /proc/locks).
bool waitsForALock(pid_t pid) {
  // Lines of /proc/locks containing "->" are blocked requests. Wrapping the pid in spaces keeps
  // pid 12 from matching inside 123.
  std::ifstream locks("/proc/locks");
  const std::string who = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(who) != std::string::npos) return true;
  return false;
}

}  // namespace

// Two starts hand the update over at the same moment (in two sessions, so
// with instance locks of their own): the second comes while the first has
// read the record and makes its private copy. It waits for the first,
// finds its updater running and starts none of its own.
TEST_F(UpdateHandOverTest, TwoStartsAtOnceStartOneUpdater) {
  TempFolderScope tmp(top / "tmp");
  KeyPair k;
  const fs::path go = firstStartThenHeldUpdate(k);
  int report[2];
  // report[0] is read by this process and report[1] written by the child. O_CLOEXEC keeps the ends
  // out of the updater.
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  const pid_t parent = ::getpid();
  pid_t second = -1;
  int secondStatus = -1;
  bool waited = false;
  // In the parent, at kHandOverCopy and only once, the hook forks a second start with its own
  // instance folder. It then polls up to 3000 × 20 ms = 60 s until that start is blocked on a lock
  // or has exited. Returning false lets the first start go on.
  qx::win::FailPointScope hook([&](std::string_view step) {
    // The child inherits this hook; there `second` is 0 and getpid differs, so it never forks
    // again.
    if (step != qx::online::failpoint::kHandOverCopy || ::getpid() != parent || second >= 0) return false;
    second = ::fork();
    if (second == 0) {
      ::close(report[0]);
      FakeUi ui;
      auto o = options();
      o.instanceFolder = (top / "run2").string();
      StartSequence s(ui, o);
      // The child reports its end as a number, its updater pid, and each box as "kind: text", one
      // per line. _exit skips the parent's destructors and test teardown in the child.
      std::string out = std::to_string(static_cast<int>(s.run())) + " " + std::to_string(s.updaterPid()) + "\n";
      for (const auto& b : ui.boxes) out += b.kind + ": " + b.text + "\n";
      (void)!::write(report[1], out.data(), out.size());
      ::_exit(0);
    }
    // Until the second start waits for the first, or has ended without waiting (a guard of 60 s against a hang).
    for (int i = 0; i < 3000 && !waited; ++i) {
      if (::waitpid(second, &secondStatus, WNOHANG) == second) break;
      waited = waitsForALock(second);
      if (!waited) ::usleep(20000);
    }
    return false;
  });
  FakeUi first;
  start(first);
  ::close(report[1]);
  EXPECT_TRUE(waited);
  ASSERT_EQ(end, StartEnd::HandOver);
  const pid_t updater = seq->updaterPid();
  ASSERT_GT(updater, 0);
  ASSERT_GT(second, 0);
  // If the hook did not already reap the child, wait for it now.
  if (secondStatus == -1) ASSERT_EQ(::waitpid(second, &secondStatus, 0), second);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(report[0]);
  EXPECT_EQ(privateCopies(top / "tmp"), 1u);
  // The second start handed over to the first one's updater: pid -1, one kUpdaterRuns box, and a
  // single private copy in total.
  EXPECT_EQ(out, std::to_string(static_cast<int>(StartEnd::HandOver)) + " -1\ninfo: " + kUpdaterRuns + "\n");
  writeText(go, "");
  EXPECT_EQ(::waitpid(updater, nullptr, 0), updater);
  ::unsetenv("QX_UPDATER_HOLD");
}

// While the program runs, a second start brings it to the front and hands
// nothing over; the next start after it is closed does.
TEST_F(UpdateHandOverTest, WhileTheProgramRunsASecondStartHandsNothingOver) {
  TempFolderScope tmp(top / "tmp");
  KeyPair k;
  firstStartThenUpdate(k);
  const fs::path record = fs::path(seq->userFolder()) / "QXUpdate.ini";
  const std::string before = readText(record);
  seq.reset();  // the first start has ended
  // The guard holds the instance, standing in for a running program. onRaise counts each request
  // to bring it to the front.
  auto running = std::make_unique<qx::app::InstanceGuard>((top / "run").string());
  ASSERT_TRUE(running->acquire());
  int raised = 0;
  running->onRaise([&] { ++raised; });
  FakeUi ui;
  // The start ends as OtherInstance without boxes, login, private copy or a change to the record.
  EXPECT_EQ(startCounting(ui), 0);
  EXPECT_EQ(end, StartEnd::OtherInstance);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(ui.loginCalls, 0);
  EXPECT_EQ(privateCopies(top / "tmp"), 0u);
  EXPECT_EQ(readText(record), before);
  // qWaitFor keeps the event loop running for up to 30 s until the raise request arrives.
  EXPECT_TRUE(QTest::qWaitFor([&] { return raised == 1; }, 30000));
  running.reset();
  FakeUi later;
  // With the guard released, the next start hands over.
  EXPECT_EQ(startCounting(later), 1);
  EXPECT_EQ(end, StartEnd::HandOver);
}

// A held start runs the program only once released; cancelled, its process
// ends without running it.
TEST_F(StartFixture, AHeldStartRunsOnlyWhenReleased) {
  const fs::path marker = top / "marker.txt";
  ::setenv("QX_UPDATER_MARKER", marker.c_str(), 1);
  {
    // HeldStart creates the stub's process without running the program yet. processStart reports a
    // non-empty value for that pid, and cancel ends the process without running it, so no marker
    // appears.
    upd::HeldStart held(QX_UPDATER_STUB);
    ASSERT_GT(held.pid(), 0);
    EXPECT_FALSE(upd::processStart(held.pid()).empty());
    held.cancel();
  }
  EXPECT_FALSE(fs::exists(marker));
  upd::HeldStart held(QX_UPDATER_STUB);
  const pid_t pid = held.pid();
  // Released, the stub runs with no arguments, exits with status 0 and writes its marker.
  ASSERT_TRUE(held.release());
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readText(marker).rfind("argc=1\n", 0), 0u);
  upd::HeldStart missing((top / "kein-programm").string());
  // A held start of a program that does not exist cannot be released.
  EXPECT_FALSE(missing.release());
  ::unsetenv("QX_UPDATER_MARKER");
}
