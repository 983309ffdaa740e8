"""Runs the cases that a GoogleTest filter chooses on one leg's build, as
that leg's CTest entries run the test runner: natively, under qemu-user or
under Wine, with an entry's own arguments, environment and folder. The
preset's build and its tests must have run once (Wine's prefix is made
there).

Usage: /usr/bin/python3 tests/case.py PRESET FILTER
as in: /usr/bin/python3 tests/case.py linux-arm64 '*/prime_17'
"""
import json
import os
import subprocess
import sys

if len(sys.argv) != 3:
    sys.exit("usage: python3 tests/case.py PRESET FILTER")
preset, chosen = sys.argv[1:]
build = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", preset)
listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                        capture_output=True, text=True)
if listed.returncode != 0:
    sys.exit(f"ctest cannot list {build}: {listed.stderr.strip()}")
entries = [t for t in json.loads(listed.stdout)["tests"]
           if t.get("command") and os.path.basename(t["command"][0]) == "prime_test"]
if not entries:
    sys.exit(f"no entry of {build} runs prime_test: build the preset and run its tests first")
entry = entries[0]
properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
# The entry's own choice of cases, and its share of them, give way to the
# filter.
env = dict(os.environ)
for setting in properties.get("ENVIRONMENT", []):
    name, _, value = setting.partition("=")
    if not name.startswith("GTEST_"):
        env[name] = value
arguments = [a for a in entry["command"][1:]
             if not a.startswith("--gtest_filter=") and a != "--gtest_also_run_disabled_tests"]
sys.exit(subprocess.run([entry["command"][0], "--gtest_filter=" + chosen, *arguments], env=env,
                        cwd=properties.get("WORKING_DIRECTORY", build)).returncode)
