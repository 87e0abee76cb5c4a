// Benchmark inputs shared by the expansion benchmark and the comparison
// drivers: generated handlers of a chosen body size, and function items cut
// out of real crates. Header-only, so each single-file binary can include it.
//
// Every generated handler type-checks with the stub `memory` module of
// bench/rustc, so the same text serves the compiler benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/span.h"
#include "host/token.h"
#include "lexer/lexer.h"
#include "tests/support/corpus_tools.h"

namespace wembic::bench {

// Items in one file are separated by this line (a comment, should it ever
// reach a lexer).
inline constexpr std::string_view kItemSeparator = "\n//~~~~ item ~~~~\n";

// Statement groups in the style of ordinary application code: loops,
// closures and iterator chains, matches with guards, patterns, struct
// literals, generics with `>>`, references, and a few macro calls. `@` is
// replaced by a number that keeps the names of one group apart. Each reads
// and updates `acc: u64` and may read `input: &str`.
inline constexpr std::string_view kChunks[] = {
    "        let mut v@: Vec<u64> = Vec::with_capacity(8);\n"
    "        for i in 0..8u64 {\n"
    "            if i % 3 == 0 { v@.push(i * 2 + 1); } else if i & 1 == 1 { v@.push(i >> 1); } else { "
    "v@.push(i); }\n"
    "        }\n"
    "        acc = acc.wrapping_add(v@.iter().map(|x| x + 1).filter(|&x| x > 2).fold(0u64, |a, x| a ^ x));\n",

    "        let t@ = match acc % 4 {\n"
    "            0 => \"zero\".len() as u64,\n"
    "            1 | 2 => acc >> 2,\n"
    "            n if n > 100 => n - 100,\n"
    "            _ => { let q = acc / 3; q * q }\n"
    "        };\n"
    "        acc = acc.wrapping_mul(31).wrapping_add(t@);\n",

    "        let p@ = (acc as u32, [1u8, 2, 3, 4], Some(input));\n"
    "        if let (a, [b, .., c], Some(s)) = p@ { acc += a as u64 + b as u64 + c as u64 + s.len() as u64; "
    "}\n"
    "        while acc > 1_000_000_007 { acc -= 1_000_000_007; }\n",

    "        let r@ = std::ops::Range { start: 0u64, end: acc % 7 + 1 };\n"
    "        let o@: Option<Result<u64, String>> = Some(Ok(r@.clone().sum::<u64>()));\n"
    "        if let Some(Ok(x)) = o@ { acc ^= x << 3; } else { acc = acc.rotate_left(5); }\n",

    "        let f@ = |s: &str, k: usize| -> usize { s.bytes().take(k).filter(|b| "
    "b.is_ascii_digit()).count() };\n"
    "        let w@ = vec![acc; 3];\n"
    "        acc += f@(input, 4) as u64 + w@.len() as u64;\n"
    "        acc += format!(\"{:x}\", acc).len() as u64;\n",
};

inline std::string replace_marks(std::string_view chunk, std::size_t n) {
  const std::string number = std::to_string(n);
  std::string out;
  out.reserve(chunk.size() + 16);
  for (char c : chunk) {
    if (c == '@')
      out += number;
    else
      out.push_back(c);
  }
  return out;
}

// Entries of a lexed text (groups count their two delimiters).
inline std::size_t count_tokens(std::string_view text) {
  SpanTable spans;
  auto stream = lex(text, spans);
  return stream ? stream->size() : 0;
}

// `fn NAME(input: String) -> String { ... }`, the braces of whose body hold
// about body_tokens tokens (never more, short by less than one statement
// group). Writes the exact count to *actual_body_tokens when given.
//
// The body is a chain of nested helper functions of a few hundred tokens
// each, `step0` to `stepN`, each calling the one before, and a tail that
// calls the last. The macro reads every token all the same, but the
// compiler's own work stays linear in the body (one huge function body costs
// it quadratic time), so what a macro adds remains measurable.
inline std::string generate_handler(std::size_t body_tokens, std::size_t* actual_body_tokens = nullptr,
                                    std::string_view name = "handler") {
  constexpr std::size_t kChunksPerStep = std::size(kChunks);
  const auto step_open = [](std::size_t k) {
    std::string s = "    fn step" + std::to_string(k) + "(input: &str, acc: u64) -> u64 {\n";
    s += k == 0 ? std::string("        let mut acc = acc;\n")
                : "        let mut acc = step" + std::to_string(k - 1) + "(input, acc);\n";
    return s;
  };
  const std::string step_close = "        acc\n    }\n";
  const auto tail = [](std::size_t last) {
    return "    format!(\"{}:{}\", input, step" + std::to_string(last) + "(&input, input.len() as u64))\n";
  };
  // Token counts do not depend on the numbers in the names.
  const std::size_t first_step_cost = count_tokens(step_open(0) + step_close);
  const std::size_t step_cost = count_tokens(step_open(1) + step_close);
  const std::size_t fixed = count_tokens(tail(0)) + 2;  // + the body's braces
  std::size_t sizes[std::size(kChunks)];
  for (std::size_t k = 0; k < std::size(kChunks); ++k) sizes[k] = count_tokens(replace_marks(kChunks[k], 1));

  std::string out;
  out.reserve(body_tokens * 6 + 256);
  out += "fn ";
  out += name;
  out += "(input: String) -> String {\n";
  std::size_t used = fixed;
  std::size_t steps = 0;
  for (std::size_t n = 0;; ++n) {
    const std::size_t k = n % kChunksPerStep;
    const std::size_t cost = sizes[k] + (k == 0 ? (n == 0 ? first_step_cost : step_cost) : 0);
    if (used + cost > body_tokens && n > 0) break;
    if (k == 0) {
      if (steps > 0) out += step_close;
      out += step_open(steps++);
    }
    out += replace_marks(kChunks[k], n);
    used += cost;
  }
  out += step_close;
  out += tail(steps - 1);
  out += "}\n";
  if (actual_body_tokens) *actual_body_tokens = used;
  return out;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The crates real-code inputs come from: Debian's packaged crate sources,
// when installed.
inline std::vector<std::filesystem::path> real_code_dirs() {
  const char* root = "/usr/share/cargo/registry";
  std::vector<std::filesystem::path> out;
  for (const char* name : {"regex-syntax-0.6.27", "serde_json-1.0.87", "itertools-0.10.3"}) {
    std::filesystem::path p = std::filesystem::path(root) / name / "src";
    if (std::filesystem::is_directory(p)) out.push_back(p);
  }
  return out;
}

// The crate directories named in a crate list such as
// tests/corpus/crates.txt (`name package` lines): the newest installed
// version of each.
inline std::vector<std::filesystem::path> crate_dirs(const std::filesystem::path& list_path) {
  const std::filesystem::path registry = "/usr/share/cargo/registry";
  std::vector<std::filesystem::path> out;
  if (!std::filesystem::is_directory(registry)) return out;
  std::ifstream list(list_path);
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find(' '));
    std::vector<std::filesystem::path> versions;
    for (const auto& e : std::filesystem::directory_iterator(registry)) {
      const std::string dir = e.path().filename().string();
      if (dir.size() > name.size() + 1 && dir.compare(0, name.size() + 1, name + "-") == 0 &&
          dir[name.size() + 1] >= '0' && dir[name.size() + 1] <= '9')
        versions.push_back(e.path());
    }
    std::sort(versions.begin(), versions.end());
    if (!versions.empty() && std::filesystem::is_directory(versions.back() / "src"))
      out.push_back(versions.back() / "src");
  }
  return out;
}

struct RealItems {
  // Function items and methods as written, attributes and visibility included.
  std::vector<std::string> items;
  // The bodies of the same items under a handler's signature
  // `fn handler(input: String) -> String`.
  std::vector<std::string> handlers;
  std::size_t files = 0;
};

// Every function item of the .rs files under dirs that is outside macro
// arguments, cut from the source text (comments included) by the byte
// ranges of its first token and its body group.
inline RealItems extract_real_items(const std::vector<std::filesystem::path>& dirs) {
  RealItems out;
  std::vector<std::filesystem::path> files;
  for (const auto& dir : dirs)
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == ".rs") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string text = read_file(file);
    SpanTable spans;
    LexOptions options;
    options.source_file = true;
    auto stream = lex(text, spans, options);
    if (!stream) continue;
    ++out.files;
    const TokenStream& s = *stream;
    for (const auto& item : corpus::find_fn_items(s).items) {
      if (item.in_macro) continue;
      // The body is the last tree of the slice: step to it over whole trees.
      std::uint32_t body = item.begin;
      for (std::uint32_t i = item.begin; i < item.end; i += s[i].is_group() ? s[i].offset + 1 : 1) body = i;
      if (!s[body].is_group(Delimiter::Brace)) continue;
      const SpanInfo& first = spans[s[item.begin].span];
      const SpanInfo& group = spans[s[body].span];
      if (group.byte_end <= first.byte_begin || group.byte_end > text.size()) continue;
      out.items.emplace_back(text.substr(first.byte_begin, group.byte_end - first.byte_begin));
      out.handlers.push_back("fn handler(input: String) -> String " +
                             text.substr(group.byte_begin, group.byte_end - group.byte_begin));
    }
  }
  return out;
}

inline std::string join_items(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += kItemSeparator;
    out += items[i];
  }
  out += '\n';
  return out;
}

// The items of a file written by join_items (or of any one-item file), less
// the file's final newline.
inline std::vector<std::string_view> split_items(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(kItemSeparator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + kItemSeparator.size());
  }
  return out;
}

}  // namespace wembic::bench
