#!/usr/bin/python3
# A stand-in for the monitor agent on 127.0.0.1. It records every request it
# receives as one JSON line in DIR/requests.jsonl (connection number, method,
# path, User-Agent, Content-Type, body as JSON), and answers each request
# with status 200, the request's User-Agent and a JSON body: for
# "/inline/bymain/heartbeat" the text of DIR/reply.json (as it is, so a test
# can script flags, wrong types or broken JSON), for other paths {}.
# DIR/head, read before every answer when present, is the answer's head with
# "%(ua)s" for the request's User-Agent and "%(length)d" for the body's
# length (so a test can answer as other HTTP servers write their headers).
# DIR/mode, read before every answer, says how it answers:
#   answer  (default) as above
#   silent  records, answers nothing, keeps the connection open
#   close   records, then closes the connection
# It writes DIR/pid at start and DIR/ready once it listens, and ends when DIR
# vanishes or after 120 s.
#
#   agent_standin.py --port PORT --dir DIR
#   agent_standin.py CONFIG_JSON      (as the station starts the agent: the
#                                      config's "standin" object names
#                                      "port" and "dir")
import json
import os
import socket
import sys
import threading
import time

LIFE_S = 120


def arguments():
    args = sys.argv[1:]
    if len(args) == 1:
        with open(args[0]) as f:
            standin = json.load(f)["standin"]
        return int(standin["port"]), standin["dir"]
    port = int(args[args.index("--port") + 1])
    folder = args[args.index("--dir") + 1]
    return port, folder


port, folder = arguments()
record_lock = threading.Lock()
connections = [0]


def read_text(name, default):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()
    except OSError:
        return default


def read_request(conn, buffered):
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b"", b""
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
    return (lines[0], headers), rest[:length], rest[length:]


def record(entry):
    with record_lock:
        with open(os.path.join(folder, "requests.jsonl"), "a") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")


def serve(conn, number):
    buffered = b""
    while True:
        try:
            request, body, buffered = read_request(conn, buffered)
        except OSError:
            request = None
        if request is None:
            conn.close()
            return
        start, headers = request
        method, target, _ = start.split(" ", 2)
        try:
            parsed = json.loads(body.decode("utf-8")) if body else None
        except ValueError:
            parsed = None
        user_agent = headers.get("user-agent", "")
        record({
            "conn": number,
            "method": method,
            "path": target,
            "user_agent": user_agent,
            "content_type": headers.get("content-type", ""),
            "body": parsed,
            "received_ms": int(time.time() * 1000),
        })
        mode = read_text("mode", b"answer").strip().decode("ascii", "replace")
        if mode == "silent":
            continue
        if mode == "close":
            conn.close()
            return
        if target == "/inline/bymain/heartbeat":
            reply = read_text("reply.json", b'{"result": {}}')
        else:
            reply = b"{}"
        template = read_text("head", b"").decode("latin-1")
        if template:
            head = template % {"ua": user_agent, "length": len(reply)}
        else:
            head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                    "User-Agent: %s\r\nContent-Length: %d\r\n\r\n" % (user_agent, len(reply)))
        try:
            conn.sendall(head.encode("latin-1") + reply)
        except OSError:
            return


def accept(sock):
    while True:
        conn, _ = sock.accept()
        connections[0] += 1
        threading.Thread(target=serve, args=(conn, connections[0]), daemon=True).start()


sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
sock.bind(("127.0.0.1", port))
sock.listen(16)
with open(os.path.join(folder, "pid"), "w") as f:
    f.write(str(os.getpid()))
threading.Thread(target=accept, args=(sock,), daemon=True).start()
with open(os.path.join(folder, "ready"), "w") as f:
    f.write("ready")

started = time.time()
while os.path.isdir(folder) and time.time() - started < LIFE_S:
    time.sleep(0.2)
os._exit(0)
