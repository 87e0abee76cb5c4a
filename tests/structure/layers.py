"""Fails when an #include runs up a layer.

The product's folders are layers, each resting on the ones before it:
host/ (tokens, the C ABI's records), syntax/, src/ (the macro), lexer/
(source text to tokens, for the tools: the proc macro gets its tokens from
rustc), tools/. A file may include its own folder and the folders below, so
nothing the macro compiles can reach the lexer. The test
fixtures' C++ (tests/fixtures/*/cpp/) stands on host/ alone, as the entries
the shim calls do. Tests, benchmarks and fuzz targets may include anything.

It also fails when the core a user's build compiles (host/, syntax/, src/)
includes one of the standard headers that cost more to compile than what
the core would take from them (with g++ 12 at -O0, each adds 0.1 to 1.1 G
compiler instructions to every unity file, where the whole core is 4.2 G;
<string> and <stdexcept> 0.8 G each, <string_view> 0.46 G and with libc++
1.7 G): host/ has TextView, Text and Failure, Owned, FlatArray,
SmallVector and Optional for what they were used for, and a plain array
does what std::array did.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LAYERS = ["host", "syntax", "src", "lexer", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
CORE = {"host", "syntax", "src"}
HEAVY = {"algorithm", "functional", "map", "memory", "ranges", "regex", "set", "unordered_map", "unordered_set",
         "iostream", "sstream", "fstream", "chrono", "thread", "mutex", "format",
         "string", "string_view", "compare", "stdexcept", "vector", "variant", "optional", "array", "tuple", "span", "charconv", "numeric",
         "bitset", "deque", "list", "forward_list", "queue", "stack", "cmath", "complex", "valarray", "random",
         "atomic", "any", "ios", "istream", "ostream", "iomanip", "locale", "system_error", "filesystem",
         "future", "condition_variable", "shared_mutex"}


def layer_of(path):
    """The layer a repository path belongs to, or None outside the layers."""
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def checked_files():
    for layer in LAYERS:
        for f in sorted((ROOT / layer).glob("*")):
            if f.suffix in (".cpp", ".h"):
                yield f, LAYERS.index(layer)
    for f in sorted(ROOT.glob("tests/fixtures/*/cpp/*")):
        if f.suffix in (".cpp", ".h"):
            yield f, LAYERS.index("host")


def main():
    wrong = []
    heavy = []
    count = 0
    for f, layer in checked_files():
        count += 1
        rel = f.relative_to(ROOT).as_posix()
        own = rel.rsplit("/", 1)[0]
        text = f.read_text()
        for target in INCLUDE.findall(text):
            if target.rsplit("/", 1)[0] == own:
                continue
            to = layer_of(target)
            if to is None or to > layer:
                wrong.append(f"{rel} includes {target}")
        if rel.split("/", 1)[0] in CORE:
            for header in SYSTEM_INCLUDE.findall(text):
                if header in HEAVY:
                    heavy.append(f"{rel} includes <{header}>")
    for w in wrong:
        print(f"FAIL layers: {w}")
    for h in heavy:
        print(f"FAIL layers: {h}, a heavy standard header in the core")
    print(f"layers: {count} files, {len(wrong)} includes up a layer, {len(heavy)} heavy standard headers in the core")
    return 1 if wrong or heavy else 0


if __name__ == "__main__":
    sys.exit(main())
