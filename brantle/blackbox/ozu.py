import argparse
import copy
import email.utils
import fnmatch
import grp
import json
import os
from pathlib import Path
import platform
import posixpath
import pwd
import shutil
import signal
import subprocess
import sys
import re
import tarfile
import tempfile
import textwrap
import time
from urllib.error import HTTPError, URLError

from brantle.blackbox import childstop
from brantle.internalutils.usererrors import escape_controls, report_user_errors


# The command-line tool of the VUR Ozuvevur docker-image collection, a part of
# brantle: its containers run through the loop that the Ozu black box uses
# too, by brantle's rule for stop signals.  It keeps the collection's version
# number; in a checkout of the image repository it hands over to the
# checkout's ozu.py (see main).

__version__ = "1.2.1-dev"
DOCKER_NS = "ozu"
# Where the image registry archive is published; OZU_REGISTRY_URL points the
# tool at a mirror (or a test server) without editing the code.
REGISTRY_URL = os.environ.get(
    "OZU_REGISTRY_URL",
    "https://github.com/ozuvevur/docker-images/releases/download/list/list.tgz")
on_linux = platform.system() == "Linux"

# Downloads of solver sources from this host are spaced out a little, so a long
# fetch-sources run is not taken for abuse.
ARCHIVE_HOST = "github.com"


def urlopen(url):
    # Only downloads need urllib.request, and loading it costs every job that
    # imports the black boxes (a scenario's runs do) tens of milliseconds.
    from urllib.request import urlopen as open_url

    return open_url(url)


def color(s, color, mode=1):
    return "\033[" + str(mode) + ";" + str(color) + "m" + str(s) + "\033[0m"


def red(s):
    return color(s, 31)


def green(s):
    return color(s, 32)


def yellow(s):
    return color(s, 33)


def error(msg, exit=True):
    # "%s" % (msg,) so that a tuple is shown, not unpacked; a server's reason
    # phrase or a download error may carry terminal escapes
    sys.stderr.write("\033[1;31mERROR %s\033[0m\n" % (escape_controls("%s" % (msg,), keep="\n"),))
    if exit:
        raise SystemExit(1)


def warn(msg):
    sys.stderr.write("\033[1;33m! %s\033[0m\n" % (msg,))


def info(msg):
    sys.stderr.write("\033[92m+ %s\033[0m\n" % (msg,))


def in_repository():
    return os.path.isfile("index.json")


IN_REPOSITORY = in_repository()


def fetch_registry(args, opener):
    fp = opener("index.json")
    try:
        index = json.load(fp)
    finally:
        fp.close()
    registry = {}
    setup = {}
    for entry in sorted(index, key=_entry_text):
        text = _entry_text(entry)
        for doc, target in (("solvers.json", registry), ("setup.json", setup)):
            fp = opener(text + "/" + doc)
            try:
                target[entry] = json.load(fp)
            finally:
                fp.close()
    return registry, setup


def _entry_text(entry):
    return entry if isinstance(entry, str) else str(entry)


if not IN_REPOSITORY:
    from appdirs import user_cache_dir

    cache_validity = 14400
    cache_dir = user_cache_dir("ozu", "ozu")
    cache_file = os.path.join(cache_dir, "list.tgz")


def is_cache_valid(args):
    if args.refresh_list:
        return False
    if not os.path.exists(cache_file):
        return False
    age = time.time() - os.path.getmtime(cache_file)
    return age <= cache_validity


def refresh_cache(args, force=False):
    if not force and is_cache_valid(args):
        return
    os.makedirs(cache_dir, exist_ok=True)
    info("fetching " + REGISTRY_URL)
    try:
        response = urlopen(REGISTRY_URL)
    except OSError as e:
        raise _RegistryUnreachable(REGISTRY_URL, e) from e
    try:
        # A download cut short must not replace a good cache: a truncated
        # archive would count as fresh for hours.
        _replace_file(cache_file, response.read(), cache_dir, ".list-", ".tgz")
    finally:
        response.close()


class _RegistryUnreachable(URLError):
    # Says which address failed and how to choose another: urllib's own
    # text names neither.
    def __init__(self, url, cause):
        reason = str(cause) if isinstance(cause, HTTPError) else \
            str(getattr(cause, "reason", cause))
        super().__init__(reason)
        self.url = url

    def __str__(self):
        return ("cannot fetch the image list from " + self.url + " ("
                + escape_controls(self.reason) + "); the environment variable "
                "OZU_REGISTRY_URL sets its address")


def _replace_file(dest, data, folder, prefix, suffix="", mode=None):
    # Written aside in the same folder, then renamed over ``dest``: readers
    # see the old file or the whole new one, never a part.
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=prefix, suffix=suffix)
    try:
        if mode is not None:
            os.fchmod(fd, mode)
        with os.fdopen(fd, "wb") as fp:
            fp.write(data)
        os.replace(tmp, dest)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise


def _archive_opener(tar):
    def opener(name):
        member = tar.getmember(name)
        fp = tar.extractfile(member)
        if fp is None:
            raise KeyError("archive member %r holds no data" % (name,))
        return fp
    return opener


def get_registry(args):
    if IN_REPOSITORY:
        return fetch_registry(args, open)
    # One forced download repairs an unreadable cache; an archive that is
    # still unreadable after it is broken at the source, and retrying would
    # only download it again and again.
    for attempt in range(2):
        refresh_cache(args)
        try:
            tar = tarfile.open(cache_file)
            try:
                return fetch_registry(args, _archive_opener(tar))
            finally:
                tar.close()
        except tarfile.ReadError:
            if attempt:
                raise
            refresh_cache(args, True)


def _fill(template, variables):
    # str.format would let a downloaded template reach attributes, indexes
    # and huge field widths; only bare names and doubled braces are allowed.
    if not isinstance(template, str):
        raise AttributeError("'%s' object has no attribute 'format'"
                             % type(template).__name__)
    out = []
    i = 0
    n = len(template)
    while i < n:
        c = template[i]
        if c == "{":
            if template.startswith("{{", i):
                out.append("{")
                i += 2
                continue
            j = template.find("}", i + 1)
            if j < 0:
                raise ValueError("Single '{' encountered in format string")
            field = template[i + 1:j]
            if "{" in field:
                raise ValueError("unexpected '{' in field name")
            if ":" in field or "!" in field:
                raise ValueError("format specs and conversions are "
                                 "not supported: " + repr(field))
            if field == "" or field.isdigit():
                raise IndexError("positional field " + repr(field)
                                 + " in template " + repr(template))
            out.append(str(variables[field]))
            i = j + 1
        elif c == "}":
            if template.startswith("}}", i):
                out.append("}")
                i += 2
                continue
            raise ValueError("Single '}' encountered in format string")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def make_name(reg, cfg, entry, solver):
    template = cfg[entry].get("image_name", "{SOLVER}:{ENTRY}")
    return _fill(template, {"ENTRY": _entry_text(entry), "SOLVER": solver})


def is_no_pattern(spec):
    return not any(c in spec for c in "?[*")


re_image_name = re.compile(r"[a-zA-Z0-9\-_\.]+:[a-zA-Z0-9\-_\.]+")


def valid_name(name):
    return re_image_name.match(name)


def whole_name(name):
    """Whether the whole of ``name``, not just its start, has the name:tag
    form: only such a name is listed, or becomes a path or a docker
    argument."""
    return isinstance(name, str) and re_image_name.fullmatch(name) is not None


def docker_image(name):
    """The docker reference of a registry image name, refused unless the
    whole name has the name:tag form (it becomes a path and a docker
    argument)."""
    if not whole_name(name):
        error("invalid image name: '" + escape_controls(name) + "'")
    return DOCKER_NS + "/" + name


class Repository(object):
    def __init__(self, args):
        self.registry, self.setup = get_registry(args)
        self.images = {}
        self.names = []
        select_all = args.all if hasattr(args, "all") else True
        if hasattr(args, "pattern") and is_no_pattern(args.pattern):
            select_all = True
        select_fixme = select_all or bool(getattr(args, "fixme", False))
        select_unstable = select_all or bool(getattr(args, "unstable", False))
        select_stable = select_all or not (select_unstable or select_fixme)
        track = getattr(args, "track", None)
        select_tracks = {track} if track else None
        for entry in self.registry:
            for name, solver, record in _entry_solvers(self.registry, self.setup, entry):
                if hasattr(args, "pattern") and \
                        not fnmatch.fnmatchcase(name, args.pattern):
                    continue
                status = record.get("status", "unknown")
                if status == "ok":
                    if not select_stable:
                        continue
                elif status.startswith("FIXME"):
                    if not select_fixme:
                        continue
                elif not select_unstable:
                    continue
                tracks = record.get("tracks", [])
                if select_tracks and not select_tracks.intersection(tracks):
                    continue
                self.images[name] = {"entry": entry, "solver": solver}
                self.names.append(name)


def _entry_solvers(registry, setup, entry):
    """The image name, solver key and solver record of each solver of
    ``entry`` whose name and records can be used, in document order.  The
    rest is left out with one warning each, judged here, where the registry
    enters, for every command: one bad entry of a downloaded registry must
    not end commands about the others."""
    where = "the registry entry '" + escape_controls(_entry_text(entry)) + "'"
    solvers = registry[entry]
    entry_setup = setup[entry]
    if not isinstance(solvers, dict):
        warn("leaving out " + where + ": its solvers.json is not a JSON object")
        return
    if not isinstance(entry_setup, dict):
        warn("leaving out " + where + ": its setup.json is not a JSON object")
        return
    for solver in solvers:
        try:
            name = make_name(registry, setup, entry, solver)
        except (KeyError, IndexError, ValueError, AttributeError) as e:
            # the template is the entry's: every solver of it fails alike
            warn("leaving out " + where + ": no image name can be made of its "
                 "image_name " + escape_controls(json.dumps(entry_setup.get("image_name")))
                 + " (" + _template_fault(e) + ")")
            return
        if not whole_name(name):
            warn("leaving out the invalid image name '" + escape_controls(name) + "'")
            continue
        record = solvers[solver]
        fault = _record_fault(record, entry_setup.get(solver, {}))
        if fault:
            warn("leaving out the image '" + name + "' of " + where + ": " + fault)
            continue
        yield name, solver, record


def _template_fault(e):
    if isinstance(e, KeyError):
        return "unknown field " + escape_controls(_text(e.args[0]))
    if isinstance(e, AttributeError):
        return "not a text"
    return escape_controls(str(e))


def _record_fault(record, solver_setup):
    # Only what selection and the solver's setup need; other keys are read by
    # the commands that name the image.
    if not isinstance(record, dict):
        return "its record is not a JSON object"
    if not isinstance(record.get("status", ""), str):
        return "its status is not a text"
    tracks = record.get("tracks", [])
    if not (isinstance(tracks, list) and all(isinstance(t, str) for t in tracks)):
        return "its tracks are not a list of texts"
    if not isinstance(solver_setup, dict):
        return "its part of setup.json is not a JSON object"
    return None


class ImageManager(object):
    def __init__(self, name, repo):
        self.repo = repo
        self.name = name
        place = repo.images[name]
        self.entry = place["entry"]
        self.solver = place["solver"]
        self.setup = dict(repo.setup[self.entry])
        self.setup.update(self.setup.get(self.solver, {}))
        self.registry = repo.registry[self.entry][self.solver]
        self.vars = {"SOLVER": self.solver, "SOLVER_NAME": self.solver_name}

    @property
    def solver_name(self):
        return self.registry.get("name", self.name)

    @property
    def status(self):
        return self.registry.get("status", "unknown")


def get_list(args):
    images = Repository(args).images
    if not images:
        raise SystemExit("No matching images!")
    return images


def print_list(args):
    for name in get_list(args):
        print(name)


_info_first = ["name", "version", "authors", "base_from"]
_info_last = ["download_url", "status", "comment", "comments"]
_info_ignore = {"call"}
_info_label = {"base_from": "Environment", "download_url": "Download URL",
               "gz": "Gzip input"}
_info_nowrap = {"download_url"}


def _text(value):
    return value if isinstance(value, str) else str(value)


def print_info(args):
    repo = Repository(args)
    for name in repo.images:
        image = ImageManager(name, repo)
        ignore = _info_ignore | set(_info_first) | set(_info_last)
        keys = list(_info_first) \
            + sorted(k for k in image.registry if k not in ignore) \
            + list(_info_last)
        key_width = 0
        info = []
        for key in keys:
            if key in image.setup:
                value = _fill(image.setup[key], image.vars)
            elif key in image.registry:
                value = image.registry[key]
            else:
                continue
            label = escape_controls(_info_label.get(key, key.title()))
            if key == "base_from":
                builder_base = image.setup.get("builder_base")
                if builder_base:
                    if builder_base == value:
                        value = value + " (same as build)"
                    else:
                        value = value + " (build: " + builder_base + ")"
            elif key in ("args", "argsproof"):
                label = "Call" if key == "args" else "Call (proof)"
                value = " ".join([_text(image.registry["call"])]
                                 + [_text(v) for v in value])
            elif isinstance(value, list):
                value = ", ".join(_text(v) for v in value)
            else:
                value = _text(value)
            key_width = max(key_width, len(label))
            info.append({"key": key, "name": label, "value": value})
        key_width += 2
        line_width = key_width + 70
        status = image.status
        if status == "ok":
            col = 32
        elif status.startswith("FIXME"):
            col = 31
        else:
            col = 33
        print(DOCKER_NS + "/" + "\033[1;%dm" % col + name + "\033[0m")
        print("-" * line_width)
        for row in info:
            first = row["name"] + ": "
            if row["key"] in _info_nowrap:
                print(first.ljust(key_width) + escape_controls(row["value"], "\n"))
                continue
            for line in row["value"].splitlines():
                # tabs stay: the wrapping expands them
                for piece in textwrap.wrap(escape_controls(line, "\t")):
                    print(first.ljust(key_width) + piece)
                    first = ""
        print()


def check_cmd(argv):
    try:
        subprocess.call(argv, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, close_fds=True)
    except BaseException:
        return False
    return True


def check_sudo():
    return check_cmd(["sudo", "docker", "version"])


def docker_call():
    plain = ["docker"]
    with_sudo = ["sudo", "docker"]
    if not on_linux:
        return plain
    gid = grp.getgrnam("docker").gr_gid
    if gid in os.getgroups():
        return plain
    if not check_sudo():
        error("'sudo' is not installed and you are not in the 'docker' group.\n"
              "Either install sudo, or add your user to the docker group by doing\n"
              "   su -c \"usermod -aG docker $USER\" ")
    return with_sudo


def check_docker():
    if not check_cmd(["docker", "version"]):
        if on_linux:
            error("Docker not found.")
        else:
            error("Docker not found.\n"
                  "If you are using Docker Toolbox, make sure you are running 'ozu'\n"
                  "within the 'Docker quickstart Terminal'.")
    return docker_call()


def prepare_image(args, docker_argv, image):
    if not args.pull:
        out = subprocess.check_output(docker_argv + ["images", "-q", image])
        if out.strip():
            return
    cmd = docker_argv + ["pull", image]
    info(" ".join(cmd))
    subprocess.check_call(cmd)


def easy_volume(v):
    if ":" not in v:
        return v
    # Only the first ":" separates the host side: docker's own host:ctr:ro
    # form keeps its mode suffix.
    host, _, rest = v.partition(":")
    if not host.startswith("/") and os.path.isdir(host):
        host = os.path.normpath(os.path.join(os.getcwd(), host))
    return host + ":" + rest


def get_docker_volumes(args):
    return [easy_volume(v).split(":") for v in (args.volume or [])]


_docker_opts = []
stop = None


def docker_run_options(args, cname, docker_args=()):
    """The words of ``docker run`` that come before the image name."""
    opts = ["run", "--name", cname, "--rm"]
    if hasattr(args, "timeout"):
        opts += ["-e", "TIMEOUT=" + str(args.timeout)]
    for name in _docker_opts:
        # Arguments built by a program rather than the command line offer
        # none of the user's docker options.
        value = getattr(args, name, None)
        if value is None:
            continue
        if isinstance(value, list):
            for v in value:
                opts += ["--" + name, easy_volume(v) if name == "volume" else v]
        else:
            opts += ["--" + name, value]
    return opts + list(docker_args)


def image_options(args, image_args=()):
    """The words of ``docker run`` that come after the image name."""
    img_opts = []
    if getattr(args, "mode", None):
        img_opts += ["--mode", args.mode]
    return img_opts + list(image_args)


# A kill sent while docker still creates the container finds nothing to
# kill: until the docker client ends, it is sent again at this pace, and
# after this many kills the client itself is killed.
_KILL_PACE = 1.0
_KILL_TRIES = 30


class _Container(object):
    # The container of one run and what stops it.  Its handler takes the stop
    # signals from before the first image is prepared: one that comes before
    # the container is started keeps it from starting.

    def __init__(self, docker_argv, cname, tell):
        self.docker_argv = docker_argv
        self.cname = cname
        self.tell = tell
        self.client = None

    def handler(self, signum, frame):
        global stop
        stop = True
        if self.client is not None:
            if self.tell:
                warn("Killing solver...")
            self.kill()

    def kill(self, **streams):
        try:
            subprocess.run(self.docker_argv + ["kill", self.cname],
                           stdout=subprocess.DEVNULL, **streams)
        except OSError:
            pass

    def run(self, argv, streams, limit):
        # The docker client's run.  Once the program is told to stop, or
        # ``limit`` seconds have passed, the container is killed, again and
        # again until the client ends; a run killed for its time says so
        # with the images' own 124.
        self.client = client = subprocess.Popen(argv, **streams)
        out = err = None
        try:
            deadline = None if limit is None else time.monotonic() + limit
            expired = False
            kills = 0
            while True:
                if stop or expired:
                    if kills >= _KILL_TRIES:
                        client.kill()
                    self.kill(stderr=subprocess.DEVNULL)
                    kills += 1
                wait = _KILL_PACE
                if deadline is not None and not expired:
                    wait = min(wait, max(0.0, deadline - time.monotonic()))
                try:
                    out, err = client.communicate(timeout=wait)
                    break
                except subprocess.TimeoutExpired:
                    pass
                if deadline is not None and time.monotonic() >= deadline:
                    expired = True
        except BaseException:
            self.kill(stderr=subprocess.DEVNULL)
            client.kill()
            client.wait()
            raise
        finally:
            self.client = None
        returncode = 124 if expired and not stop else client.returncode
        return subprocess.CompletedProcess(argv, returncode, out, err)


def run_containers(args, images, docker_args=(), image_args=(), streams=None,
                   judge=None, limit=None, tell=True, pending=None):
    """
    The one loop by which containers run, for the tool's commands and for
    the Ozu black box: each image of ``images`` in turn is prepared (pulled
    when missing) and run with the docker run options of ``args``, the
    ``docker_args`` and the ``image_args``; ``streams`` are the child's
    ``subprocess`` stream options; ``judge(image, completed)`` is called
    after each run; a container that runs ``limit`` seconds is killed.

    From its start on, SIGTERM, SIGHUP and SIGINT are taken over (by the
    rule of :mod:`brantle.blackbox.childstop`): the running container is
    killed (``docker kill``), the client waited for, and no further image
    runs; a signal that comes before a container is started keeps it from
    starting, and so does one for which ``pending()``, asked once the
    signals are taken, answers true (a caller that took them first). With
    ``tell``, each run is announced and a kill says "Killing solver...".

    :return: the pair (the completed-process record of the last run, or
        None when none ran; the :class:`~brantle.blackbox.childstop.Forwarding`
        that took the signals, whose ``received`` says what stopped the
        loop). The caller acts on a stop signal once it has cleaned up.
    """
    global stop
    stop = False
    cname = "ozu" + str(os.getpid())
    container = _Container(None, cname, tell)
    forwarding = childstop.Forwarding(childstop.STOP_SIGNALS, container.handler)
    completed = None
    with forwarding:
        if pending is not None and pending():
            stop = True
        docker_argv = container.docker_argv = check_docker()
        opts = docker_run_options(args, cname, docker_args)
        img_opts = image_options(args, image_args)
        streams = dict(streams or {})
        for name in images:
            if stop:
                break
            image = docker_image(name)
            prepare_image(args, docker_argv, image)
            argv = docker_argv + opts + [image] + img_opts
            if args.pretend:
                print(" ".join(argv))
                continue
            if stop:
                break
            if tell:
                info(" ".join(argv))
            completed = container.run(argv, streams, limit)
            if stop:
                break
            if judge is not None:
                judge(image, completed)
    return completed, forwarding


def docker_runs(args, images, docker_args=(), image_args=()):
    """
    Run the images one after the other (see :func:`run_containers`) and
    return the exit status of the last run, None under ``--pretend``.
    A solver that fails ends the tool. SIGINT kills the container and ends
    the tool with status 1; SIGTERM or SIGHUP kill it and end the tool by
    that signal.
    """
    quiet = getattr(args, "quiet", False)
    streams = {}
    if quiet:
        streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}

    def judge(image, completed):
        ret = completed.returncode
        if ret == 124:
            if args.fail_if_timeout:
                raise subprocess.TimeoutExpired(image, args.timeout)
            if not quiet:
                warn(image + " timeout")
        elif ret == 0 or 10 <= ret <= 20:
            pass
        elif not quiet:
            error("Solver failed with return code " + str(ret))

    completed, forwarding = run_containers(args, images, docker_args, image_args, streams,
                                           judge=judge, tell=not quiet)
    if stop:
        if completed is None:
            # stopped before any container started: the signal acts as it
            # would have without a run
            forwarding.pass_on()
        else:
            forwarding.end_caller()
        raise SystemExit(1)
    if args.pretend or completed is None:
        return None
    return completed.returncode


def run_images(args):
    dimacs = Path(args.dimacs).resolve()
    if args.proof:
        # the image writes the proof: the common folder is mounted writable
        if not dimacs.is_file():
            error("No DIMACS file " + dimacs.as_posix())
        proof = Path(args.proof).resolve()
        root = Path(os.path.commonpath([dimacs, proof]))
        _refuse_wide(root, "the DIMACS file and the proof file")
        docker_args = ["-v", root.as_posix() + ":/data"]
        image_args = [_relative(dimacs, root), _relative(proof, root)]
    else:
        try:
            docker_args, image_args = instance_mount(dimacs)
        except (OSError, ValueError) as e:
            error(str(e))
    images = get_list(args)
    ret = docker_runs(args, images, docker_args, image_args)
    if ret is not None:
        raise SystemExit(ret)


def instance_mount(path):
    """The ``docker run`` options and the image argument that show an image
    the DIMACS file ``path`` alone, read-only, as ``/data/NAME``: the image
    is someone else's code, run as root, and the file's folder may hold
    anything.  Raises FileNotFoundError when ``path`` is no existing file
    (docker would mount a folder it made in its place) and ValueError when
    its path holds ":", which would split the mount option differently."""
    path = Path(path).resolve()
    if ":" in path.as_posix():
        raise ValueError("Cannot mount a file whose path holds ':': "
                         + path.as_posix())
    if not path.is_file():
        raise FileNotFoundError("No DIMACS file " + path.as_posix())
    return ["-v", path.as_posix() + ":/data/" + path.name + ":ro"], [path.name]


def _home_folders():
    # The account's home folder in the password database counts whatever
    # HOME holds: HOME=/ or a HOME elsewhere must not make it mountable.
    homes = []
    try:
        homes.append(pwd.getpwuid(os.getuid()).pw_dir)
    except KeyError:
        pass
    homes.append(os.environ.get("HOME", ""))
    return {Path(h).resolve() for h in homes if os.path.isabs(h)}


def _refuse_wide(root, files):
    # The common folder of files far apart would hand the image the whole
    # file system, or all of the user's files, to write in.
    if root == Path(root.anchor) or \
            any(root == home or root in home.parents for home in _home_folders()):
        error("Not mounting " + root.as_posix() + " writable into the container: "
              "it is the file system root, your home folder or a folder above "
              "it. Put " + files + " below one folder.")


def _relative(path, root):
    return Path(os.path.relpath(path, root)).as_posix()


def runraw_images(args):
    images = get_list(args)
    taken = []
    for parts in get_docker_volumes(args):
        side = parts[1] if len(parts) >= 2 else parts[0]
        taken.append(side.rstrip("/"))
    mount = "/data"
    counter = 1
    while mount in taken:
        mount = "/data" + str(counter)
        counter += 1

    def is_localfile(p):
        return os.path.exists(p) or p.startswith("./")

    paths = []
    for word in args.args:
        if is_localfile(word):
            path = Path(word).resolve()
            if not os.path.isdir(word):
                path = path.parent
            paths.append(path)
    docker_args = []
    root = None
    if paths:
        root = Path(os.path.commonpath(paths))
        _refuse_wide(root, "the files the command names")
        warn("Mounting " + str(root) + " as " + mount)
        docker_args = ["-v", root.as_posix() + ":" + mount]

    def update_path(path):
        if not is_localfile(path):
            return path
        r = _relative(Path(path).resolve(), root)
        r = mount + "/" + r
        warn("Argument '" + path + "' detected as a local path, it has been "
             "rewritten to " + r)
        return r

    image_args = ["--raw"] + [update_path(w) for w in args.args]
    ret = docker_runs(args, images, docker_args, image_args)
    if ret is not None:
        raise SystemExit(ret)


def run_shell(args):
    images = get_list(args)
    if args.image not in images:
        raise ValueError("Unknown image " + args.image)
    docker_runs(args, [args.image], ["-it", "--entrypoint", "bash"])


class ExtractionRefused(getattr(tarfile, "FilterError", tarfile.TarError)):
    """An archive member of an image that would land outside its solvers
    folder or write through a link, or that is not a plain file, folder or
    inner link."""


def _fallback_data_filter(member, dest):
    # What tarfile.data_filter refuses, for interpreters older than 3.11.4.
    name = member.name
    if name.startswith("/") or os.path.isabs(name):
        raise ExtractionRefused("absolute member name " + repr(name))
    if ".." in name.split("/"):
        raise ExtractionRefused("member name with '..': " + repr(name))
    if member.ischr() or member.isblk() or member.isfifo() or \
            not (member.isfile() or member.isdir() or member.issym()
                 or member.islnk()):
        raise ExtractionRefused("special file " + repr(name))
    dest = os.path.realpath(dest)

    def inside(target):
        target = os.path.realpath(target)
        return os.path.commonpath([dest, target]) == dest

    if member.issym():
        if member.linkname.startswith("/") or not inside(os.path.join(
                dest, os.path.dirname(name), member.linkname)):
            raise ExtractionRefused("link leaving the folder: " + repr(name))
    elif member.islnk():
        if member.linkname.startswith("/") or \
                not inside(os.path.join(dest, member.linkname)):
            raise ExtractionRefused("link leaving the folder: " + repr(name))
    safe = copy.copy(member)
    if member.isfile() or member.isdir():
        # no set-id or sticky bits, no group or other write access
        safe.mode = member.mode & 0o755
    # the files belong to whoever extracts them, never to the image's users
    safe.uid, safe.gid = os.getuid(), os.getgid()
    safe.uname = safe.gname = ""
    return safe


# Limits of the host's paths: a name or a resolved path beyond them is
# refused, since checks that stop short of the whole path are unsure.
_PATH_MAX = 4096
_NAME_MAX = 255
# the kernel's own bound on links followed in one path
_LINK_DEPTH = 40


class _SolversGuard(object):
    """The first fence of an extraction.

    It judges each member of the stream by its name and by what earlier
    members of the same stream made, never by what is on disk: the
    extraction folder is new, so the stream's own members are all there is.
    A member is accepted only when its path stays inside solvers/ and runs
    through no link of the stream; a symbolic link only when its target,
    followed through the stream's earlier links, stays inside solvers/, and
    when no earlier link's target runs through the place it takes (that
    target was judged with a folder there, and a link would move it); a
    hard link only to a regular file already extracted.  Python's tar filter
    runs after it as a second fence, never as the only one: long names and
    chains of links have fooled it before.  The finished tree is judged once
    more, on disk, before it is put in place (``_check_links``)."""

    def __init__(self, dest):
        self.room = _PATH_MAX - len(os.fsencode(os.path.abspath(dest))) - 2
        # path (tuple of names) -> what the stream made there
        self.made = {}
        # path of a symbolic link -> the names of its target
        self.links = {}
        # the paths that the targets of the links so far run through
        self.passed = set()

    def refuse(self, member, why):
        raise ExtractionRefused(why + ": " + repr(member.name))

    def check_length(self, member, names):
        if any(len(os.fsencode(n)) > _NAME_MAX for n in names) or \
                len(os.fsencode("/".join(names))) > self.room:
            self.refuse(member, "archive member with an over-long path")

    def follow(self, member, start, words, visited, depth=0):
        # Where the kernel would land from folder ``start`` on ``words``,
        # worked out on the stream's own links; leaving solvers/ on the way
        # is refused.  Every path the walk steps on is added to ``visited``.
        if depth > _LINK_DEPTH:
            self.refuse(member, "archive member through too many links")
        path = list(start)
        for word in words:
            if word in ("", "."):
                continue
            if word == "..":
                if len(path) <= 1:
                    self.refuse(member, "link leaving solvers/")
                path.pop()
                continue
            path.append(word)
            self.check_length(member, path)
            visited.append(tuple(path))
            target = self.links.get(tuple(path))
            if target is not None:
                path = self.follow(member, path[:-1], target, visited, depth + 1)
        return path

    def __call__(self, member):
        words = [w for w in member.name.split("/") if w not in ("", ".")]
        if member.name.startswith("/") or ".." in words or not words or \
                words[0] != "solvers":
            self.refuse(member, "archive member outside solvers/")
        self.check_length(member, words)
        path = tuple(words)
        for end in range(1, len(words)):
            if path[:end] in self.links:
                self.refuse(member, "archive member below a link")
        if path in self.made and not (member.isdir() and self.made[path] == "dir"):
            # a second member of one name would write over, or through, the
            # first (a folder named again changes nothing)
            self.refuse(member, "archive member given twice")
        if len(words) == 1 and not member.isdir():
            self.refuse(member, "archive member solvers that is no folder")
        if member.issym():
            if path in self.passed:
                self.refuse(member, "link on the way of an earlier link")
            if member.linkname.startswith("/"):
                self.refuse(member, "link leaving solvers/")
            target = member.linkname.split("/")
            self.check_length(member, target)
            visited = []
            end = tuple(self.follow(member, words[:-1], target, visited))
            # Where the target ends may become a link later (a chain of
            # links comes in any order); the folders on its way may not.
            if visited and visited[-1] == end:
                visited.pop()
            self.passed.update(visited)
            self.links[path] = target
            kind = "link"
        elif member.islnk():
            target = [w for w in member.linkname.split("/") if w not in ("", ".")]
            if ".." in target or self.made.get(tuple(target)) != "file":
                self.refuse(member, "hard link to no file extracted before it")
            kind = "file"
        elif member.isdir():
            kind = "dir"
        elif member.isfile():
            kind = "file"
        else:
            self.refuse(member, "special file")
        for end in range(1, len(words)):
            self.made.setdefault(path[:end], "dir")
        self.made[path] = kind
        return member


def _extract_stream(tar, dest):
    guard = _SolversGuard(dest)
    data_filter = getattr(tarfile, "data_filter", None)
    if data_filter is not None:
        tar.extractall(dest, filter=lambda member, path: data_filter(guard(member), path))
    else:
        tar.extractall(dest, members=(_fallback_data_filter(guard(member), dest)
                                      for member in tar))


def _check_links(root):
    # The last fence, on what is really on disk: whatever the stream did,
    # no link of the tree may lead outside it once it is in place.
    root = os.path.realpath(root)
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                continue
            # a loop is left unresolved, with its ".." steps still in it
            target = os.path.realpath(path)
            if os.path.normpath(target) != target or \
                    os.path.commonpath([root, target]) != root:
                raise ExtractionRefused("link leading outside solvers/: " + repr(
                    posixpath.join("solvers", os.path.relpath(path, root))))


def _unpack(argv, image, dest):
    # The image's solvers folder, streamed by the archiver in a throw-away
    # container, lands in dest/solvers.
    child = subprocess.Popen(argv, stdout=subprocess.PIPE)
    try:
        with tarfile.open(fileobj=child.stdout, mode="r|") as tar:
            _extract_stream(tar, dest)
    except BaseException:
        # The rest of the stream is of no use now, and a client that stalls
        # would keep the tool waiting for it.
        child.kill()
        raise
    finally:
        child.stdout.close()
        status = child.wait()
    if status != 0:
        error("Extraction of " + image + " failed with return code " + str(status))


class _StopsHeld(object):
    # A stop signal that comes inside the block is acted on once the block
    # is done, as it would have been without it: the steps inside are short,
    # and stopped halfway they would lose a tree.

    def __enter__(self):
        self.held = childstop.Forwarding(childstop.STOP_SIGNALS, lambda signum, frame: None)
        self.held.__enter__()

    def __exit__(self, *exc):
        self.held.__exit__(*exc)
        self.held.pass_on()
        return False


def _put_in_place(tree, dest, aside):
    # Two renames in one folder: the old tree goes aside only once the new
    # one is whole, comes back if the new one cannot take its place, and is
    # removed only once the new one has.
    with _StopsHeld():
        if aside is None:
            os.rename(tree, dest)
            return
        os.rename(dest, aside)
        try:
            os.rename(tree, dest)
        except BaseException:
            try:
                os.rename(aside, dest)
            except OSError as e:
                raise OSError("cannot put the earlier tree back in '" + dest + "' ("
                              + e.strerror + "); it is kept in '" + aside + "'") from None
            raise
        shutil.rmtree(aside, ignore_errors=True)


def _remove(folder):
    with _StopsHeld():
        shutil.rmtree(folder, ignore_errors=True)


def extract(args):
    """Copy the solvers folder of each selected image to a folder of its own
    in ``args.output_dir`` (``name-tag``).  A folder of that name is
    replaced once the user confirms, and only by a whole, accepted tree: on
    any failure (a refused member, a broken stream, an interrupt) it stays as
    it was.  The rest of the output folder is never touched."""
    images = get_list(args)
    docker_argv = check_docker()
    os.makedirs(args.output_dir, exist_ok=True)
    for name in images:
        image = docker_image(name)
        dest_dir = posixpath.join(args.output_dir, name.replace(":", "-"))
        replace = os.path.exists(dest_dir)
        if replace:
            print("Warning: destination '" + dest_dir + "' already exists.")
            print("CTRL+C to abort; ENTER to DELETE '" + dest_dir + "'")
            sys.stdout.flush()
            input()
            if os.path.islink(dest_dir) or not os.path.isdir(dest_dir):
                raise NotADirectoryError("cannot replace '" + dest_dir
                                         + "': it is not a folder")
        info(image)
        prepare_image(args, docker_argv, image)
        argv = docker_argv + ["run", "--rm", "-w", "/", "--entrypoint", "tar",
                              image, "-c", "solvers"]
        info(" ".join(argv))
        # Beside the destination, on its file system: a user's out/solvers is
        # never merged into the result, the old tree is replaced by a rename,
        # and a refused or broken stream leaves nothing behind.
        tmp = tempfile.mkdtemp(dir=args.output_dir, prefix=".extract-")
        aside = os.path.join(tmp, "old") if replace else None
        try:
            _unpack(argv, image, tmp)
            tree = os.path.join(tmp, "solvers")
            _check_links(tree)
            _put_in_place(tree, dest_dir, aside)
        finally:
            # all that is left of the attempt, unless it holds the earlier
            # tree that could not be put back
            if aside is None or not os.path.lexists(aside):
                _remove(tmp)


FROM_UPTODATE = set()


def docker_uptodate_image(args, docker_argv, image):
    if image in FROM_UPTODATE:
        return
    cmd = docker_argv + ["pull", image]
    info(" ".join(cmd))
    subprocess.check_call(cmd)
    FROM_UPTODATE.add(image)


def docker_build(args, docker_argv, tag, root, build_args={}, Dockerfile=None):
    dockerfile = Dockerfile if Dockerfile else os.path.join(root, "Dockerfile")
    with open(dockerfile) as fp:
        for line in fp.readlines():
            if line.startswith("FROM") and "{" not in line:
                docker_uptodate_image(args, docker_argv, line.split()[1])
    cmd = docker_argv + ["build", "-t", tag, root]
    if args.no_cache:
        cmd.append("--no-cache")
    if Dockerfile:
        cmd += ["-f", Dockerfile]
    for key, value in build_args.items():
        cmd += ["--build-arg", key + "=" + _text(value)]
    info(" ".join(cmd))
    subprocess.check_call(cmd)


def build_images(args):
    docker_argv = check_docker()
    repo = Repository(args)
    bases_uptodate = set()
    hide_opts = ["base_version", "base_from", "builder", "builder_base",
                 "image_name"]
    only_dist_opts = ["RDEPENDS"]
    for name in repo.images:
        image = ImageManager(name, repo)
        target = docker_image(name)
        setup = image.setup
        root = _entry_text(image.entry)
        build_args = {}
        for key, value in setup.items():
            if key not in hide_opts and isinstance(value, str):
                build_args[key] = _fill(value, image.vars)
        build_args.update(image.vars)
        builder_path = setup["builder"]
        if not builder_path.startswith("generic/"):
            builder_path = os.path.join(root, builder_path)
        builder_dockerfile = os.path.join(builder_path, "Dockerfile")
        builder_tag = DOCKER_NS + "/builder-" + name
        if "builder_base" in setup:
            build_args["BUILDER_BASE"] = setup["builder_base"]
            docker_uptodate_image(args, docker_argv, setup["builder_base"])
        docker_build(args, docker_argv, builder_tag, root, build_args,
                     builder_dockerfile)
        base_version = setup["base_version"]
        base_root = os.path.join("base", base_version)
        base_from = setup.get("base_from")
        base_args = {}
        if base_from:
            base_args["BASE"] = base_from
            base_tag = base_version + "-" + \
                base_from.replace("/", "_").replace(":", "-")
        else:
            base_tag = base_version
        base_target = DOCKER_NS + "/base:" + base_tag
        if base_target not in bases_uptodate:
            docker_build(args, docker_argv, base_target, base_root, base_args)
            bases_uptodate.add(base_target)
        dist_version = setup.get("dist_version", "v1")
        dist_dockerfile = "generic/dist-" + dist_version + "/Dockerfile"
        dist_args = {"BASE": base_target, "BUILDER_BASE": builder_tag,
                     "IMAGE_NAME": name, "SOLVER": build_args["SOLVER"],
                     "SOLVER_NAME": build_args["SOLVER_NAME"]}
        for key in only_dist_opts:
            if key in setup:
                dist_args[key] = setup[key]
        fd, dbjson = tempfile.mkstemp(prefix="file", suffix=".json", dir=root)
        try:
            with os.fdopen(fd, "w") as fp:
                fp.write(json.dumps({image.solver: image.registry}))
            dist_args["dbjson"] = os.path.basename(dbjson)
            docker_build(args, docker_argv, target, root, dist_args,
                         dist_dockerfile)
        finally:
            os.unlink(dbjson)


_retstr = {10: "SAT", 20: "UNSAT", 124: "TIMEOUT"}


def test_images(args):
    test_dir = os.path.abspath("tests")
    docker_args = ["-v", test_dir + ":/data"]
    info("Testing with CNF " + test_dir + "/" + args.file)
    if args.timeout > 600:
        args.timeout = 10

    def call(test_name, image, image_args):
        sys.stdout.write(test_name + "...")
        sys.stdout.flush()
        ret = docker_runs(args, [image.name], docker_args=docker_args,
                          image_args=image_args)
        if ret is None:
            # nothing ran (--pretend): no verdict to give
            print("skipped")
            return True
        msg = _retstr.get(ret, ret)
        if ret == 124 or ret == 0 or 10 <= ret <= 20:
            print(green("ok") + " (" + str(msg) + ")")
            return True
        print(red("fail") + " (" + str(msg) + ")")
        return False

    def test_cnf(image):
        return call("cnf", image, [args.file])

    def test_gz(image):
        return call("gz", image, [args.file + ".gz"])

    def test_proof(image):
        if "argsproof" not in image.registry:
            return True
        return call("proof", image, [args.file, "proof.tmp"])

    def test_modes(image):
        ok = True
        for key in [k for k in image.registry if k.startswith("args")]:
            mode = key[4:]
            if not mode or mode == "proof":
                continue
            passed = call(mode, image, ["--mode", key[8:],
                                        "aim-200-1_6-yes1-1.cnf.gz",
                                        "proof.tmp"])
            ok = ok and passed
        return ok

    tests = [test_cnf, test_gz, test_proof, test_modes]
    failures = []
    repo = Repository(args)
    docker_argv = check_docker()
    for name in repo.images:
        prepare_image(args, docker_argv, docker_image(name))
    for name in repo.images:
        image = ImageManager(name, repo)
        info("Testing " + image.name)
        fails = [t.__name__[5:] for t in tests if not t(image)]
        if fails:
            failures.append((image, fails))
    if not failures:
        print(green("Bravo :-)"))
    else:
        print(red("Failed tests:"))
        for image, fails in failures:
            print(image.name + " failed tests " + " ".join(fails))
        raise SystemExit(1)


def push_images(args):
    docker_argv = check_docker()
    for name in get_list(args):
        cmd = docker_argv + ["push", docker_image(name)]
        info(" ".join(cmd))
        subprocess.check_call(cmd)


def mrproper(args):
    docker_argv = check_docker()
    out = subprocess.check_output(docker_argv + [
        "images", "-f", "reference=" + DOCKER_NS + "/*",
        "--format", "{{.Repository}}:{{.Tag}}"])
    todel = [p.strip() for p in out.decode("utf-8").split("\n") if p]
    if args.pattern:
        pattern = DOCKER_NS + "/" + args.pattern
        todel = [t for t in todel if fnmatch.fnmatchcase(t, pattern)]
    if not todel:
        return
    todel.sort()
    argv = docker_argv + ["rmi"] + todel
    if args.pretend:
        print(" ".join(argv))
        return
    info(" ".join(argv))
    raise SystemExit(subprocess.call(argv))


def dependencies(args):
    docker_argv = check_docker()
    repo = Repository(args)
    deps = set()
    for name in repo.images:
        setup = ImageManager(name, repo).setup
        if "builder_base" in setup:
            deps.add(setup["builder_base"])
        if "base_from" in setup:
            deps.add(setup["base_from"])
    for name in sorted(deps, key=_text):
        print(name)
        if args.pull:
            prepare_image(args, docker_argv, name)


def getitem(s, depth=0):
    alternatives = [""]
    while s:
        c = s[0]
        if depth != 0 and c in ",}":
            return alternatives, s
        if c == "{":
            group = getgroup(s[1:], depth + 1)
            if group is not None:
                members, s = group
                alternatives = [a + m for a in alternatives for m in members]
                continue
        if c == "\\" and len(s) > 1:
            c = c + s[1]
            s = s[1:]
        alternatives = [a + c for a in alternatives]
        s = s[1:]
    return alternatives, s


def getgroup(s, depth):
    members, comma = [], False
    while s:
        items, s = getitem(s, depth)
        if not s:
            break
        members += items
        if s[0] == "}":
            if comma:
                return members, s[1:]
            return ["{" + m + "}" for m in members], s[1:]
        if s[0] == ",":
            comma = True
            s = s[1:]
    return None


def brace_expand(s):
    return getitem(s)[0]


def _download_name(response, url):
    if response.headers.get("Content-Disposition") is not None:
        name = response.headers.get_param("filename",
                                          header="content-disposition")
        if name is None:
            raise ValueError("Content-Disposition without a filename")
        if isinstance(name, tuple):
            name = email.utils.collapse_rfc2231_value(name)
        # a name from the server never picks the folder
        return posixpath.basename(name)
    name = url.rsplit("/", 1)[-1]
    return name.split("?", 1)[0]


def _write_replacing(dest, data):
    # the mode a plain open would leave: the replaced file's own, else the
    # umask's (mkstemp's 0600 would hide the archive from other users)
    try:
        mode = os.stat(dest).st_mode & 0o7777
    except OSError:
        mask = os.umask(0)
        os.umask(mask)
        mode = 0o666 & ~mask
    _replace_file(dest, data, os.path.dirname(dest) or ".", ".download-", mode=mode)


def download_src(args):
    os.makedirs(args.output_dir, exist_ok=True)
    repo = Repository(args)
    for name in repo.images:
        image = ImageManager(name, repo)
        template = image.setup["download_url"]
        for url in brace_expand(_fill(template, image.vars)):
            _download_one(args, image, url)


def _download_one(args, image, url):
    entry = _entry_text(image.entry)
    if args.subdir_entry:
        os.makedirs(posixpath.join(args.output_dir, entry), exist_ok=True)
    try:
        response = urlopen(url)
        try:
            fname = _download_name(response, url)
            if args.subdir_entry:
                fname = posixpath.join(entry, fname)
            dest = posixpath.join(args.output_dir, fname)
            if os.path.exists(dest) and not args.overwrite:
                error(image.name + ": " + dest + " already exists. "
                      "Use --overwrite option to overwrite it")
            sys.stdout.write(image.name + ": downloading to " + dest + "...")
            sys.stdout.flush()
            # read whole, then replace: a failed read keeps the old file
            _write_replacing(dest, response.read())
            print(green("ok"))
            if ARCHIVE_HOST in url:
                time.sleep(0.5)
        finally:
            response.close()
    except HTTPError as e:
        error(image.name + ": error while downloading " + url + " (" + str(e)
              + ")", False)
    except Exception as e:
        error(image.name + ": error while downloading " + url + " ("
              + str(type(e)) + " " + str(e) + ")", False)


def print_version(args):
    print(__version__)


def main(redirected=False):
    if IN_REPOSITORY and not redirected:
        here = os.path.abspath(globals().get("__file__", "") or "")
        theirs = os.path.abspath("ozu.py")
        if here != theirs:
            info("using " + theirs)
            sys.modules.pop("ozu", None)
            sys.path.insert(0, os.getcwd())
            from ozu import main as checkout_main
            return checkout_main(redirected=True)

    parser = argparse.ArgumentParser(
        prog=os.path.basename(sys.argv[0]),
        description="Helper script for managing VUR Ozuvevur Docker images",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join([
            "GitHub:    https://github.com/ozuvevur/docker-images",
            "DockerHub: https://hub.docker.com/u/ozu",
            "Version:   " + __version__]))
    parser.add_argument("--refresh-list", action="store_true", default=False,
                        help="Force refresh of the list of images")
    parser.add_argument("--pretend", "-p", action="store_true", default=False,
                        help="Print Docker commands without executing them")
    subparsers = parser.add_subparsers(help="commands")

    status_parser = argparse.ArgumentParser(add_help=False)
    status_parser.add_argument(
        "--unstable", action="store_true",
        help="Consider images with non-ok and non-FIXME status")
    status_parser.add_argument("--fixme", action="store_true",
                               help="Consider images with FIXME status")
    status_parser.add_argument("--all", "-a", action="store_true",
                               help="Consider all images, with any status")
    spec_parser = argparse.ArgumentParser(add_help=False)
    spec_parser.add_argument("pattern", help="Pattern for filtering images")
    tracks_parser = argparse.ArgumentParser(add_help=False)
    tracks_parser.add_argument("--track",
                               help="Filter solvers from the given track")
    docker_parser = argparse.ArgumentParser(add_help=False)
    docker_parser.add_argument("--pull", action="store_true",
                               help="Explicitly pull the image")
    docker_parser.add_argument("-v", "--volume", action="append",
                               help="(Docker option) Mount a volume")
    # once per name: a second main() in one process must not double the
    # user's docker options
    if "volume" not in _docker_opts:
        _docker_opts.append("volume")
    docker_parser.add_argument("-e", "--env", action="append",
                               help="(Docker option) Set environment variables")
    if "env" not in _docker_opts:
        _docker_opts.append("env")
    run_parser = argparse.ArgumentParser(add_help=False)
    run_parser.add_argument("--timeout", type=int, default=3600,
                            help="Timeout for solver (in seconds; default: 3600)")
    run_parser.add_argument("--fail-if-timeout", action="store_true",
                            help="Fail if timeout occurs")

    p = subparsers.add_parser("list", help="List " + DOCKER_NS + " Docker images",
                              parents=[status_parser, tracks_parser])
    p.add_argument("pattern", nargs="?", default="*",
                   help="Pattern for filtering images (default: *)")
    p.set_defaults(func=print_list)

    p = subparsers.add_parser(
        "info", parents=[spec_parser, tracks_parser],
        help="Display information about the solver embedded in the given "
             "Docker images")
    p.set_defaults(func=print_info)

    p = subparsers.add_parser(
        "run", help="Run one or several " + DOCKER_NS + " Docker images",
        parents=[spec_parser, status_parser, tracks_parser, run_parser,
                 docker_parser])
    p.add_argument("--mode", help="Select args mode")
    p.add_argument("dimacs", help="DIMACS file (possibly gzipped)")
    p.add_argument("proof", nargs="?", help="Output file for proof")
    p.set_defaults(func=run_images)

    p = subparsers.add_parser(
        "run-raw", help="Run one or several " + DOCKER_NS
        + " Docker images with direct call to solvers",
        parents=[spec_parser, status_parser, tracks_parser, run_parser,
                 docker_parser])
    p.add_argument("args", nargs=argparse.REMAINDER,
                   help="Arguments to docker image")
    p.set_defaults(func=runraw_images)

    p = subparsers.add_parser(
        "shell", help="Open shell within the given " + DOCKER_NS
        + " Docker image", parents=[docker_parser])
    p.add_argument("image", help=DOCKER_NS + " image")
    p.set_defaults(func=run_shell)

    p = subparsers.add_parser(
        "extract", help="Extract solvers binaries from " + DOCKER_NS
        + " Docker images",
        parents=[spec_parser, status_parser, tracks_parser, docker_parser])
    p.add_argument("output_dir", help="Output directory")
    p.set_defaults(func=extract)

    p = subparsers.add_parser("mrproper",
                              help="Remove all " + DOCKER_NS + " Docker images")
    p.add_argument("pattern", nargs="?", default=None,
                   help="Pattern for filtering images")
    p.set_defaults(func=mrproper)

    if IN_REPOSITORY:
        p = subparsers.add_parser(
            "build", help="Build " + DOCKER_NS + " Docker images",
            parents=[spec_parser, status_parser, tracks_parser])
        p.add_argument("--no-cache", action="store_true",
                       help="docker build option")
        p.set_defaults(func=build_images)

        p = subparsers.add_parser(
            "test", help="Test " + DOCKER_NS + " Docker images",
            parents=[spec_parser, status_parser, run_parser, tracks_parser,
                     docker_parser])
        p.add_argument("--quiet", "-q", action="store_true")
        p.add_argument("--file", "-f", default="aim-200-1_6-yes1-1.cnf",
                       help=".cnf test file (should also exists with .gz)")
        p.set_defaults(func=test_images)

        p = subparsers.add_parser(
            "push", help="Push " + DOCKER_NS + " Docker images",
            parents=[spec_parser, status_parser, tracks_parser])
        p.set_defaults(func=push_images)

        p = subparsers.add_parser("image-deps",
                                  help="List Docker image dependencies")
        p.add_argument("--pull", action="store_true", help="pull images")
        p.set_defaults(func=dependencies)

        p = subparsers.add_parser("fetch-sources", help="Fetch solver sources",
                                  parents=[spec_parser])
        p.add_argument("output_dir", help="Output directory")
        p.add_argument("--overwrite", action="store_true", default=False,
                       help="Allow writing over existing files")
        p.add_argument("--subdir-entry", action="store_true", default=False,
                       help="Output in sub-directory named as the entry (year)")
        p.set_defaults(func=download_src)

    p = subparsers.add_parser("version", help="Print script version")
    p.set_defaults(func=print_version)

    args = parser.parse_args()
    if not hasattr(args, "func"):
        parser.print_help()
        return None
    return args.func(args)


if __name__ == "__main__":
    # A failure the user can mend (a registry out of reach, a missing file)
    # ends in one "error: ..." line, as with brantle's other programs.
    report_user_errors(main)
