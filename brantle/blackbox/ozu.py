import argparse
import fnmatch
import json
import os
from pathlib import Path
import platform
import shutil
import signal
import subprocess
import sys
import re
import tarfile
import tempfile
import textwrap
import time
from urllib.error import HTTPError
from urllib.request import urlopen

# The command-line tool of the VUR Ozuvevur docker-image collection. It keeps
# its own version and imports nothing else from brantle, so that a checkout of
# the image repository can carry a copy of it.

__version__ = "1.2.1-dev"
DOCKER_NS = "ozu"
REGISTRY_URL = ("https://github.com/ozuvevur/docker-images/releases/download/list/list.tgz")
on_linux = platform.system() == "Linux"


class Repository(object):
    # Placeholder until the registry reader lands: selects nothing.
    def __init__(self, args):
        self.registry = {}
        self.setup = {}
        self.images = {}
        self.names = []


def check_docker():
    raise NotImplementedError("docker access is not available yet")


def prepare_image(args, docker_argv, image):
    raise NotImplementedError("docker access is not available yet")
