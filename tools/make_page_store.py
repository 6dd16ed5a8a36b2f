#!/usr/bin/env python3
"""Writes the page store shipped with the client: app/resources/<bundle id>.webpage.db.gz.

A SQLite database with the key-value table and the page table, holding the demo pages of
tools/sample-pages/ (the network's own pages belong to its web server and come with the
server's updates). The folder's "store-version" is the store's version; every file under
"iphone/" is a record, "static_*.html" as the page "static_*" (type 0) and anything else as
the resource "iphone/<path>" (type 1), as ombrix-gamepeer's demo network sends them. The
output is deterministic: fixed gzip time stamp, no file name in the header.
"""
import gzip
import os
import sqlite3
import sys
import tempfile

from command_line import read_command_line

BUNDLE_ID = "com.ombrix.client"


def records(pages: str):
    with open(os.path.join(pages, "store-version")) as f:
        version = int(f.read().strip())
    root = os.path.join(pages, "iphone")
    out = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                content = f.read().decode("utf-8")
            if name.startswith("static_") and name.endswith(".html"):
                out.append((name[: -len(".html")], 0, content))
            else:
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                out.append(("iphone/" + rel, 1, content))
    return version, sorted(out)


def main() -> int:
    args = read_command_line("make_page_store.py",
                             "usage: tools/make_page_store.py [OUT]\n" + __doc__.strip() +
                             "\nOUT: another file to write (./test compares it with the shipped"
                             " store).", most=1)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    version, pages = records(os.path.join(root, "tools", "sample-pages"))
    out = args[0] if args else os.path.join(root, "app", "resources",
                                            f"{BUNDLE_ID}.webpage.db.gz")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "store.db")
        db = sqlite3.connect(path)
        db.execute("create table if not exists kv (key text, value text, utime integer, "
                   "life integer, primary key(key))")
        db.execute("create table if not exists page (name TEXT, content TEXT, type INTEGER, "
                   "version INTEGER, PRIMARY KEY(name))")
        db.execute("replace into kv (key, value, utime, life) values ('k_version', ?, 0, -1)",
                   (str(version),))
        db.executemany("replace into page (name, content, type, version) values (?, ?, ?, ?)",
                       [(name, content, kind, version) for name, kind, content in pages])
        db.commit()
        db.execute("vacuum")
        db.close()
        with open(path, "rb") as f:
            raw = f.read()
    try:
        with open(out, "wb") as f:
            with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0) as z:
                z.write(raw)
    except OSError as e:
        print(f"make_page_store.py: cannot write {out}: {e.strerror}", file=sys.stderr)
        return 1
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
