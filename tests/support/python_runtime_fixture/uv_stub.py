"""Stand-in for uv (`python -m uv`), which this platform does not package.

- `--version` prints "uv 0.0.0" and exits 0.
- `pip install ... REQ ... --python EXE [--extra-index-url URL]` and `pip uninstall ... NAME ...`
  append their argument vector as one JSON line to the file named by TAVRO_UV_STUB_LOG (when set),
  then install or remove a "<name>-<version>.dist-info" marker for each named requirement in the
  first existing package folder of the running interpreter, so that tests can see what is installed.
- When TAVRO_UV_STUB_FAIL_ON is set and a requirement or package name contains its text, the
  command prints TAVRO_UV_STUB_FAIL_STDERR (default "error: stub failure") to standard error and
  exits with 1 after logging, without changing anything.
"""

import json
import os
import re
import shutil
import site
import sys


def site_packages():
    folders = site.getsitepackages()
    for folder in folders:
        if os.path.isdir(folder):
            return folder
    return folders[-1]


def requirement_name(spec):
    if " @ " in spec:
        name, _, _ = spec.partition(" @ ")
        return name.strip(), "0"
    m = re.match(r"^([A-Za-z0-9][A-Za-z0-9._-]*)(?:==(.+))?$", spec)
    if not m:
        return None, None
    return m.group(1), m.group(2) or "0"


def positional(args):
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("--python", "--extra-index-url", "--index-url"):
            skip = True
            continue
        if a.startswith("-"):
            continue
        out.append(a)
    return out


def marker_stem(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def main(argv):
    if argv[:1] == ["--version"]:
        print("uv 0.0.0")
        return 0
    log = os.environ.get("TAVRO_UV_STUB_LOG")
    if log:
        with open(log, "a") as f:
            f.write(json.dumps(argv) + "\n")
    if argv[:1] != ["pip"] or len(argv) < 2 or argv[1] not in ("install", "uninstall"):
        print(f"error: unsupported command {argv}", file=sys.stderr)
        return 2
    names = positional(argv[2:])
    fail_on = os.environ.get("TAVRO_UV_STUB_FAIL_ON")
    if fail_on and any(fail_on in n for n in names):
        print(os.environ.get("TAVRO_UV_STUB_FAIL_STDERR", "error: stub failure"), file=sys.stderr)
        return 1
    folder = site_packages()
    os.makedirs(folder, exist_ok=True)
    for spec in names:
        if argv[1] == "install" and spec.endswith(".whl") and os.path.sep in spec:
            name, version = os.path.basename(spec).split("-")[:2]
        else:
            name, version = requirement_name(spec)
        if not name:
            continue
        stem = marker_stem(name)
        for old in os.listdir(folder):
            if old.endswith(".dist-info") and marker_stem(old.rsplit("-", 1)[0]) == stem and os.path.exists(
                    os.path.join(folder, old, "TAVRO_UV_STUB")):
                shutil.rmtree(os.path.join(folder, old), ignore_errors=True)
        if argv[1] == "install":
            marker = os.path.join(folder, f"{stem}-{version}.dist-info")
            os.makedirs(marker, exist_ok=True)
            with open(os.path.join(marker, "TAVRO_UV_STUB"), "w") as f:
                f.write(spec + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
