#!/usr/bin/env python3
"""Builds the Python runtime archive and the uv stand-in wheel that the dependency tests install.

    make_fixture.py --runtime OUT.tar --runtime-with-uv OUT2.tar --uv-wheel OUT_DIR

The runtime archive holds a relocatable copy of the machine's own Python (Debian's python3.11):
bin/python3 and lib/python3.11 (the standard library without tests, GUI and build files), with pip
unpacked from Debian's pip wheel into lib/python3.11/dist-packages. It runs with PYTHONHOME set to
the folder it was unpacked into, the way the runtime's Python is always started. The second
archive has the uv stand-in installed already.

The wheel "uv-0.0.0-py3-none-any.whl" holds the uv stand-in of this folder (uv_stub.py as
uv/__main__.py), so that pip installs "uv" from a package index like the real one.
"""

import argparse
import base64
import glob
import hashlib
import io
import os
import sys
import sysconfig
import tarfile
import zipfile

SKIP = {"test", "idlelib", "tkinter", "turtledemo", "lib2to3", "pydoc_data", "__pycache__",
        "site-packages", "dist-packages", "ensurepip"}
HERE = os.path.dirname(os.path.abspath(__file__))


def add_tree(tar, source, arcname):
    for dirpath, dirnames, filenames in os.walk(source):
        dirnames[:] = sorted(d for d in dirnames if d not in SKIP and not d.startswith("config-"))
        rel = os.path.relpath(dirpath, source)
        base = arcname if rel == "." else f"{arcname}/{rel}"
        for name in sorted(filenames):
            full = os.path.join(dirpath, name)
            # EXTERNALLY-MANAGED would make pip refuse to install into the runtime.
            if os.path.islink(full) or name.endswith(".pyc") or name == "EXTERNALLY-MANAGED":
                continue
            tar.add(full, f"{base}/{name}", recursive=False)


def add_wheel(tar, wheel, arcname):
    with zipfile.ZipFile(wheel) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            data = z.read(info)
            entry = tarfile.TarInfo(f"{arcname}/{info.filename}")
            entry.size = len(data)
            entry.mode = 0o644
            tar.addfile(entry, io.BytesIO(data))


def build_runtime(out, uv_wheel=None):
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    stdlib = sysconfig.get_paths()["stdlib"]
    interpreter = os.path.realpath(f"/usr/bin/{version}")
    pip_wheels = sorted(glob.glob("/usr/share/python-wheels/pip-*.whl"))
    if not pip_wheels:
        sys.exit("no pip wheel in /usr/share/python-wheels (Debian package python3-pip-whl)")
    tmp = out + ".part"
    with tarfile.open(tmp, "w", format=tarfile.GNU_FORMAT) as tar:
        tar.add(interpreter, "bin/python3")
        add_tree(tar, stdlib, f"lib/{version}")
        # Debian's interpreter looks for packages in dist-packages, also under another home.
        add_wheel(tar, pip_wheels[-1], f"lib/{version}/dist-packages")
        if uv_wheel:
            add_wheel(tar, uv_wheel, f"lib/{version}/dist-packages")
    os.replace(tmp, out)


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def build_uv_wheel(out_dir):
    """Writes the wheel into out_dir and answers its path."""
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(HERE, "uv_stub.py"), "rb") as f:
        main = f.read()
    files = {
        "uv/__init__.py": b"__version__ = '0.0.0'\n",
        "uv/__main__.py": main,
        "uv-0.0.0.dist-info/METADATA": b"Metadata-Version: 2.1\nName: uv\nVersion: 0.0.0\n",
        "uv-0.0.0.dist-info/WHEEL": b"Wheel-Version: 1.0\nGenerator: tavro-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
    }
    record = "".join(record_line(n, d) for n, d in files.items()) + "uv-0.0.0.dist-info/RECORD,,\n"
    files["uv-0.0.0.dist-info/RECORD"] = record.encode()
    path = os.path.join(out_dir, "uv-0.0.0-py3-none-any.whl")
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files.items():
            z.writestr(name, data)
    os.replace(path + ".part", path)
    return path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runtime")
    p.add_argument("--runtime-with-uv")
    p.add_argument("--uv-wheel", required=True)
    a = p.parse_args()
    wheel = build_uv_wheel(a.uv_wheel)
    if a.runtime:
        build_runtime(a.runtime)
    if a.runtime_with_uv:
        build_runtime(a.runtime_with_uv, wheel)


if __name__ == "__main__":
    main()
