#!/usr/bin/env bash
# Writes the template of every text that src/ looks up to the file given,
# as xgettext finds them: the calls of lang/messages.h with their ids as
# literals. Test files are left out. Used by scripts/update-po.sh and by
# the test that holds the catalogues to the code.
# Usage: scripts/make-pot.sh OUTPUT
set -euo pipefail
cd "$(dirname "$0")/.."
output="$1"
find src -name '*.cpp' -o -name '*.h' | grep -v '_test\.cpp$' | LC_ALL=C sort |
  xgettext --files-from=- --output="$output" --from-code=UTF-8 --language=C++ \
    --keyword= --keyword=tr --keyword=trc:1c,2 --keyword=trn:1,2 --keyword=trf --keyword=trnf:1,2 --keyword=N_ \
    --add-comments=TRANSLATORS: --no-wrap --sort-by-file \
    --package-name=vellora --msgid-bugs-address="the issues of the vellora project" --copyright-holder=
# The template's title, and no creation date, so that it changes only with
# the texts.
sed -i -e '1s/.*/# The texts of vellora, for translators./' -e '/^"POT-Creation-Date: /d' "$output"
