#!/bin/sh
# Submit script that runs the jobs of a brantle running scenario on this machine.
#
# brantle calls it once per job with:
#   ENTRY SOLVER SLOTS OUT ERR SCENARIO execute TASK SEED SOLVER
# and it runs "ENTRY SCENARIO execute TASK SEED SOLVER" with standard output
# into OUT and standard error into ERR (neither may exist already: the script
# never writes into a file, or through a link, that was there before it).
#
# BRANTLE_LOCAL_SLOTS (default 1) is how many slots may be busy at once.
# With 1, each job runs before the script returns, so submit ends when the
# last job has.  With more, a job starts in the background as soon as its
# SLOTS fit and the script returns at once; "local.sh --wait" then blocks
# until every job started that way has ended, and a Ctrl-C of it stops them.
#
# Running jobs are tracked in a folder that only this user may use:
# BRANTLE_LOCAL_STATE if set, else brantle/local-jobs under XDG_CACHE_HOME,
# ~/.cache or XDG_RUNTIME_DIR, the first that is set.  With none of them the
# script refuses to run jobs side by side rather than share a folder with
# other users.  Slots are claimed under a lock (flock), so scripts started at
# the same moment never run more than the slots allow.
#
# A slot stays taken until every process of its job has ended, also when the
# job's runner was killed and left some behind: each process of a job
# carries the job's mark, BRANTLE_LOCAL_JOB, in its environment.

# A Ctrl-C of --wait counts from the first line: one that comes before the
# script knows its jobs is noted here and acted on as soon as it does.
[ "${1:-}" != --wait ] || trap 'interrupted=yes' INT
set -eu
set -C

limit=${BRANTLE_LOCAL_SLOTS:-1}

fail() {
    echo "local.sh: $*" >&2
    exit 1
}

# The state folder: private to this user, never a link.
state_folder() {
    if [ -n "${BRANTLE_LOCAL_STATE:-}" ]; then
        state=$BRANTLE_LOCAL_STATE
    elif [ -n "${XDG_CACHE_HOME:-}" ]; then
        state=$XDG_CACHE_HOME/brantle/local-jobs
    elif [ -n "${HOME:-}" ]; then
        state=$HOME/.cache/brantle/local-jobs
    elif [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        state=$XDG_RUNTIME_DIR/brantle/local-jobs
    else
        fail "no private folder for the state of running jobs: set HOME or BRANTLE_LOCAL_STATE"
    fi
    [ -L "$state" ] && fail "$state is a symbolic link; refusing to keep job state there"
    (umask 077 && mkdir -p "$state") || fail "cannot create $state"
    [ -d "$state" ] && [ ! -L "$state" ] && [ -O "$state" ] ||
        fail "$state is not a folder of this user; refusing to keep job state there"
    chmod 700 "$state"
}

# A job is named by its pid and its start time (field 22 of /proc/PID/stat),
# so that a pid taken over by another process later is not counted.
start_time() {
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    set -- ${stat##*) }
    [ "$#" -ge 20 ] && [ "$1" != Z ] && echo "${20}" || echo 0
}

# Whether a process that carries the job mark $1 still runs.
job_left() {
    grep -qsxFz "BRANTLE_LOCAL_JOB=$1" /proc/[0-9]*/environ
}

# Sets total to the slots held by jobs that are still alive; forgets the ones
# that ended.  It runs in this shell, not in a command substitution, which a
# Ctrl-C would cut short before the trap of --wait runs.
busy() {
    total=0
    for token in "$state"/*.job; do
        [ -e "$token" ] || [ -L "$token" ] || continue
        name=${token##*/}; name=${name%.job}
        pid=${name%%.*}; rest=${name#*.}
        started=${rest%%.*}; rest=${rest#*.}
        n=${rest%%.*}; mark=${rest#"$n"}; mark=${mark#.}
        if [ "$(start_time "$pid")" = "$started" ] && [ "$started" != 0 ]; then
            total=$((total + n))
        elif [ -n "$mark" ] && job_left "$mark"; then
            total=$((total + n))
        else
            rmdir "$token" 2>/dev/null || rm -f "$token"
        fi
    done
}

# What process $1 does with SIGINT: prints ignored, caught or default.  A job
# runner started in the background has it ignored, as every background
# command of a script, until its own handler is in place.
int_disposition() {
    masks=$(sed -n 's/^Sig\(Ign\|Cgt\):[[:space:]]*/\1 /p' "/proc/$1/status" 2>/dev/null) || masks=
    for kind in Ign Cgt; do
        mask=$(echo "$masks" | sed -n "s/^$kind //p")
        case $mask in
        *[2367abefABEF])
            [ "$kind" = Ign ] && echo ignored || echo caught
            return ;;
        esac
    done
    echo default
}

# A Ctrl-C of --wait stops the jobs it waits for: each runner is sent SIGINT
# once it takes it (a Ctrl-C that came while it was still starting was lost
# for it, and the runners of a submit that has already returned are not in
# this terminal's foreground at all), and the wait goes on until every job
# has stopped.  A second Ctrl-C ends the wait at once.
stop_jobs() {
    trap 'exit 130' INT
    echo "local.sh: interrupted while waiting for the jobs" >&2
    # Again: the Ctrl-C may have cut the first look at the folder short.
    state_folder
    told=" "
    while busy; [ "$total" -gt 0 ]; do
        for token in "$state"/*.job; do
            [ -e "$token" ] || continue
            name=${token##*/}; pid=${name%%.*}; rest=${name#*.}; started=${rest%%.*}
            case $told in *" $pid.$started "*) continue ;; esac
            [ "$(start_time "$pid")" = "$started" ] && [ "$started" != 0 ] || continue
            case $(int_disposition "$pid") in
            ignored) continue ;;
            # A handler is told once; a process with the default action may
            # have set SIGINT ignored by the time it comes, and is looked at
            # again.
            caught) told="$told$pid.$started " ;;
            esac
            kill -INT "$pid" 2>/dev/null || :
        done
        sleep 0.05
    done
    exit 130
}

if [ "${1:-}" = "--wait" ]; then
    trap stop_jobs INT
    [ -z "${interrupted:-}" ] || stop_jobs
    state_folder
    while busy; [ "$total" -gt 0 ]; do sleep 0.05; done
    exit 0
fi

entry="$1"; slots="$3"; out="$4"; err="$5"
shift 5

# noclobber refuses only a regular file: dash opens a FIFO or a device (or a
# link to one) that is already there without O_EXCL and writes into it.  A
# log path that exists in any form, a dangling link included, is refused.
refuse_existing_logs() {
    for log in "$out" "$err"; do
        if [ -e "$log" ] || [ -L "$log" ]; then
            fail "$log exists already; refusing to write a job's log there"
        fi
    done
}

refuse_existing_logs
if [ "$limit" -le 1 ]; then
    # One job after the other: the jobs of one submit share a mark, and the
    # next starts once nothing of the last one runs.
    mark=$PPID-$(start_time "$PPID")
    while job_left "$mark"; do sleep 0.05; done
    # Again after the wait, which may be long.
    refuse_existing_logs
    BRANTLE_LOCAL_JOB=$mark; export BRANTLE_LOCAL_JOB
    exec "$entry" "$@" >"$out" 2>"$err"
fi

command -v flock >/dev/null || fail "flock is needed to run jobs side by side"
state_folder
# A job wider than the machine still runs, alone.
[ "$slots" -le "$limit" ] || slots=$limit
# The lock is the state folder itself, opened for reading: no lock file that
# could be swapped for a link.
exec 9<"$state"
while :; do
    # Again at every turn: the wait for a slot may be long.
    refuse_existing_logs
    flock 9
    busy
    if [ $((total + slots)) -le "$limit" ]; then
        mark=$$-$(start_time $$)
        BRANTLE_LOCAL_JOB=$mark "$entry" "$@" >"$out" 2>"$err" </dev/null 9<&- &
        job=$!
        mkdir "$state/$job.$(start_time "$job").$slots.$mark.job"
        flock -u 9
        break
    fi
    flock -u 9
    sleep 0.05
done
