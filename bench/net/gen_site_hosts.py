#!/usr/bin/env python3
"""The crawl benchmark's generated site, spread over several host names.

  gen_site_hosts.py OUT_DIR N ORIGIN [ORIGIN ...] [--seed S] [--jobs J]

Page j lives on host j % H (H = the number of origins); every host serves
the same document root, but links to page j always name page j's host, so
the breadth-first order switches destination from one page to the next.
A link to a page on the page's own host keeps the mixed forms of
bench/gen_site.py (relative, ../, ./, root-relative, absolute); a link to
another host is absolute. The outputs are those of bench/gen_site.py, with
every address on its page's host.
"""
import argparse
import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import gen_site  # noqa: E402  (bench/gen_site.py: the pages themselves)

ORIGINS = []
_same_host_href = gen_site.href_for


def origin_of(j):
    return ORIGINS[j % len(ORIGINS)]


def href_for(i, j, form, origin):
    if j % len(ORIGINS) != i % len(ORIGINS):
        return origin_of(j) + gen_site.page_path(j)
    return _same_host_href(i, j, form, origin)


gen_site.href_for = href_for


def work(args):
    lo, hi, n, seed, www = args
    rows = []
    nbytes = 0
    for i in range(lo, hi):
        html, links = gen_site.make_page(i, n, seed, origin_of(i))
        path = os.path.join(www, "index.html") if i == 0 else os.path.join(www, "s", str(i // 100), f"p{i}.html")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = html.encode()
        nbytes += len(data)
        with open(path, "wb") as f:
            f.write(data)
        rows.append(origin_of(i) + gen_site.page_path(i) + "\t" + "\t".join(links) + "\n")
    return rows, nbytes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("n", type=int)
    ap.add_argument("origins", nargs="+")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    a = ap.parse_args()
    if a.n < 2:
        sys.exit("gen_site_hosts.py: N must be at least 2")
    ORIGINS[:] = [o.rstrip("/") for o in a.origins]
    www = os.path.join(a.out, "www")
    gen_site.write_static(www)
    step = 250
    tasks = [(lo, min(lo + step, a.n), a.n, a.seed, www) for lo in range(0, a.n, step)]
    # Workers are forked, so they see ORIGINS and the patched href_for.
    with Pool(a.jobs) as pool:
        links, nfrags, total = gen_site.write_records(a.out, a.n, pool.imap(work, tasks),
                                                      f"hosts {len(ORIGINS)}\n")
    print(f"gen_site_hosts: {a.n} pages on {len(ORIGINS)} host(s), {links} links, "
          f"{nfrags} fragment addresses, {total / 2**20:.1f} MiB")


if __name__ == "__main__":
    main()
