#!/usr/bin/env bash
# The system packages of the set-up (scripts/setup.sh).
#
#   bash scripts/setup-packages.sh           what the demo needs
#   bash scripts/setup-packages.sh --tests   also what the tests need
#
# Installs only what is missing, with apt-get, as root or through sudo.
set -euo pipefail

tests=false
case "${1:-}" in
    "") ;;
    --tests) tests=true ;;
    *) echo "usage: bash scripts/setup-packages.sh [--tests]" >&2; exit 2 ;;
esac

# Building brantle and runsolver; unbuffer (expect) and CaDiCaL's program
# for the experiments.
packages=(build-essential zlib1g-dev libbz2-dev libcadical-dev make libnuma-dev expect cadical)
# clang's libFuzzer for the fuzz pass, swig for the SMAC venv's pyrfr, sudo
# for the docker client forms the tests try.
test_packages=(clang libclang-rt-14-dev swig sudo)
# The tests start these daemons themselves, on loopback: installing them
# must start none and leave none to start at boot.  containerd is docker's.
# They install without their recommended packages, which would bring more
# services (apparmor, needrestart) and nothing the tests use: docker runs
# with iptables, runc and tini, all of which it depends on, and the Slurm
# plugins the tests' queue loads are all in slurm-wlm-basic-plugins.
service_packages=(docker.io containerd docker-registry slurmctld slurmd munge)
# Where Debian's maintainer scripts ask whether they may start a service;
# another path tries the set-up without touching the system's.
policy=${BRANTLE_POLICY_RC_D:-/usr/sbin/policy-rc.d}

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"

missing_of() {
    local p
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || echo "$p"
    done
}

updated=false
apt_install() {
    [ $# -gt 0 ] || return 0
    if [ "$updated" = false ]; then
        $sudo apt-get update -qq
        updated=true
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@"
}

# A policy that refuses every start while the service packages install; the
# one in place before (docker images ship one) comes back afterwards, also
# when the install fails or is interrupted.
saved_policy=""
policy_written=false
restore_policy() {
    [ "$policy_written" = true ] || return 0
    if [ -n "$saved_policy" ]; then
        $sudo mv -f "$saved_policy" "$policy"
    else
        $sudo rm -f "$policy"
    fi
    policy_written=false
}

install_services() {
    [ $# -gt 0 ] || return 0
    trap restore_policy EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    if [ -e "$policy" ] || [ -L "$policy" ]; then
        saved_policy=$($sudo mktemp "$policy.saved-XXXXXX")
        $sudo mv -f "$policy" "$saved_policy"
    fi
    policy_written=true
    printf '#!/bin/sh\n# brantle set-up: no service starts while its packages install\nexit 101\n' \
        | $sudo tee "$policy" >/dev/null
    $sudo chmod 0755 "$policy"
    apt_install --no-install-recommends "$@"
    restore_policy
    trap - EXIT INT TERM
    # On a systemd machine the packages also enabled their units for boot.
    if command -v systemctl >/dev/null 2>&1; then
        local units
        units=$(dpkg -L "$@" 2>/dev/null \
                | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.(service|socket)$' \
                | xargs -r -n 1 basename | sort -u)
        if [ -n "$units" ]; then
            # shellcheck disable=SC2086
            $sudo systemctl disable --quiet $units \
                || echo "setup.sh: could not disable $units; they may start at boot" >&2
        fi
    fi
}

if [ "$tests" = true ]; then
    mapfile -t missing < <(missing_of "${packages[@]}" "${test_packages[@]}")
    mapfile -t missing_services < <(missing_of "${service_packages[@]}")
else
    mapfile -t missing < <(missing_of "${packages[@]}")
    missing_services=()
fi
apt_install "${missing[@]}"
install_services "${missing_services[@]}"
