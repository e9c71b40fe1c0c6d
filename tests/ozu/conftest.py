# The fixtures live with the helpers, in a module of a name of its own: every
# test folder has a conftest, and "from conftest import" could find another.
from ozu_helpers import (docker_services, engine, fake_docker, http_server,  # noqa: F401
                         install_registry, restore_sigint)
