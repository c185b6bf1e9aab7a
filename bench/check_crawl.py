#!/usr/bin/env python3
"""Check one crawl of a generated site against the generator's record.

  check_crawl.py SITE_DIR CRAWL_STDOUT LINK_FILE

- every page of SITE_DIR/pages.txt appears in exactly one "Crawl:" line
  (the index as the empty start address), plus each fragment address the
  site holds exactly once, and nothing else;
- the link file holds, record by record, the links of each crawled page in
  crawl order (from SITE_DIR/links.tsv), each ended by CR LF.
Prints one summary line; exit status 1 on the first mismatch class found.
"""
import sys


def main():
    site, crawl_out, link_file = sys.argv[1:4]
    pages = [l.rstrip("\n") for l in open(f"{site}/pages.txt")]
    index = pages[0]
    links = {}
    fragments = set()
    with open(f"{site}/links.tsv") as f:
        for row in f:
            fields = row.rstrip("\n").split("\t")
            links[fields[0]] = fields[1:]
            fragments.update(x for x in fields[1:] if "#" in x)

    crawled = []
    with open(crawl_out, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("Crawl: ") or line == "Crawl:\n":
                crawled.append(line[7:].rstrip("\n"))
    errors = []
    seen = {}
    for a in crawled:
        seen[a] = seen.get(a, 0) + 1
    twice = [a for a, c in seen.items() if c > 1]
    if twice:
        errors.append(f"{len(twice)} addresses crawled more than once, e.g. {twice[0]!r}")
    expected = set(pages[1:]) | fragments | {""}
    missing = expected - seen.keys()
    extra = seen.keys() - expected
    if missing:
        errors.append(f"{len(missing)} addresses never crawled, e.g. {sorted(missing)[0]!r}")
    if extra:
        errors.append(f"{len(extra)} unexpected addresses crawled, e.g. {sorted(extra)[0]!r}")

    # The link file, streamed against the expected sequence.
    records = 0
    mismatch = None
    with open(link_file, "rb") as f:
        data_iter = iter(f)
        for a in crawled:
            page = index if a == "" else a.split("#", 1)[0]
            for want in links.get(page, []):
                got = next(data_iter, None)
                records += got is not None
                if got != (want + "\r\n").encode() and mismatch is None:
                    mismatch = f"record {records}: got {got!r}, want {want!r} (page {a!r})"
        rest = sum(1 for _ in data_iter)
    want_records = sum(len(links.get(index if a == "" else a.split("#", 1)[0], [])) for a in crawled)
    if mismatch:
        errors.append("link file differs at " + mismatch)
    if rest:
        errors.append(f"link file has {rest} records past the expected {want_records}")
    status = "ok" if not errors else "FAILED"
    print(f"check: {status}: {len(crawled)} Crawl lines ({len(pages)} pages + {len(fragments)} fragment "
          f"addresses expected), {records + rest} link records ({want_records} expected)")
    for e in errors:
        print("check:   " + e)
    sys.exit(0 if not errors else 1)


if __name__ == "__main__":
    main()
