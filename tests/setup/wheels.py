"""Tiny wheels made on the spot, so the set-up's pip runs offline against
files whose hashes the tests know."""

import hashlib
import zipfile


def wheel(folder, name, files=None):
    """Writes ``name``-1.0 as a pure wheel holding ``files`` (member name to
    text; a module ``name``.py when None) into ``folder``; answers its
    requirements-file hash option."""
    path = folder / (name + "-1.0-py3-none-any.whl")
    info = name + "-1.0.dist-info/"
    files = dict(files or {name + ".py": ""})
    files[info + "METADATA"] = "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\n"
    files[info + "WHEEL"] = "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    files[info + "RECORD"] = "".join(f + ",,\n" for f in files) + info + "RECORD,,\n"
    with zipfile.ZipFile(path, "w") as archive:
        for member, text in files.items():
            archive.writestr(member, text)
    return "--hash=sha256:" + hashlib.sha256(path.read_bytes()).hexdigest()
