#!/usr/bin/env python3
"""A local HTTPS server for the tests of the network commands and the online services.

It makes its own certificate authority at start (with the openssl tool, in the
folder given), so only a client that is handed that authority's file trusts it:
one server on 127.0.0.1 with a certificate for 127.0.0.1, one with a certificate
for another name. It prints one JSON line {port, wrongPort, ca} and serves until
its standard input closes.

Fixed paths: /status/N, /redirect, /bytes/N (with a length), /stream/N (chunked,
no length), /invalid-utf8, /stall (answers after 30 s), /echo (method, path,
headers, body length as JSON). Any other request is answered from the routes file
(`--routes`, read at every request): {"GET /path": {"status": 200, "body": "..."}}
keyed by method and path without the query; a list answers its entries in turn
and then repeats its last (new routes start over). Every request is appended to the log file (`--log`) as
a JSON line {method, target, headers}.
"""
import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=Brackwin Test CA",
            "-keyout", ca_key, "-out", ca, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    made = {}
    for name, san in (("good", "IP:127.0.0.1"), ("wrong", "DNS:other.invalid")):
        key, csr, crt, ext = (os.path.join(folder, f"{name}.{x}") for x in ("key", "csr", "pem", "ext"))
        with open(ext, "w") as f:
            f.write(f"subjectAltName={san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", f"/CN={name}", "-keyout", key, "-out", csr)
        openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
                "-extfile", ext, "-out", crt)
        made[name] = (crt, key)
    return ca, made


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes_file = None
    log_file = None
    served = {}
    routes_text = "{}"
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=(), chunked=False):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Connection", "close")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = 65536
            for i in range(0, len(body), step):
                part = body[i:i + step]
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body_in = self.rfile.read(length) if length else b""
        path, _, _ = self.path.partition("?")
        if self.log_file:
            with self.lock, open(self.log_file, "a") as f:
                f.write(json.dumps({"method": self.command, "target": self.path,
                                    "headers": dict(self.headers.items())}) + "\n")
        parts = path.strip("/").split("/")
        if parts[0] == "status" and len(parts) == 2:
            return self.answer(int(parts[1]), f"status {parts[1]}".encode())
        if path == "/redirect":
            host = self.headers.get("Host", "127.0.0.1")
            return self.answer(302, b"moved", [("Location", f"https://{host}/status/200")])
        if parts[0] in ("bytes", "stream") and len(parts) == 2:
            return self.answer(200, b"a" * int(parts[1]), chunked=parts[0] == "stream")
        if path == "/invalid-utf8":
            return self.answer(200, b"ok \xff\xfe end \xe2\x82")
        if path == "/stall":
            time.sleep(30)
            return self.answer(200, b"late")
        if path == "/echo":
            echo = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                    "bodyLength": len(body_in)}
            return self.answer(200, json.dumps(echo).encode())
        text = "{}"
        if self.routes_file and os.path.exists(self.routes_file):
            with open(self.routes_file) as f:
                text = f.read()
        with self.lock:
            # New routes start their lists from the first entry again.
            if text != Handler.routes_text:
                Handler.routes_text = text
                self.served.clear()
        routes = json.loads(text)
        key = f"{self.command} {path}"
        route = routes.get(key)
        if route is None:
            return self.answer(404, b"no route " + key.encode())
        if isinstance(route, list):
            with self.lock:
                n = self.served.get(key, 0)
                self.served[key] = n + 1
            route = route[min(n, len(route) - 1)]
        return self.answer(route.get("status", 200), route.get("body", "").encode())

    do_GET = handle_any
    do_POST = handle_any


class QuietServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that hangs up early (the body cap, the deadline) is what those tests do.
        pass


def serve(cert, key):
    server = QuietServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--routes")
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.routes_file, Handler.log_file = args.routes, args.log
    ca, made = make_certificates(args.dir)
    port, wrong = serve(*made["good"]), serve(*made["wrong"])
    print(json.dumps({"port": port, "wrongPort": wrong, "ca": ca}), flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
