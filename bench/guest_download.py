#!/usr/bin/env python3
"""The paced download through a real kernel driver: lumetra-cli in the Linux guest of the guest
stage (tests/vm) flashes a 131,072-byte image over the guest's ftdi_sio and QEMU's FT232 model
into lumetra-sim paced at 115,200 baud on a host pty. T is lumetra-cli's own time in the guest,
from its start to its end object; M is the desktop's line model (line_model). QEMU runs the
guest without hardware help (TCG), so T/M says how much a slow machine and a real driver add,
not how fast a real one is. Prints its figures; with --results writes them to that file (the
guest's own, bench/results-guest.md), in place of the older ones.

  bench/guest_download.py --cli build/bench/cli/lumetra-cli --sim build/bench/sim/lumetra-sim \\
      --line-model build/bench/bench/line_model [--runs 3] [--results bench/results-guest.md]"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests/vm"))
from initramfs import build_initramfs  # noqa: E402
from machine import Guest  # noqa: E402
from rig import Rig, usb  # noqa: E402

HEADING = "# Through a kernel driver in a guest"
BAUD = 115200
HOST_BYTES = 132144  # as bench/line_model.h counts them
PAGES = 512


def download(guest, sim, folder, image):
    """One paced download into a fresh simulator behind a freshly plugged adapter: lumetra-cli's
    own seconds, checked against the simulator's flash and report."""
    rig = Rig(guest, sim, folder, image)
    try:
        rig.add(usb())
        result = guest.run(f"lumetra-cli flash --json --port {rig.ports[0]} /image.bin", 120)
    finally:
        rig.close()
    sim = rig.sims[0]
    end = result.objects[-1] if result.objects else {}
    if (result.status != 0 or sim.flash != image or sim.report["deviations"]
            or sim.report["bytes_received"] != HOST_BYTES):
        raise SystemExit(f"a download went wrong:\n{result}\nreport: {sim.report}")
    return end["elapsed"]


def spread(values, digits, scale=1):
    low, middle, high = min(values), statistics.median(values), max(values)
    return f"{middle * scale:.{digits}f} ({low * scale:.{digits}f}–{high * scale:.{digits}f})"


def section(times, model, commit, load_start, kernel):
    qemu = subprocess.run(["qemu-system-x86_64", "--version"], capture_output=True,
                          text=True).stdout.split()[3]
    ratios = [t / model for t in times]
    gaps = [t - model for t in times]
    row = (f"| paced {BAUD:,} baud through the guest's ftdi_sio: T / M, M = {model:.3f} s "
           f"| {spread(ratios, 3)}; T {spread(times, 2)} s, T − M {spread(gaps, 0, 1000)} ms "
           f"({statistics.median(gaps) / PAGES * 1e6:.0f} µs a page) | report | — |")
    load_end = " ".join(f"{l:.2f}" for l in os.getloadavg())
    return "\n".join([
        HEADING,
        "",
        f"Measured {time.strftime('%Y-%m-%d %H:%M', time.gmtime())} UTC at commit {commit} by "
        f"`bench/guest_download.py` (Release build), in QEMU {qemu} without hardware help "
        f"(TCG) running Debian's kernel {kernel}, on {os.cpu_count()} processors with a load "
        f"average of {load_start} at the start and {load_end} at the end; {len(times)} runs. "
        "lumetra-cli in the guest flashes through the guest's ftdi_sio and QEMU's FT232 model "
        f"into `lumetra-sim --pty --baud {BAUD}` on the host; T is lumetra-cli's own time from "
        f"its start to its end. Every run checks the flash, the report and the {HOST_BYTES:,} "
        "bytes of the model.",
        "",
        "| case | measured: median (min–max) | goal | |",
        "|---|---|---|---|",
        row,
        "",
    ])



def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", required=True, type=Path)
    parser.add_argument("--sim", required=True, type=Path)
    parser.add_argument("--line-model", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--results", type=Path)
    parser.add_argument("--commit", default="unknown")
    options = parser.parse_args()

    model = float(subprocess.run([options.line_model, "--baud", str(BAUD)], check=True,
                                 capture_output=True, text=True).stdout)
    load_start = " ".join(f"{l:.2f}" for l in os.getloadavg())
    work = Path(tempfile.mkdtemp(prefix="lumetra-guest-bench-"))
    try:
        image = random.Random(20261216).randbytes(131072)
        (work / "image.bin").write_bytes(image)
        initramfs, kernel = build_initramfs(work, options.cli, work / "image.bin")
        with Guest(work, kernel, initramfs) as guest:
            times = [download(guest, options.sim, work, image) for _ in range(options.runs)]
    finally:
        shutil.rmtree(work)
    text = section(times, model, options.commit, load_start, kernel.name[len("vmlinuz-"):])
    print(f"\n{text}")
    if options.results:
        options.results.write_text(text)


if __name__ == "__main__":
    main()
