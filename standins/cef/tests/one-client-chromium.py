#!/usr/bin/env python3
"""A Chromium whose DevTools endpoint takes one client, then refuses more:
the browser process connects, its render process cannot. It ends once that
client sends anything (Browser.close) or goes."""

import base64
import hashlib
import socket
import sys

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
port = listener.getsockname()[1]
print(f"DevTools listening on ws://127.0.0.1:{port}/devtools/browser/one-client", file=sys.stderr, flush=True)

client, _ = listener.accept()
listener.close()
request = b""
while b"\r\n\r\n" not in request:
    data = client.recv(4096)
    if not data:
        sys.exit(0)
    request += data
key = next(
    line.split(b":", 1)[1].strip()
    for line in request.split(b"\r\n")
    if line.lower().startswith(b"sec-websocket-key:"))
accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
client.sendall(
    b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
client.recv(4096)
