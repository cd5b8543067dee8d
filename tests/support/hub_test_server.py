#!/usr/bin/env python3
"""A stand-in for the model hub on 127.0.0.1, for the download tests.

Serves files of --dir as /{mode}/{repo}/resolve/main/{file}. Every answer with the file
carries its strong ETag (the quoted SHA-256 of the bytes served now), and a range request
whose If-Range names another tag gets the whole file (200). The first path part picks how
the server behaves:
  ok        ranges honoured (without X-Linked-Etag: the client has only its pins)
  noetag    as ok, but without ETag (nothing a range request could name in If-Range)
  ignoreifrange  ranges honoured whatever If-Range says
  badrange  a range answered with 206 and a Content-Range one byte off
  sizeonly  linked, declaring the size but no X-Linked-Etag
  drop      the first request of each file sends half its bytes and closes the connection
  alwaysdrop every request stops halfway
  norange   ranges ignored (always the whole file with 200)
  html      an HTML page with status 200, like a captive portal
  missing   404
  redirect  302 to the same file under /ok/
  linked    as the real hub answers for large files: 302 to the same file under /ok/
            with X-Linked-Size and X-Linked-Etag (the quoted SHA-256) of the file
  linkeddrop  the same, to /drop/
  lyinghash   linked, declaring another file's SHA-256
  lyingsize   linked, declaring one byte more than the file has
  shortsize   linked, declaring one byte less than the file has
  toftp     302 to an ftp:// address (where nothing listens)
Prints "PORT" on the first line of standard output, then serves until killed. Each request
is appended to --log as "{path} {Range header or -} {If-Range header or -}".
"""

import argparse
import hashlib
import http.server
import os
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    dropped = set()
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        with self.lock, open(self.server.log_path, "a") as log:
            log.write("%s %s %s\n" % (self.path, rng or "-", if_range or "-"))
        parts = self.path.strip("/").split("/")
        mode, name = parts[0], parts[-1]
        if mode == "missing":
            return self._send(404, b"Entry not found", "text/plain")
        if mode == "html":
            page = b"<!DOCTYPE html><html><body>Please log in to continue</body></html>"
            return self._send(200, page, "text/html")
        path = os.path.join(self.server.dir, name)
        data = None
        if os.path.isfile(path):
            with open(path, "rb") as f:
                data = f.read()
        rest = "/".join(parts[1:])
        if mode == "redirect":
            return self._redirect("/ok/" + rest)
        if mode == "toftp":
            # Port 1: nothing listens, so a client that follows fails at once.
            return self._redirect("ftp://127.0.0.1:1/ok/" + rest)
        if mode in ("linked", "linkeddrop", "lyinghash", "lyingsize", "shortsize", "sizeonly"):
            if data is None:
                return self._send(404, b"Entry not found", "text/plain")
            size = len(data) + {"lyingsize": 1, "shortsize": -1}.get(mode, 0)
            digest = hashlib.sha256(data + (b"x" if mode == "lyinghash" else b"")).hexdigest()
            target = "drop" if mode == "linkeddrop" else "ok"
            declared = {"X-Linked-Size": str(size)}
            if mode != "sizeonly":
                declared["X-Linked-Etag"] = '"%s"' % digest
            return self._redirect("/%s/%s" % (target, rest), declared)
        if data is None:
            return self._send(404, b"Entry not found", "text/plain")
        etag = '"%s"' % hashlib.sha256(data).hexdigest()
        if if_range and if_range != etag and mode != "ignoreifrange":
            rng = None  # another version: the whole file
        start = 0
        if rng and mode != "norange":
            start = int(rng.split("=")[1].split("-")[0])
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        body = data[start:]
        drop = mode == "alwaysdrop"
        if mode == "drop":
            with self.lock:
                if name not in self.dropped:
                    self.dropped.add(name)
                    drop = True
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        if mode != "noetag":
            self.send_header("ETag", etag)
        if start:
            first = start + 1 if mode == "badrange" else start
            self.send_header("Content-Range",
                             "bytes %d-%d/%d" % (first, len(data) - 1, len(data)))
        self.end_headers()
        if drop:
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        self.wfile.write(body)

    def _redirect(self, location, headers=None):
        self.send_response(302)
        self.send_header("Location", location)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _send(self, code, body, ctype):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.handle_error = lambda request, address: None  # dropped connections are expected
    server.dir = args.dir
    server.log_path = args.log
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
