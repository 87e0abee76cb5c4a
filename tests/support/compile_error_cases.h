// Reads tests/support/compile_errors.txt, the one list of the macro's compile
// errors, for the C++ tests (the rustc test reads it through
// compile_errors.py; the file's opening comment gives the format).
#pragma once

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wembic::test {

struct CompileErrorCase {
  std::optional<std::string> attr;   // none: a bare #[invocation_handler]
  std::string item;                  // on one line
  std::optional<std::string> error;  // none: the parser's own message
  std::string at;                    // "call-site", "item N" or "attr N"
};

inline std::vector<CompileErrorCase> read_compile_error_cases(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<CompileErrorCase> cases;
  CompileErrorCase current;
  bool open = false;
  int line_no = 0;
  auto close = [&] {
    if (!open) return;
    if (current.item.empty() || current.at.empty())
      throw std::runtime_error(path + ":" + std::to_string(line_no) +
                               ": a case needs an item and an at line");
    cases.push_back(current);
    current = CompileErrorCase{};
    open = false;
  };
  std::string line;
  while (std::getline(in, line)) {
    ++line_no;
    if (!line.empty() && line[0] == '#') continue;
    if (line.find_first_not_of(" \t") == std::string::npos) {
      close();
      continue;
    }
    const std::size_t sep = line.find(": ");
    const std::string key = line.substr(0, sep);
    const std::string value = sep == std::string::npos ? "" : line.substr(sep + 2);
    open = true;
    if (key == "attr") {
      current.attr = value;
    } else if (key == "item") {
      current.item = value;
    } else if (key == "error") {
      current.error = value;
    } else if (key == "at") {
      current.at = value;
    } else {
      throw std::runtime_error(path + ":" + std::to_string(line_no) + ": unknown line `" + line + "`");
    }
  }
  close();
  return cases;
}

}  // namespace wembic::test
