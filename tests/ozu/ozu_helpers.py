import gzip
import io
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from types import SimpleNamespace

import pytest

from brantle.blackbox import ozu

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "services"))

import docker_engine  # noqa: E402

FAKE_DOCKER = os.path.join(HERE, "fake_docker.py")


def make_archive(index, solvers, setup, extra=()):
    """The bytes of a registry archive (list.tgz)."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as tar:
        members = [("index.json", index)]
        for entry in index:
            members.append((str(entry) + "/solvers.json", solvers[entry]))
            members.append((str(entry) + "/setup.json", setup.get(entry, {})))
        for name, doc in list(members) + list(extra):
            data = json.dumps(doc).encode() if not isinstance(doc, bytes) else doc
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return buf.getvalue()


# alpha (ok) and beta (FIXME crash) in 2002, gamma (no status) in 2003
ABG = dict(
    index=["2003", "2002"],
    solvers={"2002": {"alpha": {"status": "ok", "name": "Alpha"},
                      "beta": {"status": "FIXME crash"}},
             "2003": {"gamma": {"tracks": ["main", "parallel"]}}},
    setup={"2002": {}, "2003": {}},
)


# Registry records of bad shapes, each put beside a good entry: into it (a
# solver "delta" of its own) or as an entry "2020" of their own; and the one
# warning each gives, for the good entry GOOD.
BAD_SHAPES = {
    "unknown-field": ("2020", {"delta": {"status": "ok"}}, {"image_name": "{NOPE}:x"},
                      "the registry entry '2020': no image name can be made of its "
                      "image_name \"{NOPE}:x\" (unknown field NOPE)"),
    "number-template": ("2020", {"delta": {}}, {"image_name": 5},
                        "the registry entry '2020': no image name can be made of its "
                        "image_name 5 (not a text)"),
    "open-brace": ("2020", {"delta": {}}, {"image_name": "{SOLVER:x"},
                   "the registry entry '2020': no image name can be made of its image_name "
                   "\"{SOLVER:x\" (Single '{' encountered in format string)"),
    "solvers-list": ("2020", ["delta"], {},
                     "the registry entry '2020': its solvers.json is not a JSON object"),
    "setup-list": ("2020", {"delta": {}}, ["x"],
                   "the registry entry '2020': its setup.json is not a JSON object"),
    "record-text": ("GOOD", {"delta": "ok"}, {},
                    "the image 'delta:GOOD' of the registry entry 'GOOD': its record is not a "
                    "JSON object"),
    "status-number": ("GOOD", {"delta": {"status": 1}}, {},
                      "the image 'delta:GOOD' of the registry entry 'GOOD': its status is not "
                      "a text"),
    "tracks-text": ("GOOD", {"delta": {"status": "ok", "tracks": "main"}}, {},
                    "the image 'delta:GOOD' of the registry entry 'GOOD': its tracks are not a "
                    "list of texts"),
    "setup-part": ("GOOD", {"delta": {"status": "ok"}}, {"delta": "x"},
                   "the image 'delta:GOOD' of the registry entry 'GOOD': its part of "
                   "setup.json is not a JSON object"),
}


def with_bad_shape(index, solvers, setup, shape):
    """index, solvers and setup maps of a registry whose first entry is good,
    with the shape of BAD_SHAPES added."""
    entry, bad_solvers, bad_setup, _ = BAD_SHAPES[shape]
    good = index[0]
    solvers = dict(solvers)
    setup = dict(setup)
    if entry == "GOOD":
        solvers[good] = dict(solvers[good], **bad_solvers)
        setup[good] = dict(setup.get(good, {}), **bad_setup)
        return list(index), solvers, setup
    solvers[entry] = bad_solvers
    setup[entry] = bad_setup
    return list(index) + [entry], solvers, setup


def bad_shape_warning(shape, good):
    return BAD_SHAPES[shape][3].replace("GOOD", good)


@pytest.fixture
def install_registry(tmp_path, monkeypatch):
    """Installs a test-made archive as the tool's fresh cache; any download
    fails the test."""
    cache = tmp_path / "cache"
    cache.mkdir()

    def install(index, solvers, setup, extra=()):
        path = cache / "list.tgz"
        path.write_bytes(make_archive(index, solvers, setup, extra))
        return path

    def no_download(*args, **kwargs):
        raise AssertionError("unexpected download")

    monkeypatch.setattr(ozu, "cache_dir", str(cache))
    monkeypatch.setattr(ozu, "cache_file", str(cache / "list.tgz"))
    monkeypatch.setattr(ozu, "urlopen", no_download)
    return install


@pytest.fixture(autouse=True)
def restore_sigint():
    handler = signal.getsignal(signal.SIGINT)
    opts = list(ozu._docker_opts)
    yield
    signal.signal(signal.SIGINT, handler)
    ozu._docker_opts[:] = opts


def run_tool(args, cwd=None, env=None, ns=None, timeout=120, **kwargs):
    """The tool as a program in a child interpreter."""
    code = "import brantle.blackbox.ozu as o\n"
    if ns:
        code += "o.DOCKER_NS = %r\n" % ns
    code += "o.main()\n"
    return subprocess.run([sys.executable, "-c", code, *args], cwd=cwd, env=env,
                          capture_output=True, text=True, timeout=timeout, **kwargs)


def cache_env(tmp_path, archive_bytes, **extra):
    """Environment for a child tool whose user cache holds the archive."""
    xdg = tmp_path / "xdg"
    (xdg / "ozu").mkdir(parents=True, exist_ok=True)
    (xdg / "ozu" / "list.tgz").write_bytes(archive_bytes)
    env = dict(os.environ, XDG_CACHE_HOME=str(xdg), no_proxy="*")
    env.update(extra)
    return env


# ---------------------------------------------------------------- fake docker

class FakeDocker:
    """A docker client that logs its argv and answers from a JSON config.

    Its folder (plus a fake sudo when asked) is alone on PATH, so the real
    client is never reached."""

    def __init__(self, root, monkeypatch):
        self.bin = root / "fakebin"
        self.bin.mkdir()
        self.log = root / "docker.log"
        self.config_path = root / "docker.json"
        self.config = {}
        docker = self.bin / "docker"
        docker.write_text("#!%s\n" % sys.executable + open(FAKE_DOCKER).read())
        docker.chmod(0o755)
        self.save()
        monkeypatch.setenv("PATH", str(self.bin))
        monkeypatch.setenv("FAKE_DOCKER_LOG", str(self.log))
        monkeypatch.setenv("FAKE_DOCKER_CONFIG", str(self.config_path))
        # the docker group decides the prefix; default: a member
        monkeypatch.setattr(ozu, "on_linux", True)
        self.monkeypatch = monkeypatch
        self.member(True)

    def member(self, yes):
        gid = 4242
        self.monkeypatch.setattr(ozu.grp, "getgrnam",
                                 lambda name: SimpleNamespace(gr_gid=gid))
        self.monkeypatch.setattr(ozu.os, "getgroups",
                                 lambda: [gid] if yes else [0])

    def with_sudo(self):
        sudo = self.bin / "sudo"
        sudo.write_text("#!%s\nimport os, sys\nos.execvp(sys.argv[1], sys.argv[1:])\n"
                        % sys.executable)
        sudo.chmod(0o755)

    def save(self):
        self.config_path.write_text(json.dumps(self.config))

    def set(self, **config):
        self.config.update(config)
        self.save()

    def calls(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines()]

    def commands(self, sub=None):
        return [c for c in self.calls() if sub is None or (c and c[0] == sub)]


@pytest.fixture
def fake_docker(tmp_path, monkeypatch):
    return FakeDocker(tmp_path, monkeypatch)


# ---------------------------------------------------------------- loopback HTTP

class Server:
    def __init__(self):
        self.routes = {}
        self.hits = []
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                server.hits.append(self.path)
                route = server.routes.get(self.path)
                if route is None:
                    self.send_error(404)
                    return
                status, headers, body = route(self) if callable(route) else route
                # a status may come with a reason phrase of its own
                self.send_response(*status if isinstance(status, tuple) else (status,))
                for key, value in headers.items():
                    self.send_header(key, value)
                if "Content-Length" not in headers:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture
def http_server(monkeypatch):
    monkeypatch.setenv("no_proxy", "*")
    server = Server()
    yield server
    server.close()


# ---------------------------------------------------------------- checkouts

def make_checkout(root, index, solvers, setup, files=None):
    """A checkout of the image repository: index.json, entry documents,
    further files, and an ozu.py that hands over to the installed tool."""
    root.mkdir(parents=True, exist_ok=True)
    (root / "index.json").write_text(json.dumps(index))
    for entry in index:
        d = root / str(entry)
        d.mkdir(exist_ok=True)
        (d / "solvers.json").write_text(json.dumps(solvers[entry]))
        (d / "setup.json").write_text(json.dumps(setup.get(entry, {})))
    (root / "ozu.py").write_text("from brantle.blackbox.ozu import main\n")
    for name, content in (files or {}).items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(content)
    return root


# ---------------------------------------------------------------- CNF helpers

def php_cnf(n):
    """Pigeon-hole formula: n+1 pigeons, n holes (unsatisfiable, hard)."""
    var = lambda p, h: p * n + h + 1  # noqa: E731
    clauses = [[var(p, h) for h in range(n)] for p in range(n + 1)]
    for h in range(n):
        for p in range(n + 1):
            for q in range(p + 1, n + 1):
                clauses.append([-var(p, h), -var(q, h)])
    return (n + 1) * n, clauses


def dimacs(nvars, clauses):
    return "p cnf %d %d\n" % (nvars, len(clauses)) + "".join(
        " ".join(map(str, c)) + " 0\n" for c in clauses)


SAT_CLAUSES = [[1, 2], [-1, 3], [-2, -3], [2, 3, 4], [-4, 1]]
UNSAT_CLAUSES = [[1, 2], [1, -2], [-1, 2], [-1, -2]]


def satisfies(model, clauses):
    true = set(model)
    return all(any(lit in true for lit in c) for c in clauses)


def model_from(output):
    model = []
    for line in output.splitlines():
        if line.startswith("v "):
            model += [int(x) for x in line[2:].split() if x != "0"]
    return model


# ---------------------------------------------------------------- trees

def snapshot(root):
    """Everything below ``root``: kind, mode, bytes and mtime of files, link
    targets."""
    shot = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                shot[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                shot[rel] = ("dir", stat.S_IMODE(st.st_mode))
            else:
                with open(path, "rb") as fp:
                    shot[rel] = ("file", stat.S_IMODE(st.st_mode), st.st_mtime_ns, fp.read())
    return shot


# ---------------------------------------------------------------- real engine

@pytest.fixture(scope="session")
def docker_services():
    reason = docker_engine.unavailable()
    if reason is None and shutil.which("gcc") is None:
        reason = "gcc is needed to build the test images' entry point"
    if reason is None and shutil.which("cadical") is None:
        reason = "cadical is not installed"
    if reason:
        if os.environ.get("CI"):
            pytest.fail("docker services unavailable: " + reason)
        pytest.skip(reason)
    try:
        services = docker_engine.DockerServices.start()
    except docker_engine.ServiceError as error:
        if os.environ.get("CI"):
            pytest.fail("docker services did not start: %s" % error)
        pytest.skip("docker services did not start: %s" % error)
    try:
        images = _build_images(services)
        yield SimpleNamespace(services=services, **images)
    finally:
        services.stop()


def _libraries(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    libs = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts and len(parts) >= 3 and parts[2].startswith("/"):
            libs.append(parts[2])
        elif parts and parts[0].startswith("/"):
            libs.append(parts[0])
    return libs


def _rootfs_tar(path, entry, solvers=False, special=False):
    # a root folder without shell or package manager: the solver's and tar's
    # shared libraries, tar (extraction runs it as entry point) and the entry;
    # special adds a FIFO solvers/null, which extraction refuses
    cadical = shutil.which("cadical")
    tar_prog = shutil.which("tar")
    with tarfile.open(path, "w") as tar:
        for d in ("tmp", "data", "solvers", "usr/bin", "lib64", "lib/x86_64-linux-gnu"):
            info = tarfile.TarInfo(d)
            info.type = tarfile.DIRTYPE
            info.mode = 0o1777 if d == "tmp" else 0o755
            tar.addfile(info)
        for lib in set(_libraries(cadical) + _libraries(tar_prog)):
            real = os.path.realpath(lib)
            if os.path.basename(lib).startswith("ld-linux"):
                arcname = "lib64/" + os.path.basename(lib)
            else:
                arcname = "lib/x86_64-linux-gnu/" + os.path.basename(lib)
            tar.add(real, arcname=arcname)
        tar.add(os.path.realpath(tar_prog), arcname="usr/bin/tar")
        tar.add(entry, arcname="entry")
        if solvers:
            tar.add(os.path.realpath(cadical), arcname="solvers/cadical")
        if special:
            info = tarfile.TarInfo("solvers/null")
            info.type, info.mode = tarfile.FIFOTYPE, 0o644
            tar.addfile(info)


def _build_images(services):
    work = os.path.join(services.root, "images")
    os.makedirs(work)
    entry = os.path.join(work, "entry")
    subprocess.run(["gcc", "-static", "-O2", "-o", entry,
                    os.path.join(HERE, "images", "entry.c"), "-lz"],
                   check=True, timeout=120, capture_output=True)
    reg = services.registry_address
    rootfs = reg + "/ozu-test/rootfs:1"
    ns = reg + "/ozu"
    solver = ns + "/cadical:sc2021"
    _rootfs_tar(os.path.join(work, "rootfs.tar"), entry)
    _rootfs_tar(os.path.join(work, "solver.tar"), entry, solvers=True)
    change = ["-c", 'ENTRYPOINT ["/entry"]']
    services.docker("import", *change, os.path.join(work, "rootfs.tar"), rootfs,
                    capture_output=True)
    services.docker("import", *change, os.path.join(work, "solver.tar"), solver,
                    capture_output=True)
    for ref in (rootfs, solver):
        services.docker("push", ref, capture_output=True)
    # gone locally: the first run of the tool has to pull it from the registry
    services.docker("rmi", solver, capture_output=True)
    # an image whose extraction is refused, kept local only
    _rootfs_tar(os.path.join(work, "special.tar"), entry, solvers=True, special=True)
    services.docker("import", *change, os.path.join(work, "special.tar"),
                    ns + "/cadical:" + SPECIAL_ENTRY, capture_output=True)
    return dict(ns=ns, rootfs=rootfs, solver=solver, registry=reg, work=work,
                entry=entry)


SPECIAL_ENTRY = "special"


SC2021 = dict(
    index=["sc2021"],
    solvers={"sc2021": {"cadical": {"name": "CaDiCaL", "status": "ok", "call": "cadical",
                                    "args": ["FILECNF"], "gz": True}}},
    setup={"sc2021": {"base_from": "debian:12"}},
)


@pytest.fixture
def engine(docker_services, tmp_path, monkeypatch, install_registry):
    """The real engine for one test: the tool's namespace in the local
    registry, the sc2021 registry as its cache, both client forms working."""
    services = docker_services.services
    monkeypatch.setattr(ozu, "DOCKER_NS", docker_services.ns)
    monkeypatch.setenv("DOCKER_HOST", services.host)
    install_registry(**SC2021)
    groups = os.getgroups()
    if not services.default_socket:
        # sudo would not find the engine: use the group instead
        os.setgroups(groups + [ozu.grp.getgrnam("docker").gr_gid])
    yield docker_services
    os.setgroups(groups)


def wait_for(predicate, timeout=60, step=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


def gz_bytes(text):
    return gzip.compress(text.encode())
