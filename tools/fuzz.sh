#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang into build-fuzz/ and runs
# each of them, or the ones named, for a while. Inputs that crash, hang, trip a
# sanitizer or allocate too much land in build-fuzz/findings/<target>/; keep
# each under tests/fuzz/regressions/<target>/ once it is mended, and the normal
# test run replays it.
#
#   tools/fuzz.sh [--time SECONDS] [--build-only] [target...]
#
# Targets: dbf (tables, with an index after the marker "@@PTG-MDX@@"), mdx
# (index files), date (date texts), decimal (number texts). Needs clang++ and
# libFuzzer (Debian: clang, libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

ALL=(dbf mdx date decimal)
TIME=60
BUILD_ONLY=0
TARGETS=()
while (($#)); do
  case "$1" in
    --time) TIME=${2:?--time needs seconds}; shift 2 ;;
    --build-only) BUILD_ONLY=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *)
      [[ " ${ALL[*]} " == *" $1 "* ]] || { echo "fuzz.sh: no target $1 (${ALL[*]})" >&2; exit 2; }
      TARGETS+=("$1"); shift ;;
  esac
done
((${#TARGETS[@]})) || TARGETS=("${ALL[@]}")

command -v clang++ >/dev/null || { echo "fuzz.sh: needs clang++ (apt-get install clang libclang-rt-14-dev)" >&2; exit 1; }
BUILD=${FUZZ_BUILD:-build-fuzz}
cmake -S . -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPTGSZLAH_FUZZ=ON \
  -DPTGSZLAH_BUILD_UI=OFF -DPTGSZLAH_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}"
((BUILD_ONLY)) && exit 0

# The allocator's fill and a large quarantine cost more than they find here.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16}
status=0
for t in "${TARGETS[@]}"; do
  # New inputs go to the first folder, the build's own; the committed seeds
  # and findings are only read.
  dirs=("$BUILD/corpus/$t" "tests/fuzz/corpus/$t")
  [ -d "tests/fuzz/regressions/$t" ] && dirs+=("tests/fuzz/regressions/$t")
  mkdir -p "$BUILD/corpus/$t" "$BUILD/findings/$t"
  echo "== fuzz_$t for ${TIME}s"
  # -rss_limit_mb/-malloc_limit_mb: an allocation of a gigabyte is a finding;
  # -timeout: so is an input that takes 10 s.
  "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$TIME" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t/" "${dirs[@]}" || status=1
done
exit $status
