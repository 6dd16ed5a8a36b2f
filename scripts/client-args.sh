# Sourced by ./run (after scripts/command-line.sh): check_client_args ARG... refuses, as run,
# an argument that ombrix would refuse.
shopt -s extglob

# A number of at most five digits (leading zeros aside) within MIN..MAX, as ombrix reads one.
in_range() { # in_range <text> <min> <max>
  local digits=${1##+(0)}
  [[ $1 =~ ^[0-9]+$ ]] && [ ${#digits} -le 5 ] && (((10#${digits:-0}) >= $2 && (10#${digits:-0}) <= $3))
}

# ombrix's options, read from the rows the client reads (app/ShellOptionList.h): by name, the
# kind of value each takes (None, HostPort, Number, Word, Path, Text, Secret), a number's
# limits, a word's choices (its placeholder) and what a value not so is told.
declare -A client_option_kind=() client_option_min=() client_option_max=() \
  client_option_words=() client_option_refusal=()
read_client_options() {
  local text name
  text=$(tr '\n' ' ' <"$(dirname "${BASH_SOURCE[0]}")/../app/ShellOptionList.h")
  # A row's start: {"--name", OptionValue::kKind, "placeholder", {["refusal"[, min, max]]},
  local entry='\{"(--[a-z-]+)", *OptionValue::k([A-Za-z]+), *"([^"]*)", *'
  entry+='\{ *("([^"]*)"(, *([0-9]+), *([0-9]+))?)? *\},'
  while [[ $text =~ $entry ]]; do
    name=${BASH_REMATCH[1]}
    client_option_kind[$name]=${BASH_REMATCH[2]}
    client_option_words[$name]=${BASH_REMATCH[3]}
    client_option_refusal[$name]=${BASH_REMATCH[5]}
    client_option_min[$name]=${BASH_REMATCH[7]}
    client_option_max[$name]=${BASH_REMATCH[8]}
    text=${text#*"${BASH_REMATCH[0]}"}
  done
  [ ${#client_option_kind[@]} -gt 0 ] || refuse run "no options read from app/ShellOptionList.h"
}

# Whether <text> is one of the '|'-separated <words>.
one_of() { # one_of <text> <words>
  local word
  local -a words
  IFS='|' read -r -a words <<<"$2"
  for word in "${words[@]}"; do
    [ "$word" != "$1" ] || return 0
  done
  return 1
}

# ombrix's arguments as app/ShellOptions.cpp reads them (ShellOptionsTest holds the two to one
# table), checked before anything is installed or built: a typing mistake is told at once, not
# after a build of some minutes. A refusal is run's one line, with status 2.
check_client_args() {
  [ ${#client_option_kind[@]} -gt 0 ] || read_client_options
  local kind
  while [ $# -gt 0 ]; do
    kind=
    [ -z "$1" ] || kind=${client_option_kind[$1]-}
    case "$kind" in
      None)
        shift
        continue
        ;;
      "") refuse run "unknown argument $1" ;;
    esac
    [ $# -ge 2 ] || refuse run "$1 needs a value"
    case "$kind" in
      HostPort)
        [[ $2 =~ ^(\[[^][]*:[^][]*\]|[^]:[]+):([^:]*)$ ]] && in_range "${BASH_REMATCH[2]}" 1 65535 ||
          refuse run "$1 $2: not HOST:PORT (port 1 to 65535)"
        ;;
      Number)
        in_range "$2" "${client_option_min[$1]}" "${client_option_max[$1]}" ||
          refuse run "$1 $2: ${client_option_refusal[$1]}"
        ;;
      Word) one_of "$2" "${client_option_words[$1]}" || refuse run "$1 $2: ${client_option_refusal[$1]}" ;;
      Path) [ -n "$2" ] || refuse run "$1 needs a value" ;;
    esac
    shift 2
  done
}
