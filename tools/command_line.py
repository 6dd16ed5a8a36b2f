"""The tree's Python programs answer their command line as its other programs do: --help (or -h)
prints the usage on standard output and exits 0, --version prints the program's name and the
client's version (Info.plist's) and exits 0, both before any work is done."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def version():
    """The client's version, as its Info.plist gives it."""
    with open(os.path.join(ROOT, "app", "resources", "Info.plist"), encoding="utf-8") as f:
        found = re.search(r"<key>CFBundleShortVersionString</key>\s*<string>([^<]*)</string>",
                          f.read())
    return found.group(1) if found else "unknown"


def answer_help_or_version(name, usage, args=None):
    """Exits when an argument asks for the usage or the version; returns otherwise."""
    for arg in sys.argv[1:] if args is None else args:
        if arg == "--":
            return
        if arg in ("--help", "-h"):
            print(usage.strip())
            sys.exit(0)
        if arg == "--version":
            print(f"{name} {version()}")
            sys.exit(0)
