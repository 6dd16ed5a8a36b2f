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


def refuse(name, what):
    """The one line for a bad argument, on standard error, and exit status 2."""
    print(f"{name}: {what} (--help shows the usage)", file=sys.stderr)
    sys.exit(2)


def read_command_line(name, usage, most=0, args=None):
    """Answers --help and --version, refuses an unknown option or more than `most` operands in
    one line with status 2, before any work is done; returns the operands."""
    args = list(sys.argv[1:] if args is None else args)
    answer_help_or_version(name, usage, args)
    if args and args[0] == "--":
        args = args[1:]
    else:
        for arg in args:
            if arg.startswith("-") and arg != "-":
                refuse(name, f"unknown argument {arg}")
    if len(args) > most:
        refuse(name, f"unexpected argument {args[most]}")
    return args


def read_port(name, text):
    """A port number from 0 (the system picks one) to 65535, or the one-line refusal."""
    if not text.isdigit() or int(text) > 65535:
        refuse(name, f"{text}: not a port (0 to 65535)")
    return int(text)
