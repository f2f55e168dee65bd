"""The guest's whole file system: the host's own kernel modules for USB serial adapters, busybox,
the built lumetra-cli with the shared libraries it loads, the image the cases flash, and the
guest's init (tests/vm/init)."""

import lzma
import os
import re
import shutil
import subprocess
from pathlib import Path

# The drivers a person's machine runs the ports with, and virtio's console for the host's
# requests. The 16550's 8250 driver is built into Debian's kernel.
MODULES = ("xhci-pci", "ftdi_sio", "virtio_pci", "virtio_console")
HERE = Path(__file__).resolve().parent


class GuestSetupError(Exception):
    """Something the guest needs is missing on this machine: scripts/setup installs it."""


def newest_kernel():
    """The newest installed kernel that has its modules: (vmlinuz, modules folder)."""
    found = []
    for vmlinuz in Path("/boot").glob("vmlinuz-*"):
        version = vmlinuz.name[len("vmlinuz-"):]
        modules = Path("/lib/modules") / version
        if (modules / "modules.dep").is_file() and os.access(vmlinuz, os.R_OK):
            found.append((vmlinuz.stat().st_mtime, vmlinuz, modules))
    if not found:
        raise GuestSetupError("no readable /boot/vmlinuz-* with its /lib/modules: "
                              "install linux-image-amd64 (scripts/setup)")
    _, vmlinuz, modules = max(found)
    return vmlinuz, modules


def module_order(modules_dir, wanted):
    """The .ko files of the wanted modules and of every module they need, each after those it
    needs, from modules.dep ("path: needed needed ...", the needed ones deepest last)."""
    needs = {}
    for line in (modules_dir / "modules.dep").read_text().splitlines():
        path, _, needed = line.partition(":")
        needs[path] = needed.split()
    by_name = {Path(path).name.split(".ko")[0].replace("_", "-"): path for path in needs}
    order = []

    def add(path):
        if path in order:
            return
        for needed in needs[path]:
            add(needed)
        order.append(path)

    for name in wanted:
        path = by_name.get(name.replace("_", "-"))
        if path is None:
            raise GuestSetupError(f"the kernel in {modules_dir} has no module {name}")
        add(path)
    return order


def shared_libraries(program):
    """The files the dynamic loader maps for program, as ldd names them."""
    text = subprocess.run(["ldd", str(program)], check=True, capture_output=True,
                          text=True).stdout
    return [Path(path) for path in re.findall(r"(/\S+) \(0x", text)]


def copy_module(source, target):
    """A module as the kernel loads it; a compressed one is unpacked, since busybox's insmod
    takes plain ELF files only."""
    if source.suffix == ".xz":
        target.write_bytes(lzma.decompress(source.read_bytes()))
    elif source.suffix == ".ko":
        shutil.copyfile(source, target)
    else:
        raise GuestSetupError(f"{source}: a module compressed in a way busybox cannot load")


def build_initramfs(work, cli, image):
    """Writes work/initramfs.cpio (uncompressed newc) and returns (its path, the kernel)."""
    busybox = static_busybox()
    vmlinuz, modules_dir = newest_kernel()
    root = work / "root"
    for folder in ("bin", "dev", "etc", "lib/modules", "proc", "sys", "tmp"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(busybox, root / "bin/busybox")
    shutil.copyfile(cli, root / "bin/lumetra-cli")
    for library in shared_libraries(cli):
        target = root / library.relative_to("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(library.resolve(), target)  # with its mode: the loader must be executable
    copy_modules(modules_dir, MODULES, root)
    shutil.copyfile(image, root / "image.bin")
    shutil.copyfile(HERE / "init", root / "init")
    for program in ("init", "bin/busybox", "bin/lumetra-cli"):
        (root / program).chmod(0o755)
    (root / "image.bin").chmod(0o644)
    archive = work / "initramfs.cpio"
    write_cpio(root, archive)
    return archive, vmlinuz


def static_busybox():
    """The host's static busybox, which a guest's first program runs on."""
    for tool in ("busybox", "cpio", "ldd"):
        if shutil.which(tool) is None:
            raise GuestSetupError(f"{tool} is missing: run scripts/setup")
    busybox = Path(shutil.which("busybox"))
    if subprocess.run(["ldd", str(busybox)], capture_output=True).returncode == 0:
        raise GuestSetupError(f"{busybox} is not a static busybox: install busybox-static")
    return busybox


def copy_modules(modules_dir, wanted, root):
    """The wanted modules and those they need into root/lib/modules as plain .ko files, and
    root/lib/modules/order, their names in the order to load them."""
    names = []
    for path in module_order(modules_dir, wanted):
        name = Path(path).name.split(".ko")[0]
        copy_module(modules_dir / path, root / "lib/modules" / f"{name}.ko")
        names.append(name)
    (root / "lib/modules/order").write_text("".join(f"{name}\n" for name in names))


def write_cpio(root, archive):
    """The folder root as an initramfs archive (uncompressed newc, every file root's)."""
    listing = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
    with archive.open("wb") as out:
        subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "-R", "0:0"], cwd=root,
                       input=listing, stdout=out, check=True)
