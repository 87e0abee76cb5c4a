"""Reads tests/support/compile_errors.txt, the one list of the macro's
compile errors (its opening comment gives the format)."""

from pathlib import Path

CASES_FILE = Path(__file__).resolve().parent / "compile_errors.txt"
KEYS = ("attr", "item", "error", "at")


def read_blocks(path, keys):
    """The blocks of `key: value` lines of a table file (blank lines between
    them, `#` lines comments), each as a dict with the number of the line
    that ends it; a key outside `keys`, or twice in a block, stops the run."""
    blocks = []
    block = {}
    lines = Path(path).read_text().split("\n")
    for n, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                blocks.append((n, block))
            block = {}
            continue
        key, sep, value = line.partition(": ")
        if not sep or key not in keys or key in block:
            raise SystemExit(f"{path}:{n}: expected one of {', '.join(keys)}, each once: `{line}`")
        block[key] = value
    if block:
        blocks.append((len(lines), block))
    return blocks


def read_cases(path=CASES_FILE):
    """[(attr or None, item, message or None, at)], at being "call-site" or
    ("item" | "attr", column)."""
    cases = []
    for line_no, block in read_blocks(path, KEYS):
        if "item" not in block or "at" not in block:
            raise SystemExit(f"{path}:{line_no}: a case needs an item and an at line")
        where = block["at"]
        if where != "call-site":
            side, col = where.split()
            if side not in ("item", "attr"):
                raise SystemExit(f"{path}:{line_no}: bad at line `{where}`")
            where = (side, int(col))
        cases.append((block.get("attr"), block["item"], block.get("error"), where))
    if not cases:
        raise SystemExit(f"{path}: no cases")
    return cases


def write_seeds(directory):
    """One fuzz seed per case, as the expansion fuzz targets split their
    input: the arguments, a `---` line, the item."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for i, (attr, item, _, _) in enumerate(read_cases()):
        (directory / f"error_{i:02}").write_text(f"{attr or ''}\n---\n{item}\n")


if __name__ == "__main__":
    import sys

    if len(sys.argv) != 3 or sys.argv[1] != "--seeds":
        raise SystemExit("usage: compile_errors.py --seeds DIR")
    write_seeds(sys.argv[2])
