// Round trip over real Rust code: every function item and method of the given
// crate directories is sliced out of its file's tokens, parsed as one function
// item, printed back, and compared with its input token by token (spacing
// aside). The printed text is then lexed, parsed and printed again, which must
// give the same tokens with the same spacing.
//
// Also writes, for rustc's parser to judge:
//   --out DIR         every printed item as source, wrapped in `impl __X { }`,
//                     in chunk files per crate, with DIR/items.tsv naming them;
//   --mutants N       N mutants of sampled items (a tree dropped, duplicated or
//                     swapped with its neighbour), one file each under
//                     --mutant-dir, with our verdict in mutants.tsv.
//
// Exit status 1 when an item fails that tests/corpus/known-failures.txt does
// not list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "tests/support/corpus_tools.h"

namespace fs = std::filesystem;
using namespace wembic;

namespace {

struct Options {
  std::vector<std::string> crates;
  std::string out_dir;
  std::string mutant_dir;
  std::string known_file;
  std::string findings_file;
  std::size_t mutants = 0;
  std::uint64_t seed = 1;
  std::size_t max_mutant_tokens = 600;
  std::size_t chunk_items = 1500;
  bool reduce = true;
};

struct Failure {
  std::string where;  // crate/relpath:line
  std::string stage;  // lex, parse, tree, print, reparse, reprint
  std::string message;
  std::string source;   // the item as source text
  std::string reduced;  // a smaller item failing the same way, when found
  bool known = false;
  bool in_macro = false;
};

struct Eligible {
  std::string text;  // the item as source, spacing as lexed
  std::string where;
  std::string edition;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string crate_edition(const fs::path& dir) {
  std::ifstream in(dir / "Cargo.toml");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("edition", 0) == 0) {
      const auto q = line.find('"');
      if (q != std::string::npos) return line.substr(q + 1, 4);
    }
    if (line.rfind("[", 0) == 0 && line != "[package]") break;
  }
  return "2015";
}

std::string position(std::string_view text, const SpanTable& spans, SpanId id) {
  if (id == kCallSite || id >= spans.size()) return "end";
  const LineColumn at = line_column(text, spans[id].byte_begin);
  return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// A new stream from a sequence of entry indices of s (whole trees, so groups
// stay balanced); group offsets are recomputed. Texts stay views into s's
// storage, so s must outlive the result.
TokenStream rebuild(const TokenStream& s, const std::vector<std::uint32_t>& order) {
  TokenStream out;
  out.reserve(order.size());
  std::vector<std::size_t> open;
  for (std::uint32_t i : order) {
    const Token& t = s[i];
    if (t.is_group()) {
      Token g = t;
      g.offset = 0;
      open.push_back(out.push(g));
    } else if (t.is_end()) {
      out.close_group(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

std::uint32_t tree_len(const TokenStream& s, std::uint32_t i) {
  return s[i].is_group() ? s[i].offset + 1 : 1;
}

// Spacing the printer changed, by character pair: `>>` closing two generic
// argument lists becomes two alone `>`, but a pair that the input had alone
// and the printer makes joint would change which operator rustc reads.
std::map<std::string, std::size_t>& spacing_changes() {
  static std::map<std::string, std::size_t> changes;
  return changes;
}

struct Outcome {
  std::string stage;  // empty when the item passes
  std::string message;
};

// The whole check of one item stream. `spans` is the table its spans live in,
// with byte offsets into `source`.
Outcome check_item(const TokenStream& input, SpanTable& spans, std::string_view source) {
  auto parsed = syntax::parse_fn_item(input, spans);
  if (!parsed)
    return {"parse",
            std::string(parsed.error().message) + " at " + position(source, spans, parsed.error().span)};
  if (auto why = corpus::check_tree(input, parsed->item)) return {"tree", *why};
  if (parsed->spacing.size() != input.size()) return {"tree", "spacing vector length differs from the input"};
  TokenStream printed;
  syntax::print_fn_item(input, *parsed, printed);
  if (auto why = corpus::check_structure(printed, spans.size()))
    return {"print", "malformed stream: " + *why};
  if (auto why = corpus::compare_streams(input, printed)) return {"print", *why};
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const Token& t = printed[i];
    if (!t.is_punct()) continue;
    // Joint only binds to a punctuation character right after it; a
    // lifetime's `'` is always joint.
    const bool next_punct = i + 1 < printed.size() && printed[i + 1].is_punct();
    if (t.punct() == '\'') {
      if (t.spacing != Spacing::Joint)
        return {"print", "entry " + std::to_string(i) + ": lifetime quote not joint"};
    } else if (t.spacing == Spacing::Joint && !next_punct) {
      return {"print", "entry " + std::to_string(i) + ": joint `" + std::string(t.text) +
                           "` before a non-punctuation"};
    }
    if (next_punct) {
      std::string key = std::string(t.text) + std::string(printed[i + 1].text);
      key += input[i].spacing == Spacing::Joint ? " joint->" : " alone->";
      key += t.spacing == Spacing::Joint ? "joint" : "alone";
      if (input[i].spacing != t.spacing) ++spacing_changes()[key];
      // Source text with a space inside an operator is two operators to
      // rustc; the printer must not join them.
      if (input[i].spacing == Spacing::Alone && t.spacing == Spacing::Joint) {
        return {"print",
                "entry " + std::to_string(i) + ": joins `" + key.substr(0, 2) + "`, alone in the input"};
      }
    }
  }
  // Printed text must read back as the same item with the same spacing.
  const std::string text = corpus::render(printed);
  if (!corpus::relex_comparable(text)) return {};
  SpanTable spans2;
  auto relexed = lex(text, spans2);
  if (!relexed) return {"reparse", "printed text does not lex: " + std::string(relexed.error().message)};
  auto reparsed = syntax::parse_fn_item(*relexed, spans2);
  if (!reparsed) {
    return {"reparse", "printed text does not parse: " + std::string(reparsed.error().message) + " at " +
                           position(text, spans2, reparsed.error().span)};
  }
  TokenStream printed2;
  syntax::print_fn_item(*relexed, *reparsed, printed2);
  corpus::CompareOptions opt;
  opt.spans = false;
  opt.spacing = true;
  if (auto why = corpus::compare_streams(printed, printed2, opt)) return {"reprint", *why};
  return {};
}

// Same stage and message, the position left out: the failure a reduction
// must keep.
std::string signature(const Outcome& o) {
  std::string m = o.message;
  const auto at = m.rfind(" at ");
  if (o.stage == "parse" && at != std::string::npos) m.resize(at);
  if (o.stage == "print" || o.stage == "reprint") m = "";  // any mismatch will do
  return o.stage + "|" + m;
}

// Greedy reduction: drop whole trees while the item still fails the same way.
std::string reduce(const TokenStream& input, SpanTable& spans, std::string_view source,
                   const Outcome& failure) {
  const std::string want = signature(failure);
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < input.size(); ++i) order.push_back(i);
  TokenStream current = rebuild(input, order);
  bool changed = true;
  int rounds = 0;
  while (changed && rounds++ < 8) {
    changed = false;
    for (std::uint32_t i = 0; i < current.size();) {
      if (current[i].is_end()) {
        ++i;
        continue;
      }
      const std::uint32_t len = tree_len(current, i);
      std::vector<std::uint32_t> cand;
      cand.reserve(current.size());
      for (std::uint32_t j = 0; j < current.size(); ++j) {
        if (j < i || j >= i + len) cand.push_back(j);
      }
      TokenStream next = rebuild(current, cand);
      if (!next.empty() && signature(check_item(next, spans, source)) == want) {
        current = std::move(next);
        changed = true;
      } else {
        ++i;
      }
    }
  }
  return corpus::render(current);
}

// A mutant: one tree dropped, duplicated, or swapped with its next sibling.
struct Mutant {
  std::string text;
  std::string op;
};

std::optional<Mutant> mutate(const TokenStream& s, std::mt19937_64& rng) {
  if (s.empty()) return std::nullopt;
  // The body is the last tree; half the mutants land in the signature, where
  // the function-item grammar itself is tested.
  std::uint32_t body = 0;
  for (std::uint32_t i = 0; i < s.size(); i += tree_len(s, i)) body = i;
  const bool signature_only = (rng() & 1) && body > 0;
  const std::uint32_t limit = signature_only ? body : static_cast<std::uint32_t>(s.size());
  std::uint32_t i = static_cast<std::uint32_t>(rng() % limit);
  if (s[i].is_end()) i -= s[i].offset;
  const std::uint32_t len = tree_len(s, i);
  // The level i sits in: [level_begin, level_end).
  std::uint32_t level_end = static_cast<std::uint32_t>(s.size());
  for (std::uint32_t g = i; g-- > 0;) {
    if (s[g].is_group() && g + s[g].offset > i) {
      level_end = g + s[g].offset;
      break;
    }
  }
  std::vector<std::uint32_t> order;
  order.reserve(s.size() + len);
  auto push_range = [&](std::uint32_t b, std::uint32_t e) {
    for (std::uint32_t j = b; j < e; ++j) order.push_back(j);
  };
  Mutant m;
  const unsigned op = static_cast<unsigned>(rng() % 3);
  const std::uint32_t next = i + len;
  if (op == 2 && next < level_end) {
    const std::uint32_t next_len = tree_len(s, next);
    push_range(0, i);
    push_range(next, next + next_len);
    push_range(i, next);
    push_range(next + next_len, static_cast<std::uint32_t>(s.size()));
    m.op = "swap";
  } else if (op == 1) {
    push_range(0, next);
    push_range(i, static_cast<std::uint32_t>(s.size()));
    m.op = "dup";
  } else {
    push_range(0, i);
    push_range(next, static_cast<std::uint32_t>(s.size()));
    m.op = "drop";
  }
  if (order.empty()) return std::nullopt;
  const std::string what = corpus::describe(s[i]);
  m.op += " " + what;
  corpus::render_entries(s, order, m.text);
  return m;
}

std::string one_line(std::string s, std::size_t max = 300) {
  for (char& c : s) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  if (s.size() > max) s = s.substr(0, max) + " ...";
  return s;
}

// The item's source with its `#[doc = ...]` attributes left out: mutants
// are meant for the grammar, not for long runs of documentation.
std::string without_doc_attributes(const TokenStream& s) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < s.size();) {
    if (s[i].is_punct('#') && i + 1 < s.size() && s[i + 1].is_group(Delimiter::Bracket) && i + 2 < s.size() &&
        s[i + 2].is_ident("doc")) {
      i += 1 + tree_len(s, i + 1);
      continue;
    }
    const std::uint32_t len = s[i].is_group() ? tree_len(s, i) : 1;
    for (std::uint32_t j = i; j < i + len; ++j) order.push_back(j);
    i += len;
  }
  std::string out;
  corpus::render_entries(s, order, out);
  return out;
}

void usage() {
  std::cerr << "usage: roundtrip [--out DIR] [--mutants N --mutant-dir DIR] [--seed S] [--known FILE]\n"
               "                 [--findings FILE] [--no-reduce] CRATE_DIR...\n";
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--out") {
      opt.out_dir = value();
    } else if (a == "--mutants") {
      opt.mutants = std::stoul(value());
    } else if (a == "--mutant-dir") {
      opt.mutant_dir = value();
    } else if (a == "--seed") {
      opt.seed = std::stoull(value());
    } else if (a == "--known") {
      opt.known_file = value();
    } else if (a == "--findings") {
      opt.findings_file = value();
    } else if (a == "--no-reduce") {
      opt.reduce = false;
    } else if (a.rfind("--", 0) == 0) {
      usage();
      return 2;
    } else {
      opt.crates.push_back(a);
    }
  }
  if (opt.crates.empty() || (opt.mutants && opt.mutant_dir.empty())) {
    usage();
    return 2;
  }

  // Known failures: "crate/relpath:line<TAB>reason", '#' comments.
  std::set<std::string> known;
  if (!opt.known_file.empty()) {
    std::ifstream in(opt.known_file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      known.insert(line.substr(0, line.find('\t')));
    }
  }

  std::size_t files = 0, lex_failed = 0, items = 0, parsed_ok = 0, equal = 0, in_macro = 0;
  std::size_t skipped_meta = 0, skipped_default = 0, skipped_bodyless = 0, tokens = 0;
  double parse_print_seconds = 0;
  std::vector<Failure> failures;
  std::vector<Eligible> eligible;
  std::ofstream manifest, macro_table;
  std::size_t macro_rejected = 0;
  if (!opt.out_dir.empty()) {
    fs::create_directories(fs::path(opt.out_dir) / "macro");
    manifest.open(fs::path(opt.out_dir) / "items.tsv");
    macro_table.open(fs::path(opt.out_dir) / "macro.tsv");
  }

  for (const std::string& crate_arg : opt.crates) {
    fs::path crate_dir = fs::path(crate_arg).lexically_normal();
    if (crate_dir.filename().empty()) crate_dir = crate_dir.parent_path();
    const std::string crate = crate_dir.filename().string();
    const std::string edition = crate_edition(crate_dir);
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(crate_dir)) {
      if (e.is_regular_file() && e.path().extension() == ".rs") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    std::ofstream chunk;
    std::size_t chunk_count = 0, chunk_index = 0, chunk_line = 0;
    std::string chunk_name;
    for (const fs::path& path : paths) {
      ++files;
      const std::string rel = crate + "/" + fs::relative(path, crate_dir).string();
      const std::string text = read_file(path);
      SpanTable spans;
      LexOptions lex_opt;
      lex_opt.source_file = true;
      auto lexed = lex(text, spans, lex_opt);
      if (!lexed) {
        ++lex_failed;
        Failure f;
        f.where = rel + ":" + position(text, spans, lexed.error().span);
        f.stage = "lex";
        f.message = lexed.error().message;
        f.known =
            known.count(rel + ":" +
                        std::to_string(line_column(text, spans[lexed.error().span].byte_begin).line)) > 0;
        failures.push_back(std::move(f));
        continue;
      }
      const TokenStream& stream = *lexed;
      corpus::FindResult found = corpus::find_fn_items(stream);
      skipped_meta += found.skipped_metavariable;
      skipped_default += found.skipped_default;
      skipped_bodyless += found.skipped_bodyless;
      std::sort(found.items.begin(), found.items.end(),
                [](const corpus::ItemSlice& a, const corpus::ItemSlice& b) { return a.begin < b.begin; });
      std::uint32_t line = 1;
      std::size_t counted = 0;
      for (const corpus::ItemSlice& slice : found.items) {
        ++items;
        in_macro += slice.in_macro;
        TokenStream input = corpus::slice(stream, slice.begin, slice.end);
        tokens += input.size();
        // Items come in text order, so the line count moves forward only.
        for (; counted < spans[stream[slice.fn_kw].span].byte_begin; ++counted) line += text[counted] == '\n';
        const std::string where = rel + ":" + std::to_string(line);

        const auto t0 = std::chrono::steady_clock::now();
        auto parsed = syntax::parse_fn_item(input, spans);
        TokenStream printed;
        if (parsed) syntax::print_fn_item(input, *parsed, printed);
        parse_print_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (parsed) ++parsed_ok;

        const Outcome outcome = check_item(input, spans, text);
        if (outcome.stage.empty()) {
          ++equal;
        } else if (slice.in_macro && outcome.stage == "parse" && macro_table.is_open()) {
          // Macro arguments need not be Rust (`quote!` interpolation, DSLs):
          // rustc's parser decides, on the original text.
          char name[32];
          std::snprintf(name, sizeof name, "x%05zu.rs", macro_rejected++);
          std::ofstream(fs::path(opt.out_dir) / "macro" / name) << "impl __X {\n"
                                                                << corpus::render(input) << "\n}\n";
          macro_table << name << '\t' << edition << '\t' << where << '\t' << one_line(outcome.message)
                      << '\n';
        } else {
          Failure f;
          f.where = where;
          f.stage = outcome.stage;
          f.message = outcome.message;
          f.source = corpus::render(input);
          f.known = known.count(where) > 0;
          f.in_macro = slice.in_macro;
          if (opt.reduce && !f.known) f.reduced = reduce(input, spans, text, outcome);
          failures.push_back(std::move(f));
        }

        if (parsed && !opt.out_dir.empty()) {
          if (!chunk.is_open() || chunk_count >= opt.chunk_items) {
            if (chunk.is_open()) chunk.close();
            chunk_name = crate + "." + std::to_string(chunk_index++) + ".rs";
            chunk.open(fs::path(opt.out_dir) / chunk_name);
            chunk_count = 0;
            chunk_line = 1;
          }
          const std::string body = corpus::render(printed);
          const std::size_t lines = 1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
          chunk << "impl __X {\n" << body << "\n}\n";
          manifest << chunk_name << '\t' << chunk_line << '\t' << (chunk_line + lines + 1) << '\t' << where
                   << '\t' << edition << '\n';
          chunk_line += lines + 2;
          ++chunk_count;
        }
        if (opt.mutants && parsed && outcome.stage.empty() && input.size() <= opt.max_mutant_tokens) {
          eligible.push_back({without_doc_attributes(input), where, edition});
        }
      }
    }
  }

  // Mutants: items drawn with a fixed seed; our verdict is lex + parse of the
  // very text rustc gets.
  std::size_t mutants_written = 0, mutants_accepted = 0, mutant_roundtrip_failures = 0;
  if (opt.mutants && !eligible.empty()) {
    fs::create_directories(opt.mutant_dir);
    std::ofstream table(fs::path(opt.mutant_dir) / "mutants.tsv");
    std::mt19937_64 rng(opt.seed);
    std::size_t attempts = 0;
    while (mutants_written < opt.mutants && attempts++ < opt.mutants * 4) {
      const Eligible& e = eligible[rng() % eligible.size()];
      SpanTable spans;
      auto lexed = lex(e.text, spans);
      if (!lexed) continue;
      auto m = mutate(*lexed, rng);
      if (!m || m->text == e.text) continue;
      SpanTable mspans;
      auto mlexed = lex(m->text, mspans);
      bool accepted = false;
      std::string message;
      if (!mlexed) {
        message = "lex: " + std::string(mlexed.error().message);
      } else {
        auto parsed = syntax::parse_fn_item(*mlexed, mspans);
        accepted = parsed.ok();
        if (!accepted) {
          message =
              std::string(parsed.error().message) + " at " + position(m->text, mspans, parsed.error().span);
        } else {
          const Outcome o = check_item(*mlexed, mspans, m->text);
          if (!o.stage.empty()) {
            ++mutant_roundtrip_failures;
            Failure f;
            f.where = e.where + " (mutant: " + m->op + ")";
            f.stage = o.stage;
            f.message = o.message;
            f.source = m->text;
            failures.push_back(std::move(f));
          }
        }
      }
      mutants_accepted += accepted;
      char name[32];
      std::snprintf(name, sizeof name, "m%05zu.rs", mutants_written);
      std::ofstream(fs::path(opt.mutant_dir) / name) << "impl __X {\n" << m->text << "\n}\n";
      table << name << '\t' << e.edition << '\t' << (accepted ? "accept" : "reject") << '\t'
            << one_line(m->op, 80) << '\t' << e.where << '\t' << one_line(message) << '\n';
      ++mutants_written;
    }
  }

  std::size_t unknown_failures = 0;
  for (const Failure& f : failures) unknown_failures += !f.known;
  auto pct = [](std::size_t a, std::size_t b) { return b ? 100.0 * static_cast<double>(a) / b : 100.0; };
  std::printf("files: %zu (lex failures: %zu)\n", files, lex_failed);
  std::printf("items: %zu (%zu inside macro arguments; skipped: %zu bodyless, %zu with $, %zu default fn)\n",
              items, in_macro, skipped_bodyless, skipped_meta, skipped_default);
  std::printf("tokens: %zu\n", tokens);
  std::printf("parsed ok: %zu (%.3f%%)\n", parsed_ok, pct(parsed_ok, items));
  std::printf("round trip equal: %zu (%.3f%%)\n", equal, pct(equal, items));
  if (macro_rejected) {
    std::printf("items inside macro arguments we reject, left to rustc's parser to judge: %zu\n",
                macro_rejected);
  }
  std::printf("parse+print: %.3f s, %.1f M tokens/s (unoptimised measure; see bench/parser_bench)\n",
              parse_print_seconds, parse_print_seconds > 0 ? tokens / parse_print_seconds / 1e6 : 0.0);
  if (opt.mutants) {
    std::printf("mutants: %zu written, %zu accepted by us (%.1f%%), %zu accepted with a round-trip failure\n",
                mutants_written, mutants_accepted, pct(mutants_accepted, mutants_written),
                mutant_roundtrip_failures);
  }
  if (!spacing_changes().empty()) {
    std::printf("spacing changed by the printer (pair, input->printed):");
    for (const auto& [k, v] : spacing_changes()) std::printf(" `%s` %zu;", k.c_str(), v);
    std::printf("\n");
  }
  std::printf("failures: %zu (%zu known)\n", failures.size(), failures.size() - unknown_failures);
  std::size_t shown = 0;
  for (const Failure& f : failures) {
    if (shown++ < 50) {
      std::printf("  %s%s: %s: %s\n", f.known ? "[known] " : "", f.where.c_str(), f.stage.c_str(),
                  one_line(f.message).c_str());
    }
  }
  if (!opt.findings_file.empty()) {
    std::ofstream md(opt.findings_file);
    md << "# Corpus findings\n\nWritten by tests/corpus/roundtrip. Each entry: where, stage, error, a "
          "reduced\n"
          "item that fails the same way (greedy tree removal) and the original item.\n\n";
    md << "items " << items << ", parsed " << parsed_ok << ", round trip equal " << equal << ", failures "
       << failures.size() << "\n\n";
    std::map<std::string, std::size_t> by_message;
    for (const Failure& f : failures)
      ++by_message[f.stage + ": " + signature({f.stage, f.message}).substr(f.stage.size() + 1)];
    md << "## By error\n\n";
    for (const auto& [k, v] : by_message) md << "- " << v << " × " << one_line(k, 200) << "\n";
    md << "\n## Failures\n\n";
    for (const Failure& f : failures) {
      md << "### " << f.where << (f.known ? " (known)" : "")
         << (f.in_macro ? " (inside macro arguments)" : "") << "\n\n"
         << f.stage << ": " << f.message << "\n\n";
      if (!f.reduced.empty()) md << "Reduced:\n\n```rust\n" << f.reduced << "\n```\n\n";
      md << "Item:\n\n```rust\n"
         << (f.source.size() > 3000 ? f.source.substr(0, 3000) + " ..." : f.source) << "\n```\n\n";
    }
  }
  // A run that checked nothing proves nothing.
  const bool empty = items == 0 || (opt.mutants && mutants_written == 0);
  if (empty) std::printf("FAIL: no %s checked\n", items == 0 ? "items" : "mutants");
  return unknown_failures || empty ? 1 : 0;
}
