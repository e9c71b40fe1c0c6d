"""A private docker engine and a local image registry for the tests.

dockerd runs as root with the vfs storage driver, no iptables and no bridge,
its data, exec root, pid file and socket in a temporary folder.  ``sudo``
resets the environment, so ``sudo docker`` never sees DOCKER_HOST: when the
system's default socket is free the engine listens there as well, and both
client forms (``docker`` with DOCKER_HOST, ``sudo docker`` without) reach the
same engine.  docker-registry serves on 127.0.0.1, which the engine treats as
an insecure (plain HTTP) registry by default.  Both are stopped by process id.

    services = DockerServices.start()
    ...
    services.stop()
"""

import os
import shutil
import signal
import socket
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
            ["dockerd", "--storage-driver", "vfs", "--iptables=false", "--bridge=none",
             "--data-root", data, "--exec-root", execroot,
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
            ["docker-registry", "serve", config], stdout=self._log("registry"),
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
        if self.registry is not None:
            _stop(self.registry, 10)
        if self.dockerd is not None:
            # containers first, so that dockerd can shut down quickly
            if self.dockerd.poll() is None:
                listing = subprocess.run(["docker", "ps", "-q"], env=self.env(),
                                         capture_output=True, text=True, timeout=30)
                ids = listing.stdout.split()
                if ids:
                    subprocess.run(["docker", "kill", *ids], env=self.env(),
                                   capture_output=True, timeout=60)
            _stop(self.dockerd, 30)
        for log in self._logs:
            log.close()
        subprocess.run(["rm", "-rf", "--one-file-system", self.root], timeout=300)
