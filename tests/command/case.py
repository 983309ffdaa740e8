"""Runs the cases that a GoogleTest filter chooses on one leg's build, as
one of that leg's CTest entries runs its test runner: natively, under
qemu-user or under Wine, with the entry's own arguments, environment and
folder. The entry is ENTRY, else the one named after the filter, a case
of the harness among them (harness/...), else, where the filter's
patterns match cases of the harness and none of prime_test's entries, the
first that runs harness_test, else the first that runs prime_test. The
preset must have been configured. What the case uses is made again from
the working tree first: the preset's build, and each set-up that the
entry requires (the checkout's copy, the package, the locales, Wine's
prefix), which CTest runs; the clean-ups that go with them run after it.

Usage: /usr/bin/python3 tests/command/case.py PRESET FILTER [ENTRY]
as in: /usr/bin/python3 tests/command/case.py linux-arm64 '*/prime_17'
       /usr/bin/python3 tests/command/case.py dev 'Verdicts/*' cpu-nehalem
"""
import fnmatch
import json
import os
import subprocess
import sys

if len(sys.argv) not in (3, 4):
    sys.exit("usage: python3 tests/command/case.py PRESET FILTER [ENTRY]")
preset, chosen = sys.argv[1:3]
checkout = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.join(checkout, "build", preset)
if not os.path.isfile(os.path.join(build, "CTestTestfile.cmake")):
    sys.exit(f"{build} is not configured: cmake --preset {preset} first")
if subprocess.run(["cmake", "--build", build, "--parallel", str(os.cpu_count())],
                  stdout=subprocess.DEVNULL).returncode != 0:
    sys.exit(f"{build} did not build: cmake --build --preset {preset} says why")
listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                        capture_output=True, text=True)
if listed.returncode != 0:
    why = (listed.stderr or listed.stdout).strip() or f"status {listed.returncode}"
    sys.exit(f"ctest cannot list {build}: {why}")
tests = json.loads(listed.stdout)["tests"]
named = {t["name"]: t for t in tests if t.get("command")}
entries = [named[name] for name in sys.argv[3:] or [chosen, "harness/" + chosen] if name in named]


def runs(runner):
    return [t for t in tests if t.get("command") and os.path.basename(t["command"][0]) == runner]


def chooses(name):
    """GoogleTest's filter chooses the case NAME, by its patterns before any -."""
    return any(fnmatch.fnmatchcase(name, pattern)
               for pattern in chosen.split("-", 1)[0].split(":") if pattern)


if not any(chooses(t["name"]) for t in runs("prime_test")):
    entries += [t for t in runs("harness_test") if chooses(t["name"].removeprefix("harness/"))][:1]
entries += runs("prime_test")
if sys.argv[3:] and sys.argv[3] not in named:
    sys.exit(f"{build} has no entry {sys.argv[3]}: ctest --test-dir {build} -N lists them")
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


def values(test, name):
    return [v for p in test.get("properties", []) if p["name"] == name for v in p["value"]]


def fixtures(kind):
    """The entries that are the set-ups or the clean-ups (KIND) of what the
    entry requires."""
    required = set(values(entry, "FIXTURES_REQUIRED"))
    return [t["name"] for t in tests if required & set(values(t, kind))]


def run_fixtures(kind):
    names = fixtures(kind)
    if names and subprocess.run(["ctest", "--test-dir", build, "--output-on-failure", "-Q",
                                 "-R", "^(" + "|".join(names) + ")$"]).returncode:
        sys.exit(f"{', '.join(names)} failed: ctest --test-dir {build} -R '^{names[0]}$' -V says why")


run_fixtures("FIXTURES_SETUP")
status = subprocess.run([entry["command"][0], "--gtest_filter=" + chosen, *arguments], env=env,
                        cwd=properties.get("WORKING_DIRECTORY", build)).returncode
run_fixtures("FIXTURES_CLEANUP")
sys.exit(status)
