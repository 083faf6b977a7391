// Field values as callers see them.
//
// Value is what field get/put speak: text (UTF-8), number, logical, date,
// or nothing. Texts are converted to and from Windows-1252 at the file
// boundary by the table; nothing above the table sees file bytes.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qx::xbase {

// A calendar date as a Julian day number (2451545 = 2000-01-01); 0 is the empty date.
struct Date {
  std::int32_t julian = 0;

  bool empty() const { return julian == 0; }
  // Gregorian date; an impossible date gives the empty date.
  static Date fromYmd(int year, int month, int day);
  // False (and zeros) for the empty date.
  bool toYmd(int* year, int* month, int* day) const;
  // "YYYYMMDD", or 8 blanks for the empty date.
  std::string dtos() const;
  // Reads "YYYYMMDD"; blanks or anything invalid give the empty date.
  static Date fromDtos(std::string_view text);
  static Date today();

  auto operator<=>(const Date&) const = default;
};

using Value = std::variant<std::monostate, std::string, double, bool, Date>;

inline bool isText(const Value& v) { return std::holds_alternative<std::string>(v); }
inline bool isNumber(const Value& v) { return std::holds_alternative<double>(v); }
inline bool isLogical(const Value& v) { return std::holds_alternative<bool>(v); }
inline bool isDate(const Value& v) { return std::holds_alternative<Date>(v); }

// The text of a text value; empty for any other value.
std::string textOf(const Value& v);
// The number of a numeric value; 0 for any other value and for NaN or an infinity.
double numberOf(const Value& v);

}  // namespace qx::xbase
