// Routines and volume joining of the version-3 restore.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "datasafety/vers3/vers3.h"
#include "datasafety/vers3/volumejoin.h"
#include "datasafety/vers3/volumesplit.h"
#include "foundation/inifile.h"

namespace qx::datasafety::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream iterator range is then empty.
std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Creates the missing parent folders first, so tests can write straight into diskette folders that
// do not exist yet. The trunc flag replaces any older content.
void writeBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh directory per test made by mkdtemp, so parallel runs never share files. The stored path
// ends in a slash, so callers append file names directly. The destructor removes the directory
// with all its content and ignores errors through the error_code overload.
struct Temp {
  Temp() {
    std::string t = (fs::temp_directory_path() / "qxv3-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX part in place, which is why it gets the string's writable buffer
    // rather than a copy.
    path = ::mkdtemp(t.data());
    path += "/";
  }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

// The expectations pin down the percentage: a zero whole gives 0, and 1 of 3 truncates to 33. At
// 4,294,967,295 of 4,294,967,295 the answer is still 100, although part * 100 would not fit in 32
// bits there.
TEST(Vers3, GetPercent) {
  struct Case {
    std::uint32_t part, whole, expect;
  };
  const Case cases[] = {{0, 0, 0},
                        {5, 0, 0},
                        {50, 200, 25},
                        {200, 200, 100},
                        {1, 3, 33},
                        {10'000'000, 20'000'000, 50},
                        {20'000'000, 40'000'000, 50},
                        {4'000'000'000u, 4'000'000'000u, 100},
                        {4'294'967'295u, 4'294'967'295u, 100},
                        {1'200'000, 1'200'000, 100},
                        {80'000'000, 7, 0}};  // the whole shifts to 0
  // The streamed part and whole name the failing case, since the loop runs every case under one
  // test.
  for (const Case& c : cases) EXPECT_EQ(GETPERCENT(c.part, c.whole), c.expect) << c.part << "/" << c.whole;
}

// GETTEMPPATH must overwrite whatever the string held and end the path with '/'. MAKETEMPFILE only
// hands out a name under the given folder; it creates no file.
TEST(Vers3, TempNamesArePrivate) {
  std::string path = "unverändert";
  ASSERT_TRUE(GETTEMPPATH(path));
  EXPECT_EQ(path.back(), '/');
  Temp t;
  std::string name;
  ASSERT_TRUE(MAKETEMPFILE(name, "Fab", t.path));
  EXPECT_EQ(name.rfind(t.path, 0), 0u);
  EXPECT_FALSE(fs::exists(name));  // a name, no file
  struct stat st;
  // The name's parent is a directory of its own that only the owner may enter: the permission bits
  // must be exactly 0700.
  ASSERT_EQ(::stat(fs::path(name).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string second;
  ASSERT_TRUE(MAKETEMPFILE(second, "Fab", t.path));
  EXPECT_NE(name, second);
  writeBytes(name, "x");
  // One name was written and the other never was; removing both must still leave the test folder
  // empty, so the private subdirectory goes too.
  REMOVETEMPFILE(name);
  REMOVETEMPFILE(second);
  EXPECT_TRUE(fs::is_empty(t.path));
  // A prefix containing a path separator is refused.
  EXPECT_FALSE(MAKETEMPFILE(name, "a/b", t.path));
}

// 2 to 8 March 2015 run Monday to Sunday, so weekdayName(1) must be the Monday name.
TEST(Vers3, WeekdaysOfDates) {
  const char* days[] = {"02.03.2015", "03.03.2015", "04.03.2015", "05.03.2015", "06.03.2015", "07.03.2015", "08.03.2015"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(weekdayOfDate(days[i]), weekdayName(i + 1));
  // 29 February exists in 2016 but not in 2015. The 2015 case, a blank and non-digits all yield an
  // empty weekday instead of an error. 1 January 1900 was a Monday, so the earliest dates also
  // work.
  EXPECT_EQ(weekdayOfDate("29.02.2016"), "Montag");
  EXPECT_EQ(weekdayOfDate("29.02.2015"), "");
  EXPECT_EQ(weekdayOfDate(" "), "");
  EXPECT_EQ(weekdayOfDate("xx.03.2015"), "");
  EXPECT_EQ(weekdayOfDate("01.01.1900"), "Montag");
}

// A marker holds 10 date characters, 8 time characters and the drive letter, 19 bytes in all. The
// longer marker carries trailing text that must not change the drive or the question.
TEST(Vers3, SlotQuestion) {
  Temp t;
  writeBytes(t.path + "m19", "03.03.201514:05:09E");
  writeBytes(t.path + "m26", "03.03.201514:05:09E4.2.001");
  writeBytes(t.path + "bad", "99.99.9999xx:xx:xxE");
  // Three writes build the registration: date, time and drive under the "Sicherheitskopie"
  // section.
  INIFILE(t.path + "reg.ini").WRITESTRING("Sicherheitskopie", "Datum", "03.03.2015");
  INIFILE(t.path + "reg.ini").WRITESTRING("Sicherheitskopie", "Uhrzeit", "14:05:09");
  INIFILE(t.path + "reg.ini").WRITESTRING("Sicherheitskopie", "Laufwerk", "E");
  const Registration reg = readRegistration(t.path + "reg.ini");
  const Registration none = readRegistration(t.path + "fehlt.ini");
  const std::string current = "Dies ist die aktuelle Sicherheitskopie!";
  // Only when date, time and drive all match the registration does the question carry the
  // "aktuelle Sicherheitskopie" line.
  for (const char* f : {"m19", "m26"}) {
    const Marker m = *readMarker(t.path + f);
    EXPECT_EQ(m.drive, "E");
    const std::string q = slotQuestion(m, reg);
    EXPECT_EQ(q,
              "Diese Sicherheitskopie ist vom:\r\n03.03.2015  -  14:05:09\r\n(Dienstag)\r\n\r\n"
              "Letzte registrierte Sicherheitskopie:\r\n03.03.2015  -  14:05:09\r\n(Dienstag)\r\nLaufwerk E:\\"
              "\r\n\r\nDies ist die aktuelle Sicherheitskopie!\r\n\r\nDiese Sicherheitskopie tatsächlich einlesen?");
    // A missing ini file gives an empty registration. It prints as blanks around the separators
    // and an empty weekday "()", never as the current copy.
    const std::string q2 = slotQuestion(m, none);
    EXPECT_EQ(q2.find(current), std::string::npos);
    EXPECT_NE(q2.find("Letzte registrierte Sicherheitskopie:\r\n   -   \r\n()\r\nLaufwerk  :\\"), std::string::npos) << q2;
    EXPECT_NE(q2.find("Laufwerk  :\\"), std::string::npos);
    Registration otherDrive = reg;
    otherDrive.drive = "F";
    EXPECT_EQ(slotQuestion(m, otherDrive).find(current), std::string::npos);
  }
  // An unparsable date is echoed as read, with an empty weekday.
  const std::string bad = slotQuestion(*readMarker(t.path + "bad"), reg);
  EXPECT_NE(bad.find("99.99.9999  -  xx:xx:xx\r\n()"), std::string::npos);
  writeBytes(t.path + "short", "03.03.2015");
  // A marker cut after the date pads the time with 8 spaces instead of failing.
  EXPECT_EQ(readMarker(t.path + "short")->time, std::string(8, ' '));
}

// A volume set of `data` split after the given sizes, in `folder`.
void writeVolumes(const std::string& folder, const std::string& data, const std::vector<std::size_t>& sizes,
                  std::uint64_t total) {
  // The empty marker file carries the set's total size in its name; the total is written nowhere
  // else. For example, total 90000 gives "Disk1_90000_.001".
  writeBytes(folder + "Disk1_" + std::to_string(total) + "_.001", "");
  std::size_t at = 0;
  // Volumes are consecutive slices of data numbered from .001. All of them go into the same
  // folder, so "changing the diskette" leaves the drive root unchanged.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "QXP_20150303.%03zu", i + 1);
    writeBytes(folder + name, data.substr(at, sizes[i]));
    at += sizes[i];
  }
}

struct Script {
  std::string root;
  int inserts = 0, nextDisks = 0, wrong = 0;
  bool answerWrong = false, answerConfirm = true;
  std::uint32_t lastPercent = 0;
  int cancelAfter = -1;
  int blocks = 0;
  std::vector<std::string> errors;
  std::string question;
  JoinPrompts prompts() {
    JoinPrompts p;
    p.driveRoot = [this] { return root; };
    p.insertDisk = [this](int) {
      ++inserts;
      return false;
    };
    p.wrongDisk = [this](const std::string&) {
      ++wrong;
      return answerWrong;
    };
    p.confirm = [this](const std::string& q) {
      question = q;
      return answerConfirm;
    };
    p.errorBox = [this](const std::string& t, bool) { errors.push_back(t); };
    p.nextDisk = [this](int) { ++nextDisks; };
    p.progress = [this](std::uint32_t pc) {
      lastPercent = pc;
      // Returning true cancels. With cancelAfter 1 the first progress call already cancels; with
      // -1 it never does, since blocks starts counting at 1.
      return ++blocks == cancelAfter;
    };
    // 2^40 bytes of free temporary room, so space only matters where a case overrides it.
    p.tempFree = [] { return std::uint64_t(1) << 40; };
    return p;
  }
};

TEST(Vers3, JoinVolumes) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::uint64_t total;
    int result;
    int nextDisks;
  };
  // Each case gives the volume sizes, the total in the marker name, the expected result and how
  // many times nextDisk is called. In "a longer last volume" the volumes hold 100000 bytes but the
  // marker says 90000.
  const Case cases[] = {
      {"two volumes", {60000, 40000}, 100000, 0, 1},
      {"three volumes", {33000, 33000, 34000}, 100000, 0, 2},
      {"volume 2 missing", {60000}, 100000, kRestoreOpenFailed, 1},
      {"a longer last volume", {60000, 40000}, 90000, kRestoreReadFailed, 1},
      {"an extra volume", {60000, 40000, 5}, 100000, kRestoreReadFailed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    const std::string a = t.path + "A/";
    fs::create_directories(a);
    std::string payload = data;
    std::size_t sum = 0;
    for (auto s : c.sizes) sum += s;
    // Pads the payload with 'z' when the sizes add up to more than the data. For example, 60000 +
    // 40000 + 5 leaves five 'z' bytes in the third volume. With only 60000 the first volume takes
    // a prefix of data.
    payload.resize(std::max<std::size_t>(sum, data.size()), 'z');
    writeVolumes(a, payload, c.sizes, c.total);
    Script s;
    s.root = a;
    JoinPrompts p = s.prompts();
    const JoinOutcome out = joinVolumes(t.path + "joined.zip", p);
    EXPECT_EQ(out.result, c.result);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(s.nextDisks, c.nextDisks);
    // The confirmation is asked in every case, failures included. Its date and weekday match the
    // 20150303 in the volume names.
    EXPECT_EQ(s.question, "Diese Sicherheitskopie vom \r\n03.03.2015 (=DIENSTAG) einlesen?");
    if (c.result == 0) {
      EXPECT_EQ(readBytes(t.path + "joined.zip"), data);
      EXPECT_EQ(s.lastPercent, 100u);
      EXPECT_TRUE(s.errors.empty());
    } else {
      // Each failing case shows exactly one error box.
      EXPECT_EQ(s.errors.size(), 1u);
    }
  }
}

// Folder A is filled step by step, so each block meets one more piece of a valid set. The blocks
// depend on running in this order.
TEST(Vers3, JoinPromptsGiveAWayOut) {
  Temp t;
  const std::string a = t.path + "A/";
  fs::create_directories(a);
  {  // no drive: the insert prompt, Cancel
    // The default root is an empty string, which counts as no diskette in the drive.
    Script s;
    JoinPrompts p = s.prompts();
    const JoinOutcome out = joinVolumes(t.path + "j", p);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(s.inserts, 1);
  }
  {  // no "Disk1_" file: wrong diskette, Cancel ends it
    Script s;
    s.root = a;
    JoinPrompts p = s.prompts();
    EXPECT_TRUE(joinVolumes(t.path + "j", p).cancelled);
    EXPECT_EQ(s.wrong, 1);
  }
  // An upper-case marker naming a total of 10 bytes, still without any volume.
  writeBytes(a + "DISK1_10_.001", "");
  {  // no first volume: invalid diskette, Cancel
    Script s;
    s.root = a;
    JoinPrompts p = s.prompts();
    EXPECT_TRUE(joinVolumes(t.path + "j", p).cancelled);
    EXPECT_EQ(s.wrong, 1);
  }
  writeBytes(a + "qxp_20150303.001", "0123456789");
  {  // the question answered No
    Script s;
    s.root = a;
    s.answerConfirm = false;
    JoinPrompts p = s.prompts();
    EXPECT_TRUE(joinVolumes(t.path + "j", p).cancelled);
  }
  {  // too little room for the temporary file
    Script s;
    s.root = a;
    JoinPrompts p = s.prompts();
    // 10 bytes free against a 10-byte set is refused with kRestoreNoSpace.
    p.tempFree = [] { return std::uint64_t(10); };
    EXPECT_EQ(joinVolumes(t.path + "j", p).result, kRestoreNoSpace);
  }
  {  // cancel during the copying
    Script s;
    s.root = a;
    s.cancelAfter = 1;
    JoinPrompts p = s.prompts();
    EXPECT_TRUE(joinVolumes(t.path + "j", p).cancelled);
  }
  {  // found in lower case
    Script s;
    s.root = a;
    JoinPrompts p = s.prompts();
    const JoinOutcome out = joinVolumes(t.path + "j", p);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(readBytes(t.path + "j"), "0123456789");
  }
}

// Codes 1 and 7 both give the success text, 0 is a cancel, and -9 has no text of its own and falls
// back to "Fehler".
TEST(Vers3, ResultTexts) {
  EXPECT_EQ(restoreResultText(1), "Restore erfolgreich beendet!");
  EXPECT_EQ(restoreResultText(7), "Restore erfolgreich beendet!");
  EXPECT_EQ(restoreResultText(0), "Abbruch");
  EXPECT_EQ(restoreResultText(-1), "Nicht genug Speicher auf temporärem Laufwerk.");
  EXPECT_EQ(restoreResultText(-6), "Fehlender temporärer Dateiname im Aufruf.");
  EXPECT_EQ(restoreResultText(-9), "Fehler");
}

// Diskettes as folders: the one in the drive, their room and serial numbers;
// the prompts answered as a user would.
struct Media {
  // Index i of each vector describes diskette i, so all of them must have one entry per folder.
  std::vector<std::string> folders;
  // Capacity in bytes. The free space is the capacity minus the sizes of all regular files under
  // the folder, never below 0.
  std::vector<std::uint64_t> room;
  std::vector<std::uint32_t> serials;
  std::vector<bool> writable;
  int current = 0;  // -1: none in the drive
  std::vector<std::string> refusals;
  std::vector<int> nextDisks;
  int inserts = 0;
  int cancelAfterBlocks = -1;
  int blocks = 0;
  // What the user does on a refusal: change to the next diskette (true) or cancel.
  std::function<bool(const std::string&)> onRefuse = [this](const std::string&) {
    // Refusing moves to the next diskette, and the answer is Cancel once none is left. A refusal
    // on the last diskette therefore ends the split.
    ++current;
    return current < static_cast<int>(folders.size());
  };

  std::uint64_t used(const std::string& folder) const {
    std::uint64_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) n += e.file_size();
    return n;
  }
  int index(const std::string& folder) const {
    for (std::size_t i = 0; i < folders.size(); ++i)
      if (folders[i] == folder) return static_cast<int>(i);
    return -1;
  }
  SplitPrompts prompts() {
    SplitPrompts p;
    // current at -1 or past the last folder reports an empty root, which means no diskette in the
    // drive.
    p.driveRoot = [this] { return current >= 0 && current < int(folders.size()) ? folders[current] : std::string(); };
    p.serial = [this](const std::string& f) { return std::optional<std::uint32_t>(serials[index(f)]); };
    p.writable = [this](const std::string& f) { return bool(writable[index(f)]); };
    p.freeSpace = [this](const std::string& f) {
      const std::uint64_t r = room[index(f)], u = used(f);
      return r > u ? r - u : 0;
    };
    p.insertDisk = [this](int) {
      ++inserts;
      return false;
    };
    p.refuse = [this](const std::string& t) {
      refusals.push_back(t);
      return onRefuse(t);
    };
    p.alert = [this](const std::string& t) { refusals.push_back(t); };
    // Records the volume number asked for and puts the next folder in the drive.
    p.nextDisk = [this](int v) {
      nextDisks.push_back(v);
      ++current;
    };
    // Cancels on the cancelAfterBlocks-th progress call only.
    p.progress = [this](std::uint32_t) { return ++blocks == cancelAfterBlocks; };
    return p;
  }
};

// The volume files of this program in a folder, by name.
std::map<std::string, std::string> ownFiles(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (isOwnDisketteFile(e.path().filename().string())) out[e.path().filename().string()] = readBytes(e.path());
  return out;
}

TEST(Vers3, SplitOverDiskettes) {
  std::string archive;
  for (int i = 0; i < 100000; ++i) archive += static_cast<char>((i * 131) % 251);
  const std::string notMine = "Brief an die Eltern";
  const std::string kNoRoom = "Auf der Diskette ist kein Platz frei.\r\nBitte eine leere Diskette einlegen.";
  const std::string kChange = "Bitte Diskette wechseln.";
  const std::string kNotWritable = "Diskette nicht beschreibbar.\r\nBitte Diskette wechseln.";
  struct Case {
    const char* name;
    // Case "three diskettes": 40019 bytes of room minus the 19-byte letter leaves exactly 40000.
    // That only holds if the 3-byte old volume there is erased before the free space is measured.
    std::vector<std::uint64_t> room;  // bytes each diskette holds (its other file takes 19)
    std::vector<std::uint32_t> serials;
    std::vector<bool> writable;
    std::vector<std::size_t> volumes;  // sizes of volume 1, 2, ... on diskettes given below
    std::vector<int> on;               // the diskette of each volume
    std::vector<std::string> refusals;
    std::vector<int> nextDisks;
  };
  const Case cases[] = {
      {"fits on one", {1000000}, {7}, {true}, {100000}, {0}, {}, {}},
      {"three diskettes", {40019, 40019, 40019}, {7, 8, 9}, {true, true, true}, {40000, 40000, 20000}, {0, 1, 2}, {}, {2, 3}},
      {"the same diskette twice", {60019, 60019, 60019}, {7, 7, 8}, {true, true, true}, {60000, 40000}, {0, 2},
       {kChange}, {2}},
      {"a full diskette first", {19, 200000}, {7, 8}, {true, true}, {100000}, {1}, {kNoRoom}, {}},
      {"a read-only diskette first", {200000, 200000}, {7, 8}, {false, true}, {100000}, {1}, {kNotWritable}, {}},
      {"no serial number first", {200000, 200000}, {0, 8}, {true, true}, {100000}, {1}, {kChange}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    writeBytes(t.path + "archiv.zip", archive);
    Media m;
    m.room = c.room;
    m.serials = c.serials;
    m.writable = c.writable;
    for (std::size_t i = 0; i < c.room.size(); ++i) {
      m.folders.push_back(t.path + "disk" + std::to_string(i) + "/");
      writeBytes(m.folders.back() + "Brief.txt", notMine);
      // An earlier set of this program: erased where a volume goes.
      writeBytes(m.folders.back() + "QXP_20150303.00" + std::to_string(i + 1), "alt");
    }
    SplitPrompts p = m.prompts();
    // The new set name differs from the old QXP_20150303 files. Still, each diskette that receives
    // a volume must end up holding only the new set's files.
    const SplitOutcome out = splitVolumes(t.path + "archiv.zip", "QXP_20260224", p);
    EXPECT_EQ(out.result, 0);
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(out.volumes, static_cast<int>(c.volumes.size()));
    EXPECT_EQ(m.refusals, c.refusals);
    EXPECT_EQ(m.nextDisks, c.nextDisks);
    std::string joined;
    for (std::size_t v = 0; v < c.volumes.size(); ++v) {
      char name[48];
      std::snprintf(name, sizeof name, "QXP_20260224.%03zu", v + 1);
      const auto own = ownFiles(m.folders[static_cast<std::size_t>(c.on[v])]);
      ASSERT_TRUE(own.count(name)) << name;
      EXPECT_EQ(own.at(name).size(), c.volumes[v]);
      joined += own.at(name);
      // Each diskette holds its volume only; the first also the marker.
      EXPECT_EQ(own.size(), v == 0 ? 2u : 1u);
      if (v == 0) {
        EXPECT_TRUE(own.count("Disk1_100000_.001"));
      }
    }
    EXPECT_EQ(joined, archive);
    // Files the program does not own stay as they were on every diskette.
    for (const std::string& f : m.folders) EXPECT_EQ(readBytes(f + "Brief.txt"), notMine);
  }
}

// 100000 bytes over two diskettes of 64019 bytes each, letter included. Whatever point the run
// stops at, the diskette then in the drive holds no file of this run.
TEST(Vers3, SplitCancelledLeavesNothingOfItsOwnOnTheDiskette) {
  struct Case {
    const char* name;
    int current;            // diskette in the drive at the start (-1: none)
    int cancelAfterBlocks;  // -1: not by the button
    int volumesDone;
  };
  const Case cases[] = {
      {"no diskette, Cancel", -1, -1, 0},
      {"the button on the first diskette", 0, 2, 0},
      {"the button on the second diskette", 0, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Temp t;
    writeBytes(t.path + "archiv.zip", std::string(100000, 'x'));
    Media m;
    m.room = {64019, 64019};
    m.serials = {7, 8};
    m.writable = {true, true};
    m.current = c.current;
    m.cancelAfterBlocks = c.cancelAfterBlocks;
    for (int i = 0; i < 2; ++i) {
      m.folders.push_back(t.path + "disk" + std::to_string(i) + "/");
      writeBytes(m.folders.back() + "Brief.txt", "Brief an die Eltern");
    }
    SplitPrompts p = m.prompts();
    const SplitOutcome out = splitVolumes(t.path + "archiv.zip", "QXP_20260224", p);
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(out.volumes, c.volumesDone);
    EXPECT_EQ(m.inserts, c.current < 0 ? 1 : 0);
    // The diskette in the drive when it stopped holds nothing of this run.
    if (c.current >= 0) {
      // m.current is wherever the run ended, after any nextDisk moves.
      EXPECT_TRUE(ownFiles(m.folders[static_cast<std::size_t>(m.current)]).empty());
    }
    for (const std::string& f : m.folders) EXPECT_EQ(readBytes(f + "Brief.txt"), "Brief an die Eltern");
  }
}

// Both kinds of name match without regard to case. Volumes need exactly 8 digits and a three-digit
// extension, and markers need digits between the underscores and the extension .001.
TEST(Vers3, OwnDisketteFiles) {
  for (const char* own : {"QXP_20260224.001", "qxp_20150303.012", "Disk1_123456_.001", "DISK1_0_.001"})
    EXPECT_TRUE(isOwnDisketteFile(own)) << own;
  for (const char* other : {"QXP_Notizen.txt", "QXP_2026022.001", "QXP_20260224.0001", "Disk1_.001", "Disk1_12_.002",
                            "disk1_liesmich.txt", "Brief.txt", "XQXP_20260224.001"})
    EXPECT_FALSE(isOwnDisketteFile(other)) << other;
}

// The backup codes differ from the restore ones. Here -1 means a missing temporary name, where the
// restore uses -6 for that. -6 has no text of its own here and falls back to "Fehler".
TEST(Vers3, BackupResultTexts) {
  EXPECT_EQ(backupResultText(1), "Backup erfolgreich beendet!");
  EXPECT_EQ(backupResultText(0), "Abbruch durch Anwender");
  EXPECT_EQ(backupResultText(-1), "Fehlender temporärer Dateiname im Aufruf.");
  EXPECT_EQ(backupResultText(-2), "Kann komprimierte Datei nicht öffnen.");
  EXPECT_EQ(backupResultText(-3), "Fehler während der Komprimierung.");
  EXPECT_EQ(backupResultText(-4), "Kann Quelldatei nicht lesen.");
  EXPECT_EQ(backupResultText(-5), "Cannot suppress existing Temp File.");
  EXPECT_EQ(backupResultText(-7), "Cannot suppress Temp File.");
  EXPECT_EQ(backupResultText(-6), "Fehler");
}

}  // namespace
}  // namespace qx::datasafety::test
