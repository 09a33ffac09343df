#!/usr/bin/env python3
"""Prints, for each test of the last CTest run that failed, the lines of its output that say why.

    failed_tests_digest.py BUILD_DIR

CTest's summary names the failed tests only; a CI log that keeps just its tail would lose their
output. This digest goes last, so the tail says what failed and why, and how much room the disks
had (a full disk fails tests that write large files first).
"""

import re
import shutil
import sys
import tempfile
from pathlib import Path

TELLING = re.compile(
    r"Failure|Expected|Which is|Value of|Actual|error|Error|what\(\)|exception|Sanitizer|SUMMARY|"
    r"runtime error|Timeout|No space|Killed|signal", re.I)
MAX_LINES_PER_TEST = 6


def blocks(log_text):
    """Yields (test name, output lines) for each test in CTest's LastTest.log."""
    name = None
    output = []
    in_output = False
    for line in log_text.splitlines():
        m = re.match(r"^\d+/\d+ Test: (.+)$", line)
        if m:
            name, output, in_output = m.group(1), [], False
            continue
        if name is None:
            continue
        if line == "Output:":
            in_output = True
            continue
        if line == "<end of output>":
            in_output = False
            yield name, output
            name = None
            continue
        if in_output and not line.startswith("-------"):
            output.append(line)


def main():
    build = Path(sys.argv[1])
    temporary = build / "Testing" / "Temporary"
    failed_log = temporary / "LastTestsFailed.log"
    failed = []
    if failed_log.exists():
        for line in failed_log.read_text(errors="replace").splitlines():
            failed.append(line.split(":", 1)[-1].strip())
    print("== Why the failed C++ tests failed")
    outputs = dict(blocks((temporary / "LastTest.log").read_text(errors="replace"))) \
        if (temporary / "LastTest.log").exists() else {}
    # Tests that failed for the same reason are printed once, under all their names.
    groups = {}
    for name in failed:
        lines = outputs.get(name)
        if lines is None:
            digest = ("(no output recorded)",)
        else:
            telling = [l[:300] for l in lines if TELLING.search(l)] or lines[-MAX_LINES_PER_TEST:]
            digest = tuple(telling[:MAX_LINES_PER_TEST])
        groups.setdefault(digest, []).append(name)
    for digest, names in groups.items():
        print("-- " + ", ".join(names))
        for l in digest:
            print("   " + l)
    for label, path in (("build folder", build), ("temporary folder", Path(tempfile.gettempdir()))):
        usage = shutil.disk_usage(path)
        print(f"== Free space in the {label} ({path}): {usage.free / 2**30:.1f} GiB of {usage.total / 2**30:.1f} GiB")


if __name__ == "__main__":
    main()
