// The OK logic of the network dialog, the write test and the share checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/userregister.h"
#include "data/writerlease.h"
#include "data/writerlease_testing.h"
#include "datasafety/datafolder/netzwerk.h"
#include "datasafety/datafolder/netzwerk_testing.h"
#include "foundation/diskette.h"
#include "foundation/globals.h"
#include "foundation/inifile.h"
#include "platform/win/drivetable.h"
#include "platform/win/drivetable_testing.h"
#include "platform/win/failpoint.h"
#include "platform/win/files.h"
#include "platform/xbase/lock.h"
#include "platform/xbase/writegate.h"

namespace qx::datasafety {
namespace {

namespace fs = std::filesystem;

// One recorded box: kind names the NetzUi method that showed it, followed by its text and caption.
struct Box {
  std::string kind, text, caption;
};

// Records every box netzOk shows; question answers from the answers queue in order and says No
// once the queue is empty, so a test that queues nothing declines every question.
class RecordingUi : public NetzUi {
 public:
  void info(const std::string& text, const std::string& caption) override { boxes.push_back({"info", text, caption}); }
  void warning(const std::string& text, const std::string& caption) override {
    boxes.push_back({"warning", text, caption});
  }
  void exclamation(const std::string& text, const std::string& caption) override {
    boxes.push_back({"exclamation", text, caption});
  }
  bool question(const std::string& text, const std::string& caption) override {
    boxes.push_back({"question", text, caption});
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<Box> boxes;
  std::deque<bool> answers;
};

// Reads the whole file as bytes; a missing file yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes as given, truncating any earlier content.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a data folder holding tables of distinct sizes, a memo file, a log, a hidden file, an
// extra subfolder, and UPDATE and Report folders with one file each, points the globals and the
// ini at it, and keeps the ini bytes so unchanged() can detect any write.
class NetzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "qxnetz-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl + "/";
    ini = root + "ini/";
    data = root + "daten/";
    fs::create_directories(ini);
    fs::create_directories(data + "UPDATE");
    fs::create_directories(data + "Report");
    put(data + "Schueler.dbf", std::string(300, 'S'));
    put(data + "Projekte.dbf", std::string(200, 'P'));
    put(data + "Projekte.fpt", std::string(512, 'F'));
    put(data + "VOERROR.LOG", "log");
    // The hidden file and Unterordner exist so the server test can check that neither is copied.
    put(data + ".hidden", "not copied");
    fs::create_directories(data + "Unterordner");
    put(data + "UPDATE/version.inf", "[VersionInfo]");
    put(data + "Report/KLASSEN.RPT", "report");
    put(ini + "QXProjekt.ini", "[Setup]\r\nDatenverzeichnis=" + data + "\r\n");
    SETGLOBAL("CINIPFAD", Value(ini));
    SETGLOBAL("QXINIDATEI", Value("QXProjekt.ini"));
    SETGLOBAL("CDATPFAD", Value(data));
    SETGLOBAL("CREPPFAD", Value(data + "Report/"));
    SETGLOBAL("CUPDATEPFAD", Value(data + "UPDATE/"));
    iniBefore = slurp(ini + "QXProjekt.ini");
  }
  void TearDown() override {
    fs::remove_all(root);
  }
  // Reads the data folder back from the ini as netzOk left it.
  std::string storedFolder() { return INIFILE(ini + "QXProjekt.ini").GETSTRING("Setup", "Datenverzeichnis"); }
  // A switch rewrites the ini and moves both the global data folder and the report path;
  // unchanged() holds only while none of the three has moved.
  bool unchanged() {
    return slurp(ini + "QXProjekt.ini") == iniBefore && globalDataFolder() == data &&
           globalText("CREPPFAD") == data + "Report/";
  }
  std::vector<std::string> texts(const RecordingUi& ui) {
    std::vector<std::string> t;
    for (const Box& b : ui.boxes) t.push_back(b.text);
    return t;
  }

  std::string root, ini, data, iniBefore;
  // Tests that need open data windows install their own hasDataWindows and closeDataWindows
  // callbacks here.
  NetzHost host;
};

// Expected texts keep their CRLF breaks because the RecordingUi receives the text before any
// conversion.
const std::string kExists =
    "Verzeichnis kann nicht angelegt werden,\r\nda es bereits existiert!\r\nDeshalb wurden auch keine Daten kopiert!";
const std::string kBlank = "Bitte keine Leerstellen in der Pfadangabe benutzen!";
const std::string kNotActive =
    "Damit die Eingabe für das Datenverzeichnis übernommen\r\nwerden kann, MUSS das Programm auf dem Computer, auf "
    "welchem\r\nsich dieses Datenverzeichnis befindet, jetzt AKTIV sein. \r\nDies ist jedoch nicht der Fall!";

// Cases in which nothing may be written: what is shown and whether the dialog closes.
TEST_F(NetzTest, RefusalsWriteNothing) {
  // The existing folder gives the refusal for a server target that already exists, and the empty
  // folder lacks the projects table.
  fs::create_directories(root + "vorhanden");
  fs::create_directories(root + "leer");
  fs::create_directories(root + "mit blank");
  // The folder with a blank does hold a projects table, so the blank is the only reason for its
  // refusal.
  put(root + "mit blank/Projekte.dbf", "x");
  struct Case {
    const char* name;
    std::string p, v;
    std::vector<std::string> boxes;  // texts in order (a prefix check for long ones)
    bool closes;
  };
  // p is the page 1 folder and v the page 2 folder; refusals about page 2 close the dialog, those
  // about page 1 keep it open, and an unchanged page 1 with an empty or blank page 2 closes
  // silently.
  const std::vector<Case> cases = {
      {"page 1 unchanged, page 2 empty", data, "", {}, true},
      {"page 1 unchanged, page 2 blank only", data, "   ", {}, true},
      {"page 2 names an existing folder", data, root + "vorhanden", {kExists}, true},
      {"page 2 under a missing parent", data, root + "fehlt/neu",
       {"Laufwerk " + root + "fehlt/ nicht vorhanden!"}, true},
      {"page 2 in the Windows form", data, "Q:\\DATEN", {"Laufwerk Q: nicht vorhanden!"}, true},
      {"page 2 as a UNC path", data, "\\\\server\\daten", {mountHint("\\\\server\\daten")}, true},
      {"page 2 as an address", data, "smb://server/daten", {mountHint("smb://server/daten")}, true},
      {"page 1 as an address", "smb://server/daten/", "", {mountHint("smb://server/daten/")}, false},
      {"page 1 not writable", root + "gibtsnicht/", "",
       {accessWarning(kAccessFailedHead, root + "gibtsnicht/")}, false},
      {"page 1 relative", "daten/", "", {accessWarning(kAccessFailedHead, "daten/")}, false},
      {"page 1 with a blank", root + "mit blank/", "", {kBlank}, false},
      {"page 1 without the projects table", root + "leer/", "", {kNotActive}, false},
  };
  // SCOPED_TRACE adds the case name to any failure, and each case gets a fresh RecordingUi so its
  // boxes start empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingUi ui;
    const NetzResult r = netzOk(c.p, c.v, ui, host);
    EXPECT_EQ(texts(ui), c.boxes);
    EXPECT_EQ(r.closeDialog, c.closes);
    EXPECT_FALSE(r.switched);
    EXPECT_TRUE(unchanged());
  }
  // The case with the missing parent must not create that parent on its way to refusing.
  EXPECT_FALSE(fs::exists(root + "fehlt"));
}

TEST_F(NetzTest, ServerBranchCopiesEverythingChecksItAndSwitches) {
  RecordingUi ui;
  const std::string v = root + "server/DATEN";
  fs::create_directories(root + "server");
  // Trailing blanks on the server path are dropped: the result is v plus a separator, without the
  // blanks.
  const NetzResult r = netzOk(data, v + "  ", ui, host);
  EXPECT_TRUE(r.closeDialog);
  EXPECT_TRUE(r.switched);
  const std::string dest = v + "/";
  EXPECT_EQ(r.folder, dest);
  // Top-level files are copied byte for byte, while dot files and other subfolders are skipped.
  for (const char* f : {"Schueler.dbf", "Projekte.dbf", "Projekte.fpt", "VOERROR.LOG"})
    EXPECT_EQ(slurp(dest + f), slurp(data + f)) << f;
  EXPECT_FALSE(fs::exists(dest + ".hidden"));
  EXPECT_FALSE(fs::exists(dest + "Unterordner"));
  // UPDATE and Report are the subfolders that do get copied.
  EXPECT_EQ(slurp(dest + "UPDATE/version.inf"), "[VersionInfo]");
  EXPECT_EQ(slurp(dest + "Report/KLASSEN.RPT"), "report");
  EXPECT_EQ(storedFolder(), dest);
  EXPECT_EQ(globalDataFolder(), dest);
  EXPECT_EQ(globalText("CREPPFAD"), dest + "Report/");
  EXPECT_EQ(globalText("CUPDATEPFAD"), data + "UPDATE/");  // until the next start
  ASSERT_EQ(ui.boxes.size(), 3u);
  EXPECT_EQ(ui.boxes[0].text, "Die Daten wurden in das neue Verzeichnis kopiert!");
  EXPECT_EQ(ui.boxes[1].text, "Einstellungen wurden gespeichert!");
  EXPECT_EQ(ui.boxes[2].kind, "exclamation");
  EXPECT_EQ(ui.boxes[2].caption, "ACHTUNG");
  // The final box names the folder as typed, without the separator that the stored value has.
  EXPECT_EQ(ui.boxes[2].text, "Ab sofort benutzt das Programm das\r\nneue Datenverzeichnis:\r\n" + v);
  // The old folder is left as it was.
  EXPECT_TRUE(fs::exists(data + "Schueler.dbf"));
}

TEST_F(NetzTest, AFailedCopyLeavesSettingsAndNamedValuesAlone) {
  fs::create_directories(root + "server");
  const std::string v = root + "server/DATEN";
  // The fail point makes copy writes fail, so netzOk meets a copy error partway through the server
  // branch.
  const win::FailPointScope copyFails([](std::string_view s) { return s == win::failpoint::kCopyWrite; });
  RecordingUi ui;
  const NetzResult r = netzOk(data, v, ui, host);
  EXPECT_FALSE(r.switched);
  EXPECT_TRUE(unchanged());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("konnte nicht in das neue Verzeichnis kopiert werden"), std::string::npos);
  // The error text must contain the old data folder's path, which is how it names the file that
  // failed.
  EXPECT_NE(ui.boxes[0].text.find(data), std::string::npos);  // names the file
  EXPECT_NE(ui.boxes[0].text.find("bleibt zur Prüfung erhalten"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(v));  // left for inspection
}

// A read lock on the open byte of a table stands for another workstation using it; netzOk then
// refuses before creating the destination.
TEST_F(NetzTest, TablesInUseElsewhereAreNotCopied) {
  fs::create_directories(root + "server");
  // Another workstation has the pupils table open.
  const int fd = ::open((data + "Schueler.dbf").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(xbase::lockbytes::tryLock(fd, xbase::lockbytes::kOpenByte, xbase::lockbytes::Mode::Read));
  RecordingUi ui;
  const NetzResult r = netzOk(data, root + "server/DATEN", ui, host);
  ::close(fd);
  EXPECT_FALSE(r.switched);
  EXPECT_TRUE(unchanged());
  EXPECT_FALSE(fs::exists(root + "server/DATEN"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("an einem anderen Arbeitsplatz benutzt"), std::string::npos);
}

TEST_F(NetzTest, OwnDataWindowsAreClosedFirstOrNothingHappens) {
  const std::string other = root + "anderer/";
  fs::create_directories(other);
  // The table name's case differs from Projekte.dbf, so the projects table is found regardless of
  // case.
  put(other + "projekte.DBF", "x");
  bool open = true;
  int closed = 0;
  // hasDataWindows reports open windows until closeDataWindows has run once.
  host.hasDataWindows = [&] { return open; };
  host.closeDataWindows = [&] {
    ++closed;
    open = false;
  };
  {
    RecordingUi ui;  // answers No
    // With no answers queued the question is declined, so no window is closed and the dialog stays
    // open.
    const NetzResult r = netzOk(other, "", ui, host);
    EXPECT_FALSE(r.switched);
    EXPECT_FALSE(r.closeDialog);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(unchanged());
  }
  RecordingUi ui;
  // Answering Yes closes the windows exactly once, and then the switch goes ahead.
  ui.answers = {true};
  const NetzResult r = netzOk(other, "", ui, host);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(r.switched);
}

TEST_F(NetzTest, PeerFolderWithoutSeparatorIsFoundWithoutRegardToCaseAndStoredWithIt) {
  const std::string other = root + "Anderer";
  fs::create_directories(other);
  put(other + "/projekte.dbf", "x");
  RecordingUi ui;
  // No question is asked here, since only two boxes are shown and both are confirmations.
  const NetzResult r = netzOk(other, "", ui, host);
  EXPECT_TRUE(r.switched);
  EXPECT_TRUE(r.closeDialog);
  // The stored and global folders gain a separator, the report path follows the new folder, and
  // the update path keeps the old one.
  EXPECT_EQ(storedFolder(), other + "/");
  EXPECT_EQ(globalDataFolder(), other + "/");
  EXPECT_EQ(globalText("CREPPFAD"), other + "/Report/");
  EXPECT_EQ(globalText("CUPDATEPFAD"), data + "UPDATE/");
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Einstellungen wurden gespeichert!");
  EXPECT_EQ(ui.boxes[1].text, "Ab sofort benutzt das Programm das\r\nneue Datenverzeichnis:\r\n" + other);
}

// When both pages are changed, the server path is the one stored.
TEST_F(NetzTest, WithBothPagesChangedTheServerAloneDecides) {
  const std::string other = root + "anderer/";
  fs::create_directories(other);
  put(other + "Projekte.dbf", "x");
  fs::create_directories(root + "server");
  RecordingUi ui;
  const NetzResult r = netzOk(other, root + "server/neu", ui, host);
  EXPECT_TRUE(r.switched);
  EXPECT_EQ(storedFolder(), root + "server/neu/");
  EXPECT_EQ(globalDataFolder(), root + "server/neu/");
  // A page 1 with a blank never lets the server branch write first.
  RecordingUi second;
  // The first switch rewrote the ini, so the later comparison uses a fresh snapshot instead of
  // unchanged().
  const std::string before = slurp(ini + "QXProjekt.ini");
  fs::create_directories(root + "mit blank");
  const NetzResult s = netzOk(root + "mit blank/", "", second, host);
  EXPECT_FALSE(s.switched);
  EXPECT_EQ(slurp(ini + "QXProjekt.ini"), before);
}

TEST_F(NetzTest, TheWriteTestNeverTouchesAFileNamedLikeItsProbe) {
  // A user file carries the probe's name; the write test must leave its content and modification
  // time as they were.
  put(data + "1112", "meine Datei");
  const auto before = fs::last_write_time(data + "1112");
  EXPECT_TRUE(CHECKQXPFAD(data));
  // The write test also accepts the folder without its trailing separator.
  EXPECT_TRUE(CHECKQXPFAD(data.substr(0, data.size() - 1)));  // without the separator
  EXPECT_EQ(slurp(data + "1112"), "meine Datei");
  EXPECT_EQ(fs::last_write_time(data + "1112"), before);
  // Nothing left behind.
  int n = 0;
  // Exactly one entry starting with "1112" must remain, the user's own file, so no probe file is
  // left behind.
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().rfind("1112", 0) == 0) ++n;
  EXPECT_EQ(n, 1);
  // A missing folder and a relative path both fail the write test.
  EXPECT_FALSE(CHECKQXPFAD(root + "gibtsnicht/"));
  EXPECT_FALSE(CHECKQXPFAD("relativ/"));
}

TEST(NetzPaths, FormsOfAFolderText) {
  // Surrounding blanks do not change the form; "//server" counts as UNC just as backslashes do,
  // while drive letters and bare names are Other.
  EXPECT_EQ(pathForm("/mnt/server/daten"), PathForm::Absolute);
  EXPECT_EQ(pathForm("  /mnt/server/daten/ "), PathForm::Absolute);
  EXPECT_EQ(pathForm("smb://server/daten"), PathForm::Url);
  EXPECT_EQ(pathForm("nfs://server/daten"), PathForm::Url);
  EXPECT_EQ(pathForm("\\\\server\\daten"), PathForm::Unc);
  EXPECT_EQ(pathForm("//server/daten"), PathForm::Unc);
  EXPECT_EQ(pathForm("H:\\DATEN"), PathForm::Other);
  EXPECT_EQ(pathForm("daten"), PathForm::Other);
}

// The file-system decision: what a mount's type and options say about locks between workstations.
TEST(NetzPaths, TheLockDecisionOfMountTypesAndOptions) {
  struct Case {
    const char* type;
    const char* options;
    LockDecision want;
  };
  // Without: FUSE network mounts, plain fuse, cifs or smb3 with nobrl, nfs with nolock, and
  // local_lock other than none. Everything else is Probe, and options must match whole, so nobrlx
  // is not nobrl and fuseblk is not fuse.
  const Case cases[] = {
      {"fuse.sshfs", "rw,nosuid,nodev,relatime,user_id=0,group_id=0", LockDecision::Without},
      {"fuse.smbnetfs", "rw,nosuid,nodev,relatime", LockDecision::Without},
      {"fuse.gvfsd-fuse", "rw,nosuid,nodev", LockDecision::Without},
      {"fuse", "rw", LockDecision::Without},
      {"cifs", "rw,relatime,vers=3.1.1,cache=strict,nobrl,soft", LockDecision::Without},
      {"smb3", "rw,nobrl", LockDecision::Without},
      {"nfs", "rw,vers=3,nolock,proto=tcp", LockDecision::Without},
      {"nfs4", "rw,vers=4.2,local_lock=all", LockDecision::Without},
      {"nfs", "rw,vers=3,local_lock=posix", LockDecision::Without},
      {"ext4", "rw,relatime", LockDecision::Probe},
      {"xfs", "rw,noatime,attr2", LockDecision::Probe},
      {"cifs", "rw,relatime,vers=3.1.1,cache=strict,soft", LockDecision::Probe},
      {"cifs", "rw,nobrlx", LockDecision::Probe},  // a longer option is not the one
      {"nfs4", "rw,vers=4.2,local_lock=none", LockDecision::Probe},
      {"nfs", "rw,vers=3,lock", LockDecision::Probe},
      {"fuseblk", "rw,user_id=0", LockDecision::Probe},  // a local disk through FUSE
      {"tmpfs", "rw", LockDecision::Probe},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lockDecision(c.type, c.options), c.want) << c.type << " " << c.options;
}

// A folder without locks between workstations is named wherever the dialog looks at it.
class NetzWithoutLocks : public NetzTest {
 protected:
  void SetUp() override {
    NetzTest::SetUp();
    // The stub is installed after the base SetUp and removed before the base TearDown, so every
    // test of this class sees a folder without locks.
    setLockSupportProbe([](const std::string&) { return LockSupport{false, "fuse.sshfs"}; });
  }
  void TearDown() override {
    setLockSupportProbe(nullptr);
    NetzTest::TearDown();
  }
};

TEST_F(NetzWithoutLocks, TheAccessTestAndAnUnchangedFolderWarn) {
  // accessTest turns the missing locks into a WARNUNG verdict that names the folder and the
  // reported file-system type.
  const AccessVerdict v = accessTest(data);
  EXPECT_FALSE(v.ok);
  EXPECT_EQ(v.caption, "WARNUNG!");
  EXPECT_EQ(v.text, noLocksText(data, "fuse.sshfs"));
  EXPECT_NE(v.text.find("immer nur ein Arbeitsplatz zur Zeit"), std::string::npos);
  RecordingUi ui;
  // An unchanged folder without locks still closes the dialog without switching, after one warning
  // box.
  const NetzResult r = netzOk(data, "", ui, host);
  EXPECT_TRUE(r.closeDialog);
  EXPECT_FALSE(r.switched);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].kind, "warning");
  EXPECT_EQ(ui.boxes[0].text, noLocksText(data, "fuse.sshfs"));
  EXPECT_TRUE(unchanged());
  // With locks the same folder is in order and nothing is shown.
  setLockSupportProbe([](const std::string&) { return LockSupport{true, "ext4"}; });
  EXPECT_TRUE(accessTest(data).ok);
  EXPECT_EQ(accessTest(data).text, "Datenpfad ist in Ordnung!");
  RecordingUi quiet;
  EXPECT_TRUE(netzOk(data, "", quiet, host).closeDialog);
  EXPECT_TRUE(quiet.boxes.empty());
}

// Stepping into a folder without locks: writes there need the writer lease,
// at the start and after a switch; with locks nothing changes.
TEST_F(NetzWithoutLocks, WritesInAFolderWithoutLocksNeedTheLeaseAndItFollowsASwitch) {
  // True when the writer lease file exists inside the folder's register folder.
  const auto leaseIn = [](const std::string& folder) {
    return fs::exists(folder + data::kRegisterFolder + "/" + data::kWriterLease);
  };
  // Entering the folder registers this program, but no lease is taken until a write needs one.
  const EnteredFolder e = enterDataFolder(data, std::chrono::seconds(0));
  EXPECT_TRUE(e.registered);
  EXPECT_FALSE(e.locks.ok);
  EXPECT_FALSE(leaseIn(data));
  // The first write through the gate takes the lease in the current folder.
  EXPECT_TRUE(xbase::writeGateOpen(data + "Projekte.dbf"));  // the first write takes it
  EXPECT_TRUE(leaseIn(data));
  const std::string other = root + "anderer/";
  fs::create_directories(other);
  put(other + "Projekte.dbf", "x");
  RecordingUi ui;
  ui.answers = {true};
  // The switch gives back the lease in the old folder; the new folder's first write takes a lease
  // there, and leaveRegister gives it up.
  ASSERT_TRUE(netzOk(other, "", ui, host).switched);
  EXPECT_FALSE(leaseIn(data));  // given back with the old entry
  EXPECT_TRUE(xbase::writeGateOpen(other + "Projekte.dbf"));
  EXPECT_TRUE(leaseIn(other));
  data::leaveRegister();
  EXPECT_FALSE(leaseIn(other));
  // The same folder seen with locks (the server's own path): once marked, its writes need the lease too.
  setLockSupportProbe([](const std::string&) { return LockSupport{true, "ext4"}; });
  // The data folder was marked earlier, so even with locks its writes still take the lease.
  EXPECT_TRUE(enterDataFolder(data, std::chrono::seconds(0)).locks.ok);
  EXPECT_TRUE(xbase::writeGateOpen(data + "Projekte.dbf"));
  EXPECT_TRUE(leaseIn(data));
  data::leaveRegister();
  // A folder with locks that no workstation ever found without them: no lease.
  const std::string local = root + "lokal/";
  fs::create_directories(local);
  // The fresh local folder was never marked, so writes pass without a lease and writerLeaseMarked
  // stays false.
  EXPECT_TRUE(enterDataFolder(local, std::chrono::seconds(0)).locks.ok);
  EXPECT_TRUE(xbase::writeGateOpen(local + "Projekte.dbf"));
  EXPECT_FALSE(leaseIn(local));
  EXPECT_FALSE(data::writerLeaseMarked(local));
  data::leaveRegister();
}

// A "QXUser" that is a plain file: stepping in says what is wrong with it,
// and a refused write names it, not another workstation.
TEST_F(NetzWithoutLocks, ARegisterFolderThatIsAFileIsNamedWhenSteppingIn) {
  // A plain file takes the register folder's name, so the register cannot be created there.
  put(data + data::kRegisterFolder, "keine Liste");
  const EnteredFolder e = enterDataFolder(data, std::chrono::seconds(0));
  EXPECT_FALSE(e.registered);
  EXPECT_EQ(e.registerProblem, data::registerFolderText(data, "eine Datei", true));
  EXPECT_NE(e.registerProblem.find(data + "QXUser\r\nist eine Datei und damit kein Ordner"), std::string::npos);
  // Without locks the write is refused; the reason is the register problem, not a lease held by
  // another workstation.
  EXPECT_FALSE(xbase::writeGateOpen(data + "Projekte.dbf"));
  EXPECT_FALSE(data::writerLeaseRefusal(data).has_value());
  EXPECT_EQ(data::writeRefusalText(data), std::optional<std::string>(e.registerProblem));
  EXPECT_EQ(e.registerProblem.find("anderen Arbeitsplatz"), std::string::npos);
  data::leaveRegister();
  // Where locks work, writes go on; the box still says that the workstations cannot be counted.
  setLockSupportProbe([](const std::string&) { return LockSupport{true, "ext4"}; });
  const EnteredFolder withLocks = enterDataFolder(data, std::chrono::seconds(0));
  // With locks the text comes in its other form (false flag), and writes go through.
  EXPECT_EQ(withLocks.registerProblem, data::registerFolderText(data, "eine Datei", false));
  EXPECT_TRUE(xbase::writeGateOpen(data + "Projekte.dbf"));
  data::leaveRegister();
}

TEST_F(NetzTest, NoSwitchWhileAnotherWorkstationWorksInTheDataFolder) {
  const std::string other = root + "anderer/";
  fs::create_directories(other);
  put(other + "Projekte.dbf", "x");
  fs::create_directories(root + "server");
  fs::create_directories(data + data::kRegisterFolder);
  // "%012lld" pads the current time to twelve digits, which fits the 16-byte buffer with its
  // terminator; a fresh beat makes the entry count as active.
  char beat[16];
  std::snprintf(beat, sizeof beat, "%012lld", static_cast<long long>(std::time(nullptr)));
  put(data + data::kRegisterFolder + "/b.qxu",
      std::string("QXUSER 1\nhost=lehrerzimmer\nboot=x\npid=5\nbeat=") + beat + "\n");
  // One peer switch and one server switch, both to be refused while the other entry is active.
  for (const auto& [p, v] : {std::pair<std::string, std::string>{other, ""}, {data, root + "server/DATEN"}}) {
    RecordingUi ui;
    const NetzResult r = netzOk(p, v, ui, host);
    EXPECT_FALSE(r.switched);
    EXPECT_TRUE(unchanged());
    ASSERT_EQ(ui.boxes.size(), 1u);
    // rfind from position 0 returning 0 is a prefix check: the text starts with the others-active
    // notice and the refusal line.
    EXPECT_EQ(ui.boxes[0].text.rfind(std::string(data::kOthersActive) + "\r\nDer Wechsel des Datenverzeichnisses ist im "
                                     "Moment nicht möglich!",
                                     0),
              0u);
  }
  // The refused server switch must not have created its destination.
  EXPECT_FALSE(fs::exists(root + "server/DATEN"));
  // The other workstation has ended: the switch goes through, and this program's entry moves along.
  fs::remove(data + data::kRegisterFolder + "/b.qxu");
  // With the other entry gone, this program registers in the old folder so the test can watch its
  // entry move.
  ASSERT_TRUE(data::enterRegister(data, std::chrono::seconds(0)));
  RecordingUi ui;
  ui.answers = {true};
  EXPECT_TRUE(netzOk(other, "", ui, host).switched);
  EXPECT_EQ(data::registeredFolder(), other);
  // After the switch the old register folder is empty and the new one holds this program's entry.
  EXPECT_TRUE(fs::is_empty(data + data::kRegisterFolder));
  EXPECT_FALSE(fs::is_empty(other + data::kRegisterFolder));
  data::leaveRegister();
}

TEST(NetzPaths, ALocalFileSystemGivesByteRangeLocks) {
  // The real probe runs on the system temp folder, which is expected to be local and to support
  // byte-range locks.
  const LockSupport s = byteRangeLocks(fs::temp_directory_path().string());
  EXPECT_TRUE(s.ok) << s.fsType;
  EXPECT_FALSE(s.fsType.empty());
}

}  // namespace
}  // namespace qx::datasafety

namespace qx::datasafety {
namespace {

// ALLDRIVES lists the letters of the drive table whose folders answer.
TEST(AllDrives, LettersOfTheDriveTableWhoseFoldersAnswer) {
  // Not a fixture, so the test makes and removes its own temporary folder.
  std::string tmpl = (fs::temp_directory_path() / "qxdrives-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string root = tmpl + "/";
  fs::create_directories(root + "stick");
  // E and K point at an existing folder, while G points at a missing one.
  put(root + "QXProjekt.ini",
      "[Laufwerke]\r\nE=" + root + "stick\r\nG=" + root + "fehlt\r\nK=" + root + "stick\r\n");
  // The previous settings file is restored and the folder removed before any assertion, so a
  // failure leaves neither behind.
  const std::string before = win::driveSettingsFile();
  win::setDriveSettingsFile(root + "QXProjekt.ini");
  const std::string letters = ALLDRIVES();
  win::setDriveSettingsFile(before);
  fs::remove_all(root);
  EXPECT_NE(letters.find('C'), std::string::npos);  // the home folder
  EXPECT_NE(letters.find('E'), std::string::npos);
  EXPECT_NE(letters.find('K'), std::string::npos);
  EXPECT_EQ(letters.find('G'), std::string::npos);  // its folder is missing
  EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end()));
}

}  // namespace
}  // namespace qx::datasafety

namespace qx::datasafety {
namespace {

// An empty data folder is "no folder": never the root, and the user is told.
TEST_F(NetzTest, AnEmptyFolderIsNoFolder) {
  // An empty string and a blanks-only string both count as no folder.
  for (const char* typed : {"", "   "}) {
    const AccessVerdict v = accessTest(typed);
    EXPECT_FALSE(v.ok) << "'" << typed << "'";
    EXPECT_NE(v.text.find("kein Datenverzeichnis angegeben"), std::string::npos) << v.text;
    RecordingUi ui;
    // netzOk shows one warning saying nothing was changed, and leaves the ini and the globals as
    // they were.
    const NetzResult r = netzOk(typed, "", ui, host);
    EXPECT_FALSE(r.switched);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].kind, "warning");
    EXPECT_NE(ui.boxes[0].text.find("Es wurde nichts geändert"), std::string::npos);
    EXPECT_TRUE(unchanged());
  }
}

}  // namespace
}  // namespace qx::datasafety
