#!/usr/bin/env bash
# Makes the template po/vellora.pot from the texts that src/ looks up
# (tr, trc, trn, trf, trnf and N_ of lang/messages.h) and merges it into
# the catalogues: po/zh_CN.po, whose texts are the ids themselves (msgen
# fills a new id with itself), and po/en.po, where a new id is left
# untranslated for a translator (the test CatalogueTemplate fails until it
# is filled in). Run it after adding or changing a text in the code.
# Usage: scripts/update-po.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/make-pot.sh po/vellora.pot
msgmerge --quiet --update --backup=none --no-fuzzy-matching --no-wrap po/en.po po/vellora.pot
msgmerge --quiet --no-fuzzy-matching --no-wrap po/zh_CN.po po/vellora.pot | msgen --no-wrap -o po/zh_CN.po -
# msgen leaves a count's one Chinese form empty; it is the id as well.
awk '
  /^msgid / { id = substr($0, 7); in_id = 1; print; next }
  in_id && /^"/ { id = id "\n" $0; print; next }
  { in_id = 0 }
  pending && /^"/ { print "msgstr[0] \"\""; pending = 0; print; next }
  pending { print "msgstr[0] " id; pending = 0 }
  $0 == "msgstr[0] \"\"" { pending = 1; next }
  { print }
  END { if (pending) print "msgstr[0] " id }
' po/zh_CN.po > po/zh_CN.po.new
mv po/zh_CN.po.new po/zh_CN.po
# Ids no longer in the code leave both catalogues.
for po in po/zh_CN.po po/en.po; do
  msgattrib --no-obsolete --no-wrap -o "$po" "$po"
done
echo "po/vellora.pot: $(grep -c '^msgid ' po/vellora.pot) ids (the header among them)"
