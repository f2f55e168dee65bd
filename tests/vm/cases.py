#!/usr/bin/env python3
"""lumetra-cli on a real Linux kernel: Debian's own kernel and drivers in a QEMU guest (TCG),
QEMU's FTDI adapter model under ftdi_sio and a 16550 UART under the 8250 driver, each port's far
end a lumetra-sim on a host pty. Each group of cases boots the guest once; each case plugs in
its calculators, runs its command in the guest, acts while it runs, and is judged from the host:
the exit status, the output, and each simulator's flash and report.

usage: tests/vm/cases.py --cli lumetra-cli --sim lumetra-sim [--keep] [WORDS]
Runs the cases whose names hold WORDS (all by default); the last line is
"guest: N passed, N failed"."""

import argparse
import random
import shutil
import signal
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from actions import ctrl_c_twice, plug_pull_plug, pull_at_page, pull_in_phase
from checks import (ended_within, flashed, heard_nothing, lost_at_named_page, ports_listed,
                    problems_are, says, stopped_between_pages, untouched, watch_flashed_both,
                    went_on_after_first_ctrl_c)
from initramfs import GuestSetupError, build_initramfs
from machine import Guest, GuestError, NoAnswerInTime
from qmp import QmpError
from rig import Rig, uart, usb
from simulator import SimulatorError

FLASH = "lumetra-cli flash --json --port {port0} /image.bin"
# The image flashed, then read back and compared, each over the same adapter.
READ_BACK = ("lumetra-cli flash --port {port0} /image.bin && "
             "lumetra-cli read --port {port0} /tmp/flash.bin && cmp /tmp/flash.bin /image.bin && "
             "lumetra-cli verify --port {port0} /image.bin")
DOCTOR = "lumetra-cli doctor"
KILLED_SECONDS = 10


def held(command, user="root"):
    """command run while a plain `cat` holds {port0} open, as a modem manager probing it would;
    the cat's pid is said first ("holder N"), and the cat is killed afterwards. Another user's
    cat is handed the port as root opened it: that user may not open it."""
    cat = ("cat /dev/{port0} >/dev/null 2>&1 &" if user == "root" else
           f"su {user} -c 'exec cat >/dev/null 2>&1' </dev/{{port0}} &")
    return (f"{cat} holder=$!; echo \"holder $holder\"; n=0; "
            "until ls -l /proc/$holder/fd | grep -q ' /dev/{port0}$' || [ $n -ge 100 ]; "
            f"do sleep 0.1; n=$((n + 1)); done; {command}; status=$?; kill $holder; exit $status")


def joined_after_login(command):
    """command run by ana in a session that began before /etc/group listed her in dialout (as
    `usermod -aG dialout ana` does), so that her processes lack the group; the group file is
    restored afterwards, since the next cases share the guest."""
    return ("cp /etc/group /tmp/group.kept; mkfifo /tmp/begun /tmp/joined; "
            "chmod 666 /tmp/begun /tmp/joined; "
            f"su ana -c 'echo >/tmp/begun; read _ </tmp/joined; {command}' & "
            "read _ </tmp/begun; sed -i 's/^dialout:x:20:$/dialout:x:20:ana/' /etc/group; "
            "echo >/tmp/joined; wait $!; status=$?; cp /tmp/group.kept /etc/group; "
            "rm /tmp/begun /tmp/joined; exit $status")


# What doctor says of a port held by ana's cat when ana, outside the port's group, asks. The
# built-in ports it checks beside it, as `ports` lists them, are never chosen unless named:
# what keeps ana from them is information, no problem.
HELD_AND_OUTSIDE = (
    r"{port0}: permission denied on /dev/{port0} \(owner [^)]*\): join the group 'dialout' "
    r"\(sudo usermod -aG dialout \$USER\), then log in again$",
    r"{port0}: {port0} is held by another program, cat \(pid {holder}\): close it and try "
    r"again$")

# A link of the user's own to the adapter, as /dev/serial/by-id gives one where udev runs.
LINK = "/tmp/calculator-cable"


@dataclass
class Case:
    name: str
    command: str  # busybox sh in the guest; {port0}, {port1}: the ports of its adapters
    status: int  # lumetra-cli's exit status
    adapters: tuple = (usb(),)
    during: object = None  # what the host does while the command runs
    checks: list = field(default_factory=list)
    seconds: float = 90  # the bound of the command (a paced download takes about 13 s)


GROUPS = {
    "ports and downloads": [
        Case("ports --json names the adapter and the built-in ports",
             "lumetra-cli ports --json", 0, checks=[ports_listed]),
        Case("no --port: the one adapter beside the built-in ports, flashed exactly over ftdi_sio",
             "lumetra-cli flash /image.bin", 0, checks=[flashed(0)]),
        Case("a link to the adapter: its identity in --log, its driver and timer in doctor",
             f"ln -s /dev/{{port0}} {LINK} && "
             f"lumetra-cli flash --port {LINK} --log /tmp/link.log /image.bin && "
             f"cat /tmp/link.log && lumetra-cli doctor --port {LINK}", 0,
             checks=[flashed(0),
                     says(r'"port":"' + LINK + r'".*"identity":"0403:6001:{serial0}"', "stdout"),
                     says(r"^ok +" + LINK + r": USB serial adapter: .*0403:6001, "
                          r"serial {serial0}; driver ftdi_sio; a link to /dev/{port0}$", "stdout"),
                     says(r"^ok +" + LINK + r": the adapter's latency timer is 1 ms$", "stdout")]),
        Case("an exact flash over the 16550 UART (8250)",
             "lumetra-cli flash --port ttyS1 /image.bin", 0, adapters=(uart(),),
             checks=[flashed(0)]),
        Case("flash --all, one calculator silent: exit 7 and a summary that says which",
             "lumetra-cli flash --all /image.bin", 7, adapters=(usb(), usb("silent")),
             checks=[says(r"^2 calculators: 1 flashed, 1 failed$", "stdout"),
                     says(r"^  {port0} +sent ", "stdout"),
                     says(r"^  {port1} +monitor ", "stdout"),
                     says(r"^{port1}: no answer from the boot monitor on {port1}"),
                     flashed(0), untouched(1)]),
        Case("a user outside the port's group is told to join it",
             f"su ana -c '{FLASH}'", 3,
             checks=[says(r"join the group 'dialout' \(sudo usermod -aG dialout \$USER\)"),
                     untouched(0)]),
    ],
    "programs that hold a port, a group joined since the login, doctor": [
        Case("a port a cat holds open: exit 3 naming the cat, not a byte sent",
             held(FLASH), 3,
             checks=[says(r"^{port0} is held by another program, cat \(pid {holder}\): "
                          r"close it and try again$"),
                     heard_nothing(0), untouched(0)]),
        Case("doctor, nothing wrong: a free adapter, root",
             DOCTOR, 0,
             checks=[says(r"^ok +{port0}: USB serial adapter: .*0403:6001, serial {serial0}; "
                          r"driver ftdi_sio$", "stdout"),
                     says(r"^ok +{port0}: you may open it$", "stdout"), problems_are()]),
        Case("doctor --json: a held port and a user outside the group, each with its remedy",
             held(f"su ana -c '{DOCTOR} --json /image.bin'", user="ana"), 1,
             checks=[problems_are(*HELD_AND_OUTSIDE)]),
        Case("doctor in words: a held port and a user outside the group",
             held(f"su ana -c '{DOCTOR}'", user="ana"), 1,
             checks=[says(r"^problem  {port0}: {port0} is held by another program, cat ",
                          "stdout"),
                     says(r"^info +ttyS[01]: permission denied on /dev/ttyS[01] .*"
                          r"\(used only when named with --port\)$", "stdout"),
                     problems_are(*HELD_AND_OUTSIDE)]),
        Case("a user added to the group after logging in is told to log in again",
             joined_after_login(FLASH), 3,
             checks=[says(r"you were added to the group 'dialout' after you logged in: "
                          r"log out and in again"),
                     untouched(0)]),
    ],
    "reading": [
        Case("read and verify over ftdi_sio: the flash read back exact, verify exit 0",
             READ_BACK, 0,
             checks=[flashed(0), says(r"^SHA-256 [0-9a-f]{{64}}$", "stdout"),
                     says(r"^the flash holds /image.bin \(SHA-256 ", "stdout")],
             seconds=600),
        Case("verify of an erased calculator over ftdi_sio: exit 8 naming the pages, nothing written",
             "lumetra-cli verify --port {port0} /image.bin", 8,
             checks=[says(r"^error: the flash differs from the image$"),
                     says(r"^the flash is erased \(every byte 0xFF\): it holds no image$"),
                     untouched(0)],
             seconds=300),
    ],
    "plugging, pulling, interrupting": [
        Case("pulled mid-stream: exit 6 within 1.5 s naming the page, nothing torn",
             FLASH, 6, during=pull_at_page(100),
             checks=[ended_within(1.5), says(r"{port0} went away at page \d+ of 512"),
                     lost_at_named_page(0)]),
        Case("pulled during the handshake: exit 3",
             FLASH, 3, adapters=(usb("silent"),), during=pull_in_phase("waking"),
             checks=[says(r"{port0} went away during the handshake"), untouched(0)]),
        Case("two Ctrl-Cs end the download after a page's answer",
             FLASH, 130, during=ctrl_c_twice(page=50),
             checks=[went_on_after_first_ctrl_c, says("press Ctrl-C again"),
                     stopped_between_pages(0)]),
        Case("watch flashes a calculator plugged in, and the next one on the same cable",
             "lumetra-cli watch /image.bin", 0, adapters=(), during=plug_pull_plug,
             checks=[watch_flashed_both, says("^stopped watching: done 2, failed 0"),
                     flashed(0), flashed(1)], seconds=150),
    ],
}


def run_case(case, guest, sim, folder, image):
    """Runs case; returns what went wrong. A command that outlives its bound is killed, so that
    the guest serves the next case; GuestError and QmpError leave the guest unusable."""
    rig = Rig(guest, sim, folder, image)
    problems = []
    try:
        for adapter in case.adapters:
            rig.add(adapter)
        rig.job = guest.start(case.command.format(**rig.names()))
        try:
            deadline = time.monotonic() + case.seconds
            if case.during:
                case.during(rig, rig.job, deadline)
            result = rig.job.wait(deadline)
        except (NoAnswerInTime, SimulatorError) as error:
            problems.append(f"{error}: lumetra-cli killed after {case.seconds} s at most")
            guest.signal("KILL")
            result = rig.job.wait(time.monotonic() + KILLED_SECONDS)
    finally:
        rig.close()
    if result.status != case.status:
        problems.append(f"exit {result.status}, not {case.status}")
    for check in case.checks:
        problems += check(rig, result)
    if problems:
        problems.append(str(result))
    return problems


def run_group(name, cases, tools, work, image):
    """Boots the guest for the group's cases and runs them; returns (passed, failed). A guest
    that stops answering fails the case it ran and leaves the group's other cases unrun."""
    folder = work / name.replace(" ", "-").replace(",", "")
    folder.mkdir()
    print(f"-- {name}: booting the guest", flush=True)
    guest = Guest(folder, tools.kernel, tools.initramfs)
    passed = 0
    try:
        started = time.monotonic()
        with guest:
            print(f"   booted in {time.monotonic() - started:.1f} s", flush=True)
            for number, case in enumerate(cases, 1):
                began = time.monotonic()
                case_folder = folder / f"case{number}"  # its simulators' flash, report and log
                case_folder.mkdir()
                try:
                    problems = run_case(case, guest, tools.sim, case_folder, image)
                except SimulatorError as error:
                    problems = [f"lumetra-sim: {error}"]
                took = time.monotonic() - began
                if problems:
                    print(f"FAIL {case.name} ({took:.1f} s)")
                    print("\n".join(f"     {p}" for p in problems), flush=True)
                else:
                    print(f"ok   {case.name} ({took:.1f} s)", flush=True)
                    passed += 1
    except (GuestError, QmpError) as error:
        print(f"FAIL {name}: {error}; the group's cases from there on did not run")
        print(guest.logs(), flush=True)
        return passed, len(cases) - passed
    return passed, len(cases) - passed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", required=True, type=Path)
    parser.add_argument("--sim", required=True, type=Path)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("words", nargs="*")
    options = parser.parse_args()
    # A harness ended by SIGTERM still kills its guest and simulators on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    work = Path(tempfile.mkdtemp(prefix="lumetra-guest-"))
    image = random.Random(20261216).randbytes(131072)
    (work / "image.bin").write_bytes(image)
    passed = failed = 0
    try:
        initramfs, kernel = build_initramfs(work, options.cli, work / "image.bin")
        tools = argparse.Namespace(kernel=kernel, initramfs=initramfs, sim=options.sim)
        for name, cases in GROUPS.items():
            chosen = [c for c in cases if all(w in c.name for w in options.words)]
            if chosen:
                group_passed, group_failed = run_group(name, chosen, tools, work, image)
                passed += group_passed
                failed += group_failed
    except GuestSetupError as error:
        print(f"FAIL the guest cannot be built: {error}")
        failed += 1
    finally:
        if options.keep or failed:
            print(f"the guest's files and logs: {work}")
        else:
            shutil.rmtree(work)
    print(f"guest: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
