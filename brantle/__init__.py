import collections

VersionInfo = collections.namedtuple(
    "VersionInfo", ["major", "minor", "micro", "release_level"]
)

version_info = VersionInfo(major=0, minor=6, micro=1, release_level="beta")

__version__ = ".".join(
    format(part, "") for part in (version_info.major, version_info.minor, version_info.micro)
)
