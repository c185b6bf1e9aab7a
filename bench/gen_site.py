#!/usr/bin/env python3
"""Generate a local site for crawl benchmarks, deterministic from a seed.

  gen_site.py OUT_DIR N ORIGIN [--seed S] [--jobs J] [--record-only] [--toc]

OUT_DIR/www/       the document root: index.html (page 0) and pages
                   1..N-1 at /s/<i//100>/p<i>.html, 20 to 60 KB each, plus
                   /static/site.css and /static/site.js (referenced from every
                   head, so a tool that follows link/script tags fetches 2 more)
OUT_DIR/pages.txt  the N page addresses, one a line, breadth-first ids order
OUT_DIR/links.tsv  per page: its address, TAB, then every href it holds,
                   resolved, in document order, TAB separated (duplicates kept)
OUT_DIR/stats.txt  page count, link count, distinct fragment addresses, bytes

--record-only writes the three records and no pages (the link graph of a
large site without its gigabytes, for the walk's memory benchmark).

ORIGIN is e.g. http://127.0.0.1:8080; it is written into the absolute links.

Shape: a tree of fan-out 30 (page i links to 30*i+1 .. 30*i+30) makes every
page reachable from /; every page then gets filler links to random pages up
to 30..80 links in all, in mixed forms (relative, ../, ./, root-relative,
absolute), about 10 % of them repeats of an earlier target.

Fragments: a crawler that keys on the exact link text fetches p.html#a and
p.html#b as two pages, one that strips fragments fetches p.html once. To keep
the two comparable, fragment links only ever point at 8 hub pages with one of
2 fragments: at most 16 extra addresses for the exact-text crawler, however
large the site, while the links still occur all over it ("back to section"
style). stats.txt gives the exact count so both page totals can be checked.

--toc makes the site fragment-heavy, as documentation is: every page opens
with a table of contents linking to its first sections ("#secK"), and a
share of the links to other pages names one of the target's first sections. A
crawler that keys on the exact link text then fetches each page once per
section and per fragment it is linked with, the same bytes every time.

No page links to / itself: the crawler starts from an empty address, so a
link to / would be a second, distinct address for it but not for the others.
"""
import argparse
import os
import random
import re
from urllib.parse import urljoin
import sys
from multiprocessing import Pool

FANOUT = 30
HUBS = list(range(1, 9))          # pages that fragment links point at
FRAGMENTS = ["sec1", "sec2"]
WORDS = ("the of and to in is was for on that with as by at from his it an were are which this be "
         "or has had first one their its new after who they have two her she been other when there "
         "all during into school time may years more most only over city some world would where "
         "later up such used many can state about national out known university united then made "
         "crawler network protocol address server client request response header message page link "
         "document element attribute parser token tree node level queue frontier breadth search "
         "archive index library history river mountain station village railway council museum "
         "season album film series league team football population district region government").split()


def page_path(j):
    return "/" if j == 0 else f"/s/{j // 100}/p{j}.html"


def href_for(i, j, form, origin):
    """The text of a link from page i to page j in the given form."""
    target = page_path(j)
    if form == "abs":
        return origin + target
    if form == "root":
        return target
    if i == 0:                                   # index sits at /
        return ("./" if form == "dot" else "") + target[1:]
    same_dir = (i // 100) == (j // 100)
    if form in ("rel", "dot") and same_dir:
        return ("./" if form == "dot" else "") + f"p{j}.html"
    return f"../{j // 100}/p{j}.html"           # ../x/p123.html


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def sentence(rng):
    w = words(rng, rng.randint(8, 22))
    return w[0].upper() + w[1:] + "."


def inline_para(rng, anchors=()):
    """A paragraph of sentences with inline markup; `anchors` (ready markup)
    go between sentences, never inside other markup."""
    parts = []
    for _ in range(rng.randint(3, 7)):
        s = sentence(rng)
        r = rng.random()
        if r < 0.15:
            k = s.split(" ", 3)
            s = f"{k[0]} <em>{k[1]}</em> " + " ".join(k[2:])
        elif r < 0.3:
            k = s.split(" ", 2)
            s = f"<strong>{k[0]} {k[1]}</strong> {k[2]}"
        elif r < 0.38:
            s = s[:-1] + f" <code>{rng.choice(WORDS)}_{rng.randint(1, 99)}()</code>."
        elif r < 0.44:
            s = s + f"<sup>[{rng.randint(1, 40)}]</sup>"
        parts.append(s)
    for x in anchors:
        parts.insert(rng.randint(0, len(parts)), "See " + x + ".")
    return " ".join(parts)


def table(rng):
    cols = rng.randint(3, 6)
    rows = rng.randint(4, 12)
    out = ['<table class="data">', "<thead><tr>"]
    out += [f"<th scope=\"col\">{words(rng, 2).title()}</th>" for _ in range(cols)]
    out.append("</tr></thead><tbody>")
    for _ in range(rows):
        out.append("<tr>" + "".join(
            f"<td>{rng.randint(0, 99999)}</td>" if rng.random() < 0.4 else f"<td>{words(rng, rng.randint(1, 4))}</td>"
            for _ in range(cols)) + "</tr>")
    out.append("</tbody></table>")
    return "\n".join(out)


def anchor(rng, href, text=None):
    t = text or words(rng, rng.randint(1, 4))
    if rng.random() < 0.3:
        return f'<a class="ref" title="{words(rng, 2)}" href="{href}">{t}</a>'
    return f'<a href="{href}">{t}</a>'


def make_page(i, n, seed, origin, toc=False):
    """Returns (html, resolved links in document order)."""
    html = build_page(i, n, seed, origin, toc)
    # The record comes from the markup itself, so it is in document order
    # whatever order the links were placed in.
    base = origin + page_path(i)
    return html, [urljoin(base, h) for h in HREF.findall(html)]


HREF = re.compile(r'<a [^>]*href="([^"]*)"')


# --toc: the table of contents names the first sections (as a "main
# sections" box does); a share of the links to other pages names one of the
# target's first sections. Together about six addresses per page, as in
# the measurements (30,972 requests for 5,000 pages).
TOC_SECTIONS = 5
TOC_FRAGMENT_SHARE = 0.3
TOC_TARGET_SECTIONS = 2


def build_page(i, n, seed, origin, toc=False):
    rng = random.Random(seed * 1_000_003 + i)
    # The link targets: nav hubs, tree children, filler; fragments on hubs.
    nav = [(h, None) for h in HUBS[:5] if h < n and h != i]
    children = [(c, None) for c in range(FANOUT * i + 1, min(FANOUT * i + FANOUT + 1, n))]
    total = rng.randint(30, 80)
    body_links = list(children)
    while len(nav) + len(body_links) < total and n > 1:
        r = rng.random()
        if r < 0.10 and body_links:
            body_links.append(rng.choice(body_links))            # repeat an earlier target
        elif r < 0.13:
            body_links.append((rng.choice([h for h in HUBS if h < n] or [1]), rng.choice(FRAGMENTS)))
        else:
            body_links.append((rng.randrange(1, n), None))
    rng.shuffle(body_links)
    forms = ("rel", "rel", "dot", "root", "root", "abs")

    def a(target, text=None):
        j, frag = target
        if toc and frag is None and rng.random() < TOC_FRAGMENT_SHARE:
            frag = f"sec{rng.randint(1, TOC_TARGET_SECTIONS)}"
        href = href_for(i, j, rng.choice(forms), origin) + ("#" + frag if frag else "")
        return anchor(rng, href, text)

    title = words(rng, rng.randint(2, 6)).title()
    size_goal = rng.randint(20_000, 58_000)
    out = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        f'<meta name="description" content="{words(rng, 12)}">',
        f'<meta name="keywords" content="{", ".join(rng.choice(WORDS) for _ in range(6))}">',
        f"<title>{title} - Bench Site</title>",
        '<link rel="stylesheet" href="/static/site.css">',
        '<script src="/static/site.js" defer></script>',
        "<script>window.dataLayer = window.dataLayer || []; function track(e) { dataLayer.push({event: e, page: %d}); }</script>" % i,
        "<style>.ref { color: #246; } table.data td { padding: 2px 6px; }</style>",
        "</head>",
        '<body class="page">',
        '<header id="top"><div class="brand">Bench Site</div>',
        '<nav aria-label="main"><ul class="menu">',
    ]
    out += [f"<li>{a(t, words(rng, 1).title())}</li>" for t in nav]
    out += ["</ul></nav></header>", '<main id="content">', "<article>", f"<h1>{title}</h1>"]
    toc_at = len(out)
    section_titles = []

    # Body: sections with paragraphs, lists and tables; links spread through.
    pending = list(body_links)
    sec = 0
    per_block = max(1, len(pending) // 12 + 1)
    size = sum(len(s) for s in out)
    while size < size_goal or pending:
        sec += 1
        section_titles.append(words(rng, rng.randint(2, 5)).title())
        block = [f'<section id="sec{sec}">', f"<h2>{section_titles[-1]}</h2>"]
        for _ in range(rng.randint(2, 4)):
            k = min(len(pending), rng.randint(0, per_block))
            p = inline_para(rng, [a(pending.pop()) for _ in range(k)])
            block.append(f"<p>{p}</p>")
        r = rng.random()
        if r < 0.35:
            items = []
            for _ in range(rng.randint(3, 8)):
                if pending and rng.random() < 0.5:
                    items.append(f"<li>{a(pending.pop())} &ndash; {words(rng, rng.randint(3, 9))}</li>")
                else:
                    items.append(f"<li>{words(rng, rng.randint(4, 12))}</li>")
            block.append(("<ol>" if rng.random() < 0.3 else "<ul>") + "\n".join(items) + "</ul>")
            if block[-1].startswith("<ol>"):
                block[-1] = block[-1][:-5] + "</ol>"
        elif r < 0.6:
            block.append(table(rng))
        elif r < 0.7:
            block.append(f"<blockquote><p>{inline_para(rng)}</p></blockquote>")
        elif r < 0.75:
            block.append(f"<pre><code>for (int k = 0; k &lt; {rng.randint(2, 99)}; ++k) visit(queue[k]);</code></pre>")
        block.append("</section>")
        out += block
        size += sum(len(s) for s in block)
        if size > size_goal + 40_000 and pending:   # never far past the goal
            out.append('<ul class="more">' + "".join(f"<li>{a(t)}</li>" for t in reversed(pending)) + "</ul>")
            pending = []
    if toc:
        # Built last, once the sections are known, and put in front of them.
        out.insert(toc_at, '<nav class="toc" aria-label="On this page"><ul>' + "".join(
            f'<li><a href="#sec{k}">{t}</a></li>' for k, t in enumerate(section_titles[:TOC_SECTIONS], 1)) + "</ul></nav>")
    out += [
        "</article>", "</main>",
        '<footer><p class="legal">&copy; 2026 Bench Site. ' + words(rng, 10) + "</p>",
        "</footer>", "</body>", "</html>", "",
    ]
    return "\n".join(out)


def work(args):
    lo, hi, n, seed, origin, www, record_only, toc = args
    rows = []
    nbytes = 0
    made = set()
    for i in range(lo, hi):
        html, links = make_page(i, n, seed, origin, toc)
        path = os.path.join(www, "index.html") if i == 0 else os.path.join(www, "s", str(i // 100), f"p{i}.html")
        data = html.encode()
        nbytes += len(data)
        if record_only:
            rows.append(origin + page_path(i) + "\t" + "\t".join(links) + "\n")
            continue
        d = os.path.dirname(path)
        if d not in made:
            os.makedirs(d, exist_ok=True)
            made.add(d)
        with open(path, "wb") as f:
            f.write(data)
        rows.append(origin + page_path(i) + "\t" + "\t".join(links) + "\n")
    return lo, rows, nbytes


def write_static(www):
    """The two static files every page's head names."""
    os.makedirs(os.path.join(www, "static"), exist_ok=True)
    with open(os.path.join(www, "static", "site.css"), "w") as f:
        f.write("body { font: 16px/1.5 sans-serif; margin: 0 auto; max-width: 60em; }\n")
    with open(os.path.join(www, "static", "site.js"), "w") as f:
        f.write("document.documentElement.classList.add('js');\n")


def write_records(out, n, batches, extra_stats=""):
    """Writes links.tsv, pages.txt and stats.txt from (rows, bytes) batches
    in page order; returns (links, fragment addresses, bytes)."""
    links = 0
    frags = set()
    total_bytes = 0
    with open(os.path.join(out, "links.tsv"), "w") as man, \
         open(os.path.join(out, "pages.txt"), "w") as pages:
        for rows, nbytes in batches:
            total_bytes += nbytes
            for row in rows:
                man.write(row)
                fields = row.rstrip("\n").split("\t")
                pages.write(fields[0] + "\n")
                links += len(fields) - 1
                frags.update(x for x in fields[1:] if "#" in x)
    with open(os.path.join(out, "stats.txt"), "w") as f:
        f.write(f"pages {n}\nlinks {links}\nfragment_addresses {len(frags)}\nbytes {total_bytes}\n{extra_stats}")
    return links, len(frags), total_bytes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("n", type=int)
    ap.add_argument("origin")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--record-only", action="store_true")
    ap.add_argument("--toc", action="store_true")
    a = ap.parse_args()
    if a.n < 2:
        sys.exit("gen_site.py: N must be at least 2")
    origin = a.origin.rstrip("/")
    www = os.path.join(a.out, "www")
    write_static(www)
    step = 500
    tasks = [(lo, min(lo + step, a.n), a.n, a.seed, origin, www, a.record_only, a.toc) for lo in range(0, a.n, step)]
    with Pool(a.jobs) as pool:
        links, nfrags, total_bytes = write_records(
            a.out, a.n, ((rows, nbytes) for _, rows, nbytes in pool.imap(work, tasks)))
    print(f"gen_site: {a.n} pages, {links} links, {nfrags} fragment addresses, "
          f"{total_bytes / 2**20:.1f} MiB in {www}")


if __name__ == "__main__":
    main()
