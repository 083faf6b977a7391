// An independent reference of the automatic assignment, written from the
// algorithm alone (its own key order, its own walks over plain vectors),
// compared with the real run over the table files on seeded random schools.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "data/tableclasses.h"
#include "tests/projectdays/school.h"

namespace qx::projectdays::test {
namespace {

// ---- the reference ------------------------------------------------------

// Windows-1252 bytes of the few non-ASCII letters the generator uses.
std::string toAnsi(const std::string& utf8) {
  static const std::pair<const char*, char> map[] = {{"ä", '\xE4'}, {"ö", '\xF6'}, {"ü", '\xFC'}, {"Ä", '\xC4'},
                                                     {"Ö", '\xD6'}, {"Ü", '\xDC'}, {"ß", '\xDF'}};
  std::string out;
  // Each mapped letter is two UTF-8 bytes, so a match consumes two bytes and emits one; other
  // bytes pass through. For example, "Müller" becomes six bytes with 0xFC in place of ü.
  for (std::size_t i = 0; i < utf8.size();) {
    bool done = false;
    for (const auto& [u, a] : map)
      if (utf8.compare(i, 2, u) == 0) {
        out += a;
        i += 2;
        done = true;
        break;
      }
    if (!done) out += utf8[i++];
  }
  return out;
}

// German order of one byte: umlauts right behind their base letter, ß behind s.
double weight(unsigned char c) {
  // Half a step above the base letter puts ä (97.5) between a (97) and b (98). Other bytes weigh
  // their own value, so capitals sort before small letters.
  switch (c) {
    case 0xC4: return 'A' + 0.5;
    case 0xD6: return 'O' + 0.5;
    case 0xDC: return 'U' + 0.5;
    case 0xE4: return 'a' + 0.5;
    case 0xF6: return 'o' + 0.5;
    case 0xFC: return 'u' + 0.5;
    case 0xDF: return 's' + 0.5;
    default: return c;
  }
}

// Compares byte by byte by weight; on a common prefix the shorter string is less. The keys built
// in reference are always four bytes long.
bool keyLess(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (weight(a[i]) != weight(b[i])) return weight(a[i]) < weight(b[i]);
  return a.size() < b.size();
}

// Holds the expected outcome: the project of every pupil record and the six counters of every
// project record, both in record order, plus the boxes in the order they are shown.
struct RefResult {
  std::vector<long> projekt;   // per pupil record
  std::vector<Counts> counts;  // per project record
  std::vector<RecordingUi::Box> boxes;
};

// Runs the assignment as described: the order "Zufall" is characters 2 to
// 5 of the 20-character surname, descending, equal keys in descending
// record number.
RefResult reference(const std::vector<ProjectRow>& projects, const std::vector<PupilRow>& pupils) {
  // Starting from the input keeps deleted pupils' projects and deleted projects' counters as they
  // were; only visible records are overwritten below.
  RefResult r;
  for (const PupilRow& p : pupils) r.projekt.push_back(p.projekt);
  for (const ProjectRow& p : projects) r.counts.push_back({p.teilnehmer, p.erst, p.zweit, p.dritt, p.plus, p.minus});

  // Wish k names the k-th visible project record, not the record with NR k, because deleted
  // records are skipped when numbering.
  std::vector<std::size_t> visibleProjects;
  for (std::size_t i = 0; i < projects.size(); ++i)
    if (!projects[i].deleted) visibleProjects.push_back(i);
  const long n = static_cast<long>(visibleProjects.size());
  if (n == 0) {
    r.boxes.push_back({"info", "Es sind noch keine Projekte angelegt!", "Info"});
    return r;
  }

  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < pupils.size(); ++i)
    if (!pupils[i].deleted) order.push_back(i);
  // Pads the ANSI surname to 20 bytes and takes bytes 2 to 5: "Bauer" and "Sauer" both give
  // "auer", and "A" gives four blanks.
  auto key = [&](std::size_t i) {
    std::string s = toAnsi(pupils[i].zuname);
    s.resize(20, ' ');
    return s.substr(1, 4);
  };
  // Puts the larger key first. On equal keys the later record comes first, so "Sauer" at index 3
  // precedes "Bauer" at index 0.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::string ka = key(a), kb = key(b);
    if (keyLess(ka, kb) || keyLess(kb, ka)) return keyLess(kb, ka);
    return a > b;
  });

  std::vector<long> c[3], offered, taken(n, 0);
  for (auto& v : c) v.assign(n, 0);
  for (std::size_t k : visibleProjects) offered.push_back(projects[k].maximum);
  // Each wish outside 0..n adds its own alert, so one pupil can add up to three. Zero wishes are
  // not counted. Alerts follow the sorted order and skip deleted pupils.
  for (std::size_t i : order) {
    const long w[3] = {pupils[i].w1, pupils[i].w2, pupils[i].w3};
    for (int k = 0; k < 3; ++k) {
      if (w[k] < 0 || w[k] > n)
        r.boxes.push_back({"alert", "Falsche Eingabe bei " + pupils[i].zuname + ", " + pupils[i].vorname, "Hinweis"});
      else if (w[k] > 0)
        ++c[k][w[k] - 1];
    }
  }
  // The tallies replace the stored wish counters of the visible projects.
  for (long k = 0; k < n; ++k) {
    Counts& t = r.counts[visibleProjects[k]];
    t.erst = c[0][k];
    t.zweit = c[1][k];
    t.dritt = c[2][k];
  }
  // Pass 0 clears the project of every listed pupil before trying the first wish, so earlier
  // assignments never survive. Passes 1 and 2 try the second and third wish of pupils still
  // without a place, in the same order.
  for (int pass = 0; pass < 3; ++pass) {
    for (std::size_t i : order) {
      if (pass == 0) r.projekt[i] = 0;
      if (r.projekt[i] != 0) continue;
      const long w = pass == 0 ? pupils[i].w1 : pass == 1 ? pupils[i].w2 : pupils[i].w3;
      if (w >= 1 && w <= n && offered[w - 1] > taken[w - 1]) {
        r.projekt[i] = w;
        ++taken[w - 1];
      }
    }
    // Counters are recomputed after each pass, and those of the last pass are kept. Example:
    // maximum 5, 3 taken and demand 4 give minus 2, plus 0. Maximum 2, 2 taken and demand 6 give
    // plus 4, minus 0.
    for (long k = 0; k < n; ++k) {
      Counts& t = r.counts[visibleProjects[k]];
      const long max = projects[visibleProjects[k]].maximum;
      t.teilnehmer = taken[k];
      const long demand = t.erst + t.zweit + t.dritt;
      t.plus = 0;
      t.minus = 0;
      if (t.teilnehmer < max) t.minus = max - t.teilnehmer;
      if (max < demand) {
        t.plus = std::max(0L, demand - t.teilnehmer);
        t.minus = 0;
      }
    }
  }
  // The closing info box comes after all alerts and gives how many listed pupils got no place.
  long m = 0;
  for (std::size_t i : order)
    if (r.projekt[i] == 0) ++m;
  r.boxes.push_back({"info",
                     m > 0 ? "Projekte wurden automatisch zugeordnet.\r\n" + std::to_string(m) +
                                 " haben noch keinen Projektplatz!"
                           : std::string("Projekte wurden automatisch zugeordnet."),
                     "Info"});
  return r;
}

// ---- random schools -----------------------------------------------------

struct School {
  std::vector<ProjectRow> projects;
  std::vector<PupilRow> pupils;
  // Set when one pupil was given the wishes 1, 1 and 1.
  bool duplicate = false;
};

// How large a random school gets: up to so many project records and
// pupils, each project with up to so many places.
struct Size {
  int minProjects = 0;
  int projects = 12;
  int pupils = 70;
  int places = 6;
};

// The same seed gives the same school with the same standard library; sizes, deletions and wishes
// are all drawn from it.
School randomSchool(unsigned seed, Size size = {}) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Several surnames share a key, as Bauer, Sauer and Mauer give "auer", or differ only in an
  // umlaut, ß or its spelled-out form.
  static const char* const surnames[] = {"Bauer", "Sauer", "Mauer", "Müller", "Möller", "Mueller", "Öztürk",
                                         "Ötzi",  "A",     "Bä",    "Weiß",   "Weis",   "Groß",    "Gross",
                                         "Ärger", "Übel",  "Schulz", "Schütz", "Schutz", "Owens",  "Zander"};
  static const char* const firstnames[] = {"Jörg", "Anna", "Ümit", "Lea", "Ben"};
  static const char* const classes[] = {"5a", "5b", "6a", "10c"};
  School s;
  // Each project record gets a maximum of 0 to `places`, is deleted one time in five, and gets six
  // random counters from 0 to 50.
  const int projectRecords = pick(size.minProjects, size.projects);
  for (int i = 0; i < projectRecords; ++i)
    s.projects.push_back({i + 1, pick(0, size.places), pick(0, 4) == 0, pick(0, 50), pick(0, 50), pick(0, 50), pick(0, 50),
                          pick(0, 50), pick(0, 50)});
  // Wishes are drawn relative to n, the number of visible project records.
  long n = 0;
  for (const ProjectRow& p : s.projects) n += p.deleted ? 0 : 1;
  const int pupils = pick(0, size.pupils);
  for (int i = 0; i < pupils; ++i) {
    // A stored project is set one time in four, and one pupil in ten is deleted.
    PupilRow p{classes[pick(0, 3)], surnames[pick(0, 20)], firstnames[pick(0, 4)], pick(0, 1), 0, 0, 0,
               pick(0, 3) == 0 ? pick(0, int(std::min(n, 99L))) : 0, pick(0, 9) == 0};
    long* w[3] = {&p.w1, &p.w2, &p.w3};
    // Each wish is zero one time in ten and out of range (-1 or n+1) one time in ten; otherwise it
    // is a valid project number. With n = 0 that number becomes 1.
    for (long* x : w) {
      const int roll = pick(0, 9);
      *x = roll == 0 ? 0 : roll == 1 ? (pick(0, 1) ? -1 : n + 1) : pick(1, int(std::max(1L, n)));
    }
    // Three set wishes must differ, or the check stops the run.
    if (p.w1 != 0 && p.w2 != 0 && p.w3 != 0 && (p.w1 == p.w2 || p.w1 == p.w3 || p.w2 == p.w3)) p.w3 = 0;
    s.pupils.push_back(p);
  }
  // One school in fifteen that has a visible project and a pupil gets a visible pupil with three
  // equal wishes.
  if (n > 0 && !s.pupils.empty() && pick(0, 14) == 0) {
    PupilRow& p = s.pupils[pick(0, int(s.pupils.size()) - 1)];
    p.deleted = false;
    p.w1 = p.w2 = p.w3 = 1;
    s.duplicate = true;
  }
  return s;
}

struct Pupils : data::DBSCHUELER_VO {
  explicit Pupils(const std::string& folder) : data::DBSCHUELER_VO(folder + "Schueler.dbf") {}
};

class Reference : public SchoolTest {
 protected:
  // The real run on `school`'s tables, made afresh.
  void run(const School& school, RecordingUi& ui) {
    // Removing the table and index files first keeps nothing from the previous seed.
    for (const char* f : {"Schueler.dbf", "Schueler.cdx", "Projekte.dbf", "Projekte.cdx", "Projekte.fpt"})
      fs::remove(folder + f);
    makeProjects(folder, school.projects);
    makePupils(folder, school.pupils);
    Pupils s(folder);
    // The real run starts at the top of the "Schueler" order; the reference ignores this order and
    // sorts by its own key.
    ASSERT_TRUE(s.SETORDER("Schueler"));
    s.GOTOP();
    // Its outcome is not checked; the tables and the boxes are compared instead.
    PSHZUORDNEN(s, folder, ui);
  }

  // The real run against the reference.
  void compare(const School& school) {
    RecordingUi ui;
    run(school, ui);
    const RefResult ref = reference(school.projects, school.pupils);
    EXPECT_EQ(assigned(readPupils(folder)), ref.projekt);
    EXPECT_EQ(countsOf(readProjects(folder)), ref.counts);
    ASSERT_EQ(ui.boxes.size(), ref.boxes.size());
    for (std::size_t i = 0; i < ref.boxes.size(); ++i) EXPECT_EQ(ui.boxes[i], ref.boxes[i]) << i;
  }
};

TEST_F(Reference, AgreesWithTheRealRunOnLargeSchools) {
  // Thousands of pupils: most take their first wish, the places run out
  // for some, and many leaves of the orders change.
  int assignedPupils = 0, without = 0;
  for (unsigned seed = 1001; seed <= 1003; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Enough projects that no counter outgrows its three digits.
    School school = randomSchool(seed, {30, 40, 4000, 150});
    // Drops the third wish of any pupil with three set wishes and a repeat, including a generated
    // 1, 1, 1 pupil, so no pupil keeps three set wishes with a repeat.
    school.duplicate = false;
    for (PupilRow& p : school.pupils)
      if (p.w1 != 0 && p.w2 != 0 && p.w3 != 0 && (p.w1 == p.w2 || p.w1 == p.w3 || p.w2 == p.w3)) p.w3 = 0;
    compare(school);
    // Counted from the reference, these totals must show that most pupils got a place and that the
    // places ran out for some.
    for (long p : reference(school.projects, school.pupils).projekt) (p != 0 ? assignedPupils : without)++;
  }
  EXPECT_GT(assignedPupils, 3000);
  EXPECT_GT(without, 100);
}

TEST_F(Reference, AgreesWithTheRealRunOnRandomSchools) {
  int runs = 0, duplicates = 0, empty = 0, alerts = 0;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const School school = randomSchool(seed);
    RecordingUi ui;
    run(school, ui);
    const std::vector<PupilRow> after = readPupils(folder);
    const std::vector<ProjectRow> projectsAfter = readProjects(folder);
    // A duplicate stops the run with one box and leaves pupils and projects unchanged.
    if (school.duplicate) {
      ++duplicates;
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].caption, "Wichtiger Hinweis!");
      EXPECT_EQ(assigned(after), assigned(school.pupils));
      EXPECT_EQ(countsOf(projectsAfter), countsOf(school.projects));
      continue;
    }
    const RefResult ref = reference(school.projects, school.pupils);
    EXPECT_EQ(assigned(after), ref.projekt);
    EXPECT_EQ(countsOf(projectsAfter), ref.counts);
    ASSERT_EQ(ui.boxes.size(), ref.boxes.size());
    for (std::size_t i = 0; i < ref.boxes.size(); ++i) EXPECT_EQ(ui.boxes[i], ref.boxes[i]) << i;
    ++runs;
    empty += school.pupils.empty() ? 1 : 0;
    // Every reference box except the closing info box is an alert. With no visible project the
    // only box is the info box, which adds zero.
    alerts += static_cast<int>(ref.boxes.size()) - 1;
  }
  // The generator reaches the cases it is meant to reach.
  EXPECT_GT(duplicates, 3);
  EXPECT_GT(empty, 0);
  EXPECT_GT(alerts, 100);
  EXPECT_GT(runs, 250);
}

}  // namespace
}  // namespace qx::projectdays::test
