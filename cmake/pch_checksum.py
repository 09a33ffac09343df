#!/usr/bin/env python3
"""Writes a checksum of a precompiled header's meaning beside it (`<header>.pch.sum`), for ccache's
pch_external_checksum: the compiler's version, its command with the checkout's and the build
folder's paths taken out, and the header preprocessed. It is the same in every checkout of the same
sources on the same system, where the header file itself is not (it holds absolute paths and times),
and it changes with any header, flag or compiler behind it.
Usage: pch_checksum.py COMPILE_COMMANDS_JSON PCH_SOURCE OUT SOURCE_DIR BUILD_DIR"""
import hashlib, json, shlex, subprocess, sys

commands, source, out, source_dir, build_dir = sys.argv[1:6]
entry = next(e for e in json.load(open(commands)) if e['file'] == source)
argv = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
pre, skip = [], False
for i, arg in enumerate(argv):
    if skip:
        skip = False
        continue
    if arg == '-o':
        skip = True
        continue
    if arg == '-c':
        continue
    if arg == '-emit-pch' and pre and pre[-1] == '-Xclang':
        pre.pop()
        continue
    pre.append(arg)
text = subprocess.run(pre + ['-E', '-P', '-o', '-'], cwd=entry['directory'], check=True, capture_output=True).stdout
version = subprocess.run([argv[0], '--version'], check=True, capture_output=True).stdout
digest = hashlib.sha256()
digest.update(version)
line = ' '.join(argv).replace(build_dir, '<build>').replace(source_dir, '<source>')
digest.update(line.encode())
digest.update(text)
value = digest.hexdigest() + '\n'
try:
    if open(out).read() == value:
        sys.exit(0)
except OSError:
    pass
with open(out, 'w') as f:
    f.write(value)
