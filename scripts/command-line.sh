# Sourced by the tree's shell programs, so that they answer their command line as every
# program of the tree does: --help prints the usage on standard output and exits 0, --version
# prints the name and the client's version (Info.plist's) and exits 0, and a bad argument is
# named in one line on standard error with exit status 2.

# answer_help_or_version NAME USAGE ARG...: exits when an ARG is --help, -h or --version.
answer_help_or_version() {
  local name=$1 usage=$2 arg
  shift 2
  for arg in "$@"; do
    case "$arg" in
      --) return 0 ;;
      --help | -h)
        printf '%s\n' "$usage"
        exit 0
        ;;
      --version)
        local plist
        plist="$(dirname "${BASH_SOURCE[0]}")/../app/resources/Info.plist"
        printf '%s %s\n' "$name" \
          "$(sed -n '/CFBundleShortVersionString/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' "$plist")"
        exit 0
        ;;
    esac
  done
}

# refuse NAME WHAT: the one line for a bad argument, and exit status 2.
refuse() {
  printf '%s: %s (--help shows the usage)\n' "$1" "$2" >&2
  exit 2
}
