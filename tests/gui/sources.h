// The tree's sources as the source tests read them: which files are the
// program's and which the tests' and tools', and their code without
// comments and texts.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gui/layers.h"

namespace qx::test::sources {

namespace fs = std::filesystem;

// The code of a source with comments, texts in quotes and character
// literals blanked (line ends kept, so lines keep their numbers) and line
// splices joined.
inline std::string codeOnly(const std::string& text)
{
  std::string in;
  int joined = 0;  // line ends of splices, put back behind the joined line
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      ++joined;
      continue;
    }
    in += text[i];
    if (text[i] == '\n')
      in.append(static_cast<std::size_t>(joined), '\n'), joined = 0;
  }
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const char c = in[i];
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n')
        out += ' ', ++i;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      const std::size_t end = in.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? in.size() : end + 2;
      for (; i < stop; ++i)
        out += in[i] == '\n' ? '\n' : ' ';
    } else if (c == 'R' && i + 1 < in.size() && in[i + 1] == '"' &&
               (i == 0 || !(std::isalnum(static_cast<unsigned char>(in[i - 1])) || in[i - 1] == '_'))) {
      const std::size_t open = in.find('(', i + 2);
      if (open == std::string::npos) {
        out += c, ++i;
        continue;
      }
      const std::string close = ")" + in.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = in.find(close, open);
      const std::size_t stop = end == std::string::npos ? in.size() : end + close.size();
      for (; i < stop; ++i)
        out += in[i] == '\n' ? '\n' : ' ';
    } else if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1]))) {
      out += c, ++i;  // a digit separator
    } else if (c == '"' || c == '\'') {
      out += ' ', ++i;
      while (i < in.size() && in[i] != c && in[i] != '\n') {
        if (in[i] == '\\' && i + 1 < in.size())
          out += ' ', ++i;
        out += ' ', ++i;
      }
      if (i < in.size() && in[i] == c)
        out += ' ', ++i;
    } else {
      out += c, ++i;
    }
  }
  return out;
}

// The program's sources: every .h and .cpp of the tree but the tests and
// the tools beside the program (bench, fuzz), relative to the root.
inline std::vector<std::string> programSources()
{
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(qx::test::layers::root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    const std::string rel = qx::test::layers::slashed(fs::relative(it->path(), qx::test::layers::root()));
    if (it->is_directory() && (name.rfind(".", 0) == 0 || name.rfind("build", 0) == 0 || rel == "tests" ||
                               rel == "bench" || rel == "fuzz")) {
      it.disable_recursion_pending();
      continue;
    }
    const auto ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".h" || ext == ".cpp"))
      out.push_back(rel);
  }
  return out;
}

// The tests' and the tools' sources (tests, bench, fuzz), relative to the root.
inline std::vector<std::string> testAndToolSources()
{
  std::vector<std::string> out;
  for (const char* top : {"tests", "bench", "fuzz"}) {
    if (!fs::is_directory(qx::test::layers::root() / top))
      continue;
    for (const auto& e : fs::recursive_directory_iterator(qx::test::layers::root() / top)) {
      const auto ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp"))
        out.push_back(qx::test::layers::slashed(fs::relative(e.path(), qx::test::layers::root())));
    }
  }
  return out;
}

// The text of a file of the tree.
inline std::string readSource(const std::string& rel)
{
  std::ifstream in(qx::test::layers::root() / rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qx::test::sources
