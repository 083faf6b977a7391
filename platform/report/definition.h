// Report definition files of our own: a JSON object with the signature
// "format": "qxrep" and "version": 1.
//
//   page:      size [w, h] mm (default A4), "landscape", margins
//              {top, bottom, left, right} mm, default font
//   data:      table file (relative to the data folder), order (a tag of
//              the production index; empty: stored order), own filter
//              (an expression of the closed table evaluator)
//   variables: name -> default text, set by the caller
//   aggregates: [{name, kind "count"|"sum", expr, when, scope "report"|
//              "group" with group index}] - running values, readable in
//              every band as {name}
//   groups:    [{expr, header, footer}] outermost first
//   bands:     reportHeader, pageHeader, detail, pageFooter, reportFooter
//   band:      {height mm, minSpace mm (start on a new page when less is
//              left), items: [...]}
//   item:      text   {x, y, w, text with {name} placeholders, align, font}
//              field  {x, y, w, expr, decimals, blankZero, zeroText, align, font}
//              memo   {x, y, w, expr, font} - wrapped; the band grows and
//                     the memo continues on the next page
//              line   {x, y, x2, y2, pen}
//              box    {x, y, w, h, pen, fill "#rrggbb"}
// Placeholders: variables, then fields of the current record (trailing
// blanks removed), then aggregates, then page, pages, date (dd.mm.yyyy).
// Positions are mm from the top left of the band inside the margins.
// The text comes from outside: sizes and counts are bounded, nothing in it
// can run anything but the evaluator's pure functions.
#pragma once

#include "platform/report/document.h"

#include <string>
#include <utility>
#include <vector>

namespace qx::report {

inline constexpr const char* kFormatSignature = "qxrep";
inline constexpr int kFormatVersion = 1;

struct Item {
  enum Kind { Text, Field, Memo, Line, Box } kind = Text;
  double x = 0, y = 0, w = 0, h = 0, x2 = 0, y2 = 0;
  std::string text;  // Text: template
  std::string expr;  // Field, Memo
  FontSpec font;
  Align align = Align::Left;
  int decimals = -1;  // numbers: -1 as many as the field has
  bool blankZero = false;
  std::string zeroText;
  double pen = 0.2;
  bool fill = false;
  QColor fillColor = Qt::white;
};

struct Band {
  bool present = false;
  double height = 0;
  double minSpace = 0;
  std::vector<Item> items;
};

struct Group {
  std::string expr;
  Band header, footer;
  bool repeatHeader = false;  // the header again at the top of each further page of the group
};

struct Aggregate {
  std::string name;
  bool sum = false;   // else count
  std::string expr;   // sum: the value
  std::string when;   // optional condition
  int group = -1;     // -1: the whole report; else reset with that group
};

struct Definition {
  std::string name;
  double widthMm = 210, heightMm = 297;
  bool landscape = false;
  double top = 15, bottom = 15, left = 20, right = 15;
  FontSpec font;
  std::string table;
  std::string order;
  std::string filter;
  std::vector<std::pair<std::string, std::string>> variables;
  std::vector<Aggregate> aggregates;
  std::vector<Group> groups;
  Band reportHeader, pageHeader, detail, pageFooter, reportFooter;
};

// Whether the text carries our signature (cheap test before parsing).
bool hasSignature(const std::string& json);
// Parses a definition; false with a reason when it is not ours or broken.
[[nodiscard]] bool parseDefinition(const std::string& json, Definition* out, std::string* error);

}  // namespace qx::report
