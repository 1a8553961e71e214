#!/usr/bin/env bash
# check_text_fit.sh FRAME_PREVIEW FOLDER ACCEPTED LANGUAGE...: writes every in-meeting window in
# each language (FOLDER/LANGUAGE) and fails when a window shows a text its own rectangle cuts,
# unless ACCEPTED lists it (window, control and text); the cut texts are printed with what they
# need and what they are given.
set -uo pipefail
preview=$1 folder=$2 accepted=$3
shift 3
mkdir -p "$folder"
status=0
for lang in "$@"; do
  out=$folder/$lang
  rm -rf "$out"
  if ! "$preview" "$out" "$lang" > "$folder/$lang.log" 2>&1; then
    echo "check_text_fit: frame_preview failed in $lang:"
    cat "$folder/$lang.log"
    status=1
    continue
  fi
  # Window, control and text of each cut, against the accepted ones.
  unexpected=$(awk -F'\t' 'NR == FNR { if ($0 !~ /^#/ && NF >= 3) ok[$1 "\t" $2 "\t" $3] = 1; next }
                           { text = $3; gsub(/^"|"$/, "", text); if (!((($1 "\t" $2 "\t" text)) in ok)) print }' \
                   "$accepted" "$out/cut_texts.txt")
  total=$(wc -l < "$out/cut_texts.txt")
  echo "check_text_fit: $lang: $total cut texts, $(printf '%s' "$unexpected" | grep -c .) not accepted"
  if [[ -n $unexpected ]]; then
    echo "check_text_fit: texts their rectangles cut in $lang (window, control, text, where, needs, given):"
    printf '%s\n' "$unexpected"
    status=1
  fi
done
exit "$status"
