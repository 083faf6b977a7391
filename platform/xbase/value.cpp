/*
 * Converts calendar dates between year-month-day, Julian day numbers and eight-digit YYYYMMDD
 * text, and reads text or numbers out of a Value with fallbacks. Every path that meets an
 * impossible or unreadable date ends in the empty date (julian 0), and toYmd turns that back into
 * zeros.
 */
#include "platform/xbase/value.h"

#include <cmath>
#include <ctime>

namespace qx::xbase {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days in month m of year y, where February of a leap year gives 29; m must already be 1 to 12,
// since it indexes the table.
int daysIn(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

Date Date::fromYmd(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return Date{};
  // Gregorian calendar to Julian day number.
  const long a = (14 - month) / 12;
  const long y = year + 4800 - a;
  const long m = month + 12 * a - 3;
  // Years are counted from March so February falls last. For 2000-01-01: a=1, y=6799, m=10, giving
  // 1+306+2481635+1699-67+16-32045 = 2451545.
  const long jd = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  return Date{static_cast<std::int32_t>(jd)};
}

bool Date::toYmd(int* year, int* month, int* day) const {
  // Zero or negative day numbers are the empty date; the outputs are zeroed so a caller never
  // reads stale values.
  if (julian <= 0) {
    *year = *month = *day = 0;
    return false;
  }
  const long a = julian + 32044;
  const long b = (4 * a + 3) / 146097;
  const long c = a - 146097 * b / 4;
  const long d = (4 * c + 3) / 1461;
  const long e = c - 1461 * d / 4;
  const long m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return true;
}

std::string Date::dtos() const {
  int y, m, d;
  if (!toYmd(&y, &m, &d) || y < 1 || y > 9999) return std::string(8, ' ');
  char buf[9];
  buf[0] = static_cast<char>('0' + y / 1000);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = static_cast<char>('0' + m / 10);
  buf[5] = static_cast<char>('0' + m % 10);
  buf[6] = static_cast<char>('0' + d / 10);
  buf[7] = static_cast<char>('0' + d % 10);
  return std::string(buf, 8);
}

Date Date::fromDtos(std::string_view text) {
  if (text.size() != 8) return Date{};
  int v[8];
  for (int i = 0; i < 8; ++i) {
    // Any non-digit, including the blanks dtos writes for the empty date, gives the empty date;
    // fromYmd then rejects digits that form no date, such as month 13.
    if (text[i] < '0' || text[i] > '9') return Date{};
    v[i] = text[i] - '0';
  }
  return fromYmd(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

Date Date::today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string textOf(const Value& v) {
  const std::string* t = std::get_if<std::string>(&v);
  return t ? *t : std::string();
}

double numberOf(const Value& v) {
  const double* d = std::get_if<double>(&v);
  return d && std::isfinite(*d) ? *d : 0.0;
}

}  // namespace qx::xbase
