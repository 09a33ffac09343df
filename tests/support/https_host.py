#!/usr/bin/env python3
"""Loopback HTTPS host for tests that download.

Started as

    python3 tests/support/https_host.py --root DIR [--state DIR]

it makes a throw-away certificate authority and a server certificate for 127.0.0.1 and
localhost with the openssl tool, listens on 127.0.0.1 (HTTPS on one free port, plain HTTP on
another, both serving the same content), prints one line

    TAVRO_HTTPS_HOST_READY {"port": P, "httpPort": H, "caFile": "...", "root": "..."}

and serves until it gets SIGTERM or SIGINT (with --watch-stdin also when its standard input closes,
so that it never outlives the test that started it). Give a client the CA file (libcurl
CURLOPT_CAINFO, SSL_CERT_FILE for Python, `ca` for Node's https) and it trusts the host.

What it serves:

- GET /api/external-bundle?mode=asset&tag=T&asset=A: the file ROOT/external-bundle/T/A (the
  runtime asset endpoint; routing is on the query only).
- GET /simple/ and /simple/<project>/: a PEP 503 simple index made from the files in
  ROOT/packages (wheels and sdists); links point at /packages/<file>#sha256=<digest>.
- GET /<path>: the file ROOT/<path>; for a folder, a JSON array of its entries (folders end in "/").
- Rules change the answer for one target. POST /__host/rules with a JSON object whose keys are
  request targets (path and query as sent; a key ending in "*" matches every target that starts
  with the rest) and whose values hold any of:
    "status": N            answer N with an empty body (or "body")
    "body": "text"         answer this text instead of a file
    "redirect": "URL"      answer 302 with this Location ("redirectStatus" picks another code);
                           a path without a host stays on the host and scheme of the request
    "chunked": true        Transfer-Encoding: chunked ("chunkSize" bytes per chunk, default 64 KiB)
    "noLength": true       no Content-Length; the body ends when the connection closes
    "delayMs": N           wait before answering (counts as an active request meanwhile)
    "waitForActive": N     before that, hold the request until N requests have been active at
                           once since the last reset (at most 30 s): a peak that does not hang
                           on how fast the client's connections come up
    "chunkDelayMs": N      wait between chunks: a slow reply
    "failAfter": N         announce the full length, send N bytes of the body, drop the connection
    "stallAfter": N        announce the full length, send N bytes of the body, then send nothing
                           more until the client gives up (at most 120 s): a stalled reply
    "headers": {...}       extra response headers ("Content-Type" replaces the file's type)
  The new object replaces the earlier rules.
- The sign-in services (GitHub's and Google's consent pages and token endpoints, the maker's
  callback page and token paths): see sign_in_fake.py; configured through /__host/sign-in.
- GET /__host/stats: {"requests": total, "active": now, "maxConcurrent": peak, "targets": [...],
  "headers": [[[name, value], ...], ...]} counting every request except the /__host/ ones; the
  header lines of each GET in the order they were sent (an empty list for other requests). POST /__host/reset clears the counters.
- POST to any other target is answered {} (or its rule's "status" and "body") and recorded:
  GET /__host/posts lists {"target", "contentType", "body"} in arrival order.
- PUT /<path> (an object store's presigned upload): the body is read in 1 MiB pieces (by its
  Content-Length, or chunked), stored as ROOT/<path> (the query is ignored; "discard": true in the
  rule keeps nothing) and answered 200 with an empty body, or with its rule's "status", "body" and
  "redirect". GET /__host/puts lists {"target", "contentType", "contentLength", "transferEncoding",
  "headers", "size", "sha256", "complete"} in arrival order; "headers" holds every request header
  name in lower case.
"""

import argparse
import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sign_in_fake import SignInFake  # noqa: E402

BUFFER = 1 << 20


def make_certificates(state):
    """A CA and a server certificate signed by it, made now; answers (ca, cert, key) paths."""
    ca_key = os.path.join(state, "ca.key")
    ca_crt = os.path.join(state, "ca.pem")
    key = os.path.join(state, "server.key")
    csr = os.path.join(state, "server.csr")
    crt = os.path.join(state, "server.pem")
    ext = os.path.join(state, "server.ext")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", ca_key, "-out", ca_crt, "-days", "2", "-subj", "/CN=Tavro test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
        "-out", crt, "-days", "2", "-extfile", ext)
    return ca_crt, crt, key


def normalize_project(name):
    return re.sub(r"[-_.]+", "-", name).lower()


def project_of(filename):
    base = filename
    for suffix in (".whl", ".tar.gz", ".zip", ".tgz"):
        if base.endswith(suffix):
            base = base[: -len(suffix)]
            break
    return normalize_project(base.split("-")[0])


class State:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.lock = threading.Lock()
        self.peak_changed = threading.Condition(self.lock)
        self.rules = {}
        self.requests = 0
        self.active = 0
        self.max_concurrent = 0
        self.targets = []
        self.headers = []
        self.sign_in = SignInFake()
        self.posts = []
        self.puts = []

    def rule_for(self, target):
        with self.lock:
            if target in self.rules:
                return self.rules[target]
            best = None
            for key, rule in self.rules.items():
                if key.endswith("*") and target.startswith(key[:-1]):
                    if best is None or len(key) > len(best[0]):
                        best = (key, rule)
            return best[1] if best else None

    def enter(self, target, headers=()):
        with self.lock:
            self.requests += 1
            self.active += 1
            self.max_concurrent = max(self.max_concurrent, self.active)
            self.peak_changed.notify_all()
            self.targets.append(target)
            self.headers.append([[k, v] for k, v in headers])

    def wait_for_peak(self, count):
        """Waits until `count` requests have been active at once (at most 30 s)."""
        with self.lock:
            self.peak_changed.wait_for(lambda: self.max_concurrent >= count, timeout=30)

    def leave(self):
        with self.lock:
            self.active -= 1

    def stats(self):
        with self.lock:
            return {"requests": self.requests, "active": self.active,
                    "maxConcurrent": self.max_concurrent, "targets": list(self.targets),
                    "headers": list(self.headers)}

    def reset(self):
        with self.lock:
            self.requests = 0
            self.max_concurrent = self.active
            self.targets = []
            self.headers = []
            self.posts = []
            self.puts = []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavroTestHost"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    @property
    def state(self):
        return self.server.state

    # --- control -------------------------------------------------------------------------------

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path == "/__host/rules":
            try:
                rules = json.loads(body or b"{}")
                if not isinstance(rules, dict):
                    raise ValueError("rules must be an object")
            except ValueError as e:
                return self.send_bytes(400, str(e).encode(), "text/plain")
            with self.state.lock:
                self.state.rules = rules
            return self.send_bytes(200, b"{}", "application/json")
        if self.path == "/__host/reset":
            self.state.reset()
            return self.send_bytes(200, b"{}", "application/json")
        if self.path == "/__host/sign-in":
            self.state.sign_in.configure(body)
            return self.send_bytes(200, b"{}", "application/json")
        if self.path == "/__host/sign-in/reset":
            self.state.sign_in.reset()
            return self.send_bytes(200, b"{}", "application/json")
        url = urllib.parse.urlsplit(self.path)
        if self.state.sign_in.handles("POST", url.path):
            self.state.enter(self.path)
            try:
                rule = self.state.rule_for(self.path)
                if rule:
                    return self.serve(rule)
                status, headers, data = self.state.sign_in.post(url.path, self.headers.get("Content-Type", ""), body)
                return self.send_bytes(status, data, headers.pop("Content-Type", "text/plain"), headers)
            finally:
                self.state.leave()
        # Any other POST is recorded (see /__host/posts) and answered {} or as its rule's status.
        self.state.enter(self.path)
        try:
            with self.state.lock:
                self.state.posts.append({"target": self.path, "contentType": self.headers.get("Content-Type", ""),
                                         "body": body.decode("utf-8", "replace")})
            rule = self.state.rule_for(self.path) or {}
            if rule.get("delayMs"):
                time.sleep(rule["delayMs"] / 1000.0)
            if "redirect" in rule:
                return self.send_bytes(int(rule.get("redirectStatus", 302)), b"", "text/plain", {"Location": rule["redirect"]})
            status = int(rule.get("status", 200))
            self.send_bytes(status, rule.get("body", "{}").encode(), "application/json")
        finally:
            self.state.leave()

    def do_GET(self):
        if self.path.startswith("/__host/"):
            if self.path == "/__host/stats":
                return self.send_bytes(200, json.dumps(self.state.stats()).encode(), "application/json")
            if self.path == "/__host/sign-in":
                return self.send_bytes(200, json.dumps(self.state.sign_in.report()).encode(), "application/json")
            if self.path == "/__host/posts":
                with self.state.lock:
                    posts = list(self.state.posts)
                return self.send_bytes(200, json.dumps(posts).encode(), "application/json")
            if self.path == "/__host/puts":
                with self.state.lock:
                    puts = list(self.state.puts)
                return self.send_bytes(200, json.dumps(puts).encode(), "application/json")
            return self.send_bytes(404, b"", "text/plain")
        self.state.enter(self.path, self.headers.items())
        try:
            self.serve(self.state.rule_for(self.path) or {})
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        finally:
            self.state.leave()

    def do_PUT(self):
        self.state.enter(self.path)
        try:
            self.receive_put(self.state.rule_for(self.path) or {})
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        finally:
            self.state.leave()

    def put_pieces(self):
        """The request body in pieces of at most 1 MiB, by Content-Length or chunked."""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return
                yield from self.body_bytes(size)
                self.rfile.readline()
        yield from self.body_bytes(int(self.headers.get("Content-Length") or 0))

    def body_bytes(self, left):
        """The next `left` bytes of the body, in pieces of at most 1 MiB."""
        while left:
            piece = self.rfile.read(min(left, BUFFER))
            if not piece:
                raise ConnectionResetError("body ended early")
            left -= len(piece)
            yield piece

    def receive_put(self, rule):
        url = urllib.parse.urlsplit(self.path)
        record = {"target": self.path, "contentType": self.headers.get("Content-Type"),
                  "contentLength": self.headers.get("Content-Length"),
                  "transferEncoding": self.headers.get("Transfer-Encoding"),
                  "headers": sorted(k.lower() for k in self.headers.keys()),
                  "size": 0, "sha256": "", "complete": False}
        with self.state.lock:
            self.state.puts.append(record)
        digest = hashlib.sha256()
        out = None
        if not rule.get("discard") and "status" not in rule and "redirect" not in rule:
            full = os.path.realpath(os.path.join(self.state.root, urllib.parse.unquote(url.path).lstrip("/")))
            if not full.startswith(self.state.root + os.sep):
                return self.send_bytes(403, b"outside the root", "text/plain")
            os.makedirs(os.path.dirname(full), exist_ok=True)
            out = open(full, "wb")
        try:
            for piece in self.put_pieces():
                digest.update(piece)
                if out:
                    out.write(piece)
                with self.state.lock:
                    record["size"] += len(piece)
        finally:
            if out:
                out.close()
        with self.state.lock:
            record["sha256"] = digest.hexdigest()
            record["complete"] = True
        if rule.get("delayMs"):
            time.sleep(rule["delayMs"] / 1000.0)
        if "redirect" in rule:
            return self.send_bytes(int(rule.get("redirectStatus", 307)), b"", "text/plain", {"Location": rule["redirect"]})
        self.send_bytes(int(rule.get("status", 200)), rule.get("body", "").encode(), "application/xml")

    # --- answers -------------------------------------------------------------------------------

    def send_bytes(self, status, data, content_type, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def serve(self, rule):
        url = urllib.parse.urlsplit(self.path)
        if not rule and self.command == "GET" and self.state.sign_in.handles("GET", url.path):
            status, headers, data = self.state.sign_in.get(url.path, url.query)
            return self.send_bytes(status, data, "text/plain", headers)
        if rule.get("waitForActive"):
            self.state.wait_for_peak(int(rule["waitForActive"]))
        if rule.get("delayMs"):
            time.sleep(rule["delayMs"] / 1000.0)
        if "redirect" in rule:
            location = rule["redirect"]
            self.send_response(rule.get("redirectStatus", 302))
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "body" in rule:
            return self.stream(rule, rule.get("status", 200), None, rule["body"].encode())
        if "status" in rule:
            return self.stream(rule, rule["status"], None, b"")
        found = self.resolve()
        if found is None:
            return self.send_bytes(404, b"not found", "text/plain")
        kind, value = found
        if kind == "bytes":
            return self.stream(rule, 200, None, value[0], value[1])
        return self.stream(rule, 200, value, None)

    def resolve(self):
        """('file', path) or ('bytes', (data, content type)) for the target, or None."""
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path == "/api/external-bundle":
            q = urllib.parse.parse_qs(url.query)
            tag, asset = q.get("tag", [""])[0], q.get("asset", [""])[0]
            if q.get("mode", [""])[0] != "asset" or not tag or not asset:
                return None
            return self.file_under(os.path.join("external-bundle", tag, asset))
        if path == "/simple" or path.startswith("/simple/"):
            return self.simple_index(path)
        return self.file_under(path.lstrip("/"))

    def file_under(self, rel):
        full = os.path.realpath(os.path.join(self.state.root, rel))
        if full != self.state.root and not full.startswith(self.state.root + os.sep):
            return None
        if os.path.isdir(full):
            names = sorted(n + ("/" if os.path.isdir(os.path.join(full, n)) else "") for n in os.listdir(full))
            return ("bytes", (json.dumps(names).encode(), "application/json"))
        if os.path.isfile(full):
            return ("file", full)
        return None

    def simple_index(self, path):
        folder = os.path.join(self.state.root, "packages")
        files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        parts = [p for p in path.split("/") if p]
        if len(parts) == 1:
            projects = sorted({project_of(f) for f in files})
            links = "".join(f'<a href="/simple/{p}/">{p}</a>\n' for p in projects)
        elif len(parts) == 2:
            wanted = normalize_project(parts[1])
            mine = [f for f in files if project_of(f) == wanted]
            if not mine:
                return None
            links = ""
            for f in mine:
                with open(os.path.join(folder, f), "rb") as fh:
                    digest = hashlib.sha256(fh.read()).hexdigest()
                links += f'<a href="/packages/{urllib.parse.quote(f)}#sha256={digest}">{f}</a>\n'
        else:
            return None
        page = f"<!DOCTYPE html>\n<html><body>\n{links}</body></html>\n"
        return ("bytes", (page.encode(), "text/html"))

    def stream(self, rule, status, file_path, data, content_type="application/octet-stream"):
        size = os.path.getsize(file_path) if file_path else len(data)
        chunked = bool(rule.get("chunked"))
        no_length = bool(rule.get("noLength"))
        extra = dict(rule.get("headers", {}))
        self.send_response(status)
        self.send_header("Content-Type", extra.pop("Content-Type", content_type))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size))
        for k, v in extra.items():
            self.send_header(k, v)
        self.end_headers()
        fail_after = rule.get("failAfter")
        stall_after = rule.get("stallAfter")
        chunk = int(rule.get("chunkSize", 64 * 1024 if chunked else BUFFER))
        delay = rule.get("chunkDelayMs", 0) / 1000.0
        sent = 0
        source = open(file_path, "rb") if file_path else None
        try:
            while True:
                want = chunk
                if fail_after is not None:
                    want = min(want, fail_after - sent)
                    if want <= 0:
                        self.drop()
                        return
                if stall_after is not None:
                    want = min(want, stall_after - sent)
                    if want <= 0:
                        self.hold()
                        return
                piece = source.read(want) if source else data[sent:sent + want]
                if not piece:
                    break
                if chunked:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                else:
                    self.wfile.write(piece)
                sent += len(piece)
                if delay:
                    self.wfile.flush()
                    time.sleep(delay)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        finally:
            if source:
                source.close()

    def hold(self):
        """Sends nothing more until the client closes the connection (or 120 s pass), then drops it."""
        self.wfile.flush()
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.connection], [], [], 0.2)
            if ready:
                try:
                    if not self.connection.recv(4096):
                        break
                except (OSError, ValueError):
                    break
        self.drop()

    def drop(self):
        """Ends the connection abruptly, the way a host that stops half-way does."""
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        except OSError:
            pass
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, state, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.state = state
        self.context = context

    def get_request(self):
        sock, addr = super().get_request()
        if self.context is not None:
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def finish_request(self, request, client_address):
        if isinstance(request, ssl.SSLSocket):
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def stop_requests(watch_stdin):
    """A wait for the end: SIGTERM or SIGINT, or (with `watch_stdin`) the end of standard input.

    The signal handlers only set a flag; Python's own C-level handler also writes the signal's
    number to a pipe that the loop below waits on. No lock is taken in a handler: one that waits
    on a lock the interrupted main thread holds never returns."""
    stopping = [False]

    def on_signal(*_):
        stopping[0] = True

    wake_read, wake_write = os.pipe()
    for fd in (wake_read, wake_write):
        os.set_blocking(fd, False)
    signal.set_wakeup_fd(wake_write)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    watched = [wake_read] + ([0] if watch_stdin else [])

    def wait():
        while not stopping[0]:
            ready = select.select(watched, [], [], 0.5)[0]
            if wake_read in ready:
                return
            if 0 in ready:
                try:
                    if not os.read(0, 4096):
                        return
                except OSError:
                    return

    return wait


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--state")
    parser.add_argument("--watch-stdin", action="store_true",
                        help="end when standard input closes (so the host never outlives its parent)")
    args = parser.parse_args()
    # Set up before anything else, so that a stop that comes during the start-up is kept too.
    wait_for_stop = stop_requests(args.watch_stdin)
    os.makedirs(args.root, exist_ok=True)
    own_state = args.state is None
    state_dir = args.state or tempfile.mkdtemp(prefix="tavro-https-host-")
    os.makedirs(state_dir, exist_ok=True)
    ca, crt, key = make_certificates(state_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(crt, key)
    state = State(args.root)
    https = Server(state, context)
    plain = Server(state)
    for s in (https, plain):
        threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    ready = {"port": https.server_address[1], "httpPort": plain.server_address[1], "caFile": ca,
             "root": state.root}
    sys.stdout.write("TAVRO_HTTPS_HOST_READY " + json.dumps(ready) + "\n")
    sys.stdout.flush()

    wait_for_stop()
    for s in (https, plain):
        s.shutdown()
        s.server_close()
    if own_state:
        shutil.rmtree(state_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
