"""The test command's summary of one leg, or the total of the legs.

A leg's CTest entries are of three kinds. Those that run the test runners
(prime_test, harness_test) run GoogleTest cases, one each or many, and
are counted as GoogleTest ran them, from the runners' XML reports in
RESULTS (TEST_RESULTS, options.h): runs of cases, since an entry that runs
many (cpu-*, memcheck, run-command) runs again cases that entries of
their own run, and the cases among them; passed, failed, skipped with
their reasons, and not run, of all the runs that the leg's entries
choose. The set-up and clean-up entries (CTest's fixtures: the locales,
the checkout's copy, the desktop's tarball, Wine's prefix and its end)
are counted apart, and the others are checks of their own (the package
test, the build command's, the desktop entry's), each named, from CTest's
JUnit report, RESULTS/ctest.xml; a check that prints rows (PASSED, FAILED
or SKIPPED, and a reason) has them counted too, and the reasons of those
skipped shown. The runners' reports are named ENTRY-PID.xml or
RUNNER-PID.xml. Each case that failed is named with the command that
runs it alone. The leg's counts are added to TALLY, for the total.

Usage: python3 tests/command/summary.py leg TITLE PRESET RESULTS TALLY
       python3 tests/command/summary.py total TALLY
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
ROW = {"PASSED  ": "passed", "FAILED  ": "failed", "SKIPPED ": "skipped"}
# CTest's JUnit status of a check.
STATUS = {"run": "passed", "fail": "failed", "notrun": "skipped"}


def counts(one, many, numbers, kinds=KINDS):
    every = sum(numbers.values())
    return f"{every} {one if every == 1 else many}: " + \
        ", ".join(f"{numbers.get(kind, 0)} {kind}" for kind in kinds)


def total(tally):
    sums = collections.defaultdict(collections.Counter)
    with open(tally) as legs:
        for line in legs:
            for what, numbers in json.loads(line).items():
                sums[what].update(numbers)
    print(f"Total: {counts('run of a case', 'runs of cases', sums['cases'])};"
          f" {counts('check', 'checks', sums['checks'])};"
          f" {counts('row of the checks', 'rows of the checks', sums['rows'], KINDS[:3])};"
          f" {counts('set-up or clean-up', 'set-ups and clean-ups', sums['fixtures'])}")


def named(names):
    return f" ({', '.join(sorted(names))})" if names else ""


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

    # The runs of cases each entry chooses: one, where the entry is named
    # after its case, else as many as its runner lists for its command (the
    # shards of one command list them once between them), and the cases
    # among them, which some entries run again.
    chosen, distinct = 0, set()
    checks, fixtures, rows = collections.Counter(), collections.Counter(), collections.Counter()
    reasons = collections.Counter()
    failed_checks, failed_rows, lists = [], [], set()
    names = {"checks": [], "fixtures": [], "rows": []}
    single, many = {}, []
    for entry in entries:
        command = entry.get("command") or [""]
        runner = os.path.basename(command[0])
        name = entry["name"]
        properties = {p["name"]: p["value"] for p in entry.get("properties", [])}
        if runner not in RUNNERS:
            kind = STATUS.get(ran.get(name), "not run")
            fixture = "FIXTURES_SETUP" in properties or "FIXTURES_CLEANUP" in properties
            (fixtures if fixture else checks)[kind] += 1
            names["fixtures" if fixture else "checks"].append(name)
            if kind == "failed":
                failed_checks.append(("set-up or clean-up" if fixture else "check", name))
            lines = said.get(name, [])
            if kind == "skipped":
                # A check that skips says why in the last line it prints.
                why = [line for line in lines if line.strip()]
                reasons[f"the check {name}: " + (why[-1] if why else "skipped, saying nothing")] += 1
            # A check's own rows, each PASSED, FAILED or SKIPPED with its
            # title, and a skipped one's reason after the title.
            own = [(ROW[line[:8]], line[8:]) for line in lines if line[:8] in ROW]
            if own:
                names["rows"].append(name)
            for row, text in own:
                rows[row] += 1
                if row == "failed":
                    failed_rows.append((name, text))
                if row == "skipped":
                    reasons[f"rows of {name}: " + text.split(": ", 2)[-1]] += 1
            continue
        filters = [a[len("--gtest_filter="):] for a in command if a.startswith("--gtest_filter=")]
        case = name.removeprefix("harness/")
        if filters == [case]:
            single[(runner, case)] = name
            chosen += 1
            distinct.add(name)
            continue
        many.append(name)
        env = dict(os.environ)
        env.update(setting.partition("=")[::2] for setting in properties.get("ENVIRONMENT", [])
                   if not setting.startswith("GTEST_"))
        key = tuple(command)
        if key in lists:
            continue
        lists.add(key)
        listing = subprocess.run([*command, "--gtest_list_tests"], capture_output=True, text=True,
                                 env=env)
        suite = ""
        for line in listing.stdout.splitlines():
            if line.startswith("  "):
                chosen += 1
                distinct.add(suite + line.split()[0])
            elif line.strip():
                suite = line.split()[0]

    # The runs of cases as GoogleTest reported them, and the cases among
    # them. A case that fail-fast left out has a skip with no reason: it is
    # not run.
    cases = collections.Counter()
    failed_cases, reported, sources = [], set(), set()
    seen = collections.defaultdict(set)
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
            kind = None
            if case.find("failure") is not None:
                kind = "failed"
                entry = None if source in RUNNERS else source
                if source == "harness_test":
                    entry = "harness/" + full
                failed_cases.append((full, entry))
            elif skipped is not None:
                reason = skipped.get("message", "").partition("\n")[2].strip()
                if reason:
                    kind = "skipped"
                    reasons[reason] += 1
            elif case.get("status") == "run":
                kind = "passed"
            if kind:
                cases[kind] += 1
                seen[("harness/" if source == "harness_test" else "") + full].add(source)
    # An entry that failed with no report: its time ran out, or its runner
    # died. Where it ran one case, that case failed.
    silent = [name for key, name in single.items()
              if ran.get(name) == "fail" and key not in reported]
    for name in silent:
        cases["failed"] += 1
        failed_cases.append((name.removeprefix("harness/"),
                             name if name.startswith("harness/") else None))
        seen[name].add(name)
    silent += [name for name in many if ran.get(name) == "fail" and name not in sources]
    cases["not run"] = max(chosen - cases["passed"] - cases["failed"] - cases["skipped"], 0)
    # The entries of many cases that run again cases that another entry runs.
    again = {source for sources in seen.values() if len(sources) > 1
             for source in sources if source not in RUNNERS}

    failed = cases["failed"] or cases["not run"] or any(s == "fail" for s in ran.values()) or \
        any(c["failed"] or c["not run"] for c in (checks, fixtures)) or rows["failed"]
    print(f"{title}, {'FAILED' if failed else 'passed'}: {len(entries)} CTest entries")
    print(f"    {counts('run of a case', 'runs of cases', cases)}: runs of the {len(distinct)} cases"
          " that the leg's entries choose"
          + (f"; {', '.join(sorted(again))} run cases that other entries run too"
             if again else ""))
    print(f"    {counts('check', 'checks', checks)}{named(names['checks'])}")
    if names["rows"]:
        print(f"    {counts('row', 'rows', rows, KINDS[:3])}, of the checks"
              f" {', '.join(sorted(names['rows']))}")
    if names["fixtures"]:
        print(f"    {counts('set-up or clean-up', 'set-ups and clean-ups', fixtures)}"
              f"{named(names['fixtures'])}")
    for what, name in failed_checks:
        print(f"    failed: the {what} {name}; alone: cmake --build --preset {preset} &&"
              f" ctest --preset {preset} -R '^{name}$' -V")
    for name, text in failed_rows:
        print(f"    failed: a row of {name}: {text[:300]}")
    if any(entry and entry.startswith("harness/") for _, entry in failed_cases):
        print("    the harness failed its own cases: its helpers, on which every case relies, are at fault")
    # A case that failed in several entries is named once, with each.
    where = collections.defaultdict(list)
    for full, entry in failed_cases:
        where[full].append(entry)
    for full, entries_of in where.items():
        alone = f"/usr/bin/python3 tests/command/case.py {preset} '{full}'"
        if "harness/" + full in entries_of:
            print(f"    failed: the harness's own case {full}; alone: {alone} harness/{full}")
            continue
        others = sorted(e for e in entries_of if e)
        told = f" in {', '.join(others)}" if others else ""
        if others and None not in entries_of and ("prime_test", full) in single:
            told += {"run": ", and passed in its own entry"}.get(
                ran.get(single[("prime_test", full)]), ", and its own entry did not run")
        print(f"    failed: {full}{told}; alone: {alone}"
              + (f" {others[0]}" if others and None not in entries_of else ""))
    for name in silent:
        print(f"    {name} ended with no report: its time ran out, or the runner died")
    for reason, number in sorted(reasons.items()):
        print(f"    {number} skipped: {reason}")
    if cases["not run"] or checks["not run"] or fixtures["not run"]:
        print("    not run: the leg stopped at its first failure (EVERY_LEG=1 runs every case)")
    with open(tally, "a") as legs:
        legs.write(json.dumps({"cases": cases, "checks": checks, "rows": rows,
                               "fixtures": fixtures}) + "\n")
    return 1 if failed else 0


if len(sys.argv) == 6 and sys.argv[1] == "leg":
    sys.exit(leg(*sys.argv[2:]))
elif len(sys.argv) == 3 and sys.argv[1] == "total":
    total(sys.argv[2])
else:
    sys.exit(__doc__)
