#!/usr/bin/env bash
# The symbol check on a small stand-in: a module that holds only weak copies of the stand-in's
# header code passes; one that compiled the stand-in's source in fails, naming the copied function.
# Usage: check_symbols_test.sh CHECK STANDIN=OBJECTS_LIST INLINE_MODULE COPY_MODULE EXPORTS_LIST
set -uo pipefail
check=$1 standin=$2 inline=$3 copy=$4 exports=$5
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The fixture is what it should be: the inline code is out of line (local) in the module, and
# the stand-in's own function in the copy.
# (Read whole before grep, whose early exit would otherwise fail the pipe.)
syms=$(readelf -sW "$inline" | c++filt)
grep -qF 'symfix::Span::length() const' <<< "$syms" ||
  fail "the inline module holds no out-of-line Span::length(): the fixture no longer shows weak copies"
syms=$(readelf -sW "$copy" | c++filt)
grep -qF 'symfix::weigh(symfix::Span const&)' <<< "$syms" ||
  fail "the copy module does not hold symfix::weigh: the fixture no longer shows a strong copy"

out=$("$check" --standin "$standin" --deliverable "$inline=$exports" 2>&1)
status=$?
if ((status != 0)); then
  fail "weak inline copies were taken for a copy of the stand-in (exit $status):"
  echo "$out" | sed 's/^/    /'
fi

out=$("$check" --standin "$standin" --deliverable "$copy=$exports" 2>&1)
status=$?
if ((status == 0)); then
  fail "a module that compiled the stand-in's source passed the check:"
  echo "$out" | sed 's/^/    /'
elif ! grep -qF "holds a copy of $(basename "${standin%%=*}") (1 of its symbols)" <<< "$out" ||
     ! grep -qF 'symfix::weigh(symfix::Span const&)' <<< "$out"; then
  fail "the strong copy was reported wrongly (expected symfix::weigh alone):"
  echo "$out" | sed 's/^/    /'
fi

# A stand-in without own symbols listed first (the inline module, whose code the stand-in's objects
# do not define strongly) does not shift the copy onto its name.
out=$("$check" --standin "$inline=${standin#*=}" --standin "$standin" --deliverable "$copy=$exports" 2>&1)
if ! grep -qF "$(basename "$inline"): 1 exported names, 0 own symbols" <<< "$out"; then
  fail "the inline module as a stand-in has own symbols: the case no longer shows an empty list:"
  echo "$out" | sed 's/^/    /'
elif ! grep -qF "holds a copy of $(basename "${standin%%=*}") (1 of its symbols)" <<< "$out" ||
     grep -qF "holds a copy of $(basename "$inline")" <<< "$out"; then
  fail "behind a stand-in without own symbols, the copy was given to the wrong stand-in:"
  echo "$out" | sed 's/^/    /'
fi

((failures == 0)) && echo "weak copies pass, a strong copy fails"
((failures == 0))
