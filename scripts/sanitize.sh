#!/usr/bin/env bash
# Runs the binding and reader tests against a build of satwire, the solver
# plug-ins and the test plug-ins made with AddressSanitizer and
# UndefinedBehaviorSanitizer.  Needs scripts/setup.sh first (its .venv).
#
# Every process writes its sanitizer reports into one folder (children
# included, whose exit status a test may not look at); any report there
# fails the run, as does a failing test.  A leak counts when its allocation
# was made from this project's code; the interpreter's own leaks and those of
# third-party native modules do not.
#
#   bash scripts/sanitize.sh [extra pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
python=$repo/.venv/bin/python
# cmake (and the tests' tools) come from the venv.
export PATH="$repo/.venv/bin:$PATH"
out=$repo/build/sanitize
# Undefined behaviour traps (SIGILL), which AddressSanitizer reports with a
# stack into the report folder: g++'s UBSan runtime writes its own reports
# only on stderr when AddressSanitizer is loaded, where a child's are lost.
flags="-fsanitize=address,undefined -fsanitize-undefined-trap-on-error -fno-omit-frame-pointer -g -O1"

libasan=$(g++ -print-file-name=libasan.so)
libstdcxx=$(g++ -print-file-name=libstdc++.so)
[ -e "$libasan" ] && [ -e "$libstdcxx" ] || { echo "sanitize: no libasan/libstdc++ for g++" >&2; exit 1; }

# The binding and the shipped plug-ins, in a build folder of their own.
cmake -S . -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DPython_EXECUTABLE="$python" -DBRANTLE_BUILD_TOOLS=OFF >"$out.configure.log" 2>&1 ||
    { cat "$out.configure.log" >&2; exit 1; }
cmake --build "$out/build" -j "$(nproc)" >"$out.build.log" 2>&1 ||
    { tail -50 "$out.build.log" >&2; exit 1; }

# A package tree of its own: the Python sources with the sanitized native
# parts in their places.  It comes first on the path, before the venv's
# installed copy.
site=$out/site
rm -rf "$site"
mkdir -p "$site"
cp -r brantle "$site/brantle"
find "$site/brantle" -name '*.so' -delete
find "$site/brantle" -name __pycache__ -prune -exec rm -rf {} +
cp "$out"/build/Framework/satwire*.so "$site/brantle/solvers/sat/"
mkdir -p "$site/brantle/solvers/sat/solvers"
cp "$out"/build/plugins/cadical/cadical.so "$out"/build/plugins/glucose41/glucose41.so \
    "$site/brantle/solvers/sat/solvers/"

# The test plug-ins, sanitized too; the tests use this folder as it is.
cmake -S tests/plugins -B "$out/test-plugins" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >>"$out.configure.log" 2>&1 ||
    { cat "$out.configure.log" >&2; exit 1; }
cmake --build "$out/test-plugins" -j "$(nproc)" >>"$out.build.log" 2>&1 ||
    { tail -50 "$out.build.log" >&2; exit 1; }

reports=$out/reports
rm -rf "$reports"
mkdir -p "$reports"

export LD_PRELOAD="$libasan:$libstdcxx"
export PYTHONMALLOC=malloc
export PYTHONPATH=$site
# Leaks do not change exit statuses (tests check their children's); the
# reports are judged below.  Stack-use-after-return detection would need a
# fake stack for the interpreter's deep recursion: left off.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=40:halt_on_error=1:detect_stack_use_after_return=0:handle_sigill=1:handle_abort=1"
export LSAN_OPTIONS="exitcode=0"
export BRANTLE_TEST_PLUGINS=$out/test-plugins
export BRANTLE_SOLVERS=$out/test-plugins
export BRANTLE_SANITIZED=1

# The binding's tests, the readers' and the literals' conversion.  Tests
# that push megabytes through the scanner take about a minute each under the
# sanitizer: of the far-into-the-file failures only the plain syntax error
# runs here (with the plug-in error of a big read), which goes through the
# same threaded road as the compressed and cut-short cases.
status=0
(cd tests && "$python" -m pytest -q -p no:cacheprovider binding readers \
    formulas/test_varmanager.py \
    -k "not many_blocks and not (far_into_the_file and (gzip or bzip2 or cut))" "$@") || status=$?

# Any report but a leak fails.  A leak fails when the first frame outside
# the allocators (the sanitizer runtime, libstdc++, libc) lies in this
# project's native code (its sources or its build); a leak that the
# interpreter or a third-party module (under .venv) made on its own is
# left alone.
env -u LD_PRELOAD "$python" - "$reports" "$repo" <<'PY' || status=1
import os, re, sys
reports, repo = sys.argv[1], os.path.realpath(sys.argv[2])
allocators = ("libsanitizer", "libasan", "libstdc++", "libc.so", "libgcc_s", "/sysdeps/", "/malloc/")
frame = re.compile(r"^\s+#\d+ 0x[0-9a-f]+ (.*)$")
def ours(where):
    return repo + "/" in where and repo + "/.venv/" not in where
bad = 0
files = sorted(os.listdir(reports))
for name in files:
    text = open(os.path.join(reports, name), errors="replace").read()
    for block in re.split(r"\n(?=\S)", text):
        head = block.strip().splitlines()[0] if block.strip() else ""
        if re.match(r"(Direct|Indirect) leak of ", head):
            owner = ""
            for line in block.splitlines()[1:]:
                m = frame.match(line)
                if m and not any(a in m.group(1) for a in allocators):
                    owner = m.group(1)
                    break
            if ours(owner):
                bad += 1
                print("==== project leak (%s)\n%s" % (name, block.strip()[:4000]), file=sys.stderr)
        elif re.search(r"ERROR: AddressSanitizer|runtime error:", block):
            bad += 1
            print("==== report (%s)\n%s" % (name, text.strip()[:6000]), file=sys.stderr)
print("sanitize: %d report file(s), %d finding(s) in the project" % (len(files), bad))
sys.exit(1 if bad else 0)
PY

if [ "$status" -ne 0 ]; then
    echo "sanitize: FAILED" >&2
else
    echo "sanitize: clean"
fi
exit "$status"
