"""Writes a small pure-Python wheel for the package-index tests.

    make_wheel.py --name NAME --version VERSION --out DIR [--module-text TEXT]

The wheel holds one module named after the package (hyphens as underscores) whose text is
--module-text (default: VERSION = "<version>"), and the metadata pip needs.
"""

import argparse
import base64
import hashlib
import os
import zipfile


def record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}\n"


def build(name, version, out_dir, module_text=None):
    module = name.replace("-", "_")
    info = f"{module}-{version}.dist-info"
    text = module_text if module_text is not None else f'VERSION = "{version}"\n'
    files = {
        f"{module}/__init__.py": text.encode(),
        f"{info}/METADATA": f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n".encode(),
        f"{info}/WHEEL": b"Wheel-Version: 1.0\nGenerator: tavro-tests\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
    }
    record = "".join(record_line(n, d) for n, d in files.items()) + f"{info}/RECORD,,\n"
    files[f"{info}/RECORD"] = record.encode()
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, f"{module}-{version}-py3-none-any.whl")
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for n, d in files.items():
            z.writestr(n, d)
    os.replace(path + ".part", path)
    return path


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--name", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--module-text")
    a = p.parse_args()
    print(build(a.name, a.version, a.out, a.module_text))


if __name__ == "__main__":
    main()
