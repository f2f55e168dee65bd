"""What the host does while a case's command runs in the guest, led by the command's JSON lines:
pulling an adapter, pressing Ctrl-C, plugging calculators in for `watch`."""

import re
import time

from rig import usb

# `watch` looks at the ports every 250 ms; a port that goes and comes back between two looks is
# the same calculator to it. Nothing in the guest shows a look, so the host lets two of them
# pass after the port has gone before it plugs the next calculator in, as a person would.
WATCH_LOOKS = 0.5


def events(job, deadline, **match):
    """The command's JSON objects from now on that hold match; ends with its output."""
    while (event := job.next_object(deadline)) is not None:
        if match.items() <= event.items():
            yield event


def page_at_least(job, deadline, page):
    """Waits for the page stream to reach page; its page, or None if it never did."""
    return next((e["page"] for e in events(job, deadline, event="page") if e["page"] >= page),
                None)


def pull_at_page(page, index=0):
    """Adapter index pulled out once page has been answered."""

    def pull(rig, job, deadline):
        rig.notes["page"] = page_at_least(job, deadline, page)
        if rig.notes["page"] is not None:
            rig.pull(index)

    return pull


def pull_in_phase(phase, index=0):
    """Adapter index pulled out as soon as lumetra-cli enters phase."""

    def pull(rig, job, deadline):
        if next(events(job, deadline, event="phase", phase=phase), None) is not None:
            rig.pull(index)

    return pull


def ctrl_c_twice(page):
    """Ctrl-C once page has been answered, and again a few pages later: the first only warns
    and the pages go on."""

    def press(rig, job, deadline):
        first = page_at_least(job, deadline, page)
        if first is None:
            return
        rig.guest.signal("INT")
        rig.notes["went on"] = page_at_least(job, deadline, first + 3)
        if rig.notes["went on"] is not None:
            rig.guest.signal("INT")

    return press


def said(job, deadline, pattern):
    """Waits for a line of standard error that matches pattern; its match, or None if the
    command ended first."""
    for stream, text in job.lines(deadline):
        if stream == "stderr" and (match := re.search(pattern, text)):
            return match
    return None


def plug_pull_plug(rig, job, deadline):
    """Once `watch` has looked at the ports: a calculator plugged in, flashed, pulled out; then
    the next one on the same cable; then Ctrl-C, whatever happened."""
    try:
        if said(job, deadline, "^watching for calculators") is None:
            return
        for _ in range(2):
            index = rig.add(usb())
            port = rig.ports[index]
            end = said(job, deadline, rf"^{port}: (\S+) in ")
            rig.notes.setdefault("outcomes", []).append(end and end.group(1))
            if end is None:
                return
            rig.pull(index)
            rig.guest.port_gone(port, deadline - time.monotonic())
            time.sleep(WATCH_LOOKS)
    finally:
        rig.guest.signal("INT")
