"""QEMU's machine protocol (QMP) on a socket QEMU has connected to: a command and its answer
at a time, the events that come between them kept for whoever waits for one."""

import json
import time

from lines import LineReader, Timeout


class QmpError(Exception):
    pass


class Qmp:
    def __init__(self, sock, timeout):
        self._sock = sock
        self._reader = LineReader(sock)
        self._events = []
        self._read(time.monotonic() + timeout)  # the greeting
        self.execute("qmp_capabilities", timeout=timeout)

    def execute(self, command, timeout=10, **arguments):
        """Runs command and returns its answer; QmpError when QEMU refuses it."""
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        try:
            self._sock.sendall(json.dumps(request).encode() + b"\n")
        except OSError as error:
            raise QmpError(f"{command}: {error}") from None
        deadline = time.monotonic() + timeout
        while True:
            message = self._read(deadline)
            if "event" in message:
                self._events.append(message)
            elif "error" in message:
                raise QmpError(f"{command}: {message['error'].get('desc', message['error'])}")
            elif "return" in message:
                return message["return"]

    def wait_event(self, name, timeout, **data):
        """The first event name whose data holds data, kept or still to come."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self._events:
                if event["event"] == name and data.items() <= event.get("data", {}).items():
                    self._events.remove(event)
                    return event
            self._events.append(self._read(deadline))

    def _read(self, deadline):
        try:
            line = self._reader.line(deadline)
        except Timeout:
            raise QmpError("QEMU did not answer on its machine protocol socket in time") from None
        if line is None:
            raise QmpError("QEMU closed its machine protocol socket")
        return json.loads(line)
