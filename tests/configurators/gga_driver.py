"""A small stand-in for GGA, written from what we expect GGA to do with the
generated files (GGA itself is on neither PyPI nor Debian). It is NOT GGA;
each expectation it encodes is still open against the real program:

- G1: settings.txt gives `wrapper_exe`, `wrapper_name`, `seed` and
  `eval_time_limit`; conf.xml and instances.txt are found beside it (GGA's own
  way of being pointed at them is unknown); an instance line is
  "<seed> <instance>" and the instance is passed on as written.
- G2: the wrapper is called as `<wrapper_exe> <wrapper_name> <instance>
  <cutoff> <seed>` followed by, for every active parameter, its prefix
  (trailing blank dropped) and its value as separate words; the cutoff is
  `eval_time_limit`.
- G3: the winner genome is printed after "Last winner genome:" as a JSON
  object of parameter names (the root left out) to string values.

It evaluates the seed genome and a few random genomes on every instance,
sums the costs of the "GGA <status> [<cost>]" lines and prints the cheapest.
"""
import json
import random
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path


def read_settings(folder):
    settings = {}
    for line in (folder / "settings.txt").read_text().splitlines():
        key, value = line.split(" = ", 1)
        settings[key] = value
    return settings


def domain_values(node):
    domain = node.get("domain")
    if domain.startswith("{"):
        return ("categorical", domain[1:-1].split(","))
    low, high = (x.strip() for x in domain[1:-1].split(","))
    if "." in low or "." in high:
        return ("real", (float(low), float(high)))
    return ("integer", (int(low), int(high)))


def random_value(node, rng):
    kind, values = domain_values(node)
    if kind == "categorical":
        return rng.choice(values)
    if kind == "real":
        return repr(round(rng.uniform(*values), 3))
    return str(rng.randint(*values))


def active_arguments(node, genome):
    words = []
    for child in node.findall("node"):
        or_domain = child.get("or-domain")
        if or_domain is not None and node.get("name") != "root":
            if genome[node.get("name")] not in or_domain[1:-1].split(","):
                continue
        words += [child.get("prefix").rstrip(" "), genome[child.get("name")]]
        words += active_arguments(child, genome)
    return words


def evaluate(folder, settings, instances, root, genome):
    total = 0.0
    for seed, instance in instances:
        command = [settings["wrapper_exe"], settings["wrapper_name"], instance,
                   settings["eval_time_limit"], seed] + active_arguments(root, genome)
        done = subprocess.run(command, cwd=folder, capture_output=True, text=True, timeout=120)
        last = done.stdout.splitlines()[-1].split(" ")
        print("evaluated", json.dumps(genome), instance, " ".join(last), flush=True)
        if last[1] == "ABORT":
            raise SystemExit("GGA stand-in: the wrapper reported ABORT")
        total += float(last[2])
    return total


def main(folder, candidates=4):
    folder = Path(folder)
    settings = read_settings(folder)
    instances = [line.split(" ", 1) for line in (folder / "instances.txt").read_text().splitlines()]
    algconf = ET.parse(folder / "conf.xml").getroot()
    root = algconf.find("node")
    seed_genome = {p.get("name"): p.get("value") for p in algconf.find("seedgenome")
                   if p.get("name") != "root"}
    rng = random.Random(int(settings["seed"]))
    genomes = [seed_genome] + [
        {n.get("name"): random_value(n, rng) for n in root.iter("node") if n is not root}
        for _ in range(candidates)]
    costs = [evaluate(folder, settings, instances, root, g) for g in genomes]
    best = genomes[costs.index(min(costs))]
    print("Last winner genome: " + json.dumps(best), flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
