"""Lines from a socket, each read waiting no later than a deadline."""

import socket
import time


class Timeout(Exception):
    pass


class LineReader:
    def __init__(self, sock):
        self._sock = sock
        self._buffer = b""

    def line(self, deadline):
        """The next line without its end, or None once the far end has closed; Timeout when
        the deadline passes first."""
        while b"\n" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Timeout("no line in time")
            self._sock.settimeout(left)
            try:
                chunk = self._sock.recv(4096)
            except socket.timeout:
                raise Timeout("no line in time") from None
            if not chunk:
                return None
            self._buffer += chunk
        line, _, self._buffer = self._buffer.partition(b"\n")
        return line.decode(errors="replace").rstrip("\r")
