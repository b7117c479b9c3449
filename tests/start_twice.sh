#!/usr/bin/env bash
# The README's start, twice, in a copy of the tracked tree: the first start
# builds the program and makes the samples; the second, with nothing
# changed, must build nothing and reach the root menu.
#   start_twice.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?source folder}" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")

printf 'x\n' | bash "$copy/scripts/start.sh" >"$copy/first.log" 2>&1 || {
  echo "the first start failed:"; tail -n 30 "$copy/first.log"; exit 1
}
printf 'x\n' | bash "$copy/scripts/start.sh" >"$copy/second.log" 2>&1 || {
  echo "the second start failed:"; tail -n 30 "$copy/second.log"; exit 1
}

failed=0
prompt='输入【y 或回车】按照当前设置开始处理图片'
for log in first second; do
  if ! grep -q "$prompt" "$copy/$log.log"; then
    echo "the $log start did not reach the root menu"; failed=1
  fi
done
if ! grep -q 'Building CXX' "$copy/first.log"; then
  echo "the first start built nothing, so the second one proves nothing"; failed=1
fi
if grep -E 'Building|Linking|Installing' "$copy/second.log"; then
  echo "the second start built or installed something (lines above)"; failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "--- second start:"; cat "$copy/second.log"
fi
exit "$failed"
