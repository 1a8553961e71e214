#!/usr/bin/env bash
# Checks the symbol tables of the deliverables against the shared stand-ins:
#   - a deliverable exports exactly its own interface (a list of names, one a line);
#   - no deliverable holds a copy of a stand-in: none of a stand-in's functions or objects (its
#     exported names or its internal ones) is defined inside it;
#   - a stand-in exports only its public names: no anonymous-namespace or internal-namespace symbol;
#   - every one of them finds its libraries relative to itself ($ORIGIN), never by an absolute path.
# Usage: check_symbols.sh --standin LIB[=OBJECTS_LIST]... --deliverable FILE=EXPORTS_LIST...
#        (OBJECTS_LIST: a file naming the stand-in's object files, one a line: only what they define
#        strongly is the stand-in's own code; see below)
#        (--internal REGEX: names a stand-in must not export; repeatable)
#        (--runtime PROGRAM: a program with nothing of its own, linked like the deliverables: the
#        names it exports are the sanitizer runtime's, which clang links into every program)
# Prints every finding and exits 1 when there is one.
set -uo pipefail

standins=() deliverables=() internal=() runtime=""
mode=""
for a in "$@"; do
  case "$a" in
    --standin|--deliverable|--internal|--runtime) mode=$a ;;
    *) case "$mode" in
         --standin) standins+=("$a") ;;
         --deliverable) deliverables+=("$a") ;;
         --internal) internal+=("$a") ;;
         --runtime) runtime=$a ;;
         *) echo "usage: $0 --standin LIB... --deliverable FILE=LIST... [--internal REGEX...]" >&2; exit 2 ;;
       esac ;;
  esac
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starting a process is most of what this check costs on a loaded machine (each one takes tens of
# milliseconds), so each file is read by one readelf run and one awk run, and the checks compare
# the files these leave, without a process per name or per pair of files.
#
# load FILE [OWN] writes, from the file's header, dynamic section and both symbol tables (a unique
# binding, which readelf prints as two words, read as the one word UNIQUE):
#   $tmp/elf.exports  names it defines in its dynamic table (what it exports), without version
#                     suffixes. A program also exports the inline and template code (weak) that the
#                     libraries it loads share with it, so only its strong names count; a library
#                     counts every name. Absolute symbols are not code or data.
#   $tmp/elf.strong   the strong names of the dynamic table only: inline and template code is the
#                     same in every copy, so only these matter for interposition.
#   $tmp/elf.mine     the defined functions and objects of the full symbol table.
#   OWN (its second argument, unsorted) of those, the file's own code (see below), for a stand-in.
#   $tmp/elf.dyn      "NEEDS" when it needs a stand-in, then its run path (one line, maybe empty).
# A stand-in's own code: its exported functions and objects, and its internal C++ names (local
# after the link). Left out, because any module may hold the same by chance: vague-linkage code
# (inline and template code, weak), the standard library's code, header-only nlohmann-json's and
# standalone asio's code (local in a library built with hidden names), and the compiler's local clones
# of it (".isra.0", ".constprop.0"), and file-local names outside any named namespace or class (C
# statics, top-level anonymous namespaces, the compiler's static initialisers).
# Hidden vague-linkage code is local after the link like the stand-in's internal names, so the
# library alone cannot tell them apart: unoptimised, a header's inline functions (a vendored
# parser's, say) are kept out of line in every module that calls them. Given the stand-in's object
# files, only the names they define strongly count (global and not weak, or local inside a named
# namespace): what a module holds only when it links a copy of the stand-in's code.
load() {
  local objects=""
  if [[ -n "${3:-}" ]]; then
    objects=$tmp/elf.objstrong
    strong_in_objects "$3" "$objects"
  fi
  readelf -hdsW "$1" | awk -v out="$tmp/elf" -v own="${2:-/dev/null}" -v objects="$objects" '
    /^ELF Header:/ {part = "head"} /^Dynamic section/ {part = "dyn"}
    /^Symbol table .*\.dynsym/ {part = "dynsym"; next} /^Symbol table .*\.symtab/ {part = "symtab"; next}
    /^Symbol table/ {part = "other"}
    {gsub(/<OS specific>: 10/, "UNIQUE")}
    part == "head" && /Position-Independent Executable|EXEC \(/ {program = 1}
    part == "dyn" && /\((RUNPATH|RPATH)\)/ && !found {split($0, b, /[][]/); runpath = b[2]; found = 1}
    part == "dyn" && /NEEDED.*(libplatform_|liborvortc|libSKF_usb)/ {needs = 1}
    part == "dynsym" && NF >= 8 && $1 ~ /^[0-9]+:$/ && $7 != "UND" && $7 != "ABS" && $4 != "SECTION" && $4 != "FILE" {
      name = $8; sub(/@.*/, "", name)
      if ($5 == "GLOBAL") strong[name] = 1
      else if ($5 == "WEAK" || $5 == "UNIQUE") weak[name] = 1
    }
    part == "symtab" && ($4 == "FUNC" || $4 == "OBJECT" || $4 == "TLS") && $7 != "UND" && NF >= 8 {
      print $8 > (out ".mine")
      if (($5 == "GLOBAL" || ($5 == "LOCAL" && $8 ~ /^_Z+N/ && $8 !~ /^_Z+N12_GLOBAL__N_1/)) && $8 !~ /\./ &&
          $8 !~ /^_Z+(N|NK)?(S[tabsiod]|9__gnu_cxx|8nlohmann|4asio)/ && $8 !~ /^(_init|_fini|_start|main)$/)
        ownset[$8] = 1
    }
    END {
      printf "" > (out ".mine"); printf "" > own; printf "" > (out ".strong"); printf "" > (out ".exports")
      if (objects != "") {
        while ((getline n < objects) > 0) defined[n] = 1
        for (n in ownset) if (!(n in defined)) delete ownset[n]
      }
      for (n in ownset) print n > own
      for (n in strong) {print n > (out ".strong"); print n > (out ".exports")}
      if (!program) for (n in weak) if (!(n in strong)) print n > (out ".exports")
      print (needs ? "NEEDS" : "") > (out ".dyn"); print runpath > (out ".dyn")
    }'
}
# strong_in_objects LIST OUT: writes to OUT the names that the object files LIST names define
# strongly (one readelf run for all of them): global and not weak, or local inside a named
# namespace or class.
strong_in_objects() {
  local -a files=()
  local f
  : > "$2"
  [[ -f "$1" ]] || { fail "object list $1 is missing"; return; }
  while read -r f; do [[ -n "$f" ]] && files+=("$f"); done < "$1"
  ((${#files[@]})) || { fail "object list $1 names no object file"; return; }
  readelf -sW "${files[@]}" 2> "$tmp/readelf.err" | awk '
    $1 ~ /^[0-9]+:$/ && NF >= 8 && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT" || $4 == "TLS") &&
    ($5 == "GLOBAL" || ($5 == "LOCAL" && $8 ~ /^_Z+N/ && $8 !~ /^_Z+N12_GLOBAL__N_1/)) {print $8}' > "$2"
  [[ ! -s "$tmp/readelf.err" ]] || { fail "cannot read the objects of $1:"; head -n 4 "$tmp/readelf.err" | sed 's/^/    /'; }
}
demangle() { c++filt | head -n "${1:-8}" | sed 's/^/    /'; }

check_runpath() {
  local f=$1 needs rp p
  { read -r needs; read -r rp; } < "$tmp/elf.dyn"
  if [[ "$needs" == NEEDS ]]; then
    [[ "$rp" == *'$ORIGIN'* ]] || fail "${f##*/} needs a stand-in but has no \$ORIGIN run path (run path: '${rp}')"
  fi
  IFS=: read -ra parts <<< "$rp"
  for p in "${parts[@]}"; do
    [[ -z "$p" || "$p" == '$ORIGIN'* ]] || fail "${f##*/} has an absolute run path entry: $p"
  done
}
# The number of lines of a file, in $n (no process).
count_lines() { local -a l; mapfile -t l < "$1"; n=${#l[@]}; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s\n' "${internal[@]}" > "$tmp/internal"
: > "$tmp/runtime"
if [[ -n "$runtime" ]]; then
  [[ -f "$runtime" ]] || fail "runtime program $runtime is missing"
  load "$runtime"
  cp "$tmp/elf.exports" "$tmp/runtime"
fi

i=0
declare -A own
declare -A objects
for a in "${standins[@]}"; do
  s=${a%%=*}
  [[ "$a" == *=* ]] && objects[$s]=${a#*=}
done
standins=("${standins[@]%%=*}")
for s in "${standins[@]}"; do
  [[ -f "$s" ]] || { fail "stand-in $s is missing"; continue; }
  i=$((i + 1))
  own[$s]=$tmp/own.$i
  load "$s" "${own[$s]}" "${objects[$s]:-}"
  check_runpath "$s"
  # The demangled strong names each internal pattern matches: "INDEX NAME" lines.
  c++filt < "$tmp/elf.strong" | awk -v internal="$tmp/internal" '
    BEGIN {while ((getline re < internal) > 0) res[++nre] = re}
    {for (k = 1; k <= nre; ++k) if (res[k] != "" && $0 ~ res[k]) print k, $0}' > "$tmp/leaked"
  declare -A leaked=()
  while read -r k l; do leaked[$k]+="$l"$'\n'; done < "$tmp/leaked"
  k=0
  for re in "${internal[@]}"; do
    k=$((k + 1))
    [[ -n "${leaked[$k]:-}" ]] || continue
    fail "${s##*/} exports internal names ($re):"
    printf '%s' "${leaked[$k]}" | sort | head -n 8 | sed 's/^/    /'
  done
  unset leaked
  count_lines "$tmp/elf.exports"
  exported=$n
  count_lines "${own[$s]}"
  echo "stand-in ${s##*/}: $exported exported names, $n own symbols"
done

for d in "${deliverables[@]}"; do
  file=${d%%=*} list=${d#*=}
  [[ -f "$file" ]] || { fail "deliverable $file is missing"; continue; }
  [[ -f "$list" ]] || { fail "deliverable ${file##*/} has no export list $list"; continue; }
  name=${file##*/}
  load "$file"
  check_runpath "$file"
  # Sanitizer run-time hooks (and with clang the whole runtime's names, which --runtime lists) and
  # the C library's streams a program copies in (copy relocations) may
  # appear in its table; they are not part of an interface. Written as "extra NAME" and "missing
  # NAME" lines, and the number of exported names.
  awk -v got="$tmp/elf.exports" -v out="$tmp/diff" -v runtime="$tmp/runtime" '
    BEGIN {
      while ((getline n < runtime) > 0) rt[n] = 1
      while ((getline n < got) > 0)
        if (n != "" && !(n in rt) && n !~ /^(__asan|__ubsan|__lsan|__sanitizer|_IO_stdin_used|_init|_fini|_edata|_end|__bss_start)|^(stdin|stdout|stderr)$/)
          have[n] = 1
      for (n in have) ++count
    }
    !/^[ \t]*(#|$)/ {want[$0] = 1}
    END {
      printf "" > out
      for (n in have) if (!(n in want)) print "extra", n > out
      for (n in want) if (!(n in have)) print "missing", n > out
      print count + 0
    }' "$list" > "$tmp/count"
  read -r count < "$tmp/count"
  extra=() missing=()
  while read -r kind n; do
    if [[ $kind == extra ]]; then extra+=("$n"); else missing+=("$n"); fi
  done < "$tmp/diff"
  ((${#extra[@]} == 0)) || { fail "$name exports more than its interface (${#extra[@]} names):"; printf '%s\n' "${extra[@]}" | sort | demangle; }
  ((${#missing[@]} == 0)) || { fail "$name no longer exports (${#missing[@]} names):"; printf '%s\n' "${missing[@]}" | sort | demangle; }
  # Which stand-ins' own symbols it defines: "INDEX NAME" lines, in the order of the stand-ins.
  owns=()
  for s in "${standins[@]}"; do [[ -n "${own[$s]:-}" ]] && owns+=("${own[$s]}"); done
  if ((${#owns[@]})); then
    awk -v mine="$tmp/elf.mine" '
      BEGIN {while ((getline n < mine) > 0) m[n] = 1}
      FNR == 1 {++k}
      ($0 in m) && $0 != "" {print k, $0}' "${owns[@]}" > "$tmp/copied"
  else
    : > "$tmp/copied"
  fi
  declare -A copies=() names=()
  while read -r k n; do
    copies[$k]=$((${copies[$k]:-0} + 1))
    names[$k]+="$n"$'\n'
  done < "$tmp/copied"
  k=0
  for s in "${standins[@]}"; do
    [[ -n "${own[$s]:-}" ]] || continue
    k=$((k + 1))
    [[ -n "${copies[$k]:-}" ]] || continue
    fail "$name holds a copy of ${s##*/} (${copies[$k]} of its symbols), e.g.:"
    printf '%s' "${names[$k]}" | sort | demangle
  done
  unset copies names
  echo "deliverable $name: $count exported names"
done

if ((failures)); then
  echo "$failures finding(s)"
  exit 1
fi
echo "symbol tables as expected"
