#!/usr/bin/env python3
"""The loopback HTTPS host ends each time a test stops it.

The Node and C++ helpers stop the host by closing its standard input and sending SIGTERM at once.
This starts and stops the host many times in a row with both triggers, in both orders, after
varying pauses and with more SIGTERMs following for a few milliseconds, and fails when a host is
still running a few seconds later (it is then killed, so the run itself never hangs) or ends other
than cleanly.

    python3 tests/https_host/stop_rounds.py [ROUNDS]
"""

import os
import select
import signal
import subprocess
import sys
import tempfile
import shutil
import time

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "https_host.py")
READY = b"TAVRO_HTTPS_HOST_READY "
STOP_LIMIT_S = 5.0


def read_ready_line(child, limit_s=30.0):
    line = b""
    until = time.monotonic() + limit_s
    while not line.endswith(b"\n"):
        left = until - time.monotonic()
        if left <= 0 or not select.select([child.stdout], [], [], left)[0]:
            break
        piece = os.read(child.stdout.fileno(), 4096)
        if not piece:
            break
        line += piece
    return line


def one_round(number):
    """None when the host started and ended cleanly, else what went wrong."""
    root = tempfile.mkdtemp(prefix="tavro-host-rounds-")
    child = subprocess.Popen([sys.executable, HOST, "--root", root, "--watch-stdin"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        if READY not in read_ready_line(child):
            return "no ready line"
        # Vary the moment and the order, so that the stop meets the host in each of its states;
        # then keep signalling for a few milliseconds, as an impatient stopper does, so that
        # signals also arrive while the host is already waking up from its closed input.
        time.sleep((number % 5) * 0.02)
        if number % 2:
            child.stdin.close()
            child.send_signal(signal.SIGTERM)
        else:
            child.send_signal(signal.SIGTERM)
            child.stdin.close()
        burst_until = time.monotonic() + 0.003
        while time.monotonic() < burst_until and child.poll() is None:
            child.send_signal(signal.SIGTERM)
            time.sleep(0.00005)
        started = time.monotonic()
        try:
            code = child.wait(STOP_LIMIT_S)
        except subprocess.TimeoutExpired:
            return f"still running {STOP_LIMIT_S:.0f} s after stdin closed and SIGTERM"
        if code != 0:
            return f"ended with {code} after {time.monotonic() - started:.2f} s"
        return None
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        for stream in (child.stdin, child.stdout):
            if stream and not stream.closed:
                stream.close()
        shutil.rmtree(root, ignore_errors=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    failures = []
    for number in range(rounds):
        fault = one_round(number)
        if fault:
            failures.append(f"round {number + 1}: {fault}")
            print(failures[-1], flush=True)
    print(f"{rounds - len(failures)} of {rounds} stops ended the host cleanly", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
