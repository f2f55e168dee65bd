"""What a case looks at once its command has ended: each check takes the rig (its calculators
stopped, their flash and report read) and the command's result, and returns what is wrong."""

import re

from machine import json_of

# What the host sends before the first page: the wake-up, the monitor's commands and the
# loader's upload; each page is then its 256 bytes and a check byte.
BEFORE_PAGES = 560
PAGE_ON_WIRE = 257
PAGES = 512


def words(rig, result):
    """What a pattern's words stand for: {port0} ... the case's ports, {serial0} ... their USB
    serial numbers, {holder} the pid of the program the command said holds a port ("holder N"
    on standard output)."""
    said = re.search(r"^holder (\d+)$", "\n".join(result.stdout), re.MULTILINE)
    serials = {f"serial{i}": serial for i, serial in enumerate(rig.serials)}
    return rig.names() | serials | {"holder": said.group(1) if said else "(no holder said)"}


def says(pattern, stream="stderr"):
    """A line of stream matches pattern, its words (above) filled in."""

    def check(rig, result):
        wanted = pattern.format(**words(rig, result))
        text = "\n".join(getattr(result, stream))
        return [] if re.search(wanted, text, re.MULTILINE) else [f"{stream} lacks /{wanted}/"]

    return check


def problems_are(*patterns):
    """The problems `doctor` found ("SUBJECT: WHAT TO DO", from its JSON objects or from its
    lines in words) are as many as the patterns, each matching one of them, words filled in."""

    def check(rig, result):
        problems = [f"{o['subject']}: {o['says']}" for o in result.objects
                    if isinstance(o, dict) and o.get("problem")]
        problems += [line.split(None, 1)[1] for line in result.stdout
                     if line.startswith("problem ")]
        wanted = [p.format(**words(rig, result)) for p in patterns]
        unmatched = [w for w in wanted if not any(re.match(w, p) for p in problems)]
        unexpected = [p for p in problems if not any(re.match(w, p) for w in wanted)]
        return ([f"no problem matches /{w}/" for w in unmatched] +
                [f"a problem not expected: {p}" for p in unexpected])

    return check


def clean_report(sim):
    deviations = sim.report["deviations"]
    return [f"{sim.name} saw deviations: {deviations}"] if deviations else []


def flashed(index):
    """Calculator index holds exactly the image, and its simulator saw no departure from the
    protocol."""

    def check(rig, result):
        if index >= len(rig.sims):
            return [f"calculator{index} was never plugged in"]
        sim = rig.sims[index]
        problems = clean_report(sim)
        if sim.flash != rig.image:
            pages = sim.whole_pages(rig.image)
            held = "a torn page" if pages is None else f"{pages.count('image')} pages of it"
            problems.append(f"{sim.name}'s flash is not the image ({held})")
        return problems

    return check


def untouched(index):
    """Calculator index was never written."""

    def check(rig, result):
        sim = rig.sims[index]
        written = sim.report["page_commands"]["count"]
        erased = sim.whole_pages(rig.image) == ["erased"] * PAGES
        return [] if erased and written == 0 else [f"{sim.name} was written to ({written} pages)"]

    return check


def heard_nothing(index):
    """Not a byte reached calculator index."""

    def check(rig, result):
        received = rig.sims[index].report["bytes_received"]
        return [] if received == 0 else [f"{rig.sims[index].name} received {received} bytes"]

    return check


def pages_written(result):
    end = next((o for o in result.objects if o.get("event") == "end"), None)
    return None if end is None else end.get("pages_written")


def whole_pages(sim, image, written):
    """The flash holds the image's first pages (written or written + 1 of them: the last one
    may have been taken without its answer reaching the host) and nothing else, no torn page."""
    pages = sim.whole_pages(image)
    if pages is None:
        return [f"{sim.name}'s flash holds a torn page"]
    held = pages.count("image")
    if pages[:held] != ["image"] * held or held not in (written, written + 1):
        return [f"{sim.name}'s flash holds {held} image pages, not the first {written}"]
    return []


def lost_at_named_page(index):
    """The message names the page in flight when the port went away, and the flash holds
    whole pages up to it."""

    def check(rig, result):
        written = pages_written(result)
        named = re.search(r"went away at page (\d+) of 512", "\n".join(result.stderr))
        if written is None or named is None:
            return ["no end object with pages_written, or no page named on stderr"]
        problems = []
        if int(named.group(1)) != written + 1:
            problems.append(f"the message names page {named.group(1)}, {written} were written")
        return problems + whole_pages(rig.sims[index], rig.image, written) + \
            clean_report(rig.sims[index])

    return check


def stopped_between_pages(index):
    """The host stopped after a page's answer: the simulator received the handshake and whole
    pages only, as many as lumetra-cli says it wrote, and the flash holds exactly those."""

    def check(rig, result):
        written = pages_written(result)
        if written is None:
            return ["no end object with pages_written"]
        sim = rig.sims[index]
        received = sim.report["bytes_received"]
        problems = []
        if received != BEFORE_PAGES + PAGE_ON_WIRE * written:
            problems.append(f"{sim.name} received {received} bytes: not {written} whole pages")
        pages = sim.whole_pages(rig.image)
        if pages != ["image"] * written + ["erased"] * (PAGES - written):
            problems.append(f"{sim.name}'s flash is not the first {written} pages")
        return problems + clean_report(sim)

    return check


def ended_within(seconds):
    """lumetra-cli's end object (its outcome and messages) came at most seconds after the
    adapter was pulled. The process's own exit may take longer in a sanitizer build, whose leak
    check runs at exit; the case's bound covers that."""

    def check(rig, result):
        if "pulled" not in rig.notes:
            return ["the adapter was never pulled"]
        ends = [at for line, at in zip(result.stdout, rig.job.stdout_times)
                if (json_of(line) or {}).get("event") == "end"]
        if not ends:
            return ["no end object"]
        took = ends[0] - rig.notes["pulled"]
        return [] if took <= seconds else [f"it ended {took:.2f} s after the pull"]

    return check


def went_on_after_first_ctrl_c(rig, result):
    return [] if rig.notes.get("went on") else ["no page came after the first Ctrl-C"]


def ports_listed(rig, result):
    """`ports --json` lists the adapter as USB with its identity, and the built-in ports."""
    listed = {entry["port"]: entry for entry in result.objects[0]} if result.objects else {}
    adapter = listed.get(rig.ports[0], {})
    wanted = {"kind": "usb", "vid": "0403", "pid": "6001", "serial": rig.serials[0]}
    problems = [f"{rig.ports[0]}: {key} is {adapter.get(key)!r}, not {value!r}"
                for key, value in wanted.items() if adapter.get(key) != value]
    for builtin in ("ttyS0", "ttyS1"):
        if listed.get(builtin, {}).get("kind") != "built-in":
            problems.append(f"{builtin} is not listed as a built-in port")
    if len(listed) != 3:
        problems.append(f"listed {sorted(listed)}: the adapter and the two built-in ports only")
    return problems


def watch_flashed_both(rig, result):
    """`watch` ended each plugged calculator's download with "sent"."""
    outcomes = rig.notes.get("outcomes", [])
    return [] if outcomes == ["sent", "sent"] else [f"watch's outcomes: {outcomes}"]
