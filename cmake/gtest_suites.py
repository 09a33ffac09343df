#!/usr/bin/env python3
"""Writes the CTest tests of one GoogleTest executable: one test per test suite, which runs the
suite's cases in one process.

    gtest_suites.py EXECUTABLE OUT_FILE TIMEOUT WORKING_DIR ENVIRONMENT [SUITE...]

A process start under the sanitizers costs about a third of a CPU second, about as much as a short
test case, so one process per case doubled the C++ test stage. The suite's time limit is TIMEOUT
for its first case and 60 s more for each further one; when a suite runs out of it, its output
ends with the "[ RUN ]" line of the case that was running. The SUITEs named after ENVIRONMENT run
one test and one process per case: their cases must not share a process.
"""

import re
import subprocess
import sys


def bracket(text):
    """A CMake bracket argument holding `text` as it stands."""
    level = 1
    while f"]{'=' * level}]" in text:
        level += 1
    return f"[{'=' * level}[{text}]{'=' * level}]"


def cases_by_suite(executable):
    listed = subprocess.run([executable, "--gtest_list_tests"], capture_output=True, text=True,
                            timeout=60, check=True).stdout
    suites = {}
    suite = None
    for line in listed.splitlines():
        if not line.strip():
            continue
        name = line.split("#", 1)[0].strip()
        if not line.startswith(" "):
            suite = name.rstrip(".")
            suites.setdefault(suite, [])
        elif suite is not None and not name.startswith("DISABLED_") and not suite.split("/")[-1].startswith("DISABLED_"):
            suites[suite].append(name)
    return {s: cases for s, cases in suites.items() if cases}


def main():
    executable, out_file, timeout, working_dir, environment, *own_process = sys.argv[1:]
    timeout = int(timeout)
    lines = []

    # COST: a run without CTest's record of earlier times starts the suites with the most cases first,
    # so that a long suite does not begin last and keep one CPU busy alone at the end. A suite given
    # a first limit above the default (tavro_test's 300 s: the owned-state scan's parse of every
    # unit, say) is long whatever its count of cases, and starts before them.
    DEFAULT_LIMIT = 300
    def add(name, gtest_filter, limit, cost):
        lines.append(f"add_test({bracket(name)} {bracket(executable)} {bracket('--gtest_filter=' + gtest_filter)})")
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES WORKING_DIRECTORY {bracket(working_dir)} "
                     f"ENVIRONMENT {bracket(environment)} TIMEOUT {limit} COST {cost})")

    for suite, cases in cases_by_suite(executable).items():
        if suite in own_process:
            for case in cases:
                add(f"{suite}.{case}", f"{suite}.{case}", timeout, 1)
        else:
            add(suite, f"{suite}.*", timeout + 60 * (len(cases) - 1), len(cases) + max(0, timeout - DEFAULT_LIMIT))
    with open(out_file, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
