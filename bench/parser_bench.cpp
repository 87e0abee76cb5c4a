// Parse + print throughput of the function-item parser: on every function and
// method of the corpus crates (sources under /usr/share/cargo/registry, read
// at run time), and on generated handlers with 10^3 .. 10^6 body tokens.
// Counters: tokens/s over the stream's entries (each leaf, and each group's
// opening and closing delimiter), and bytes/s of the item's source text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/lexer.h"
#include "syntax/parse.h"
#include "tests/support/corpus_tools.h"
#ifdef WEMBIC_BENCH_BASELINE
#include "baseline/syntax/parse.h"
#endif

namespace fs = std::filesystem;
using namespace wembic;

namespace {

// One corpus file with the function items cut from it. The items are separate streams, but their
// tokens still index this file's span table, so they are parsed with these spans and no others.
struct SourceFile {
  std::string text;
  SpanTable spans;
  TokenStream stream;
  std::vector<TokenStream> items;
};

// The loaded corpus and its totals for one pass. items, tokens and item_bytes cover only the
// functions that parse, while file_bytes covers the full text of each file that lexes, with or
// without functions in it.
struct Corpus {
  std::vector<std::unique_ptr<SourceFile>> files;
  std::size_t items = 0;
  std::size_t tokens = 0;
  std::size_t item_bytes = 0;
  std::size_t file_bytes = 0;
};

// A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The crate directories named in tests/corpus/crates.txt, newest version of
// each that is installed.
std::vector<fs::path> corpus_crates() {
  const fs::path registry = "/usr/share/cargo/registry";
  std::vector<fs::path> out;
  std::ifstream list(fs::path(WEMBIC_SOURCE_DIR) / "tests/corpus/crates.txt");
  // Without a registry the list is empty, the corpus has no items, and the corpus benchmarks skip
  // themselves with a message.
  if (!fs::is_directory(registry)) return out;
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The name ends at the first space; on a line with no space, find gives npos and the whole
    // line is the name.
    const std::string name = line.substr(0, line.find(' '));
    std::vector<fs::path> versions;
    for (const auto& e : fs::directory_iterator(registry)) {
      const std::string dir = e.path().filename().string();
      // The digit after the hyphen tells a version from a longer crate name: for `syn`,
      // `syn-1.0.107` matches but `syn-mid-0.5` does not. The length test comes first so that the
      // digit's index is in range.
      if (dir.size() > name.size() + 1 && dir.compare(0, name.size() + 1, name + "-") == 0 &&
          std::isdigit(static_cast<unsigned char>(dir[name.size() + 1]))) {
        versions.push_back(e.path());
      }
    }
    std::sort(versions.begin(), versions.end());
    if (!versions.empty()) out.push_back(versions.back());
  }
  return out;
}

// Loads on the first call and is then shared by every corpus benchmark. Callers fetch it before
// their timing loop, which keeps reading, lexing and the trial parse out of the measurement.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    for (const fs::path& crate : corpus_crates()) {
      std::vector<fs::path> paths;
      for (const auto& e : fs::recursive_directory_iterator(crate)) {
        if (e.is_regular_file() && e.path().extension() == ".rs") paths.push_back(e.path());
      }
      // Directory iteration has no fixed order; sorting makes each run visit the files in the same
      // one.
      std::sort(paths.begin(), paths.end());
      for (const fs::path& p : paths) {
        auto f = std::make_unique<SourceFile>();
        f->text = read_text(p);
        LexOptions opt;
        opt.source_file = true;
        auto lexed = lex(f->text, f->spans, opt);
        // A file that does not lex is left out before any total is touched, so the benchmark that
        // lexes these texts again can rely on success.
        if (!lexed) continue;
        f->stream = std::move(*lexed);
        for (const corpus::ItemSlice& s : corpus::find_fn_items(f->stream).items) {
          TokenStream item = corpus::slice(f->stream, s.begin, s.end);
          // Only what parses is timed; the round trip reports the rest.
          if (!syntax::parse_fn_item(item, f->spans)) continue;
          c.tokens += item.size();
          // s.end is exclusive, so the last token is at s.end - 1. An item whose first token
          // begins at byte 120 and whose last ends at 480 adds 360 bytes, including the whitespace
          // and comments between. The comparison keeps the unsigned subtraction from wrapping.
          const SpanInfo& first = f->spans[f->stream[s.begin].span];
          const SpanInfo& last = f->spans[f->stream[s.end - 1].span];
          c.item_bytes += last.byte_end > first.byte_begin ? last.byte_end - first.byte_begin : 0;
          // The move empties item, so its size has to be added to the totals before this.
          f->items.push_back(std::move(item));
          ++c.items;
        }
        c.file_bytes += f->text.size();
        c.files.push_back(std::move(f));
      }
    }
    return c;
  }();
  return c;
}

// tokens and bytes are those of one pass over the input. kIsRate only divides by the elapsed time,
// so the iterations are multiplied in here, which means calling this after the loop.
void set_counters(benchmark::State& state, std::size_t tokens, std::size_t bytes) {
  const double iters = static_cast<double>(state.iterations());
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens) * iters, benchmark::Counter::kIsRate);
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// Parses and prints every corpus item through one parser; the baseline
// benchmark below runs the same loop through the baseline commit's parser.
template <class Parse, class Print>
bool parse_print_corpus(benchmark::State& state, Parse parse, Print print) {
  const Corpus& c = corpus();
  if (c.items == 0) {
    state.SkipWithError("no corpus crates under /usr/share/cargo/registry (see tests/corpus/crates.txt)");
    // False tells the caller that the run was skipped, so it adds no counter or label.
    return false;
  }
  for (auto _ : state) {
    for (const auto& f : c.files) {
      for (const TokenStream& item : f->items) {
        auto parsed = parse(item, f->spans);
        TokenStream out;
        // Room for as many entries as were read, so printing an item back at its own length need
        // not grow the buffer.
        out.reserve(item.size());
        // The corpus was filtered with the current parser only; another parser passed in here may
        // reject an item, which then counts in the totals but is not printed.
        if (parsed) print(item, *parsed, out);
        benchmark::DoNotOptimize(out.entries().data());
      }
    }
  }
  set_counters(state, c.tokens, c.item_bytes);
  return true;
}

void BM_CorpusParsePrint(benchmark::State& state) {
  const auto parse = [](const TokenStream& item, const SpanTable& spans) {
    return syntax::parse_fn_item(item, spans);
  };
  // The printer gets the original item along with the parse result. The generic parameter lets
  // each parser bring its own result type.
  const auto print = [](const TokenStream& item, const auto& parsed, TokenStream& out) {
    syntax::print_fn_item(item, parsed, out);
  };
  if (parse_print_corpus(state, parse, print)) state.counters["items"] = static_cast<double>(corpus().items);
}
BENCHMARK(BM_CorpusParsePrint)->Unit(benchmark::kMillisecond);

// The same items as the parse and print benchmark without the printing, so the difference between
// the two is the cost of building the output.
void BM_CorpusParse(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.items == 0) {
    state.SkipWithError("no corpus crates under /usr/share/cargo/registry (see tests/corpus/crates.txt)");
    return;
  }
  for (auto _ : state) {
    for (const auto& f : c.files) {
      for (const TokenStream& item : f->items) {
        auto parsed = syntax::parse_fn_item(item, f->spans);
        benchmark::DoNotOptimize(parsed.ok());
      }
    }
  }
  set_counters(state, c.tokens, c.item_bytes);
}
BENCHMARK(BM_CorpusParse)->Unit(benchmark::kMillisecond);

#ifdef WEMBIC_BENCH_BASELINE
// The same items through the parser of the baseline commit (CMake's
// WEMBIC_BENCH_BASELINE), built into this binary beside today's.
void BM_CorpusParsePrintBaseline(benchmark::State& state) {
  const auto parse = [](const TokenStream& item, const SpanTable& spans) {
    return baseline_syntax::parse_fn_item(item, spans);
  };
  const auto print = [](const TokenStream& item, const auto& parsed, TokenStream& out) {
    baseline_syntax::print_fn_item(item, parsed, out);
  };
  if (parse_print_corpus(state, parse, print)) state.SetLabel(WEMBIC_BENCH_BASELINE);
}
BENCHMARK(BM_CorpusParsePrintBaseline)->Unit(benchmark::kMillisecond);
#endif

// The path a command-line expansion takes: source text to tokens, then every
// item parsed and printed. Throughput here is over whole files.
void BM_CorpusLexParsePrint(benchmark::State& state) {
  const Corpus& c = corpus();
  if (c.items == 0) {
    state.SkipWithError("no corpus crates under /usr/share/cargo/registry (see tests/corpus/crates.txt)");
    return;
  }
  std::size_t tokens = 0;
  for (auto _ : state) {
    // Reset on each pass, so after the loop it holds the entries of one pass, as set_counters
    // expects.
    tokens = 0;
    for (const auto& f : c.files) {
      SpanTable spans;
      LexOptions opt;
      // Must match the option used when the corpus was loaded, since lexed is dereferenced below
      // without a test.
      opt.source_file = true;
      auto lexed = lex(f->text, spans, opt);
      tokens += lexed->size();
      for (const corpus::ItemSlice& s : corpus::find_fn_items(*lexed).items) {
        TokenStream item = corpus::slice(*lexed, s.begin, s.end);
        auto parsed = syntax::parse_fn_item(item, spans);
        // The items are found afresh here, so those that corpus() dropped turn up again and are
        // passed over; their lexing and failed parse are still timed.
        if (!parsed) continue;
        TokenStream out;
        out.reserve(item.size());
        syntax::print_fn_item(item, *parsed, out);
        benchmark::DoNotOptimize(out.entries().data());
      }
    }
  }
  // Tokens and bytes both cover whole files here, not just the items, so these rates do not
  // compare directly with those of the item benchmarks.
  set_counters(state, tokens, c.file_bytes);
}
BENCHMARK(BM_CorpusLexParsePrint)->Unit(benchmark::kMillisecond);

// A handler whose body holds about `body_tokens` tokens of ordinary code:
// lets, arithmetic, calls, method chains, conditions, loops and matches.
std::string generated_handler(std::size_t body_tokens) {
  static const char* const kStatements[] = {
      "let x = (acc + i as u64) * 3 - n / 2 ;",  // 17 tokens
      "if x > 10 && !done { acc += x ; } else { acc -= 1 ; }",
      "acc = acc . wrapping_add ( f ( x , & req . items [ i % 4 ] ) ) ;",
      "for j in 0 .. n { acc ^= j << 1 ; }",
      "match v . get ( i ) { Some ( & y ) if y > 0 => acc += y , Some ( _ ) => { } None => break , }",
      "let s : Vec < Vec < u8 > > = Vec :: with_capacity ( 4 ) ;",
      "out . push ( ( | a : u64 | -> u64 { a * 2 } ) ( acc ) ) ;",
  };
  std::string body;
  std::size_t tokens = 0, k = 0;
  while (tokens < body_tokens) {
    // The statements are taken in turn, so a given size always yields the same text.
    const std::string stmt = kStatements[k++ % std::size(kStatements)];
    body += stmt;
    body += '\n';
    // Estimates tokens as space-separated words. The first statement counts as 15 though it has 17
    // tokens, because its brackets touch their neighbours. The loop stops after the statement that
    // reaches the target, so the estimate may overshoot by part of one statement.
    tokens += static_cast<std::size_t>(std::count(stmt.begin(), stmt.end(), ' ')) + 1;
  }
  return "#[handler]\npub fn handler(req: &Request, n: u64) -> Result<Vec<u64>, Error> {\n"
         "let mut acc = 0u64; let mut out = Vec::new(); let done = false;\n" +
         body + "Ok(out)\n}\n";
}

void BM_GeneratedHandler(benchmark::State& state) {
  const std::string text = generated_handler(static_cast<std::size_t>(state.range(0)));
  SpanTable spans;
  auto lexed = lex(text, spans);
  if (!lexed) {
    state.SkipWithError(("generated handler does not lex: " + std::string(lexed.error().message)).c_str());
    return;
  }
  // A trial parse outside the timing, so that the loop can dereference its result without a test.
  if (auto p = syntax::parse_fn_item(*lexed, spans); !p) {
    state.SkipWithError(("generated handler does not parse: " + std::string(p.error().message)).c_str());
    return;
  }
  for (auto _ : state) {
    auto parsed = syntax::parse_fn_item(*lexed, spans);
    TokenStream out;
    out.reserve(lexed->size());
    syntax::print_fn_item(*lexed, *parsed, out);
    benchmark::DoNotOptimize(out.entries().data());
  }
  // Both figures describe the whole handler with its signature, so the tokens counter differs from
  // the size in the benchmark's name.
  set_counters(state, lexed->size(), text.size());
}
BENCHMARK(BM_GeneratedHandler)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
