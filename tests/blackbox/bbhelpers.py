import stat
import sys


def write_program(path, body):
    """Write an executable Python script run by this interpreter."""
    path.write_text("#!" + sys.executable + "\n" + body)
    path.chmod(path.stat().st_mode | stat.S_IXUSR)
    return path
