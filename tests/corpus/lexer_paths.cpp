// Lexes every .rs file under the given files and folders through the
// lexer's fast run and through its dispatch alone (tests/support/
// lexer_paths.h): whole, piece by piece as wembic-expand reads a file, and
// in small pieces read a few bytes at a time. Prints the first difference
// of each file that has one, and the share of entries the fast run lexed
// each way; fails on any difference, when it found no file, and when the
// fast run lexed no more than half of the entries one way: then the fast
// side was mostly the dispatch, and the comparison showed little.
#include "tests/support/lexer_paths.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The ways each file is lexed: whole, and piece by piece with pieces of at
// least `min_tokens` entries fed `step` bytes at a time.
struct Way {
  const char* name;
  std::size_t min_tokens;  // 0: whole
  std::size_t step;
  wembic::lexer_paths::PathStats stats;
};

std::optional<std::string> compare(const std::string& text, Way& way) {
  if (way.min_tokens == 0) return wembic::lexer_paths::compare_whole(text, way.stats);
  return wembic::lexer_paths::compare_pieces(text, way.min_tokens, way.step, way.stats);
}

// Prints the fast run's share of the fast side's entries; whether it is
// over half.
bool report_share(const Way& way) {
  const wembic::LexStats& fast = way.stats.fast;
  const double share =
      fast.entries == 0 ? 0
                        : 100.0 * static_cast<double>(fast.run_entries) / static_cast<double>(fast.entries);
  const bool enough = 2 * fast.run_entries > fast.entries;
  std::printf("%s %s: the fast run lexed %zu of %zu entries (%.1f%%), the dispatch-only side's %zu\n",
              enough ? "lexer paths:" : "FAIL lexer paths:", way.name, fast.run_entries, fast.entries, share,
              way.stats.dispatch.run_entries);
  return enough;
}

}  // namespace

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
  std::array<Way, 3> ways = {{{"whole", 0, 0, {}},
                              {"in pieces of 4096 read 65536 bytes at a time", 4096, 65536, {}},
                              {"in pieces of 16 read 61 bytes at a time", 16, 61, {}}}};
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
    std::optional<std::string> why;
    for (Way& way : ways)
      if (!why) why = compare(text, way);
    if (why) {
      ++differ;
      std::printf("FAIL lexer paths: %s: %s\n", f.c_str(), why->c_str());
    }
  }
  std::printf("lexer paths: %zu files, %zu bytes, fast run and dispatch differ in %zu\n", files.size(), bytes,
              differ);
  bool enough = true;
  for (const Way& way : ways) enough = report_share(way) && enough;
  return files.empty() || differ != 0 || !enough ? 1 : 0;
}
