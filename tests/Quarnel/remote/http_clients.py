#!/usr/bin/python3
"""Sends one JSON POST the way a common HTTP client does.

    http_clients.py CLIENT URL < body.json

CLIENT is one of:
  urllib          urllib.request with "Content-Type: application/json"
                  (urllib sends the name as "Content-type")
  urllib-charset  the same with "; charset=utf-8"
  requests        requests.post(url, json=...); without python3-requests the
                  bytes it would send, on a plain socket
  curl            curl --json
  browser         a page's fetch as a proxy passes it on: header names in
                  lower case, "application/json;charset=UTF-8" and the page's
                  own Origin

Prints the status code on the first line, then the answer's body. Exits 77
when this machine's client cannot send such a request.
"""
import json
import socket
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


def answer(status, body):
    sys.stdout.write("%d\n" % status)
    sys.stdout.buffer.write(body)
    sys.stdout.flush()


def raw_exchange(url, head_lines, body):
    """One request on a plain socket; returns (status, body)."""
    parts = urllib.parse.urlsplit(url)
    head = "POST %s HTTP/1.1\r\n" % parts.path + "".join(line + "\r\n" for line in head_lines) + "\r\n"
    with socket.create_connection((parts.hostname, parts.port), timeout=30) as s:
        s.sendall(head.encode("latin-1") + body)
        data = b""
        while b"\r\n\r\n" not in data:
            piece = s.recv(65536)
            if not piece:
                break
            data += piece
        head_bytes, _, rest = data.partition(b"\r\n\r\n")
        lines = head_bytes.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        length = 0
        for line in lines[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        while len(rest) < length:
            piece = s.recv(65536)
            if not piece:
                break
            rest += piece
        return status, rest[:length]


def via_urllib(url, body, content_type):
    request = urllib.request.Request(url, data=body, method="POST",
                                     headers={"Content-Type": content_type})
    # Straight to the station, whatever proxy the environment names.
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(request, timeout=30) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as error:
        return error.code, error.read()


def via_requests(url, body):
    document = json.loads(body)
    try:
        import requests
    except ImportError:
        # What requests 2.28 sends for json=document.
        data = json.dumps(document).encode("utf-8")
        parts = urllib.parse.urlsplit(url)
        return raw_exchange(url, [
            "Host: %s" % parts.netloc,
            "User-Agent: python-requests/2.28.1",
            "Accept-Encoding: gzip, deflate",
            "Accept: */*",
            "Connection: keep-alive",
            "Content-Length: %d" % len(data),
            "Content-Type: application/json",
        ], data)
    with requests.Session() as session:
        session.trust_env = False  # no proxy from the environment
        reply = session.post(url, json=document, timeout=30)
        return reply.status_code, reply.content


def via_curl(url, body):
    help_text = subprocess.run(["curl", "--help", "all"], capture_output=True, text=True).stdout
    if "--json" not in help_text:
        sys.exit(77)
    run = subprocess.run(["curl", "-sS", "--noproxy", "*", "--json", "@-", "-w", "\n%{http_code}", url],
                         input=body, capture_output=True, timeout=60)
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode("utf-8", "replace"))
        sys.exit(1)
    reply, _, status = run.stdout.rpartition(b"\n")
    return int(status), reply


def via_browser(url, body):
    parts = urllib.parse.urlsplit(url)
    return raw_exchange(url, [
        "host: %s" % parts.netloc,
        "content-length: %d" % len(body),
        "content-type: application/json;charset=UTF-8",
        "origin: http://%s" % parts.netloc,
        "accept: */*",
        "user-agent: Mozilla/5.0 (X11; Linux x86_64)",
    ], body)


def main():
    client, url = sys.argv[1], sys.argv[2]
    body = sys.stdin.buffer.read()
    if client == "urllib":
        answer(*via_urllib(url, body, "application/json"))
    elif client == "urllib-charset":
        answer(*via_urllib(url, body, "application/json; charset=utf-8"))
    elif client == "requests":
        answer(*via_requests(url, body))
    elif client == "curl":
        answer(*via_curl(url, body))
    elif client == "browser":
        answer(*via_browser(url, body))
    else:
        sys.exit("unknown client " + client)


if __name__ == "__main__":
    main()
