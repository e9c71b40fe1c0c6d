"""Which system packages each command's set-up installs, and that the test
command's services start neither while they install nor at boot: the real
set-up script against stand-ins of dpkg, apt-get and systemctl, which
record what they are asked and which service-start policy is in force."""
import os
import re
import stat
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]

FAKES = {
    "dpkg": r"""#!/bin/bash
case "$1" in
    -s) grep -qxF "$2" "$STATE/installed" ;;
    -L) shift
        for p in "$@"; do
            case "$p" in
                docker.io) printf '/lib/systemd/system/docker.service\n/lib/systemd/system/docker.socket\n/usr/share/doc/docker.io/README\n' ;;
                slurmd) printf '/usr/lib/systemd/system/slurmd.service\n/lib/systemd/system/slurmd@.service\n' ;;
                *) echo "/lib/systemd/system/$p.service" ;;
            esac
        done ;;
esac
""",
    "apt-get": r"""#!/bin/bash
if [ -x "$BRANTLE_POLICY_RC_D" ]; then "$BRANTLE_POLICY_RC_D" munge start; policy=$?; else policy=none; fi
echo "$* | policy $policy" >> "$STATE/apt.log"
if [ "$1" = install ]; then
    shift 3
    for p in "$@"; do
        case "$p" in -*) continue ;; esac
        [ "$p" = "${FAIL_ON:-}" ] && exit 100
        [ "$p" = "${INTERRUPT_ON:-}" ] && kill -TERM "$PPID"
        echo "$p" >> "$STATE/installed"
    done
fi
exit 0
""",
    "systemctl": "#!/bin/bash\necho \"$*\" >> \"$STATE/systemctl.log\"\n",
    "sudo": "#!/bin/bash\nexec \"$@\"\n",
}

DEMO = ["build-essential", "zlib1g-dev", "libbz2-dev", "libcadical-dev", "make", "libnuma-dev", "expect",
        "cadical"]
TOOLS = ["clang", "libclang-rt-14-dev", "swig", "sudo"]
SERVICES = ["docker.io", "containerd", "docker-registry", "slurmctld", "slurmd", "munge"]
UNITS = ("containerd.service docker-registry.service docker.service docker.socket munge.service "
         "slurmctld.service slurmd.service")
MINE = "#!/bin/sh\n# the machine's own\nexit 0\n"


@pytest.fixture
def packages(tmp_path):
    """Runs the package step with the stand-ins; `installed` lists what dpkg
    knows before, `own_policy` puts a policy of the machine's own in place."""
    fakes = tmp_path / "bin"
    fakes.mkdir()
    for name, text in FAKES.items():
        (fakes / name).write_text(text)
        (fakes / name).chmod(0o755)
    state = tmp_path / "state"
    state.mkdir()
    sbin = tmp_path / "sbin"
    sbin.mkdir()
    policy = sbin / "policy-rc.d"

    def run(*args, installed=(), own_policy=True, fail_on="", interrupt_on=""):
        (state / "installed").write_text("".join(p + "\n" for p in installed))
        if own_policy:
            policy.write_text(MINE)
            policy.chmod(0o750)
        env = dict(os.environ, PATH=str(fakes) + os.pathsep + os.environ["PATH"], STATE=str(state),
                   BRANTLE_POLICY_RC_D=str(policy), FAIL_ON=fail_on, INTERRUPT_ON=interrupt_on)
        done = subprocess.run(["bash", str(REPO / "scripts" / "setup-packages.sh"), *args], env=env,
                              capture_output=True, text=True, timeout=60)
        logs = {name: (state / (name + ".log")).read_text().splitlines()
                if (state / (name + ".log")).exists() else [] for name in ("apt", "systemctl")}
        for name in ("apt", "systemctl"):
            (state / (name + ".log")).unlink(missing_ok=True)
        return done, logs

    return run, policy


def test_demo_installs_no_service(packages):
    run, policy = packages
    done, logs = run()
    assert done.returncode == 0, done.stderr
    assert logs["apt"] == ["update -qq | policy 0", "install -y -qq " + " ".join(DEMO) + " | policy 0"]
    assert logs["systemctl"] == []
    assert policy.read_text() == MINE


@pytest.mark.parametrize("own_policy", [True, False])
def test_tests_install_services_that_never_start(packages, own_policy):
    run, policy = packages
    done, logs = run("--tests", own_policy=own_policy)
    assert done.returncode == 0, done.stderr
    before = "0" if own_policy else "none"
    assert logs["apt"] == [
        "update -qq | policy " + before,
        "install -y -qq " + " ".join(DEMO + TOOLS) + " | policy " + before,
        # every start refused while the services install, and none of
        # their recommended packages installed
        "install -y -qq --no-install-recommends " + " ".join(SERVICES) + " | policy 101",
    ]
    assert logs["systemctl"] == ["disable --quiet " + UNITS]
    assert sorted(os.listdir(policy.parent)) == (["policy-rc.d"] if own_policy else [])
    if own_policy:
        assert policy.read_text() == MINE and stat.S_IMODE(policy.stat().st_mode) == 0o750


@pytest.mark.parametrize("own_policy", [True, False])
@pytest.mark.parametrize("failure, status", [
    (dict(fail_on="slurmd"), 100),
    # the set-up itself is stopped while apt-get runs
    (dict(interrupt_on="slurmd"), 143),
])
def test_a_failed_install_puts_the_policy_back(packages, own_policy, failure, status):
    run, policy = packages
    done, logs = run("--tests", own_policy=own_policy, **failure)
    assert done.returncode == status, done.stderr
    assert logs["apt"][-1].endswith("| policy 101")
    assert logs["systemctl"] == []
    assert sorted(os.listdir(policy.parent)) == (["policy-rc.d"] if own_policy else [])
    if own_policy:
        assert policy.read_text() == MINE


def test_only_what_is_missing_is_installed(packages):
    run, policy = packages
    done, logs = run("--tests", installed=DEMO + TOOLS + SERVICES, own_policy=False)
    assert done.returncode == 0, done.stderr
    assert logs == {"apt": [], "systemctl": []}
    assert not policy.exists()
    done, logs = run("--tests", installed=DEMO + TOOLS + ["docker.io", "containerd"], own_policy=False)
    assert logs["apt"][-1] == ("install -y -qq --no-install-recommends docker-registry slurmctld slurmd munge"
                               " | policy 101")
    # units that were there before are left as their owner set them
    assert logs["systemctl"] == ["disable --quiet docker-registry.service munge.service slurmctld.service "
                                 "slurmd.service"]


def test_readme_lists_what_each_command_installs(packages):
    run, _ = packages
    readme = (REPO / "README.md").read_text()
    rows = {}
    for command in ("demo", "test"):
        row = re.search(r"^\| `bash scripts/" + command + r"\.sh` \|(.*)\|$", readme, re.M)
        assert row, command
        rows[command] = re.findall(r"`([^`]+)`", row.group(1))
    installed = {}
    for command, args in (("demo", ()), ("test", ("--tests",))):
        _, logs = run(*args)
        installed[command] = [p for line in logs["apt"] if line.startswith("install ")
                              for p in line.split(" | ")[0].split()[3:] if not p.startswith("-")]
    assert sorted(rows["demo"]) == sorted(installed["demo"])
    assert sorted(rows["demo"] + rows["test"]) == sorted(installed["test"])
