"""The test command's summary of one leg, or the total of the legs.

A leg's CTest entries are of two kinds. Those that run the test runners
(prime_test, harness_test) run GoogleTest cases, one each or many, and
are counted as the cases that GoogleTest ran, from the runners' XML
reports in RESULTS (TEST_RESULTS, options.h): passed, failed, skipped
with their reasons, and not run, of all the cases that the leg's entries
choose. The others are checks of their own (the package test, the
locales, the build command's), counted as such from CTest's JUnit report,
RESULTS/ctest.xml; the runners' reports there are named ENTRY-PID.xml or
RUNNER-PID.xml. Each case that failed is named with the command that
runs it alone. The leg's counts are added to TALLY, for the total.

Usage: python3 tests/summary.py leg TITLE PRESET RESULTS TALLY
       python3 tests/summary.py total TALLY
Ends with status 1 where the leg failed, or where it has no report.
"""
import collections
import glob
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

KINDS = ("passed", "failed", "skipped", "not run")
RUNNERS = ("prime_test", "harness_test")


def counts(what, numbers):
    every = sum(numbers.values())
    return f"{every} {what if every == 1 else what + 's'}: " + \
        ", ".join(f"{numbers.get(kind, 0)} {kind}" for kind in KINDS)


def total(tally):
    sums = {"cases": collections.Counter(), "checks": collections.Counter()}
    with open(tally) as legs:
        for line in legs:
            for what, numbers in json.loads(line).items():
                sums[what].update(numbers)
    print(f"Total: {counts('case', sums['cases'])}; {counts('check', sums['checks'])}")


def leg(title, preset, results, tally):
    build = os.path.join("build", preset)
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                            capture_output=True, text=True)
    try:
        entries = json.loads(listed.stdout)["tests"]
        junit = list(ElementTree.parse(os.path.join(results, "ctest.xml")).iter("testcase"))
        ran = {case.get("name"): case.get("status") for case in junit}
        said = {case.get("name"): case.findtext("system-out", "").splitlines() for case in junit}
    except (ValueError, KeyError, OSError, ElementTree.ParseError) as e:
        print(f"{title}: FAILED, with no report from ctest ({e})")
        return 1

    # The cases each entry chooses: one, where the entry is named after it,
    # else as many as its runner lists for its command (the shards of one
    # command list them once between them).
    chosen = 0
    checks, reasons = collections.Counter(), collections.Counter()
    failed_checks, lists = [], set()
    single, many = {}, []
    for entry in entries:
        command = entry.get("command") or [""]
        runner = os.path.basename(command[0])
        name = entry["name"]
        if runner not in RUNNERS:
            kind = {"run": "passed", "fail": "failed", "notrun": "skipped"}.get(ran.get(name), "not run")
            checks[kind] += 1
            if kind == "failed":
                failed_checks.append(name)
            elif kind == "skipped":
                # Its reason is the line after the one that says "Skipped".
                lines = said[name]
                why = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.endswith(": Skipped")]
                reasons[f"the check {name}: " + (why[0] if why else "skipped")] += 1
            continue
        filters = [a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")]
        case = name.removeprefix("harness/")
        if filters == [case]:
            single[(runner, case)] = name
            chosen += 1
            continue
        many.append(name)
        properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
        env = dict(os.environ)
        env.update(setting.partition("=")[::2] for setting in properties.get("ENVIRONMENT", [])
                   if not setting.startswith("GTEST_"))
        key = tuple(command)
        if key in lists:
            continue
        lists.add(key)
        listing = subprocess.run([*command, "--gtest_list_tests"], capture_output=True, text=True,
                                 env=env)
        chosen += sum(1 for line in listing.stdout.splitlines() if line.startswith("  "))

    # The cases as GoogleTest ran them. A case that fail-fast left out has
    # a skip with no reason.
    cases = collections.Counter()
    failed_cases, reported, sources = [], set(), set()
    for report in sorted(glob.glob(os.path.join(results, "*-*.xml"))):
        source = os.path.basename(report).rsplit("-", 1)[0]
        sources.add(source)
        try:
            tree = ElementTree.parse(report)
        except ElementTree.ParseError:
            continue
        for case in tree.iter("testcase"):
            full = f"{case.get('classname')}.{case.get('name')}"
            if source in RUNNERS:
                reported.add((source, full))
            skipped = case.find("skipped")
            if case.find("failure") is not None:
                cases["failed"] += 1
                entry = None if source in RUNNERS else source
                if source == "harness_test":
                    entry = "harness/" + full
                failed_cases.append((full, entry))
            elif skipped is not None:
                reason = skipped.get("message", "").partition("\n")[2].strip()
                if reason:
                    cases["skipped"] += 1
                    reasons[reason] += 1
            elif case.get("status") == "run":
                cases["passed"] += 1
    # An entry that failed with no report: its time ran out, or its runner
    # died. Where it ran one case, that case failed.
    silent = [name for key, name in single.items() if ran.get(name) == "fail" and key not in reported]
    for name in silent:
        cases["failed"] += 1
        failed_cases.append((name.removeprefix("harness/"),
                             name if name.startswith("harness/") else None))
    silent += [name for name in many if ran.get(name) == "fail" and name not in sources]
    cases["not run"] = max(chosen - cases["passed"] - cases["failed"] - cases["skipped"], 0)

    status = 1 if cases["failed"] or cases["not run"] or checks["failed"] or checks["not run"] \
        or any(s == "fail" for s in ran.values()) else 0
    print(f"{title}, {'FAILED' if status else 'passed'}: {counts('case', cases)};"
          f" {counts('check', checks)}")
    for name in failed_checks:
        print(f"    failed: the check {name}; alone: ctest --preset {preset} -R '^{name}$' -V")
    for full, entry in failed_cases:
        alone = f"/usr/bin/python3 tests/case.py {preset} '{full}'" + (f" {entry}" if entry else "")
        where = f" in {entry}" if entry and not entry.startswith("harness/") else ""
        print(f"    failed: {full}{where}; alone: {alone}")
    for name in silent:
        print(f"    {name} ended with no report: its time ran out, or the runner died")
    for reason, number in sorted(reasons.items()):
        print(f"    {number} skipped: {reason}")
    if cases["not run"] or checks["not run"]:
        print("    not run: the leg stopped at its first failure (EVERY_LEG=1 runs every case)")
    with open(tally, "a") as legs:
        legs.write(json.dumps({"cases": cases, "checks": checks}) + "\n")
    return status


if len(sys.argv) == 6 and sys.argv[1] == "leg":
    sys.exit(leg(*sys.argv[2:]))
elif len(sys.argv) == 3 and sys.argv[1] == "total":
    total(sys.argv[2])
else:
    sys.exit(__doc__)
