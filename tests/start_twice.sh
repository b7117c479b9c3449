#!/usr/bin/env bash
# The README's start, twice, in a copy of the tracked tree: the first start
# builds the program and makes the samples; the second, with nothing
# changed, must build nothing and reach the root menu. Each start's output
# is shown line by line as it comes, so that the first one's build of
# several minutes shows it is going on.
#   start_twice.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?source folder}" && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")

# start NAME: the README's start in the copy, answered "x"; its output goes
# to NAME.log and, each line marked with NAME, to this script's output. The
# pipe is the point: the start reads its answer from it as a user's typing.
start() {
  printf 'x\n' | bash "$copy/scripts/start.sh" 2>&1 | tee "$copy/$1.log" | sed -u "s/^/[$1 start] /"
}

echo "the first start, which builds the program in a copy of the tree:"
start first || {
  echo "the first start failed (its output is above)"; exit 1
}
echo "the second start, which must build nothing:"
start second || {
  echo "the second start failed (its output is above)"; exit 1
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
exit "$failed"
