#!/usr/bin/python3
# A push subscriber on 127.0.0.1: listens on every port given, records each
# request it receives as one JSON line (port, method, path, query, headers,
# body in base64) and then answers 200 ("answer") or never answers ("hang");
# "stall" accepts connections and never reads from them. Prints "ready" once
# every port listens.
#
#   push_subscriber.py answer|hang|stall RECORD_FILE [HOST:]PORT [[HOST:]PORT...]
import base64
import json
import socket
import sys
import threading
import time

mode = sys.argv[1]
record_path = sys.argv[2]
endpoints = [(a.rpartition(":")[0] or "127.0.0.1", int(a.rpartition(":")[2])) for a in sys.argv[3:]]
record_lock = threading.Lock()
held = []


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return (lines[0], headers), rest[:length]


def serve(conn, port):
    while True:
        request, body = read_request(conn)
        if request is None:
            conn.close()
            return
        start, headers = request
        method, target, _ = start.split(" ", 2)
        path, _, query = target.partition("?")
        entry = {
            "port": port,
            "method": method,
            "path": path,
            "query": query,
            "headers": headers,
            "body": base64.b64encode(body).decode("ascii"),
            "received_ms": int(time.time() * 1000),
        }
        with record_lock:
            with open(record_path, "a") as f:
                f.write(json.dumps(entry) + "\n")
        if mode == "hang":
            held.append(conn)
            return
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Length: 2\r\n\r\n{}")


def listen(sock, port):
    while True:
        conn, _ = sock.accept()
        if mode == "stall":
            held.append(conn)
            continue
        threading.Thread(target=serve, args=(conn, port), daemon=True).start()


for host, port in endpoints:
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((host, port))
    sock.listen(64)
    threading.Thread(target=listen, args=(sock, port), daemon=True).start()

print("ready", flush=True)
while True:
    time.sleep(3600)
