#!/usr/bin/env bash
# One-node Slurm queue for the tests: munged, slurmctld and slurmd of this
# host, talking over loopback, with every key, socket, state file and log in
# a folder of the caller's choosing.  Nothing goes to /etc and no system
# service is touched.
#
#   slurm.sh start DIR   bring the queue up in DIR (created if missing); on
#                        success prints SLURM_CONF=DIR/slurm.conf and records
#                        the daemons' process ids in DIR/pids
#   slurm.sh stop DIR    cancel what is left in that queue, stop the daemons
#                        listed in DIR/pids by process id, newest first
#
# SLURM_TEST_CTLD_PORT / SLURM_TEST_SLURMD_PORT choose the ports (default
# 6817 / 6818).  Needs root: the daemons run jobs as the submitting user.
set -euo pipefail

log() { printf '[slurm.sh] %s\n' "$*" >&2; }

stop() {
    local dir=$1 pids=() names=() name pid i
    [ -f "$dir/pids" ] || return 0
    while read -r name pid; do names+=("$name"); pids+=("$pid"); done <"$dir/pids"
    # Jobs first: slurmstepd outlives slurmd, and its jobs would be orphaned.
    if [ -f "$dir/slurm.conf" ] && [ "${#pids[@]}" -ge 2 ] && kill -0 "${pids[1]}" 2>/dev/null; then
        export SLURM_CONF=$dir/slurm.conf
        local jobs; jobs=$(squeue -h -o %i 2>/dev/null | tr '\n' ' ' || true)
        if [ -n "${jobs// }" ]; then
            # shellcheck disable=SC2086
            scancel $jobs 2>/dev/null || true
            for _ in $(seq 1 80); do [ -z "$(squeue -h 2>/dev/null || true)" ] && break; sleep 0.25; done
        fi
    fi
    for (( i=${#pids[@]}-1; i>=0; i-- )); do
        pid=${pids[$i]}
        kill -0 "$pid" 2>/dev/null || continue
        kill -TERM "$pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        if kill -0 "$pid" 2>/dev/null; then
            log "${names[$i]} ($pid) ignored TERM, sending KILL"
            kill -KILL "$pid" 2>/dev/null || true
        fi
    done
    rm -f "$dir/pids"
}

start() {
    local dir=$1 ctld_port=${SLURM_TEST_CTLD_PORT:-6817} slurmd_port=${SLURM_TEST_SLURMD_PORT:-6818}
    local host node st i sock
    for prog in munged munge unmunge slurmctld slurmd sinfo sbatch squeue scancel; do
        command -v "$prog" >/dev/null || { log "$prog not installed"; return 1; }
    done
    [ "$(id -u)" = 0 ] || { log "needs root"; return 1; }
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # munged insists that every folder above its socket is searchable by all.
    chmod 755 "$dir"
    mkdir -p "$dir"/{munge/etc,munge/lib,munge/run,ctld,spool,log}
    chmod 700 "$dir"/munge/etc "$dir"/munge/lib
    chmod 755 "$dir"/munge "$dir"/munge/run
    head -c 1024 /dev/urandom >"$dir/munge/etc/munge.key"
    chmod 400 "$dir/munge/etc/munge.key"
    sock=$dir/munge/run/munge.socket
    : >"$dir/pids"

    munged -F --key-file="$dir/munge/etc/munge.key" --socket="$sock" \
        --pid-file="$dir/munge/run/munged.pid" --seed-file="$dir/munge/lib/munged.seed" \
        --log-file="$dir/log/munged.log" </dev/null >"$dir/log/munged.out" 2>&1 &
    echo "munged $!" >>"$dir/pids"
    local munged_pid=$! ok=""
    for _ in $(seq 1 50); do
        if munge -n -S "$sock" 2>/dev/null | unmunge -S "$sock" >/dev/null 2>&1; then ok=1; break; fi
        kill -0 "$munged_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$ok" ] || { log "munged is not answering on $sock"; return 1; }

    host=$(hostname -s)
    # The node's own hardware line, so that CPU and memory requests fit.
    node=$(slurmd -C | sed -n "1s/^NodeName=[^ ]*/NodeName=$host NodeAddr=127.0.0.1/p")
    cat >"$dir/slurm.conf" <<CONF
ClusterName=brantle-tests
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/ctld/slurmctld.pid
SlurmdPidFile=$dir/spool/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0
MpiDefault=none
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MailProg=/bin/true
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=300
KillWait=5
$node State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$dir/slurm.conf
    slurmctld -D -f "$SLURM_CONF" </dev/null >"$dir/log/slurmctld.out" 2>&1 &
    echo "slurmctld $!" >>"$dir/pids"
    local ctld_pid=$!
    slurmd -D -f "$SLURM_CONF" -N "$host" </dev/null >"$dir/log/slurmd.out" 2>&1 &
    echo "slurmd $!" >>"$dir/pids"
    local slurmd_pid=$!
    st=""
    for _ in $(seq 1 120); do
        st=$(sinfo -h -N -o %t 2>/dev/null || true)
        [ "$st" = idle ] && break
        kill -0 "$ctld_pid" 2>/dev/null || { log "slurmctld died"; return 1; }
        kill -0 "$slurmd_pid" 2>/dev/null || { log "slurmd died"; return 1; }
        sleep 0.25
    done
    [ "$st" = idle ] || { log "node not idle after 30 s (state '$st')"; return 1; }
    echo "SLURM_CONF=$SLURM_CONF"
}

case "${1:-}" in
    start)
        [ $# -eq 2 ] || { log "usage: slurm.sh start DIR"; exit 2; }
        if ! start "$2"; then
            for f in "$2"/log/munged.out "$2"/log/slurmctld.log "$2"/log/slurmd.log; do
                [ -s "$f" ] && { echo "---- $f (tail)" >&2; tail -n 12 "$f" >&2; }
            done
            stop "$2"
            exit 1
        fi
        ;;
    stop)
        [ $# -eq 2 ] || { log "usage: slurm.sh stop DIR"; exit 2; }
        stop "$2"
        ;;
    *)
        log "usage: slurm.sh {start|stop} DIR"; exit 2 ;;
esac
