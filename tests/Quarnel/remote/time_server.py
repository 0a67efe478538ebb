#!/usr/bin/python3
# A time server on 127.0.0.1 for the clock sync: answers every request with
# the given body ("answer") or never answers ("hang"). Each request line is
# appended to RECORD_FILE. Prints "ready" once it listens.
#
#   time_server.py answer|hang PORT RECORD_FILE BODY
import socket
import sys
import threading

mode, port, record_path, body = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].encode()
held = []

server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(16)
print("ready", flush=True)


def serve(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            conn.close()
            return
        data += chunk
    with open(record_path, "a") as record:
        record.write(data.split(b"\r\n", 1)[0].decode("latin-1") + "\n")
    if mode == "hang":
        held.append(conn)
        return
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                 b"Connection: close\r\n\r\n" % len(body) + body)
    conn.close()


while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
