"""What a case runs on: the booted guest and the calculators at the far ends of its ports, each
a simulator of its own, in the order the case names them."""

import time
from dataclasses import dataclass

from simulator import Simulator, SimulatorError

PLUG_SECONDS = 30  # from QMP's device_add to the port's node, made by mdev, in the guest


@dataclass(frozen=True)
class Adapter:
    """A cable with a calculator behind it: QEMU's FTDI adapter on USB (ftdi_sio, ttyUSB*),
    or with uart=True the guest's 16550 (ttyS1). faults are lumetra-sim's."""
    faults: tuple = ()
    uart: bool = False


def usb(*faults):
    return Adapter(faults)


def uart(*faults):
    return Adapter(faults, uart=True)


class Rig:
    def __init__(self, guest, sim_program, folder, image):
        self.guest = guest
        self.image = image
        self.sims = []
        self.ports = []
        self.serials = []
        self.notes = {}  # what the case's actions saw (the moment of a pull, a page)
        self._sim_program = sim_program
        self._folder = folder
        self._plugged = []  # the QMP id of each USB adapter still plugged in, else None
        self._uart = False

    def add(self, adapter):
        """Connects a new calculator with that adapter and returns its index."""
        index = len(self.sims)
        sim = Simulator(self._sim_program, self._folder, f"calculator{index}", adapter.faults)
        self.sims.append(sim)
        if adapter.uart:
            self.guest.attach_uart(sim.pty)
            self._uart = True
            self.serials.append("")
            self._plugged.append(None)
            self.ports.append("ttyS1")
        else:
            serial = self.guest.new_serial()
            self.serials.append(serial)
            self._plugged.append(self.guest.plug(sim.pty, serial))
            self.ports.append(self.guest.port_of(serial, PLUG_SECONDS))
        return index

    def pull(self, index):
        """Pulls adapter index out of the guest and notes the moment, once QEMU has let go."""
        self.guest.pull(self._plugged[index])
        self._plugged[index] = None
        self.notes["pulled"] = time.monotonic()

    def names(self):
        """The case's words for its ports in a command or a pattern: {port0}, {port1}, ..."""
        return {f"port{i}": port for i, port in enumerate(self.ports)}

    def close(self):
        """Pulls what is still plugged (waiting for the guest to let the ports go, so that the
        next case starts bare) and stops every simulator, reading its flash and report."""
        try:
            for index, ident in enumerate(self._plugged):
                if ident is not None:
                    self.guest.pull(ident)
            for port in self.ports:
                if port.startswith("ttyUSB"):
                    self.guest.port_gone(port, PLUG_SECONDS)
            if self._uart:
                self.guest.detach_uart()
        finally:
            errors = []
            for sim in self.sims:
                try:
                    sim.stop()
                except SimulatorError as error:
                    errors.append(error)
            if errors:
                raise errors[0]
