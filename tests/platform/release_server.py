#!/usr/bin/env python3
"""A release service on a loopback port that answers each request as its address says.

The address starts with /<mode>/<status>/<content type in hex>/<body in hex> and goes on with
the release query, which is checked. Modes: "whole" sends the body and closes; "cut" announces
100 bytes more than it sends, then closes; "stall" announces as much, then sends nothing more
until the client gives up; "moved" sends the body with a Location of the same answer as
"whole" with status 200; "echo" answers a release whose notes are the request line and the
names of the request's headers; "padded-<n>" sends the body followed by spaces up to n bytes in
all; "endless" sends the body and then spaces in chunks without end, with no Content-Length;
"huge" announces 10**15 bytes and sends the body and then spaces without end. The endless modes
send until the client goes away. Prints its address, then serves until killed.
"""
import json
import socket
import sys
import threading

QUERY = "/api/pindle-voice/releases/latest?platform=windows"
REASONS = {200: "OK", 204: "No Content", 302: "Found", 404: "Not Found", 500: "Internal Server Error"}


def head(status, fields):
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))] + fields
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def echo_body(request_line, names):
    return json.dumps({
        "ok": True, "version": "echo", "platform": "windows", "downloadUrl": "",
        "sha256": "", "releaseNotes": request_line + "|" + ",".join(names),
        "forceUpdate": False, "minimumSupportedVersion": "", "publishedAt": ""},
        separators=(",", ":")).encode()


def serve(peer):
    with peer:
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = peer.recv(4096)
            if not chunk:
                return
            data += chunk
        lines = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        method, target = lines[0].split(" ")[:2]
        names = sorted(line.split(":", 1)[0].strip().lower() for line in lines[1:] if ":" in line)
        parts = target.split("/", 5)
        if method != "GET" or len(parts) < 6 or "/" + parts[5] != QUERY:
            body = ("unexpected request: " + lines[0]).encode()
            peer.sendall(head(400, ["Content-Length: %d" % len(body)]) + body)
            return
        mode, status = parts[1], int(parts[2])
        content_type = bytes.fromhex(parts[3]).decode("latin-1")
        body = bytes.fromhex(parts[4])
        if mode == "echo":
            request_line = method + " /" + parts[5]
            body = echo_body(request_line, names)
        fields = ["Content-Type: " + content_type] if content_type else []
        if mode == "moved":
            fields.append("Location: /whole/200/%s/%s/%s" % (parts[3], parts[4], parts[5]))
        if status == 204:
            peer.sendall(head(status, fields))
            return
        if mode in ("endless", "huge"):
            send_without_end(peer, status, fields, body, mode == "endless")
            return
        if mode.startswith("padded-"):
            body += b" " * (int(mode[len("padded-"):]) - len(body))
        extra = 100 if mode in ("cut", "stall") else 0
        fields.append("Content-Length: %d" % (len(body) + extra))
        peer.sendall(head(status, fields) + body)
        if mode == "stall":
            while peer.recv(4096):
                pass


def send_without_end(peer, status, fields, body, chunked):
    spaces = b" " * 65536
    if chunked:
        fields.append("Transfer-Encoding: chunked")
        frame = lambda data: b"%x\r\n%s\r\n" % (len(data), data)
    else:
        fields.append("Content-Length: %d" % 10**15)
        frame = lambda data: data
    peer.sendall(head(status, fields) + (frame(body) if body else b""))
    while True:
        peer.sendall(frame(spaces))


def answer(peer):
    try:
        serve(peer)
    except OSError:  # the client went away before the whole answer was sent
        pass


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print("http://127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    while True:
        peer, _ = listener.accept()
        threading.Thread(target=answer, args=(peer,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
