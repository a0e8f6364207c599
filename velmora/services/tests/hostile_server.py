#!/usr/bin/env python3
"""A broken or hostile data server for the client's hardening tests.

Prints "PORT=<n>" once it listens on a free loopback port and serves until
killed. Each path is one kind of misbehaviour (query values in brackets):

  /meta                  a small meta document, so that a client can connect
  /silent                reads the request, then never answers
  /drip[n, ms]           announces n bytes, then sends one every ms
  /stall[n]              announces 2n bytes, sends n, then nothing more
  /big[n, length]        n bytes of non-XML text, fast; length=0: no length,
                         the end of the answer is the end of the connection
  /longheader            a header line of 200 000 characters
  /revisions/1           a revision that ends early, without a length
  /revisions/2           the same revision whole, without a length
  /_count                how many requests each path got, as "path n" lines
"""
import socket
import sys
import threading
import time
import urllib.parse

REVISION = bytes(i % 251 for i in range(100000))
counts = {}
lock = threading.Lock()


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    return method, (target, length, body)


def send_all(conn, data):
    try:
        conn.sendall(data)
        return True
    except OSError:
        return False


def answer(conn, status, body, extra=b"", length=True):
    head = b"HTTP/1.1 " + status + b"\r\nContent-Type: text/plain\r\n" + extra
    head += (b"Content-Length: %d\r\n" % len(body)) if length else b"Connection: close\r\n"
    send_all(conn, head + b"\r\n" + body)


def handle(conn):
    with conn:
        method, request = read_request(conn)
        if method is None:
            return
        target, length, body = request
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query))
        with lock:
            counts[url.path] = counts.get(url.path, 0) + 1
        if url.path == "/silent":
            while conn.recv(65536):  # read whatever comes, answer nothing
                pass
            return
        # The rest read the whole request body first.
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return
            body += chunk
        if url.path == "/meta":
            answer(conn, b"200 OK", b"<response><uid>{0D1E2F30-4152-6374-8596-A7B8C9DAEBFC}</uid>"
                   b"<name>hostile</name><version>4.8.0</version></response>")
        elif url.path == "/_count":
            with lock:
                text = "".join("%s %d\n" % item for item in sorted(counts.items()))
            answer(conn, b"200 OK", text.encode())
        elif url.path == "/drip":
            n, ms = int(query.get("n", "100")), int(query.get("ms", "300"))
            send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % n)
            for _ in range(n):
                if not send_all(conn, b" "):
                    return
                time.sleep(ms / 1000)
        elif url.path == "/stall":
            n = int(query.get("n", "1000"))
            send_all(conn, b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % (2 * n))
            send_all(conn, b"x" * n)
            while conn.recv(65536):
                pass
        elif url.path == "/big":
            n = int(query.get("n", "1000"))
            head = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
            head += (b"Content-Length: %d\r\n" % n) if query.get("length", "1") == "1" else b"Connection: close\r\n"
            if not send_all(conn, head + b"\r\n"):
                return
            block = b"x" * (1 << 20)
            while n > 0:
                if not send_all(conn, block[: min(n, len(block))]):
                    return
                n -= len(block)
        elif url.path == "/longheader":
            answer(conn, b"200 OK", b"<response/>", extra=b"X-Long: " + b"a" * 200000 + b"\r\n")
        elif url.path == "/revisions/1":
            answer(conn, b"200 OK", REVISION[: len(REVISION) * 3 // 5], length=False)
        elif url.path == "/revisions/2":
            answer(conn, b"200 OK", REVISION, length=False)
        else:
            answer(conn, b"404 Not Found", b"not found")


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print("PORT=%d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
