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
# milliseconds), so every file is read by one readelf run and one awk run for them all (and the
# stand-ins' object files by another pair), and the checks compare the files these leave, without
# a process per file, per name or per pair of files.
#
# load_all LIST reads every file LIST names ("INDEX<tab>PATH<tab>OWN<tab>OBJECTS" lines) and writes,
# from each file's header, dynamic section and both symbol tables (a unique binding, which readelf
# prints as two words, read as the one word UNIQUE), with N its index:
#   $tmp/elf.N.exports  names it defines in its dynamic table (what it exports), without version
#                       suffixes. A program also exports the inline and template code (weak) that
#                       the libraries it loads share with it, so only its strong names count; a
#                       library counts every name. Absolute symbols are not code or data.
#   $tmp/elf.N.strong   the strong names of the dynamic table only: inline and template code is the
#                       same in every copy, so only these matter for interposition.
#   $tmp/elf.N.mine     the defined functions and objects of the full symbol table.
#   OWN (unsorted; none when empty) of those, the file's own code (see below), for a stand-in.
#   $tmp/elf.N.dyn      "NEEDS" when it needs a stand-in, then its run path (one line, maybe empty).
# A stand-in's own code: its exported functions and objects, and its internal C++ names (local
# after the link). Left out, because any module may hold the same by chance: vague-linkage code
# (inline and template code, weak), the standard library's code, header-only nlohmann-json's and
# standalone asio's code (local in a library built with hidden names), and the compiler's local clones
# of it (".isra.0", ".constprop.0"), and file-local names outside any named namespace or class (C
# statics, top-level anonymous namespaces, the compiler's static initialisers).
# Hidden vague-linkage code is local after the link like the stand-in's internal names, so the
# library alone cannot tell them apart: unoptimised, a header's inline functions (a vendored
# parser's, say) are kept out of line in every module that calls them. Given the stand-in's object
# files (OBJECTS: the file strong_in_objects wrote for it), only the names they define strongly
# count (global and not weak, or local inside a named namespace): what a module holds only when it
# links a copy of the stand-in's code.
load_all() {
  local -a paths=()
  local n p rest
  while IFS=$'\t' read -r n p rest; do paths+=("$p"); done < "$1"
  ((${#paths[@]})) || return 0
  # readelf heads each file's part with "File: PATH" when it reads more than one.
  readelf -hdsW "${paths[@]}" | awk -v list="$1" -v out="$tmp/elf" '
    BEGIN {
      FS = " "
      while ((getline line < list) > 0) {
        split(line, f, "\t")
        index_of[f[2]] = f[1]; own_of[f[1]] = f[3]; objects_of[f[1]] = f[4]
        if (first == "") first = f[1]
      }
      cur = first
    }
    function flush(   n, o, file, defined) {
      file = out "." cur
      printf "" > (file ".mine"); printf "" > (file ".strong"); printf "" > (file ".exports")
      o = own_of[cur]
      if (o != "") {
        printf "" > o
        if (objects_of[cur] != "") {
          split("", defined)
          while ((getline n < objects_of[cur]) > 0) defined[n] = 1
          close(objects_of[cur])
          for (n in ownset) if (!(n in defined)) delete ownset[n]
        }
        for (n in ownset) print n > o
        close(o)
      }
      for (n in strong) {print n > (file ".strong"); print n > (file ".exports")}
      if (!program) for (n in weak) if (!(n in strong)) print n > (file ".exports")
      print (needs ? "NEEDS" : "") > (file ".dyn"); print runpath > (file ".dyn")
      close(file ".mine"); close(file ".strong"); close(file ".exports"); close(file ".dyn")
      split("", strong); split("", weak); split("", ownset)
      part = ""; program = 0; runpath = ""; found = 0; needs = 0
    }
    /^File: / {
      if (seen) flush()
      cur = index_of[substr($0, 7)]; seen = 0
      next
    }
    NF {seen = 1}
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
      print $8 > (out "." cur ".mine")
      if (($5 == "GLOBAL" || ($5 == "LOCAL" && $8 ~ /^_Z+N/ && $8 !~ /^_Z+N12_GLOBAL__N_1/)) && $8 !~ /\./ &&
          $8 !~ /^_Z+(N|NK)?(S[tabsiod]|9__gnu_cxx|8nlohmann|4asio)/ && $8 !~ /^(_init|_fini|_start|main)$/)
        ownset[$8] = 1
    }
    END {if (seen || cur != "") flush()}'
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
  readelf -sW "${files[@]}" 2> "$tmp/readelf.err" | awk "$strong_in_objects_pattern {print \$8}" > "$2"
  [[ ! -s "$tmp/readelf.err" ]] || { fail "cannot read the objects of $1:"; head -n 4 "$tmp/readelf.err" | sed 's/^/    /'; }
}
strong_in_objects_pattern='
  $1 ~ /^[0-9]+:$/ && NF >= 8 && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT" || $4 == "TLS") &&
  ($5 == "GLOBAL" || ($5 == "LOCAL" && $8 ~ /^_Z+N/ && $8 !~ /^_Z+N12_GLOBAL__N_1/))'
# all_strong_in_objects: strong_in_objects for every stand-in with an object list, by one readelf
# run and one awk run for them all: standin_objects[N] names the list of stand-in N, and the names
# go to $tmp/objstrong.N. A list's findings are kept in object_findings[N], to be reported with the
# rest of its stand-in's. When that readelf run reports an error, each list is read again alone,
# so that the error is told with the list it belongs to.
all_strong_in_objects() {
  local -a files=()
  local n f
  : > "$tmp/objects.map"
  for n in "${!standin_objects[@]}"; do
    : > "$tmp/objstrong.$n"
    local list=${standin_objects[$n]} count=0
    if [[ ! -f "$list" ]]; then object_findings[$n]="object list $list is missing"; continue; fi
    while read -r f; do
      [[ -n "$f" ]] || continue
      files+=("$f"); count=$((count + 1))
      printf '%s\t%s\n' "$n" "$f" >> "$tmp/objects.map"
    done < "$list"
    ((count)) || object_findings[$n]="object list $list names no object file"
  done
  ((${#files[@]})) || return 0
  readelf -sW "${files[@]}" 2> "$tmp/readelf.err" | awk -v map="$tmp/objects.map" -v out="$tmp/objstrong" '
    BEGIN {
      while ((getline line < map) > 0) {
        split(line, f, "\t")
        owners[f[2]] = owners[f[2]] " " f[1]
        if (first == "") first = f[2]
      }
      cur = owners[first]
    }
    /^File: / {cur = owners[substr($0, 7)]; next}
    '"$strong_in_objects_pattern"' {
      k = split(cur, to, " ")
      for (j = 1; j <= k; ++j) print $8 > (out "." to[j])
    }'
  if [[ -s "$tmp/readelf.err" ]]; then
    for n in "${!standin_objects[@]}"; do
      [[ -z "${object_findings[$n]:-}" ]] || continue
      strong_in_objects "${standin_objects[$n]}" "$tmp/objstrong.$n" > "$tmp/objects.$n.out"
      failures=$((failures - $(grep -c '^FAIL: ' "$tmp/objects.$n.out")))
      [[ ! -s "$tmp/objects.$n.out" ]] || object_findings[$n]=$(sed 's/^FAIL: //' "$tmp/objects.$n.out")
    done
  fi
}
demangle() { c++filt | head -n "${1:-8}" | sed 's/^/    /'; }

# check_runpath FILE N: the run path findings of file FILE, read as index N.
check_runpath() {
  local f=$1 needs rp p
  { read -r needs; read -r rp; } < "$tmp/elf.$2.dyn"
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

# Every file is given an index and read once, in this order: the runtime program, the stand-ins,
# the deliverables.
: > "$tmp/files"
next_index=0
declare -A index_of=()
declare -A standin_objects=()
declare -A object_findings=()
add_file() {  # PATH [OWN [OBJECTS]]
  next_index=$((next_index + 1))
  index_of[$1]=$next_index
  printf '%s\t%s\t%s\t%s\n' "$next_index" "$1" "${2:-}" "${3:-}" >> "$tmp/files"
  local e=$tmp/elf.$next_index
  : > "$e.exports"; : > "$e.strong"; : > "$e.mine"; : > "$e.dyn"
  [[ -z "${2:-}" ]] || : > "$2"
}
: > "$tmp/runtime"
runtime_file="$tmp/runtime"
if [[ -n "$runtime" ]]; then
  if [[ -f "$runtime" ]]; then
    add_file "$runtime"
    runtime_file="$tmp/elf.${index_of[$runtime]}.exports"
  else
    fail "runtime program $runtime is missing"
  fi
fi

declare -A own
declare -A objects
for a in "${standins[@]}"; do
  s=${a%%=*}
  [[ "$a" == *=* ]] && objects[$s]=${a#*=}
done
standins=("${standins[@]%%=*}")
i=0
for s in "${standins[@]}"; do
  [[ -f "$s" ]] || continue
  i=$((i + 1))
  own[$s]=$tmp/own.$i
  if [[ -n "${objects[$s]:-}" ]]; then
    add_file "$s" "${own[$s]}" "$tmp/objstrong.$((next_index + 1))"
    standin_objects[$next_index]=${objects[$s]}
  else
    add_file "$s" "${own[$s]}"
  fi
done
for d in "${deliverables[@]}"; do
  file=${d%%=*} list=${d#*=}
  [[ -f "$file" && -f "$list" ]] && add_file "$file"
done
all_strong_in_objects
load_all "$tmp/files"

# The demangled strong names of every stand-in that each internal pattern matches: "N K NAME"
# lines for stand-in N and pattern K, by one c++filt run for them all.
strong_lists=()
for s in "${standins[@]}"; do
  [[ -n "${index_of[$s]:-}" ]] && strong_lists+=("$tmp/elf.${index_of[$s]}.strong")
done
: > "$tmp/leaked"
if ((${#strong_lists[@]})); then
  awk 'FNR == 1 {n = FILENAME; sub(/.*\/elf\./, "", n); sub(/\.strong$/, "", n)} {print n "\t" $0}' "${strong_lists[@]}" |
    c++filt | awk -v internal="$tmp/internal" '
      BEGIN {while ((getline re < internal) > 0) res[++nre] = re}
      {
        t = index($0, "\t"); n = substr($0, 1, t - 1); name = substr($0, t + 1)
        for (k = 1; k <= nre; ++k) if (res[k] != "" && name ~ res[k]) print n, k, name
      }' > "$tmp/leaked"
fi
declare -A leaked=()
while read -r n k l; do leaked[$n,$k]+="$l"$'\n'; done < "$tmp/leaked"

for s in "${standins[@]}"; do
  [[ -f "$s" ]] || { fail "stand-in $s is missing"; continue; }
  n=${index_of[$s]}
  [[ -z "${object_findings[$n]:-}" ]] || { while IFS= read -r l; do
    if [[ "$l" == "    "* ]]; then echo "$l"; else fail "$l"; fi
  done <<< "${object_findings[$n]}"; }
  check_runpath "$s" "$n"
  k=0
  for re in "${internal[@]}"; do
    k=$((k + 1))
    [[ -n "${leaked[$n,$k]:-}" ]] || continue
    fail "${s##*/} exports internal names ($re):"
    printf '%s' "${leaked[$n,$k]}" | sort | head -n 8 | sed 's/^/    /'
  done
  count_lines "$tmp/elf.$n.exports"
  exported=$n
  count_lines "${own[$s]}"
  echo "stand-in ${s##*/}: $exported exported names, $n own symbols"
done

for d in "${deliverables[@]}"; do
  file=${d%%=*} list=${d#*=}
  [[ -f "$file" ]] || { fail "deliverable $file is missing"; continue; }
  [[ -f "$list" ]] || { fail "deliverable ${file##*/} has no export list $list"; continue; }
  name=${file##*/}
  e=$tmp/elf.${index_of[$file]}
  check_runpath "$file" "${index_of[$file]}"
  # Sanitizer run-time hooks (and with clang the whole runtime's names, which --runtime lists) and
  # the C library's streams a program copies in (copy relocations) may
  # appear in its table; they are not part of an interface. Written as "extra NAME" and "missing
  # NAME" lines, and the number of exported names.
  awk -v got="$e.exports" -v out="$tmp/diff" -v runtime="$runtime_file" '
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
  # Which stand-ins' own symbols it defines: "INDEX NAME" lines, in the order of the stand-ins
  # (a stand-in's index is its list's place among the arguments: an empty list has no first line).
  owns=()
  for s in "${standins[@]}"; do [[ -n "${own[$s]:-}" ]] && owns+=("${own[$s]}"); done
  if ((${#owns[@]})); then
    awk -v mine="$e.mine" '
      BEGIN {while ((getline n < mine) > 0) m[n] = 1; for (j = 1; j < ARGC; ++j) place[ARGV[j]] = j}
      ($0 in m) && $0 != "" {print place[FILENAME], $0}' "${owns[@]}" > "$tmp/copied"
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
