#!/usr/bin/env python3
"""The station as a school installs it: a Debian 12 guest (tests/vm/station_root.py) booted with
systemd and udev under QEMU (TCG), the built packages installed with apt, the station enabled
from /etc/lumetra/station.conf, and calculators plugged and pulled from the host (QEMU's FTDI
adapters, each far end a lumetra-sim on a host pty). The guest boots once; the cases run in
order on the one station, each judged from its journal, its log, systemd's account of the
service and each simulator's flash.

usage: tests/vm/station_cases.py --sim lumetra-sim [--keep] [--only WORD]... DEB...
Runs the cases whose names hold each WORD (all by default; the first, the installation, always);
the last line is "station: N passed, N failed"."""

import argparse
import hashlib
import json
import random
import re
import shutil
import signal
import sys
import tempfile
import time
from pathlib import Path

from checks import clean_report, flashed, whole_pages
from initramfs import GuestSetupError
from machine import Guest, GuestError, NoAnswerInTime
from qmp import QmpError
from rig import Rig, usb
from simulator import SimulatorError
from station_root import station_machine

UNIT = "lumetra-station@station.service"
LOG = "/var/log/lumetra/station.jsonl"
IMAGE = "/var/lib/lumetra/os.bin"
CONF = f"""LUMETRA_STATION_IMAGE={IMAGE}
LUMETRA_STATION_OPTIONS=--log {LOG}
"""
# A paced download takes about 13 s: the handshake and the loader in the first two, then the
# pages. Six seconds after its port appears a calculator is well inside its page stream.
MID_STREAM = 6
DOWNLOAD_SECONDS = 90  # from the plug to the calculator's line, on a busy host
RESTART_SEC = 10  # the unit's RestartSec
BOOT_SECONDS = 300
COMMAND_SECONDS = 120
CACHE = Path(__file__).resolve().parents[2] / "build" / "station-guest"


class Station:
    """The booted guest with the station installed, and what the cases have seen of it."""

    def __init__(self, guest, sim, share, image):
        self.guest = guest
        self.sim = sim
        self.share = share  # the guest's /host
        self.image = image
        self.fingerprint = hashlib.sha256(image).hexdigest()
        self.finished = 0  # calculators the station has ended, each one line of its log

    def sh(self, command, seconds=COMMAND_SECONDS):
        """command's result in the guest; one whose status is not 0 is a failed case."""
        result = self.guest.run(command, seconds)
        if result.status != 0:
            raise CaseFailed(f"{command}: {result}")
        return result

    def lines(self, unit=UNIT):
        """What the service's processes have written to the journal, a message a line."""
        return self.sh(f"journalctl --no-pager -q -o cat _SYSTEMD_UNIT={unit}").stdout

    def state(self, unit=UNIT):
        """systemd's account of the service: its state, restarts, main process and status."""
        keys = "ActiveState,Result,NRestarts,MainPID,ExecMainStatus"
        result = self.sh(f"systemctl show -p {keys} {unit}")
        return dict(line.split("=", 1) for line in result.stdout)

    def await_lines(self, since, count, seconds=DOWNLOAD_SECONDS, unit=UNIT):
        """The journal's lines after the first since, once count calculators have their line
        among them (the line with the image's fingerprint)."""
        deadline = time.monotonic() + seconds
        while len(self.calculators(lines := self.lines(unit)[since:])) < count:
            if time.monotonic() > deadline:
                raise CaseFailed(f"{count} calculators' lines awaited for {seconds} s, came: "
                                 f"{lines}")
            time.sleep(0.5)
        return lines

    def calculators(self, lines):
        """The lines among lines that end a calculator: those with the image's fingerprint."""
        return [line for line in lines if self.fingerprint[:12] in line]

    def await_state(self, wanted, seconds, unit=UNIT):
        """systemd's account once it holds wanted (a predicate of it)."""
        deadline = time.monotonic() + seconds
        while not wanted(state := self.state(unit)):
            if time.monotonic() > deadline:
                raise CaseFailed(f"{unit} after {seconds} s: {state}")
            time.sleep(0.5)
        return state

    def log(self, path=LOG):
        """The log's records, one JSON object a line."""
        result = self.sh(f"cat {path}")
        records = []
        for line in result.stdout:
            try:
                records.append(json.loads(line))
            except json.JSONDecodeError:
                raise CaseFailed(f"{path}: not a JSON line: {line!r}") from None
        return records


class CaseFailed(Exception):
    pass


def calculator_line(station, lines, port, outcome):
    """The one line among lines that ends the calculator on port: its port, the adapter's
    identity, the outcome, the seconds and the image's fingerprint. What is wrong, else []."""
    mine = [line for line in station.calculators(lines) if port in line]
    if len(mine) != 1:
        return [f"{len(mine)} lines end the calculator on {port}, not 1: {lines}"]
    wanted = [re.escape(port), "0403:6001", outcome, r"\b\d+(\.\d+)? ?s\b"]
    return [f"the line lacks /{w}/: {mine[0]}" for w in wanted if not re.search(w, mine[0])]


SENT = r"\bsent\b"
FAILED = r"^(?!.*\bsent\b)"


def said(lines, port, pattern):
    """A line of the calculator on port matches pattern."""
    return [] if any(port in line and re.search(pattern, line) for line in lines) else \
        [f"no line of {port} says /{pattern}/: {lines}"]


def installed(station, folder):
    """The built packages install with apt in a guest without network; the station enabled from
    station.conf is running, as systemd reads its unit and with its sandbox at 2.0 at most."""
    station.sh("cd /host && apt-get install -y -q ./*.deb")
    (station.share / "station.conf").write_text(CONF)
    station.sh(f"install -D -m 644 /host/image.bin {IMAGE} && "
               "install -m 644 /host/station.conf /etc/lumetra/station.conf && "
               f"systemctl enable --now {UNIT}")
    station.await_state(lambda s: s["ActiveState"] == "active", 30)
    result = station.guest.run(f"systemd-analyze verify --man=no {UNIT} && "
                               f"systemd-analyze security --no-pager --threshold=20 {UNIT}", 60)
    score = re.search(r"Overall exposure level for \S+: (\S+ \S+)", "\n".join(result.stdout))
    problems = [] if result.status == 0 else [f"verify or security: {result}"]
    print(f"     {UNIT} exposure: {score.group(1) if score else '?'}", flush=True)
    return problems + watching(station)


def watching(station):
    """The station says it watches, once for each start, and nothing else before a plug."""
    lines = station.lines()
    return [] if lines and lines[-1].startswith("watching for calculators") else \
        [f"the station's journal does not end with its watching: {lines}"]


def two_adapters(station, folder):
    """Two adapters plugged in: both flashed exactly, one journal line each and nothing more."""
    since = len(station.lines())
    rig = Rig(station.guest, station.sim, folder, station.image)
    try:
        rig.add(usb())
        rig.add(usb())
        station.await_lines(since, 2)
        time.sleep(2)  # a third line, if any, comes at once
        lines = station.lines()[since:]
    finally:
        rig.close()
    station.finished += 2
    problems = []
    for index, port in enumerate(rig.ports):
        problems += calculator_line(station, lines, port, SENT)
        problems += flashed(index)(rig, None)
    if len(lines) != 2:
        problems.append(f"{len(lines)} journal lines for two calculators: {lines}")
    return problems


def pulled_then_next(station, folder):
    """An adapter pulled mid-stream: one line that says so, the station goes on, and the next
    calculator plugged on that cable is flashed."""
    before = station.state()
    since = len(station.lines())
    rig = Rig(station.guest, station.sim, folder, station.image)
    problems = []
    try:
        rig.add(usb())
        time.sleep(MID_STREAM)
        rig.pull(0)
        station.guest.port_gone(rig.ports[0], 30)
        failed = station.await_lines(since, 1)
        time.sleep(2)
        failed = station.lines()[since:]
        problems += calculator_line(station, failed, rig.ports[0], FAILED)
        problems += said(failed, rig.ports[0], "went away at page .*: the flash is partly written")
        rig.add(usb())
        after = station.await_lines(since + len(failed), 1)
    finally:
        rig.close()
    station.finished += 2
    if rig.ports[1] != rig.ports[0]:
        problems.append(f"the next calculator came as {rig.ports[1]}, not {rig.ports[0]}")
    pages = rig.sims[0].whole_pages(station.image)
    if pages is None or not 0 < pages.count("image") < len(pages):
        problems.append(f"not pulled mid-stream: {pages and pages.count('image')} pages written")
    problems += calculator_line(station, after, rig.ports[1], SENT)
    problems += flashed(1)(rig, None)
    state = station.state()
    if state["MainPID"] != before["MainPID"] or state["ActiveState"] != "active":
        problems.append(f"the station did not go on: {before} then {state}")
    return problems


def stopped(station, folder):
    """systemctl stop during a download: it stops after a page, with a line saying the flash is
    partly written, and systemd counts the stop a success."""
    since = len(station.lines())
    rig = Rig(station.guest, station.sim, folder, station.image)
    try:
        rig.add(usb())
        time.sleep(MID_STREAM)
        station.sh(f"systemctl stop {UNIT}")
        lines = station.lines()[since:]
    finally:
        rig.close()
    station.finished += 1
    problems = calculator_line(station, lines, rig.ports[0], FAILED)
    problems += said(lines, rig.ports[0], "the flash is partly written")
    record = station.log()[-1]
    written = record.get("pages_written")
    if record.get("port") != rig.ports[0] or not isinstance(written, int):
        problems.append(f"the log's last record is not this calculator's: {record}")
    else:
        problems += whole_pages(rig.sims[0], station.image, written) + clean_report(rig.sims[0])
    state = station.state()
    if (state["ActiveState"], state["Result"], state["ExecMainStatus"]) != \
            ("inactive", "success", "143"):
        problems.append(f"after the stop: {state}")
    station.sh(f"systemctl start {UNIT}")
    station.await_state(lambda s: s["ActiveState"] == "active", 30)
    return problems


def settings_mistakes(station, folder):
    """A station whose image is missing, and one whose image is the wrong size: each fails once
    with the reason in its journal and is not restarted."""
    station.sh("head -c 1000 /dev/urandom >/var/lib/lumetra/short.bin && "
               "chmod 644 /var/lib/lumetra/short.bin && "
               "echo LUMETRA_STATION_IMAGE=/var/lib/lumetra/none.bin >/etc/lumetra/missing.conf && "
               "echo LUMETRA_STATION_IMAGE=/var/lib/lumetra/short.bin >/etc/lumetra/short.conf && "
               "systemctl start lumetra-station@missing lumetra-station@short")
    time.sleep(RESTART_SEC + 5)  # a restart would have come by now
    problems = []
    for name, reason in (("missing", r"none\.bin"), ("short", r"1,000 bytes")):
        unit = f"lumetra-station@{name}.service"
        state = station.state(unit)
        if (state["ActiveState"], state["NRestarts"], state["ExecMainStatus"]) != \
                ("failed", "0", "2"):
            problems.append(f"{unit}: {state}")
        lines = station.lines(unit)
        if not any(re.search(reason, line) for line in lines):
            problems.append(f"{unit}'s journal lacks /{reason}/: {lines}")
    return problems


def crash_restarted(station, folder):
    """A crash (SIGSEGV) is restarted, after RestartSec, and the new one watches."""
    before = station.state()
    station.sh(f"systemctl kill -s SEGV --kill-who=main {UNIT}")
    state = station.await_state(
        lambda s: s["ActiveState"] == "active" and s["MainPID"] not in ("0", before["MainPID"]),
        RESTART_SEC + 30)
    problems = []
    if int(state["NRestarts"]) != int(before["NRestarts"]) + 1:
        problems.append(f"restarts: {before['NRestarts']} then {state['NRestarts']}")
    time.sleep(1)
    return problems + watching(station)


def log_rotated(station, folder):
    """--log: one JSON line for each calculator so far; the package's logrotate rule renames it,
    and the next calculator's line starts the new file, none lost."""
    records = station.log()
    problems = []
    if len(records) != station.finished:
        problems.append(f"{len(records)} log lines for {station.finished} calculators")
    station.sh("logrotate -f /etc/logrotate.d/lumetra")
    since = len(station.lines())
    rig = Rig(station.guest, station.sim, folder, station.image)
    try:
        rig.add(usb())
        station.await_lines(since, 1)
    finally:
        rig.close()
    station.finished += 1
    rotated = station.log(f"{LOG}.1")
    new = station.log()
    if rotated != records:
        problems.append(f"the rotated log is not the log before: {len(rotated)} lines")
    if len(new) != 1 or new[0].get("outcome") != "sent":
        problems.append(f"the new log: {new}")
    return problems


CASES = [
    ("installed from the built packages, enabled from station.conf, sandboxed", installed),
    ("two adapters plugged: both flashed exactly, one journal line each", two_adapters),
    ("an adapter pulled mid-stream: one line, the station goes on, the next one flashed",
     pulled_then_next),
    ("systemctl stop during a download: after a page, the line says partly written", stopped),
    ("a missing image, an image of the wrong size: failed once, not restarted", settings_mistakes),
    ("kill -SEGV: restarted", crash_restarted),
    ("--log: one JSON line per calculator, rotated by the package's rule, none lost",
     log_rotated),
]


def run_cases(station, cases, work):
    passed = failed = 0
    for number, (name, case) in enumerate(cases, 1):
        folder = work / f"case{number}"
        folder.mkdir()
        began = time.monotonic()
        try:
            problems = case(station, folder)
        except (CaseFailed, SimulatorError, NoAnswerInTime) as error:
            problems = [str(error)]
        took = time.monotonic() - began
        if problems:
            print(f"FAIL {name} ({took:.1f} s)")
            print("\n".join(f"     {p}" for p in problems), flush=True)
            failed += 1
            if number == 1:
                print("FAIL the other cases need the station installed: not run")
                return passed, len(cases) - passed
        else:
            print(f"ok   {name} ({took:.1f} s)", flush=True)
            passed += 1
    return passed, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sim", required=True, type=Path)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--only", action="append", default=[], metavar="WORD")
    parser.add_argument("debs", nargs="+", type=Path)
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()

    work = Path(tempfile.mkdtemp(prefix="lumetra-station-"))
    share = work / "share"
    share.mkdir()
    image = random.Random(20261231).randbytes(131072)
    (share / "image.bin").write_bytes(image)
    for deb in options.debs:
        shutil.copyfile(deb, share / deb.name)
    cases = [c for i, c in enumerate(CASES)
             if i == 0 or all(w in c[0] for w in options.only)]
    passed = failed = 0
    try:
        kernel, initramfs, disk = station_machine(CACHE, work, options.debs)
        print(f"-- the station guest: ready in {time.monotonic() - started:.1f} s, booting",
              flush=True)
        guest = Guest(work, kernel, initramfs, kernel_line="root=/dev/vda quiet panic=-1",
                      memory=1024, boot_seconds=BOOT_SECONDS, extra=[
                          "-drive", f"file={disk},if=virtio,format=qcow2",
                          "-virtfs", f"local,path={share},mount_tag=host,security_model=none"])
        booted = time.monotonic()
        try:
            with guest:
                print(f"   booted in {time.monotonic() - booted:.1f} s", flush=True)
                passed, failed = run_cases(Station(guest, options.sim, share, image), cases, work)
        except (GuestError, QmpError) as error:
            print(f"FAIL the station guest: {error}; the cases from there on did not run")
            print(guest.logs(), flush=True)
            failed = len(cases) - passed
    except GuestSetupError as error:
        print(f"FAIL the station guest cannot be made: {error}")
        failed += 1
    finally:
        if options.keep or failed:
            print(f"the guest's files and logs: {work}")
        else:
            shutil.rmtree(work)
    print(f"   the stage took {time.monotonic() - started:.1f} s")
    print(f"station: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
