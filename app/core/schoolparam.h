// School number from the command line ("/S:nnn").
#pragma once

#include <string>
#include <vector>

namespace qx::app {

// True when the number is greater than 0.
bool CHECKPARAMETER(long number);

struct SchoolParameter {
  long number = 0;              // 0 when no valid number was given
  std::string school = "001";   // three digits, names the school's folders
  bool refused = false;         // a parameter was given but is not valid
  std::string parameterText;    // the six characters from "/S:" on
};

// args are the program's arguments without the program name.
SchoolParameter parseSchoolParameter(const std::vector<std::string>& args);

// The text of the message shown for a refused parameter.
std::string refusedParameterText(const std::string& parameterText);

}  // namespace qx::app
