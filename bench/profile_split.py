#!/usr/bin/env python3
"""Split one profiled crawl into fetch / parse / walk / resolve / save.

  profile_split.py callgrind INCLUSIVE_TXT PAGES LINKS
      INCLUSIVE_TXT: callgrind_annotate --inclusive=yes output (events Ir
      sysCount sysTime sysCpuTime). Uses the inclusive counts of functions
      that are defined in other translation units than their callers.
  profile_split.py perf PERF_SCRIPT_TXT PAGES LINKS
      PERF_SCRIPT_TXT: `perf script` of a cpu-clock record with call
      chains; each sample goes to the category of the frame nearest its leaf
      that matches one (kernel time included, so system calls count).
"""
import re
import sys


def num(s):
    return int(s.replace(",", "")) if s not in (".", "") else 0


def callgrind(path, pages, links):
    # One row per function entry: "Ir (p%) sysCount (p%) sysTime (p%) sysCpu (p%)  file:function [object]"
    row = re.compile(r"^\s*([\d,]+) \([^)]*\)\s+([\d,.]+)(?: \([^)]*\))?\s+([\d,.]+)(?: \([^)]*\))?\s+([\d,.]+)(?: \([^)]*\))?\s+(\S.*)$")
    rows = []
    for line in open(path):
        m = row.match(line)
        if m:  # with and without the "[object]" suffix: which one carries a function's total depends on the build's paths
            rows.append((num(m[1]), num(m[2]), num(m[3]), num(m[4]), m[5]))

    def inc(pattern):
        best = (0, 0, 0, 0)
        for r in rows:
            if re.search(pattern, r[4]) and r[0] > best[0]:
                best = r[:4]
        return best

    total = inc(r":main(\s|$)")
    get = inc(r"http::client::get\(")
    body = inc(r"gzip_body::read\(")
    inflate = inc(r"\?\?\?:inflate \[")
    if body[0] == 0:                      # an identity body: the plain reader
        body = inc(r"h1_body::read\(")
    parse = inc(r"html::parse\(base::reader")
    tok = inc(r"html::tokenizer::next\(\)")
    walk = inc(r"HtmlTools::ForEachNode\(")
    visit = inc(r"ExtractRestructure.*\{lambda")
    resolve = inc(r"url::resolve_reference")
    save = inc(r"saveLink\(")
    evals = inc(r"fs::eval_symlinks")
    getenv = inc(r"startinfo::getenv\(")
    fsdir = inc(r"fs::dir\[")
    opened = inc(r"fs::file::open_append\(")
    flush = inc(r"fs::buffered_writer::flush\(")
    close = inc(r"fs::file::close\(")
    printl = inc(r"output::print_line\(")

    def sub(a, *b):
        return tuple(a[k] - sum(x[k] for x in b) for k in range(4))

    parts = [
        ("fetch: request + response head (http::client::get)", get),
        ("fetch: body read, chunks + gzip (gzip_body::read)", body),
        ("  of which inflate (zlib)", inflate),
        ("parse: tokenizer", tok),
        ("parse: tree builder (less tokenizer)", sub(parse, body, tok)),
        ("walk: ForEachNode + visit, less resolve/save", sub(walk, resolve, save, close)),
        ("resolve: url::resolve_reference", resolve),
        ("save: link file, all (saveLink + close)", tuple(a + b for a, b in zip(save, close))),
        ("  program dir: fs::eval_symlinks", evals),
        ("  program dir: startinfo::getenv (TEMP, TMP)", getenv),
        ("  program dir: fs::dir", fsdir),
        ("  open (fs::file::open_append)", opened),
        ("  write (buffered_writer::flush)", flush),
        ("  close (fs::file::close)", close),
        ("print: Crawl: lines (output::print_line)", printl),
        ("rest: crawl loop, seen set, freeing, start-up", sub(total, get, parse, walk, printl)),
    ]
    print(f"callgrind: {pages} pages, {links} links; total {total[0] / 1e6:.1f} M instructions "
          f"({total[0] / pages / 1e6:.2f} M per page), {total[1]} system calls "
          f"({total[1] / pages:.0f} per page), {total[3] / 1e6:.0f} ms CPU in system calls")
    print(f"{'':50} {'instr %':>8} {'M instr/pg':>10} {'syscalls/pg':>11} {'sys CPU %':>9} {'sys CPU us/pg':>13}")
    for name, v in parts:
        print(f"{name:50} {100 * v[0] / total[0]:8.1f} {v[0] / pages / 1e6:10.3f} {v[1] / pages:11.1f} "
              f"{100 * v[3] / max(total[3], 1):9.1f} {v[3] / pages / 1e3:13.1f}")
    save = tuple(a + b for a, b in zip(save, close))
    print(f"save per link: {save[0] / links:.0f} instructions, {save[1] / links:.1f} system calls "
          f"({evals[1] / links:.1f} of them resolving links), {save[3] / links / 1e3:.1f} us CPU in system calls, "
          f"{save[2] / links / 1e3:.1f} us elapsed in system calls")


CATEGORIES = [  # nearest the leaf wins
    ("save: program dir (eval_symlinks)", r"fs::eval_symlinks"),
    ("save: program dir (getenv, dir)", r"startinfo::getenv|fs::dir\[|getCurrentAbPath|getTmpDir"),
    ("save: open", r"fs::file::open_append"),
    ("save: write", r"buffered_writer::flush|buffered_writer::write"),
    ("save: close", r"fs::file::close|release_list"),
    ("save: other", r"saveLink"),
    ("resolve", r"url::resolve_reference"),
    ("fetch: gzip inflate (zlib)", r"^inflate|^crc32|^adler32|gzip_body"),
    ("fetch: socket, TCP, HTTP framing", r"http::"),
    ("parse: tokenizer", r"html::tokenizer::"),
    ("parse: tree builder", r"html::tree::|html::parse|html::Document|html::Node"),
    ("print", r"output::print_line"),
    ("walk", r"ForEachNode|ExtractRestructure"),
    ("crawl loop + seen set", r"BreadthFirst|crawl\(|main$"),
]


def perf(path, pages, links):
    counts = {}
    total = 0
    kernel = 0
    chain = []

    def flush_sample():
        nonlocal total, kernel
        if not chain:
            return
        total += 1
        if chain[0][1]:
            kernel += 1
        cat = "other (libc start-up, unknown)"
        for sym, _ in chain:
            hit = next((c for c, p in CATEGORIES if re.search(p, sym)), None)
            if hit:
                cat = hit
                break
        counts[cat] = counts.get(cat, 0) + 1

    for line in open(path, errors="replace"):
        if not line.strip():
            flush_sample()
            chain = []
        elif line.startswith((" ", "\t")):
            parts = line.strip().split(" ", 1)
            if len(parts) == 2:
                sym, _, obj = parts[1].rpartition(" (")
                sym = re.sub(r"\+0x[0-9a-f]+$", "", sym)
                chain.append((sym, "kernel" in obj))
    flush_sample()
    if total == 0:
        print("perf: no samples")
        return
    print(f"perf (cpu-clock): {total} samples, {100 * kernel / total:.1f} % of them in the kernel; {pages} pages, {links} links")
    for cat, c in sorted(counts.items(), key=lambda kv: -kv[1]):
        print(f"  {cat:40} {100 * c / total:6.1f} %")
    save = sum(c for k, c in counts.items() if k.startswith("save"))
    print(f"  {'save, all':40} {100 * save / total:6.1f} %")


def main():
    kind, path, pages, links = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    (callgrind if kind == "callgrind" else perf)(path, pages, links)


if __name__ == "__main__":
    main()
