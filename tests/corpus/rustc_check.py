#!/usr/bin/env python3
"""rustc's parser as the judge of the corpus round trip.

  rustc_check.py printed DIR [--known FILE]
      Every printed item (DIR/items.tsv, written by roundtrip --out) must be
      accepted by `rustc -Zparse-crate-root-only`, a pure syntax check. Chunk
      files are checked whole; on errors the items they point at are
      confirmed one by one and the chunk is checked again without them.

  rustc_check.py mutants DIR --known FILE [--report FILE]
      Compares our verdict on each mutant (DIR/mutants.tsv, written by
      roundtrip --mutants) with rustc's parser on the same text. A
      disagreement that no row of the known file explains fails the run.

rustc is `rustc +nightly` unless RUSTC_NIGHTLY names another command.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shlex
import subprocess
import sys
import tempfile

RUSTC = shlex.split(os.environ.get("RUSTC_NIGHTLY", "rustc +nightly"))


def rustc(path, edition):
    """(accepted, [(line, message)]) for one file."""
    cmd = RUSTC + ["-Zparse-crate-root-only", "--edition", edition, "--crate-type", "lib",
                   "--error-format=short", "--cap-lints", "allow", path]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    errors = []
    for line in p.stderr.splitlines():
        m = re.match(r"^(.*?):(\d+):(\d+): error(?:\[\w+\])?: (.*)$", line)
        if m and m.group(1) == path:
            errors.append((int(m.group(2)), m.group(4)))
        elif line.startswith("error") and not line.startswith("error: aborting"):
            errors.append((0, line))
    return p.returncode == 0, errors


def jobs_default():
    return max(1, os.cpu_count() or 1)


def cmd_printed(args):
    rows = []
    with open(os.path.join(args.dir, "items.tsv")) as f:
        for line in f:
            chunk, first, last, where, edition = line.rstrip("\n").split("\t")
            rows.append((chunk, int(first), int(last), where, edition))
    known = load_known_items(args.known)
    chunks = collections.OrderedDict()
    for r in rows:
        chunks.setdefault(r[0], []).append(r)
    texts = {}
    for chunk in chunks:
        with open(os.path.join(args.dir, chunk)) as f:
            texts[chunk] = f.read().split("\n")

    tmp = tempfile.mkdtemp(prefix="printed-", dir=args.dir)

    def item_text(chunk, r):
        return "\n".join(texts[chunk][r[1] - 1:r[2]]) + "\n"

    def check_chunk(chunk):
        """Items of the chunk that rustc rejects, with rustc's first message."""
        items = list(chunks[chunk])
        edition = items[0][4]
        rejected = []
        n = 0
        while items:
            n += 1
            path = os.path.join(tmp, f"{chunk}.{n}.rs")
            with open(path, "w") as f:
                line = 1
                spans = []
                for r in items:
                    t = item_text(chunk, r)
                    f.write(t)
                    count = t.count("\n")
                    spans.append((line, line + count - 1, r))
                    line += count
            ok, errors = rustc(path, edition)
            if ok:
                break
            suspects = []
            for ln, msg in errors:
                for first, last, r in spans:
                    if first <= ln <= last and r not in [s[0] for s in suspects]:
                        suspects.append((r, msg))
            if not suspects:
                # No error points into an item: split the chunk in two and look at each half.
                suspects = [(r, "") for r in items]
            confirmed = []
            for r, _ in suspects:
                one = os.path.join(tmp, f"{chunk}.one.rs")
                with open(one, "w") as f:
                    f.write(item_text(chunk, r))
                ok1, errs1 = rustc(one, edition)
                if not ok1:
                    confirmed.append((r, errs1[0][1] if errs1 else "rejected"))
            if not confirmed:
                print(f"  {chunk}: rustc rejects the chunk but no single item of it: {errors[:3]}")
                rejected.append(((chunk, 0, 0, chunk, edition), "chunk rejected as a whole"))
                break
            rejected += confirmed
            gone = set(r for r, _ in confirmed)
            items = [r for r in items if r not in gone]
        return rejected

    # Items inside macro arguments that we reject: a fault only when rustc's
    # parser accepts them.
    macro_rows = []
    macro_tsv = os.path.join(args.dir, "macro.tsv")
    if os.path.exists(macro_tsv):
        with open(macro_tsv) as f:
            for line in f:
                name, edition, where, message = line.rstrip("\n").split("\t")
                macro_rows.append((name, edition, where, message))

    def judge_macro(row):
        ok, _ = rustc(os.path.join(args.dir, "macro", row[0]), row[1])
        return row, ok

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(check_chunk, chunks))
        macro_results = list(pool.map(judge_macro, macro_rows))
    rejected = [x for res in results for x in res]
    wrongly_rejected = [row for row, ok in macro_results if ok and row[2] not in known]
    print(f"items inside macro arguments that we reject: {len(macro_rows)}; rustc's parser rejects "
          f"{len(macro_rows) - sum(ok for _, ok in macro_results)} of them too (not Rust), accepts "
          f"{sum(ok for _, ok in macro_results)}")
    for row, ok in macro_results:
        if ok:
            tag = "[known] " if row[2] in known else ""
            print(f"  {tag}{row[2]}: we reject what rustc accepts: {row[3]}")
    unknown = [(r, m) for r, m in rejected if r[3] not in known]
    total = len(rows)
    if not total:
        print(f"FAIL rustc check: no printed items in {args.dir}/items.tsv")
        return 1
    print(f"printed items checked by rustc's parser: {total}, accepted: {total - len(rejected)} "
          f"({100.0 * (total - len(rejected)) / max(total, 1):.3f}%)")
    for r, m in rejected:
        tag = "[known] " if r[3] in known else ""
        print(f"  {tag}{r[3]}: rustc: {m}")
    return 1 if unknown or wrongly_rejected else 0


def load_known_items(path):
    known = set()
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    known.add(line.split("\t")[0].strip())
    return known


def load_known_disagreements(path):
    """Rows: category, direction (ours-accept | ours-reject), conditions, reason. Conditions are
    `field~regex` joined by ` && `, field one of text (the mutant), ours, rustc (the messages)."""
    rules = []
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            conds = []
            if len(parts) == 4 and parts[1] in ("ours-accept", "ours-reject"):
                for c in parts[2].split(" && "):
                    field, _, rx = c.partition("~")
                    if field not in ("text", "ours", "rustc") or not rx:
                        conds = None
                        break
                    conds.append((field, re.compile(rx, re.S)))
            if not conds:
                sys.exit(f"{path}:{n}: expected category, direction, field~regex[ && ...], reason, tab-separated")
            rules.append((parts[0], parts[1], conds, parts[3]))
    return rules


def cmd_mutants(args):
    rows = []
    with open(os.path.join(args.dir, "mutants.tsv")) as f:
        for line in f:
            name, edition, ours, op, where, message = line.rstrip("\n").split("\t")
            rows.append(dict(name=name, edition=edition, ours=ours == "accept", op=op, where=where,
                             ours_msg=message))
    rules = load_known_disagreements(args.known)

    def judge(row):
        path = os.path.join(args.dir, row["name"])
        ok, errors = rustc(path, row["edition"])
        row["rustc"] = ok
        row["rustc_msg"] = errors[0][1] if errors else ""
        with open(path) as f:
            row["text"] = f.read()[len("impl __X {\n"):-len("\n}\n")]
        return row

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        rows = list(pool.map(judge, rows))

    total = len(rows)
    if not total:
        print(f"FAIL rustc check: no mutants in {args.dir}/mutants.tsv")
        return 1
    ours_acc = sum(r["ours"] for r in rows)
    rustc_acc = sum(r["rustc"] for r in rows)
    disagree = [r for r in rows if r["ours"] != r["rustc"]]
    by_cat = collections.OrderedDict()
    unknown = []
    for r in disagree:
        direction = "ours-accept" if r["ours"] else "ours-reject"
        fields = {"text": r["text"], "ours": r["ours_msg"], "rustc": r["rustc_msg"]}
        for cat, d, conds, reason in rules:
            if d == direction and all(rx.search(fields[field]) for field, rx in conds):
                by_cat.setdefault((cat, direction, reason), []).append(r)
                break
        else:
            unknown.append(r)

    lines = []
    pct = lambda a: 100.0 * a / max(total, 1)
    lines.append(f"mutants: {total}; accepted by us {ours_acc} ({pct(ours_acc):.1f}%), by rustc {rustc_acc} "
                 f"({pct(rustc_acc):.1f}%); agreement {total - len(disagree)} ({pct(total - len(disagree)):.2f}%); "
                 f"disagreements {len(disagree)}: {len(disagree) - len(unknown)} known, {len(unknown)} new")
    for (cat, direction, reason), rs in by_cat.items():
        lines.append(f"  known [{cat}] {direction}: {len(rs)} ({reason})")
        for r in rs[:args.examples]:
            lines.append(f"      {r['where']} {r['op']}: {short(r['text'])}")
            lines.append(f"        ours: {r['ours_msg'] or 'accepted'} | rustc: {r['rustc_msg'] or 'accepted'}")
    for r in unknown:
        direction = "ours-accept" if r["ours"] else "ours-reject"
        lines.append(f"  NEW {direction} {r['name']} {r['where']} {r['op']}")
        lines.append(f"      text: {short(r['text'], 600)}")
        lines.append(f"      ours: {r['ours_msg'] or 'accepted'} | rustc: {r['rustc_msg'] or 'accepted'}")
    out = "\n".join(lines)
    print(out)
    if args.report:
        with open(args.report, "w") as f:
            f.write(out + "\n")
    return 1 if unknown else 0


def short(text, n=200):
    text = " ".join(text.split())
    return text if len(text) <= n else text[:n] + " ..."


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    p = sub.add_parser("printed")
    p.add_argument("dir")
    p.add_argument("--known")
    p.add_argument("--jobs", type=int, default=jobs_default())
    m = sub.add_parser("mutants")
    m.add_argument("dir")
    m.add_argument("--known", required=True)
    m.add_argument("--report")
    m.add_argument("--examples", type=int, default=2)
    m.add_argument("--jobs", type=int, default=jobs_default())
    args = ap.parse_args()
    sys.exit(cmd_printed(args) if args.cmd == "printed" else cmd_mutants(args))


if __name__ == "__main__":
    main()
