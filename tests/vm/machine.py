"""One boot of the guest under QEMU (TCG: a guest under KVM hangs on some hosts), driven from
the host: requests to the guest's init over a virtio port, adapters plugged and pulled over
QMP. Its ttyS0 is the kernel's console (kept in console.log), its ttyS1 a 16550 UART whose far
end can be changed while it runs; USB serial adapters are QEMU's FTDI FT232 model (0403:6001) on
an xHCI controller, each far end a host pty."""

import collections
import json
import os
import select
import signal
import socket
import subprocess
import time

from lines import LineReader, Timeout
from qmp import Qmp

BOOT_SECONDS = 150  # a boot takes seconds; on two busy processors, over a minute was seen
CONNECT_SECONDS = 30  # QEMU's start up to its connecting to the host's sockets


class GuestError(Exception):
    """The guest cannot be driven any more: it did not boot, or stopped answering."""


class NoAnswerInTime(GuestError):
    """Nothing came from the guest before a deadline: a command still running, or a guest that
    hangs."""


def json_of(line):
    """The JSON value a line of output holds, else None."""
    if not line.startswith(("{", "[")):
        return None
    try:
        return json.loads(line)
    except json.JSONDecodeError:
        return None


class Result:
    """A finished command: exit status, standard output and error, and the JSON objects among
    the output's lines."""

    def __init__(self, status, stdout, stderr, seconds):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.seconds = seconds
        self.objects = [value for value in map(json_of, stdout) if value is not None]

    def __str__(self):
        out = "\n".join(f"    | {line}" for line in self.stdout + ["(stderr)"] + self.stderr)
        return f"exit {self.status} after {self.seconds:.1f} s\n{out}"


class Job:
    """A command running in the guest: its output lines as they come, then its end."""

    def __init__(self, guest):
        self._guest = guest
        self._started = time.monotonic()
        self._output = {"stdout": [], "stderr": []}
        self.stdout_times = []  # when each line of standard output came
        self.result = None  # once it has ended

    def lines(self, deadline):
        """Each further line of output as (stream, text), stream "stdout" or "stderr", until
        the command ends."""
        while self.result is None:
            line = self._guest.line(deadline)
            if line.startswith("@@status "):
                self.result = Result(int(line.split()[1]), self._output["stdout"],
                                     self._output["stderr"], time.monotonic() - self._started)
                return
            stream, text = ("stderr", line[4:]) if line.startswith("@@2 ") else ("stdout", line)
            self._output[stream].append(text)
            if stream == "stdout":
                self.stdout_times.append(time.monotonic())
            yield stream, text

    def next_object(self, deadline):
        """The next JSON object of the standard output, or None once the command has ended."""
        for stream, text in self.lines(deadline):
            if stream == "stdout" and isinstance(value := json_of(text), dict):
                return value
        return None

    def wait(self, deadline):
        for _ in self.lines(deadline):
            pass
        return self.result


class Guest:
    """kernel_line, memory and extra (further QEMU arguments: a disk, a share) are those of
    another guest than the busybox one; boot_seconds bounds the wait for its "@@ready"."""

    def __init__(self, work, kernel, initramfs, kernel_line="quiet panic=-1", memory=512,
                 extra=(), boot_seconds=BOOT_SECONDS):
        self.work = work
        self._boot_seconds = boot_seconds
        self.console = work / "console.log"
        self._listeners = {}
        self._sockets = []
        self._qemu = None
        self._adapters = 0
        self._lines = collections.deque()  # read while waiting for a port, not yet taken
        self.ports = {}  # each port the kernel added since the boot and has still: its USB serial
        for name in ("qmp", "cmd"):
            path = work / f"{name}.sock"
            path.unlink(missing_ok=True)
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(str(path))
            listener.listen(1)
            self._listeners[name] = listener
        self._command = [
            "qemu-system-x86_64", "-accel", "tcg", "-m", str(memory), "-nodefaults",
            "-no-user-config",
            "-no-reboot", "-display", "none",
            "-kernel", str(kernel), "-initrd", str(initramfs),
            "-append", f"console=ttyS0,115200 {kernel_line}",
            "-chardev", f"file,id=console,path={self.console}", "-serial", "chardev:console",
            "-chardev", "null,id=uart", "-serial", "chardev:uart",
            "-device", "qemu-xhci,id=xhci",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=cmd,path={work / 'cmd.sock'}",
            "-device", "virtserialport,chardev=cmd,name=lumetra.cmd",
            "-chardev", f"socket,id=qmp,path={work / 'qmp.sock'}",
            "-mon", "chardev=qmp,mode=control", *extra,
        ]

    def __enter__(self):
        try:
            self._boot()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _boot(self):
        with (self.work / "qemu.log").open("wb") as log:
            try:
                self._qemu = subprocess.Popen(self._command, stdin=subprocess.DEVNULL,
                                              stdout=log, stderr=subprocess.STDOUT)
            except OSError as error:
                raise GuestError(f"QEMU cannot start ({error}): install qemu-system-x86 "
                                 "(scripts/setup)") from None
        connected = self._accept(time.monotonic() + CONNECT_SECONDS)
        self._sockets = list(connected.values())
        self.qmp = Qmp(connected["qmp"], timeout=CONNECT_SECONDS)
        self._channel = connected["cmd"]
        self._reader = LineReader(self._channel)
        deadline = time.monotonic() + self._boot_seconds
        try:
            while self.line(deadline) != "@@ready":
                pass
        except NoAnswerInTime:
            raise GuestError(f"the guest was not ready within {self._boot_seconds} s") from None

    def _accept(self, deadline):
        """Waits for QEMU to connect to both sockets; GuestError if it exits or takes too long."""
        connected = {}
        qemu = os.pidfd_open(self._qemu.pid)
        try:
            while len(connected) < len(self._listeners):
                waiting = [l for n, l in self._listeners.items() if n not in connected]
                ready, _, _ = select.select(waiting + [qemu], [], [],
                                            max(0, deadline - time.monotonic()))
                if not ready:
                    raise GuestError(f"QEMU did not connect within {CONNECT_SECONDS} s")
                if qemu in ready:
                    raise GuestError(f"QEMU exited with status {self._qemu.wait()}")
                for name, listener in self._listeners.items():
                    if listener in ready:
                        connected[name] = listener.accept()[0]
        finally:
            os.close(qemu)
        return connected

    def line(self, deadline):
        """The guest's next line that is not news of a port; GuestError when none comes in
        time."""
        if self._lines:
            return self._lines.popleft()
        while True:
            line = self._read(deadline)
            if not self._took_port_news(line):
                return line

    def port_of(self, serial, seconds):
        """The port of the USB adapter with that serial number, once the guest has made its
        node."""
        return self._await_ports(lambda: next(
            (port for port, number in self.ports.items() if number == serial), None), seconds)

    def port_gone(self, port, seconds):
        self._await_ports(lambda: port not in self.ports, seconds)

    def _await_ports(self, found, seconds):
        deadline = time.monotonic() + seconds
        while not (answer := found()):
            line = self._read(deadline)
            if not self._took_port_news(line):
                self._lines.append(line)
        return answer

    def _took_port_news(self, line):
        words = line.split()
        if words[:1] != ["@@tty"]:
            return False
        if words[1] == "add":
            self.ports[words[2]] = " ".join(words[3:])
        elif words[1] == "remove":
            self.ports.pop(words[2], None)
        return True

    def _read(self, deadline):
        try:
            line = self._reader.line(deadline)
        except Timeout:
            raise NoAnswerInTime("nothing came from the guest in time") from None
        if line is None:
            raise GuestError("the guest closed its port to the host")
        return line

    def start(self, command):
        """Starts command (busybox sh) in the guest; one runs at a time."""
        self._send(f"run {command}")
        return Job(self)

    def run(self, command, seconds):
        return self.start(command).wait(time.monotonic() + seconds)

    def signal(self, name):
        """Sends signal name (INT, TERM) to lumetra-cli in the guest."""
        self._send(f"signal {name}")

    def _send(self, request):
        try:
            self._channel.sendall(f"{request}\n".encode())
        except OSError as error:
            raise GuestError(f"the guest's port to the host: {error}") from None

    def plug(self, pty, serial):
        """Plugs in a USB serial adapter whose far end is pty; returns its id for pull."""
        ident = f"adapter-{serial}"
        self.qmp.execute("chardev-add", id=ident,
                         backend={"type": "serial", "data": {"device": pty}})
        self.qmp.execute("device_add", driver="usb-serial", id=ident, chardev=ident,
                         serial=serial)
        return ident

    def pull(self, ident):
        """Pulls the adapter out, as a person does: the guest sees a USB disconnect."""
        self.qmp.execute("device_del", id=ident)
        self.qmp.wait_event("DEVICE_DELETED", timeout=10, device=ident)
        self.qmp.execute("chardev-remove", id=ident)

    def new_serial(self):
        """A USB serial number no adapter of this boot has had."""
        self._adapters += 1
        return f"LUMETRA{self._adapters}"

    def attach_uart(self, pty):
        """Puts pty on the far end of ttyS1, as a cable moved to another calculator."""
        self.qmp.execute("chardev-change", id="uart",
                         backend={"type": "serial", "data": {"device": pty}})

    def detach_uart(self):
        self.qmp.execute("chardev-change", id="uart", backend={"type": "null", "data": {}})

    def close(self):
        if self._qemu is not None and self._qemu.poll() is None:
            self._qemu.send_signal(signal.SIGKILL)
        if self._qemu is not None:
            self._qemu.wait(timeout=30)
        for sock in self._sockets + list(self._listeners.values()):
            sock.close()

    def logs(self, lines=20):
        """The end of QEMU's own messages and of the guest's console."""
        text = []
        for log in (self.work / "qemu.log", self.console):
            try:
                tail = log.read_text(errors="replace").splitlines()[-lines:]
            except OSError:
                continue
            text += [f"    {log.name}| {line}" for line in tail]
        return "\n".join(text)
