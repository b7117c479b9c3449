#!/usr/bin/env bash
# Builds the fuzz targets (the preset fuzz: clang 16, libFuzzer, address and
# undefined-behaviour sanitizers, in build-fuzz/) and runs each for the
# given number of seconds, 60 unless given, one after the other. Installs
# clang 16 first when it is missing (scripts/install-deps.sh --fuzz).
#
# Each target starts from a copy of its seeds in fuzz/corpus/<name>/, made
# in build-fuzz/corpus/<name>/, so that what the search adds never reaches
# the repository. The findings of the last run are in
# build-fuzz/findings/<name>/ and the fuzzer's whole output in
# build-fuzz/logs/<name>.log; a finding worth keeping as a regression test
# is copied into fuzz/corpus/<name>/ once it is fixed. One line per
# target:
#   <name>  runs <executions>  cov <edges>  ft <features>  findings <files>
# followed by the path of each finding. Exits 1 when any target found
# something or did not run to its end.
# Usage: scripts/fuzz.sh [seconds] [target...]   (every target unless named)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [seconds] [target...]  (a whole number of seconds, 60 unless given)" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
for name in "$@"; do
  if [ ! -f "fuzz/${name}_fuzz.cpp" ]; then
    echo "no fuzz target $name (fuzz/${name}_fuzz.cpp)" >&2
    exit 2
  fi
done

bash scripts/install-deps.sh --fuzz </dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build-fuzz
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    names+=("$(basename "$source" _fuzz.cpp)")
  done
fi

# Undefined behaviour already ends the run (-fno-sanitize-recover); the
# stack shows where.
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"

failed=0
for name in "${names[@]}"; do
  corpus="$out/corpus/$name"
  findings="$out/findings/$name"
  log="$out/logs/$name.log"
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings" "$out/logs"
  cp fuzz/corpus/"$name"/* "$corpus"/
  status=0
  "$out/${name}_fuzz" "$corpus" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o ' cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || true)
  ft=$(grep -o ' ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || true)
  found=()
  while IFS= read -r file; do found+=("$file"); done < <(find "$findings" -type f | sort)
  printf '%-18s runs %-10s cov %-6s ft %-7s findings %d\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${#found[@]}"
  for file in "${found[@]}"; do echo "    $file"; done
  if [ "${#found[@]}" -gt 0 ] || [ "$status" -ne 0 ]; then
    [ "${#found[@]}" -gt 0 ] || echo "    ended with status $status without a finding; see $log"
    failed=1
  fi
done
exit "$failed"
