"""The station guest's machine: a Debian 12 root made with debootstrap from this machine's own
apt sources, with systemd, udev, logrotate and every dependency of the packages to install (the
guest has no network), the host kernel's modules for the adapters, the disk and the share, and
the host's servant (tests/vm/station-agent); packed as an ext4 disk image and kept under build/,
named for what went into it, so that the next run on this machine boots it at once. Each run
boots a copy-on-write layer over it; the kernel is the host's, its first program a busybox that
mounts the disk (tests/vm/station-init)."""

import hashlib
import os
import shutil
import subprocess
from pathlib import Path

from initramfs import (HERE, GuestSetupError, copy_modules, module_order, newest_kernel,
                       static_busybox, write_cpio)

SUITE = "bookworm"
PACKAGES = ("systemd", "systemd-sysv", "udev", "kmod", "logrotate")
# Loaded by udev as the devices come: the USB controller and serial adapters, the host's
# virtio port and share. The disk's own drivers load before systemd (BOOT_MODULES).
ROOT_MODULES = ("xhci-pci", "ftdi_sio", "cdc_acm", "virtio_console", "9pnet_virtio", "9p")
BOOT_MODULES = ("virtio_pci", "virtio_blk", "crc32c_generic", "ext4")
DISK_SIZE = "2G"
AGENT_UNIT = """[Unit]
Description=The test host's requests over the virtio port lumetra.cmd

[Service]
ExecStart=/usr/local/sbin/lumetra-guest-agent

[Install]
WantedBy=multi-user.target
"""
# What the guest would do of its own accord during a case: timers that rotate logs or clean up.
MASKED = ("logrotate.timer", "apt-daily.timer", "apt-daily-upgrade.timer",
          "systemd-tmpfiles-clean.timer", "e2scrub_all.timer", "fstrim.timer",
          "getty@tty1.service", "serial-getty@ttyS0.service")


def debian_mirror(sources=Path("/etc/apt")):
    """The URI of this machine's apt source for the suite (deb822 .sources or sources.list)."""
    for path in sorted(sources.glob("sources.list.d/*.sources")):
        for stanza in path.read_text().split("\n\n"):
            fields = dict(line.split(":", 1) for line in stanza.splitlines()
                          if ":" in line and not line.startswith(("#", " ")))
            if SUITE in fields.get("Suites", "").split() and "deb" in fields.get("Types", ""):
                return fields["URIs"].split()[0]
    lists = [sources / "sources.list", *sorted(sources.glob("sources.list.d/*.list"))]
    for path in lists:
        for line in path.read_text().splitlines() if path.is_file() else []:
            words = line.split()
            if words[:1] == ["deb"] and SUITE in words:
                return next(w for w in words[1:] if not w.startswith("["))
    raise GuestSetupError(f"no apt source for Debian {SUITE} in {sources}")


def dependencies(debs):
    """The Depends of the packages, as one relation apt-get satisfy takes."""
    fields = [subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], check=True,
                             capture_output=True, text=True).stdout.strip() for deb in debs]
    return ", ".join(f for f in fields if f)


def run(command, log, **options):
    with log.open("ab") as out:
        status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, **options).returncode
    if status != 0:
        raise GuestSetupError(f"{' '.join(map(str, command[:3]))} failed ({status}): see {log}")


def make_tree(tree, depends, modules_dir, log):
    """debootstrap's root in tree, with what the guest needs added."""
    mirror = debian_mirror()
    print(f"   debootstrap {SUITE} from {mirror} (once per machine)", flush=True)
    run(["debootstrap", "--variant=minbase", f"--include={','.join(PACKAGES)}", SUITE, tree,
         mirror], log)
    run(["mount", "-t", "proc", "proc", tree / "proc"], log)
    try:
        run(["chroot", tree, "apt-get", "satisfy", "-y", "-q", "--no-install-recommends",
             depends], log, env={"DEBIAN_FRONTEND": "noninteractive", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
    finally:
        run(["umount", tree / "proc"], log)
    run(["chroot", tree, "apt-get", "clean"], log)
    for sources in (tree / "etc/apt/sources.list", *tree.glob("etc/apt/sources.list.d/*")):
        sources.unlink()
    (tree / "etc/hostname").write_text("station\n")
    (tree / "etc/fstab").write_text("/dev/vda / ext4 defaults 0 1\n")
    run(["chroot", tree, "systemctl", "mask", "--quiet", *MASKED], log)
    agent = tree / "usr/local/sbin/lumetra-guest-agent"
    shutil.copyfile(HERE / "station-agent", agent)
    agent.chmod(0o755)
    (tree / "etc/systemd/system/lumetra-guest-agent.service").write_text(AGENT_UNIT)
    run(["chroot", tree, "systemctl", "enable", "--quiet", "lumetra-guest-agent.service"], log)
    # The modules as the host has them, in the layout modprobe reads.
    version = modules_dir.name
    target = tree / "lib/modules" / version
    for path in module_order(modules_dir, ROOT_MODULES + BOOT_MODULES):
        (target / path).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(modules_dir / path, target / path)
    for name in ("modules.order", "modules.builtin", "modules.builtin.modinfo"):
        shutil.copyfile(modules_dir / name, target / name)
    run(["depmod", "-b", tree, version], log)


def boot_initramfs(work, modules_dir):
    """The busybox that mounts the disk and starts its systemd."""
    root = work / "boot"
    for folder in ("bin", "dev", "lib/modules", "proc", "sys"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(static_busybox(), root / "bin/busybox")
    copy_modules(modules_dir, BOOT_MODULES, root)
    shutil.copyfile(HERE / "station-init", root / "init")
    for program in ("init", "bin/busybox"):
        (root / program).chmod(0o755)
    archive = work / "boot.cpio"
    write_cpio(root, archive)
    return archive


def station_machine(cache, work, debs):
    """(kernel, initramfs, disk) for a boot: the disk a layer over the cached root, made first
    when the cache lacks it."""
    for tool in ("debootstrap", "mke2fs", "qemu-img", "depmod"):
        if shutil.which(tool) is None:
            raise GuestSetupError(f"{tool} is missing: run scripts/setup")
    vmlinuz, modules_dir = newest_kernel()
    depends = dependencies(debs)
    recipe = hashlib.sha256("\n".join([
        SUITE, *PACKAGES, *ROOT_MODULES, *BOOT_MODULES, *MASKED, AGENT_UNIT, depends,
        modules_dir.name, (HERE / "station-agent").read_text(), Path(__file__).read_text()
    ]).encode()).hexdigest()[:16]
    cache.mkdir(parents=True, exist_ok=True)
    image = cache / f"root-{recipe}.ext4"
    if not image.exists():
        if os.geteuid() != 0:
            raise GuestSetupError("the guest's root is made with debootstrap and chroot, which "
                                  "need root: run scripts/test-station as root once")
        for old in cache.glob("root-*"):
            shutil.rmtree(old) if old.is_dir() else old.unlink()
        tree = cache / f"root-{recipe}.tree"
        log = cache / "make.log"
        log.unlink(missing_ok=True)
        try:
            make_tree(tree, depends, modules_dir, log)
            partial = image.with_suffix(".partial")
            run(["mke2fs", "-q", "-F", "-t", "ext4", "-L", "station", "-d", tree, partial,
                 DISK_SIZE], log)
            partial.rename(image)
        finally:
            subprocess.run(["umount", "-q", tree / "proc"], capture_output=True)
            shutil.rmtree(tree, ignore_errors=True)
    disk = work / "disk.qcow2"
    subprocess.run(["qemu-img", "create", "-q", "-f", "qcow2", "-F", "raw", "-b",
                    str(image.resolve()), str(disk)], check=True)
    return vmlinuz, boot_initramfs(work, modules_dir), disk
