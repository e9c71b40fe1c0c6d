#!/bin/sh
# Submit script that runs the jobs of a brantle running scenario on this machine.
#
# brantle calls it once per job with:
#   ENTRY SOLVER SLOTS OUT ERR SCENARIO execute TASK SEED SOLVER
# and it runs "ENTRY SCENARIO execute TASK SEED SOLVER" with standard output
# into OUT and standard error into ERR.
#
# BRANTLE_LOCAL_SLOTS (default 1) is how many slots may be busy at once.
# With 1, each job runs before the script returns, so submit ends when the
# last job has.  With more, a job starts in the background as soon as its
# SLOTS fit and the script returns at once; "local.sh --wait" then blocks
# until every job started that way has ended.  Running jobs are tracked in
# BRANTLE_LOCAL_STATE (default ~/.cache/brantle/local-jobs), one file per job.
set -eu

limit=${BRANTLE_LOCAL_SLOTS:-1}
state=${BRANTLE_LOCAL_STATE:-${HOME:-/tmp}/.cache/brantle/local-jobs}

# Slots held by jobs that are still alive; forgets the ones that ended.
busy() {
    total=0
    for token in "$state"/*.job; do
        [ -e "$token" ] || continue
        pid=${token##*/}; pid=${pid%%.*}
        if kill -0 "$pid" 2>/dev/null; then
            n=${token%.job}; n=${n##*.}
            total=$((total + n))
        else
            rm -f "$token"
        fi
    done
    echo "$total"
}

if [ "${1:-}" = "--wait" ]; then
    [ -d "$state" ] || exit 0
    while [ "$(busy)" -gt 0 ]; do sleep 0.05; done
    exit 0
fi

entry="$1"; slots="$3"; out="$4"; err="$5"
shift 5

if [ "$limit" -le 1 ]; then
    exec "$entry" "$@" >"$out" 2>"$err"
fi

mkdir -p "$state"
# A job wider than the machine still runs, alone.
[ "$slots" -le "$limit" ] || slots=$limit
while [ $(( $(busy) + slots )) -gt "$limit" ]; do sleep 0.05; done
"$entry" "$@" >"$out" 2>"$err" </dev/null &
: >"$state/$!.$slots.job"
