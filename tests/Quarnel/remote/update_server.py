#!/usr/bin/python3
"""Stand-in update server on loopback for the update download tests.

usage: update_server.py PORT FOLDER [--slow-listing SECONDS] [--slow-folders SECONDS]

Serves FOLDER over HTTP on 127.0.0.1:PORT: folders as directory listings in
the autoindex form the station reads (CRLF lines, "name/" followed by
padding), files as they are. A folder may hold ".extra" whose lines are added
to its listing as further entries (names no real file can have). A file
whose name holds "_chunked" is sent in chunks, one holding "_nolength"
without a length, closing the connection at its end; "_short" cuts a file
off at half its length (announced whole where a length is sent).
--slow-listing delays every listing, --slow-folders every one but the root.
Every request path is appended to FOLDER/../requests.txt. Prints "ready" once
it listens.
"""
import html
import os
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
ROOT = os.path.abspath(sys.argv[2])
SLOW_LISTING = 0.0
if "--slow-listing" in sys.argv:
    SLOW_LISTING = float(sys.argv[sys.argv.index("--slow-listing") + 1])
SLOW_FOLDERS = 0.0
if "--slow-folders" in sys.argv:
    SLOW_FOLDERS = float(sys.argv[sys.argv.index("--slow-folders") + 1])
LOG = os.path.join(os.path.dirname(ROOT), "requests.txt")


def entry_line(name, is_dir, size):
    shown = name + ("/" if is_dir else "")
    pad = " " * max(1, 51 - len(shown))
    tail = "-" if is_dir else str(size)
    return '<a href="%s">%s</a>%s01-Jan-2024 10:00 %20s\r\n' % (
        urllib.parse.quote(shown), html.escape(shown, quote=False), pad, tail)


def listing(url_path, folder):
    title = html.escape(url_path, quote=False)
    out = ["<html>\r\n<head><title>Index of %s</title></head>\r\n<body>\r\n" % title,
           '<h1>Index of %s</h1><hr><pre><a href="../">../</a>\r\n' % title]
    names = sorted(n for n in os.listdir(folder) if n != ".extra")
    for name in names:
        full = os.path.join(folder, name)
        out.append(entry_line(name, os.path.isdir(full), os.path.getsize(full)))
    extra = os.path.join(folder, ".extra")
    if os.path.exists(extra):
        with open(extra, encoding="utf-8") as f:
            for line in f.read().splitlines():
                if line:
                    out.append(entry_line(line, line.endswith("/"), 10).replace("//", "/"))
    out.append("</pre><hr></body>\r\n</html>\r\n")
    return "".join(out).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(LOG, "a", encoding="utf-8") as f:
            f.write(self.path + "\n")
        rel = urllib.parse.unquote(self.path.split("?")[0]).lstrip("/")
        full = os.path.realpath(os.path.join(ROOT, rel))
        if not (full == ROOT or full.startswith(ROOT + os.sep)) or not os.path.exists(full):
            self.send_error(404)
            return
        if os.path.isdir(full):
            if SLOW_LISTING:
                time.sleep(SLOW_LISTING)
            if SLOW_FOLDERS and full != ROOT and full != os.path.join(ROOT, "monitor"):
                time.sleep(SLOW_FOLDERS)
            body = listing("/" + rel, full)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(full, "rb") as f:
            body = f.read()
        name = os.path.basename(full)
        chunked = "_chunked" in name
        sent = body[: len(body) // 2] if "_short" in name else body
        if chunked:
            self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
        elif "_nolength" not in name:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if chunked:
            for i in range(0, len(sent), 1000):
                piece = sent[i:i + 1000]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            if sent is body:
                self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(sent)
        self.wfile.flush()
        self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
print("ready", flush=True)
server.serve_forever()
