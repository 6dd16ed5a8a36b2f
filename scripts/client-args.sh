# Sourced by ./run (after scripts/command-line.sh): check_client_args ARG... refuses, as run,
# an argument that ombrix would refuse.
shopt -s extglob

# A number of at most five digits (leading zeros aside) within MIN..MAX, as ombrix reads one.
in_range() { # in_range <text> <min> <max>
  local digits=${1##+(0)}
  [[ $1 =~ ^[0-9]+$ ]] && [ ${#digits} -le 5 ] && (((10#${digits:-0}) >= $2 && (10#${digits:-0}) <= $3))
}
# ombrix's arguments as app/ShellOptions.cpp reads them (ShellOptionsTest holds the two to one
# table), checked before anything is installed or built: a typing mistake is told at once, not
# after a build of some minutes. A refusal is run's one line, with status 2.
check_client_args() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --headless | --quit-when-home)
        shift
        continue
        ;;
      --server | --web-host | --sdk-server | --orbis-host | --home | --screens | --web-engine | \
        --audio-in | --audio-out | --scale | --pictures | --quit-after | --opened-urls | --phone | \
        --password) ;;
      *) refuse run "unknown argument $1" ;;
    esac
    [ $# -ge 2 ] || refuse run "$1 needs a value"
    case "$1" in
      --server | --web-host | --sdk-server | --orbis-host)
        [[ $2 =~ ^(\[[^][]*:[^][]*\]|[^]:[]+):([^:]*)$ ]] && in_range "${BASH_REMATCH[2]}" 1 65535 ||
          refuse run "$1 $2: not HOST:PORT (port 1 to 65535)"
        ;;
      --web-engine) [[ $2 =~ ^(auto|on|off)$ ]] || refuse run "$1 $2: not auto, on or off" ;;
      --scale) in_range "$2" 1 4 || refuse run "$1 $2: not 1, 2, 3 or 4" ;;
      --quit-after)
        in_range "$2" 1 86400 || refuse run "$1 $2: not a whole number of seconds from 1 to 86400"
        ;;
      --phone | --password) ;;
      *) [ -n "$2" ] || refuse run "$1 needs a value" ;;
    esac
    shift 2
  done
}
