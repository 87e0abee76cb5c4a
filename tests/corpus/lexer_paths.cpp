// Lexes every .rs file under the given files and folders through the
// lexer's fast run and through its dispatch alone (tests/support/
// lexer_paths.h): whole, piece by piece as wembic-expand reads a file, and
// in small pieces read a few bytes at a time. Prints the first difference
// of each file that has one; fails on any, and when it found no file.
#include "tests/support/lexer_paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto& e : fs::recursive_directory_iterator(argv[i]))
        if (e.is_regular_file() && e.path().extension() == ".rs") files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  std::size_t bytes = 0;
  std::size_t differ = 0;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "lexer paths: cannot read %s\n", f.c_str());
      return 1;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    bytes += text.size();
    auto why = wembic::lexer_paths::compare_whole(text);
    if (!why) why = wembic::lexer_paths::compare_pieces(text, 4096, 65536);
    if (!why) why = wembic::lexer_paths::compare_pieces(text, 16, 61);
    if (why) {
      ++differ;
      std::printf("FAIL lexer paths: %s: %s\n", f.c_str(), why->c_str());
    }
  }
  std::printf("lexer paths: %zu files, %zu bytes, fast run and dispatch differ in %zu\n", files.size(), bytes,
              differ);
  return files.empty() || differ != 0 ? 1 : 0;
}
