import os
import shutil
import signal
import subprocess
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_PLUGIN_SOURCES = os.path.join(REPO, "tests", "plugins")

# A shell without job control starts its background commands with SIGINT
# ignored, nohup ignores SIGHUP, and an ignored signal stays ignored in every
# child: the tests that stop a child with such a signal would then see it
# lost.  A handler of our own goes back to the default in each child.  The
# run itself still lets a hangup or termination it was started to ignore
# pass; an ignored Ctrl-C gets the interpreter's usual handler.
def _ignore(signum, frame):
    pass


if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
for _signum in (signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT):
    if signal.getsignal(_signum) is signal.SIG_IGN:
        signal.signal(_signum, _ignore)


def pytest_configure(config):
    """Builds the small test plug-ins and puts their folder on the solver
    search path before any test imports the solver package: plug-ins are
    discovered once per process."""
    if os.environ.get("BRANTLE_TEST_PLUGINS"):
        return
    build = tempfile.mkdtemp(prefix="brantle-test-plugins-")
    subprocess.run(["cmake", "-S", TEST_PLUGIN_SOURCES, "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, capture_output=True, timeout=300)
    subprocess.run(["cmake", "--build", build, "-j", "2"], check=True, capture_output=True,
                   timeout=600)
    os.environ["BRANTLE_TEST_PLUGINS"] = build
    os.environ["BRANTLE_SOLVERS"] = build
    config._brantle_test_plugins = build


def pytest_unconfigure(config):
    build = getattr(config, "_brantle_test_plugins", None)
    if build:
        shutil.rmtree(build, ignore_errors=True)
