#!/usr/bin/env bash
# Checks the symbol tables of the deliverables against the shared stand-ins:
#   - a deliverable exports exactly its own interface (a list of names, one a line);
#   - no deliverable holds a copy of a stand-in: none of a stand-in's functions or objects (its
#     exported names or its internal ones) is defined inside it;
#   - a stand-in exports only its public names: no anonymous-namespace or internal-namespace symbol;
#   - every one of them finds its libraries relative to itself ($ORIGIN), never by an absolute path.
# Usage: check_symbols.sh --standin LIB... --deliverable FILE=EXPORTS_LIST...
#        (--internal REGEX: names a stand-in must not export; repeatable)
# Prints every finding and exits 1 when there is one.
set -uo pipefail

standins=() deliverables=() internal=()
mode=""
for a in "$@"; do
  case "$a" in
    --standin|--deliverable|--internal) mode=$a ;;
    *) case "$mode" in
         --standin) standins+=("$a") ;;
         --deliverable) deliverables+=("$a") ;;
         --internal) internal+=("$a") ;;
         *) echo "usage: $0 --standin LIB... --deliverable FILE=LIST... [--internal REGEX...]" >&2; exit 2 ;;
       esac ;;
  esac
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each file's tables are read once (readelf is most of this check's time): load FILE splits its
# header, dynamic section and both symbol tables into $tmp/elf.* for the functions below (a unique
# binding, which readelf prints as two words, as the one word UNIQUE).
load() {
  readelf -hdsW "$1" | awk -v out="$tmp/elf" '
    /^ELF Header:/ {part = "head"} /^Dynamic section/ {part = "dyn"}
    /^Symbol table .*\.dynsym/ {part = "dynsym"; next} /^Symbol table .*\.symtab/ {part = "symtab"; next}
    /^Symbol table/ {part = "other"}
    {gsub(/<OS specific>: 10/, "UNIQUE"); print > (out "." part)}'
  touch "$tmp/elf.head" "$tmp/elf.dyn" "$tmp/elf.dynsym" "$tmp/elf.symtab"
}
unload() { rm -f "$tmp"/elf.*; }
# Defined functions and objects of the full symbol table: "BIND NAME".
symtab() {
  awk '($4 == "FUNC" || $4 == "OBJECT" || $4 == "TLS") && $7 != "UND" && NF >= 8 {print $5, $8}' "$tmp/elf.symtab"
}
# Names a file defines in its dynamic table (what it exports), without version suffixes. A program
# also exports the inline and template code (weak) that the libraries it loads share with it, so
# only its strong names count; a library counts every name. Absolute symbols are not code or data.
exports() {
  local weak=1
  grep -q 'Position-Independent Executable\|EXEC (' "$tmp/elf.head" && weak=0
  dynamic_names "$weak"
}
# Strong names only: inline and template code is the same in every copy, so only these matter
# for interposition.
strong_exports() { dynamic_names 0; }
dynamic_names() {
  awk -v weak="$1" 'NF >= 8 && $1 ~ /^[0-9]+:$/ && $7 != "UND" && $7 != "ABS" && $4 != "SECTION" && $4 != "FILE" &&
    ($5 == "GLOBAL" || (weak && ($5 == "WEAK" || $5 == "UNIQUE"))) {print $8}' "$tmp/elf.dynsym" |
    sed 's/@.*//' | sort -u
}
# A stand-in's own code: its exported functions and objects, and its internal C++ names (local
# after the link). Left out, because any module may hold the same by chance: vague-linkage code
# (inline and template code, weak), the standard library's code, header-only nlohmann-json's and
# standalone asio's code (local in a library built with hidden names), and the compiler's local clones
# of it (".isra.0", ".constprop.0"), and file-local names outside any named namespace or class (C
# statics, top-level anonymous namespaces, the compiler's static initialisers).
own_symbols() {
  symtab | awk '($1 == "GLOBAL" || ($1 == "LOCAL" && $2 ~ /^_Z+N/ && $2 !~ /^_Z+N12_GLOBAL__N_1/)) && \
    $2 !~ /\./ && $2 !~ /^_Z+(N|NK)?(S[tabsiod]|9__gnu_cxx|8nlohmann|4asio)/ && \
    $2 !~ /^(_init|_fini|_start|main)$/ {print $2}' | sort -u
}
demangle() { c++filt | head -n "${1:-8}" | sed 's/^/    /'; }

check_runpath() {
  local f=$1 rp
  rp=$(awk -F'[][]' '/\((RUNPATH|RPATH)\)/ {print $2; exit}' "$tmp/elf.dyn")
  if [[ "$(grep -c 'NEEDED.*libplatform_\|NEEDED.*liborvortc\|NEEDED.*libSKF_usb' "$tmp/elf.dyn")" != 0 ]]; then
    [[ "$rp" == *'$ORIGIN'* ]] || fail "$(basename "$f") needs a stand-in but has no \$ORIGIN run path (run path: '${rp}')"
  fi
  local p
  IFS=: read -ra parts <<< "$rp"
  for p in "${parts[@]}"; do
    [[ -z "$p" || "$p" == '$ORIGIN'* ]] || fail "$(basename "$f") has an absolute run path entry: $p"
  done
}

# Each table is read once into a file of its own; the checks below compare files.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

i=0
declare -A own
for s in "${standins[@]}"; do
  [[ -f "$s" ]] || { fail "stand-in $s is missing"; continue; }
  i=$((i + 1))
  own[$s]=$tmp/own.$i
  load "$s"
  own_symbols > "${own[$s]}"
  check_runpath "$s"
  strong_exports | c++filt > "$tmp/strong"
  for re in "${internal[@]}"; do
    leaked=$(grep -E -- "$re" "$tmp/strong" || true)
    [[ -z "$leaked" ]] || { fail "$(basename "$s") exports internal names ($re):"; echo "$leaked" | head -n 8 | sed 's/^/    /'; }
  done
  echo "stand-in $(basename "$s"): $(exports | wc -l) exported names, $(grep -c . "${own[$s]}") own symbols"
  unload
done

for d in "${deliverables[@]}"; do
  file=${d%%=*} list=${d#*=}
  [[ -f "$file" ]] || { fail "deliverable $file is missing"; continue; }
  [[ -f "$list" ]] || { fail "deliverable $(basename "$file") has no export list $list"; continue; }
  name=$(basename "$file")
  load "$file"
  check_runpath "$file"
  # Sanitizer run-time hooks and the C library's streams a program copies in (copy relocations) may
  # appear in its table; they are not part of an interface.
  exports | grep -Ev '^(__asan|__ubsan|__lsan|__sanitizer|_IO_stdin_used|_init|_fini|_edata|_end|__bss_start)|^(stdin|stdout|stderr)$' |
    grep . | sort -u > "$tmp/got" || true
  grep -Ev '^\s*(#|$)' "$list" | sort -u > "$tmp/want" || true
  extra=$(comm -23 "$tmp/got" "$tmp/want")
  missing=$(comm -13 "$tmp/got" "$tmp/want")
  [[ -z "$extra" ]] || { fail "$name exports more than its interface ($(echo "$extra" | wc -l) names):"; echo "$extra" | demangle; }
  [[ -z "$missing" ]] || { fail "$name no longer exports ($(echo "$missing" | wc -l) names):"; echo "$missing" | demangle; }
  symtab | awk '{print $2}' | sort -u > "$tmp/mine"
  for s in "${standins[@]}"; do
    [[ -n "${own[$s]:-}" ]] || continue
    copied=$(comm -12 "$tmp/mine" "${own[$s]}" | grep . || true)
    [[ -z "$copied" ]] || { fail "$name holds a copy of $(basename "$s") ($(echo "$copied" | wc -l) of its symbols), e.g.:"; echo "$copied" | demangle; }
  done
  echo "deliverable $name: $(grep -c . "$tmp/got") exported names"
  unload
done

if ((failures)); then
  echo "$failures finding(s)"
  exit 1
fi
echo "symbol tables as expected"
