"""A calculator on the host: lumetra-sim on a pty of its own, paced like a 115,200-baud cable,
its flash and report read once it has stopped."""

import json
import select
import signal
import subprocess

START_SECONDS = 10
STOP_SECONDS = 10
PAGE = 256
ERASED = b"\xff" * PAGE


class SimulatorError(Exception):
    pass


class Simulator:
    def __init__(self, program, folder, name, faults=(), baud=115200):
        self.name = name
        self.flash_path = folder / f"{name}.flash"
        self.report_path = folder / f"{name}.report.json"
        command = [program, "--pty", "--baud", str(baud), "--flash-out", str(self.flash_path),
                   "--report", str(self.report_path)]
        for fault in faults:
            command += ["--fault", fault]
        with (folder / f"{name}.log").open("wb") as log:
            self._process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=log)
        self.pty = self._port_line()
        self.report = None
        self.flash = None

    def _port_line(self):
        """The pty's path from the first line, "PORT /dev/pts/N"."""
        ready, _, _ = select.select([self._process.stdout], [], [], START_SECONDS)
        line = self._process.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.kill()
            raise SimulatorError(f"lumetra-sim did not start within {START_SECONDS} s: {line!r}")
        return line.split()[1]

    def stop(self):
        """Ends the simulator as SIGTERM does (flash and report written) and reads them."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
        try:
            self._process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            raise SimulatorError(f"{self.name} did not end within {STOP_SECONDS} s") from None
        finally:
            self.kill()
        try:
            self.report = json.loads(self.report_path.read_text())
            self.flash = self.flash_path.read_bytes()
        except (OSError, ValueError) as error:
            raise SimulatorError(f"{self.name} left no flash or report: {error}") from None

    def kill(self):
        if self._process.poll() is None:
            self._process.kill()
        self._process.wait()
        self._process.stdout.close()

    def whole_pages(self, image):
        """What the flash holds, page by page: "image" for each page equal to the image's,
        "erased" for each never written; None when some page is neither (torn)."""
        kinds = []
        for at in range(0, len(self.flash), PAGE):
            page = self.flash[at:at + PAGE]
            if page == image[at:at + PAGE].ljust(PAGE, b"\xff"):
                kinds.append("image")
            elif page == ERASED:
                kinds.append("erased")
            else:
                return None
        return kinds
