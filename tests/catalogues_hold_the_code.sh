#!/usr/bin/env bash
# Fails when a text the code looks up (tr, trf, trn, trnf, trc, N_) is not
# translated in po/zh_CN.po or po/en.po, naming the text and its place:
# a text added to the code without scripts/update-po.sh and a translation
# would show as its Chinese id in an English run.
# Usage: tests/catalogues_hold_the_code.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$source_dir/scripts/make-pot.sh" "$work/code.pot" 2>/dev/null
status=0
for po in zh_CN en; do
  # msgcmp counts an untranslated or fuzzy entry as missing.
  if ! msgcmp "$source_dir/po/$po.po" "$work/code.pot" 2>"$work/$po.txt"; then
    echo "po/$po.po lacks texts of the code (run scripts/update-po.sh and translate them):"
    cat "$work/$po.txt"
    status=1
  fi
done
exit $status
