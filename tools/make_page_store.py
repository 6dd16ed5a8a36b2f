#!/usr/bin/env python3
"""Writes the page store shipped with the client: app/resources/<bundle id>.webpage.db.gz.

A SQLite database with the key-value table and the page table, holding a few pages of our
own (the network's pages belong to its web server and come with the server's updates). The
output is deterministic: fixed gzip time stamp, no file name in the header.
"""
import gzip
import os
import sqlite3
import sys
import tempfile

BUNDLE_ID = "com.ombrix.client"
VERSION = 1
PAGES = [
    ("static_home", 0,
     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ombrix</title>"
     "<link rel=\"stylesheet\" href=\"ombrix_cache_css://css/ombrix.css\"></head>"
     "<body><h1>Ombrix</h1><p>Welcome back. Your games and friends are loading.</p></body></html>"),
    ("static_error", 0,
     "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Ombrix</title></head>"
     "<body><p>This page cannot be shown right now. Please try again later.</p></body></html>"),
    ("css/ombrix.css", 1, "body{font-family:Helvetica,Arial,sans-serif;margin:8px;color:#222}"),
]


def main() -> int:
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "app", "resources", f"{BUNDLE_ID}.webpage.db.gz")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "store.db")
        db = sqlite3.connect(path)
        db.execute("create table if not exists kv (key text, value text, utime integer, "
                   "life integer, primary key(key))")
        db.execute("create table if not exists page (name TEXT, content TEXT, type INTEGER, "
                   "version INTEGER, PRIMARY KEY(name))")
        db.execute("replace into kv (key, value, utime, life) values ('k_version', ?, 0, -1)",
                   (str(VERSION),))
        db.executemany("replace into page (name, content, type, version) values (?, ?, ?, ?)",
                       [(name, content, kind, VERSION) for name, kind, content in PAGES])
        db.commit()
        db.execute("vacuum")
        db.close()
        with open(path, "rb") as f:
            raw = f.read()
    with open(out, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0) as z:
            z.write(raw)
    print(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
