#!/bin/sh
# A short sanitizer pass over the DIMACS scanner, for CI: libFuzzer when
# clang has it, then the plain random/mutation driver.  Exits non-zero on a
# crash, a leak, undefined behaviour or a broken scanner property.
#
#   fuzz/run.sh [seconds for libFuzzer, default 35] [driver iterations, default 20000]
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(dirname "$HERE")
SECONDS_LF=${1:-35}
ITERATIONS=${2:-20000}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/scanner-fuzz.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

SOURCES="$HERE/scanner_check.cpp $ROOT/Framework/scanner.cpp $ROOT/Framework/Utils/bufferutil.cpp
 $ROOT/Framework/Utils/gzstreambuffer.cpp $ROOT/Framework/Utils/bz2streambuffer.cpp
 $ROOT/FrameworkInterface/pyexceptions.cpp"
INCLUDES="-I$HERE -I$ROOT/Framework -I$ROOT/Framework/Utils -I$ROOT/FrameworkInterface"
FLAGS="-std=c++17 -Wall -Wextra -g -O1 -pthread -fno-sanitize-recover=all"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The check writes its scratch files under TMPDIR.
export TMPDIR="$WORK"

if command -v clang++ >/dev/null 2>&1 &&
   # shellcheck disable=SC2086
   clang++ $FLAGS -fsanitize=fuzzer,address,undefined $INCLUDES "$HERE/scanner_fuzz.cpp" $SOURCES \
       -lz -lbz2 -o "$WORK/scanner_fuzz" 2>"$WORK/clang.log"; then
    mkdir -p "$WORK/corpus"
    cp "$HERE"/seeds/* "$WORK/corpus/"
    echo "libFuzzer: ${SECONDS_LF}s"
    "$WORK/scanner_fuzz" -max_total_time="$SECONDS_LF" -max_len=4096 -print_final_stats=1 \
        -dict="$HERE/dimacs.dict" -artifact_prefix="$WORK/" "$WORK/corpus" 2>"$WORK/fuzz.log" || {
        tail -n 60 "$WORK/fuzz.log"
        for crash in "$WORK"/crash-* "$WORK"/leak-* "$WORK"/timeout-*; do
            [ -e "$crash" ] && cp "$crash" "${HERE}/" && echo "kept $(basename "$crash") in fuzz/"
        done
        exit 1
    }
    grep -E "stat::number_of_executed_units" "$WORK/fuzz.log" || true
else
    echo "clang++ with libFuzzer not available; driver only"
fi

CXX=${CXX:-g++}
# shellcheck disable=SC2086
$CXX $FLAGS -fsanitize=address,undefined $INCLUDES "$HERE/fuzz_driver.cpp" $SOURCES -lz -lbz2 \
    -o "$WORK/fuzz_driver"
"$WORK/fuzz_driver" "$ITERATIONS" "$(date +%s)" "$HERE"/seeds/*
