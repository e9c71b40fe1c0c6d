# A stand-in docker client for the fault cases a real engine cannot show on
# demand.  Logs its argv as JSON lines to $FAKE_DOCKER_LOG and answers from the
# JSON config in $FAKE_DOCKER_CONFIG:
#   version: exit status of "docker version"
#   present: image references that "images -q REF" reports
#   listing: lines printed by "images -f ..."
#   status:  {"pull"|"push"|"build"|"images": {ref or tag: status}, "rmi": status}
#   run:     {text: status}; the longest text found in the joined argv decides
#   run_wait: a marker path; "run" writes its pid to MARKER.pid and waits for
#             MARKER, which "kill" creates
#   tar:     members [name, kind, data-or-linkname, mode] written by the
#            extraction run; tar_status: its exit status
#   tar_file: a file whose bytes the extraction run writes instead, for
#            streams a test crafts itself
#   tar_cut: the number of bytes of the stream written, cutting it short
#   tar_hold: [count, path]: the stream is written up to the end of its first
#            count members, then the run waits to be ended; left alone for
#            120 s, it writes path and exits 1
import io
import json
import os
import sys
import tarfile
import time

argv = sys.argv[1:]
with open(os.environ["FAKE_DOCKER_LOG"], "a") as log:
    log.write(json.dumps(argv) + "\n")
with open(os.environ["FAKE_DOCKER_CONFIG"]) as fp:
    config = json.load(fp)
status = config.get("status", {})
sub = argv[0] if argv else ""

if sub == "version":
    sys.exit(config.get("version", 0))

if sub == "images":
    if argv[1] == "-q":
        code = status.get("images", {}).get(argv[2], 0)
        if code:
            sys.stdout.write("query output of " + argv[2] + "\n")
            sys.exit(code)
        if argv[2] in config.get("present", []):
            print("0123456789ab")
        sys.exit(0)
    sys.stdout.write("".join(line + "\n" for line in config.get("listing", [])))
    sys.exit(status.get("listing", 0))

if sub in ("pull", "push"):
    sys.exit(status.get(sub, {}).get(argv[-1], 0))

if sub == "rmi":
    sys.exit(status.get("rmi", 0))

if sub == "build":
    tag = argv[argv.index("-t") + 1]
    root = argv[argv.index("-t") + 2]
    for i, word in enumerate(argv):
        if word == "--build-arg" and argv[i + 1].startswith("dbjson="):
            name = argv[i + 1][len("dbjson="):]
            with open(os.path.join(root, name), encoding="ascii") as fp:
                text = fp.read()
            with open(os.environ["FAKE_DOCKER_LOG"] + ".dbjson", "a") as out:
                out.write(json.dumps({"tag": tag, "name": name, "text": text}) + "\n")
    sys.exit(status.get("build", {}).get(tag, 0))

if sub == "kill":
    marker = config.get("run_wait")
    if marker:
        open(marker, "w").close()
    sys.exit(0)

if sub == "run":
    if "--entrypoint" in argv and argv[argv.index("--entrypoint") + 1] == "tar":
        out = sys.stdout.buffer
        if config.get("tar_file"):
            with open(config["tar_file"], "rb") as fp:
                out.write(fp.read())
            out.flush()
            sys.exit(config.get("tar_status", 0))
        buf = io.BytesIO()
        ends = []
        with tarfile.open(fileobj=buf, mode="w") as tar:
            for name, kind, data, mode in config.get("tar", []):
                info = tarfile.TarInfo(name)
                info.mode = mode
                if kind == "dir":
                    info.type = tarfile.DIRTYPE
                    tar.addfile(info)
                elif kind == "file":
                    payload = data.encode()
                    info.size = len(payload)
                    tar.addfile(info, io.BytesIO(payload))
                elif kind in ("symlink", "hardlink"):
                    info.type = tarfile.SYMTYPE if kind == "symlink" else tarfile.LNKTYPE
                    info.linkname = data
                    tar.addfile(info)
                elif kind == "fifo":
                    info.type = tarfile.FIFOTYPE
                    tar.addfile(info)
                ends.append(buf.tell())
        data = buf.getvalue()
        cut = config.get("tar_cut")
        hold = config.get("tar_hold")
        if hold:
            cut = ends[hold[0] - 1]
        out.write(data[:cut] if cut else data)
        out.flush()
        if hold:
            deadline = time.time() + 120
            while time.time() < deadline:
                time.sleep(0.05)
            open(hold[1], "w").close()
            sys.exit(1)
        sys.exit(config.get("tar_status", 0))
    # what each bind mount shows the container: mode and entries of a folder,
    # the mode of a file's folder
    for i, word in enumerate(argv[:-1]):
        source = argv[i + 1].split(":")[0]
        if word == "-v" and os.path.exists(source):
            seen = {"source": source}
            if os.path.isdir(source):
                seen.update(mode=os.stat(source).st_mode & 0o7777,
                            entries=sorted(os.listdir(source)))
            else:
                seen.update(folder_mode=os.stat(os.path.dirname(source)).st_mode & 0o7777)
            with open(os.environ["FAKE_DOCKER_LOG"] + ".mounts", "a") as out:
                out.write(json.dumps(seen) + "\n")
    marker = config.get("run_wait")
    if marker:
        with open(marker + ".pid", "w") as fp:
            fp.write(str(os.getpid()))
        while not os.path.exists(marker):
            time.sleep(0.05)
        sys.exit(137)
    joined = " ".join(argv)
    matches = sorted((k for k in config.get("run", {}) if k in joined), key=len)
    sys.exit(config["run"][matches[-1]] if matches else 0)

sys.exit(0)
