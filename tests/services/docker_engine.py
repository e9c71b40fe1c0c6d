"""A private docker engine and a local image registry for the tests.

dockerd runs as root with the vfs storage driver, no iptables and no bridge,
its data, exec root, pid file and socket in a temporary folder.  ``sudo``
resets the environment, so ``sudo docker`` never sees DOCKER_HOST: when the
system's default socket is free the engine listens there as well, and both
client forms (``docker`` with DOCKER_HOST, ``sudo docker`` without) reach the
same engine.  docker-registry serves on 127.0.0.1, which the engine treats as
an insecure (plain HTTP) registry by default.  Both are stopped by process id,
each step of the stop whatever the one before it did; a session killed
outright (no finaliser runs) still ends them, through the kernel's
parent-death signal.

    services = DockerServices.start()
    ...
    services.stop()
"""

import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import urllib.request

DEFAULT_SOCKET = "/var/run/docker.sock"


class ServiceError(RuntimeError):
    pass


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _stop(process, grace):
    # by process id, then wait: a zombie still answers kill(pid, 0)
    try:
        os.kill(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait()


def _orphan_guard():
    # The kernel sends SIGTERM to the daemon when the test process dies, so a
    # session killed outright (a CI time-out) leaves no engine running.
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "TERM"] if setpriv else []


def _mounts_under(root):
    mounts = []
    with open("/proc/self/mounts") as fp:
        for line in fp:
            point = line.split()[1].replace("\\040", " ")
            if point.startswith(root + "/"):
                mounts.append(point)
    return sorted(mounts, key=len, reverse=True)


def _is_socket(path):
    try:
        return stat.S_ISSOCK(os.lstat(path).st_mode)
    except OSError:
        return False


def _answers(path):
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(path)
        except OSError:
            return False
    return True


def unavailable():
    """Why the services cannot run here, or None."""
    if os.geteuid() != 0:
        return "the docker engine of the tests runs as root"
    for program in ("dockerd", "docker", "docker-registry"):
        if shutil.which(program) is None:
            return program + " is not installed"
    return None


class DockerServices:
    def __init__(self, root):
        self.root = root
        self.socket = os.path.join(root, "docker.sock")
        self.host = "unix://" + self.socket
        self.default_socket = False
        self.dockerd = None
        self.registry = None
        self.registry_port = None
        self._logs = []

    @property
    def registry_address(self):
        return "127.0.0.1:%d" % self.registry_port

    def env(self):
        env = dict(os.environ)
        env["DOCKER_HOST"] = self.host
        return env

    def docker(self, *args, check=True, timeout=300, **kwargs):
        return subprocess.run(["docker", *args], env=self.env(), check=check,
                              timeout=timeout, **kwargs)

    @classmethod
    def start(cls, timeout=60):
        reason = unavailable()
        if reason:
            raise ServiceError(reason)
        services = cls(tempfile.mkdtemp(prefix="brantle-docker-"))
        try:
            services._start_dockerd(timeout)
            services._start_registry(timeout)
        except BaseException:
            services.stop()
            raise
        return services

    def _log(self, name):
        log = open(os.path.join(self.root, name + ".log"), "wb")
        self._logs.append(log)
        return log

    def _start_dockerd(self, timeout):
        hosts = ["-H", self.host]
        # a socket file nobody answers on is left over; dockerd replaces it
        if not os.path.exists(DEFAULT_SOCKET) or not _answers(DEFAULT_SOCKET):
            hosts += ["-H", "unix://" + DEFAULT_SOCKET]
            self.default_socket = True
        data = os.path.join(self.root, "data")
        execroot = os.path.join(self.root, "exec")
        os.makedirs(data)
        os.makedirs(execroot)
        self.dockerd = subprocess.Popen(
            [*_orphan_guard(), "dockerd", "--storage-driver", "vfs", "--iptables=false",
             "--bridge=none", "--data-root", data, "--exec-root", execroot,
             "--pidfile", os.path.join(self.root, "docker.pid"), *hosts],
            stdout=self._log("dockerd"), stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.dockerd.poll() is not None:
                raise ServiceError("dockerd ended with status %d: %s"
                                   % (self.dockerd.returncode, self.log_tail("dockerd")))
            probe = subprocess.run(["docker", "version", "--format", "{{.Server.Version}}"],
                                   env=self.env(), capture_output=True, timeout=30)
            if probe.returncode == 0:
                return
            time.sleep(0.3)
        raise ServiceError("dockerd did not answer: " + self.log_tail("dockerd"))

    def _start_registry(self, timeout):
        self.registry_port = _free_port()
        storage = os.path.join(self.root, "registry")
        os.makedirs(storage)
        config = os.path.join(self.root, "registry.yml")
        with open(config, "w") as fp:
            fp.write("version: 0.1\nlog:\n  level: warn\nstorage:\n  filesystem:\n"
                     "    rootdirectory: %s\nhttp:\n  addr: %s\n"
                     % (storage, self.registry_address))
        self.registry = subprocess.Popen(
            [*_orphan_guard(), "docker-registry", "serve", config], stdout=self._log("registry"),
            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + timeout
        url = "http://%s/v2/" % self.registry_address
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        while time.time() < deadline:
            if self.registry.poll() is not None:
                raise ServiceError("docker-registry ended: " + self.log_tail("registry"))
            try:
                with opener.open(url, timeout=5) as response:
                    if response.status == 200:
                        return
            except OSError:
                time.sleep(0.2)
        raise ServiceError("docker-registry did not answer: " + self.log_tail("registry"))

    def log_tail(self, name, lines=20):
        try:
            with open(os.path.join(self.root, name + ".log"), errors="replace") as fp:
                return "".join(fp.readlines()[-lines:])
        except OSError:
            return ""

    def stop(self):
        try:
            if self.registry is not None:
                _stop(self.registry, 10)
        finally:
            try:
                if self.dockerd is not None:
                    self._stop_dockerd()
            finally:
                self._clean_up()

    def _stop_dockerd(self):
        # containers first, so that dockerd can shut down quickly
        try:
            if self.dockerd.poll() is None:
                listing = subprocess.run(["docker", "ps", "-q"], env=self.env(),
                                         capture_output=True, text=True, timeout=30)
                ids = listing.stdout.split()
                if ids:
                    subprocess.run(["docker", "kill", *ids], env=self.env(),
                                   capture_output=True, timeout=60)
        finally:
            _stop(self.dockerd, 30)

    def _clean_up(self):
        for log in self._logs:
            log.close()
        # A dockerd that had to be killed leaves its data-root mount and the
        # socket it took over; nothing else would ever remove them.
        for point in _mounts_under(self.root):
            subprocess.run(["umount", "-l", point], capture_output=True, timeout=60)
        if self.default_socket and _is_socket(DEFAULT_SOCKET) \
                and not _answers(DEFAULT_SOCKET):
            try:
                os.unlink(DEFAULT_SOCKET)
            except OSError:
                pass
        subprocess.run(["rm", "-rf", "--one-file-system", self.root], timeout=300)
