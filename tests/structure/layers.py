"""Fails when an #include crosses a line the build does not link across.

ALLOWED says, for each folder of C++ the product or its fixtures build,
which other folders its files may include: host/ (tokens, the C ABI's
records) stands alone; lexer/ (source text to tokens, for the tools: the
proc macro gets its tokens from rustc) and syntax/ rest on host/; src/ (the
macro) on syntax/ and host/, so nothing the macro compiles can reach the
lexer; tools/ on all of them. The test fixtures' C++
(tests/fixtures/boundary/cpp/) stands on host/ alone, as the entries the
shim calls do. Tests, benchmarks and fuzz targets may include anything.

The table must be the CMake target graph: a build configured in
build/structure with CMake's file API gives each target's sources and the
targets it depends on, and the check fails when a folder's targets depend
(directly or through others) on other folders than the table names, or when
a folder is in one and not the other.

It also fails when the core a user's build compiles (host/, syntax/, src/)
includes one of the standard headers that cost more to compile than what
the core would take from them (with g++ 12 at -O0, each adds 0.1 to 1.1 G
compiler instructions to every unity file, where the whole core is 4.2 G;
<string> and <stdexcept> 0.8 G each, <string_view> 0.46 G and with libc++
1.7 G): host/ has TextView, Text and Failure, Owned, FlatArray,
SmallVector and Optional for what they were used for, and a plain array
does what std::array did.
"""

import json
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ALLOWED = {
    "host": set(),
    "lexer": {"host"},
    "syntax": {"host"},
    "src": {"host", "syntax"},
    "tools": {"host", "syntax", "src", "lexer"},
    "tests/fixtures/boundary/cpp": {"host"},
}
# Folders whose targets may depend on anything, left out of the comparison.
FREE = ("tests/", "bench/", "fuzz/")
BUILD = ROOT / "build" / "structure"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
CORE = {"host", "syntax", "src"}
HEAVY = {"algorithm", "functional", "map", "memory", "ranges", "regex", "set", "unordered_map", "unordered_set",
         "iostream", "sstream", "fstream", "chrono", "thread", "mutex", "format",
         "string", "string_view", "compare", "stdexcept", "vector", "variant", "optional", "array", "tuple", "span", "charconv", "numeric",
         "bitset", "deque", "list", "forward_list", "queue", "stack", "cmath", "complex", "valarray", "random",
         "atomic", "any", "ios", "istream", "ostream", "iomanip", "locale", "system_error", "filesystem",
         "future", "condition_variable", "shared_mutex"}


def cmake_targets():
    """{target id: (its source folders, the ids it depends on)} from a
    configure of the tree with CMake's file API."""
    query = BUILD / ".cmake" / "api" / "v1" / "query" / "codemodel-v2"
    query.parent.mkdir(parents=True, exist_ok=True)
    query.touch()
    configure = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD)], capture_output=True, text=True)
    if configure.returncode != 0:
        raise SystemExit(f"layers: cmake configure failed:\n{configure.stdout}{configure.stderr}")
    reply = BUILD / ".cmake" / "api" / "v1" / "reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    targets = {}
    for ref in codemodel["configurations"][0]["targets"]:
        target = json.loads((reply / ref["jsonFile"]).read_text())
        folders = {source_folder(s["path"]) for s in target.get("sources", [])}
        targets[target["id"]] = (folders, {d["id"] for d in target.get("dependencies", [])})
    return targets


def source_folder(path):
    p = Path(path)
    if p.is_absolute():
        p = p.relative_to(ROOT)
    return p.parent.as_posix()


def cmake_graph(targets):
    """{folder: the other folders its targets depend on, through any chain}."""
    def reach(tid, seen):
        for dep in targets[tid][1]:
            if dep not in seen:
                seen.add(dep)
                reach(dep, seen)
        return seen

    graph = {}
    for tid, (folders, _) in targets.items():
        reached = set().union(*(targets[d][0] for d in reach(tid, set())))
        for folder in folders:
            graph.setdefault(folder, set()).update(reached - {folder})
    return {f: deps for f, deps in graph.items() if f in ALLOWED or not f.startswith(FREE)}


def table_differences(graph):
    """Lines saying where ALLOWED and the CMake graph differ."""
    out = []
    for folder in sorted(set(graph) | set(ALLOWED)):
        if folder not in graph:
            out.append(f"{folder}/ is in the table but no CMake target builds it")
        elif folder not in ALLOWED:
            out.append(f"{folder}/ is built by CMake but not in the table")
        elif graph[folder] != ALLOWED[folder]:
            out.append(f"{folder}/ may include {sorted(ALLOWED[folder])} by the table, "
                       f"but its targets link {sorted(graph[folder])}")
    return out


def checked_files():
    for folder in ALLOWED:
        for f in sorted((ROOT / folder).glob("*")):
            if f.suffix in (".cpp", ".h"):
                yield f, folder


def main():
    differences = table_differences(cmake_graph(cmake_targets()))
    wrong = []
    heavy = []
    count = 0
    for f, folder in checked_files():
        count += 1
        rel = f.relative_to(ROOT).as_posix()
        text = f.read_text()
        for target in INCLUDE.findall(text):
            to = target.rsplit("/", 1)[0] if "/" in target else None
            if to != folder and to not in ALLOWED[folder]:
                wrong.append(f"{rel} includes {target}")
        if folder in CORE:
            for header in SYSTEM_INCLUDE.findall(text):
                if header in HEAVY:
                    heavy.append(f"{rel} includes <{header}>")
    for d in differences:
        print(f"FAIL layers: the table and CMake differ: {d}")
    for w in wrong:
        print(f"FAIL layers: {w}, which the table does not allow")
    for h in heavy:
        print(f"FAIL layers: {h}, a heavy standard header in the core")
    print(f"layers: the table is CMake's graph of {len(ALLOWED)} folders ({len(differences)} differences); "
          f"{count} files, {len(wrong)} includes the table does not allow, {len(heavy)} heavy standard headers "
          "in the core")
    return 1 if differences or wrong or heavy or not count else 0


if __name__ == "__main__":
    sys.exit(main())
