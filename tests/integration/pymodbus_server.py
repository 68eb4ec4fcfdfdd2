#!/usr/bin/python3
"""A small Modbus RTU slave built from pymodbus's framer, decoder and
datastore, serving unit 1 on a serial device (one end of a socat pty pair).

It holds every holding register from 0 to 4399 (zero unless set below),
coils 0..7 and discrete inputs 32..39 with known contents. Prints "ready" once the
device is open, then one line per write: "hr START W1 W2 ..." (hex words) or
"co ADDR 0|1". Runs until it is terminated.

Usage: pymodbus_server.py DEVICE [BAUD]
"""

import os
import select
import sys

import serial
from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                 ModbusSlaveContext)
from pymodbus.factory import ServerDecoder
from pymodbus.framer.rtu_framer import ModbusRtuFramer

UNIT = 1


def text_words(text, count):
    raw = text.encode("utf-8")[: 2 * count].ljust(2 * count, b"\0")
    return [raw[i] << 8 | raw[i + 1] for i in range(0, 2 * count, 2)]


def initial_registers():
    regs = [0] * 4400
    regs[174:176] = [0x0025, 0x801B]  # 9600 baud, EVEN, 8, 1
    regs[176] = 2
    regs[177] = UNIT
    regs[178] = 1
    regs[180] = 0x0245  # software V2.4.5
    regs[181] = 0x0130  # hardware V1.3
    regs[182] = 1
    regs[106:110] = [0x2405, 0x1709, 0x1502, 0x0005]  # 2024-05-17 09:15:02, Friday
    regs[4232:4248] = text_words("PYMODBUS-1", 16)
    regs[4171:4173] = [0x0A00, 0x0063]  # 10.0.0.99
    regs[4181:4213] = text_words("example.org", 32)
    regs[4213] = 502
    regs[4214] = 28899
    return regs


class LoggingBlock(ModbusSequentialDataBlock):
    """A register or coil block that reports every write on stdout."""

    def __init__(self, kind, address, values):
        super().__init__(address, values)
        self.kind = kind

    def setValues(self, address, values):  # pylint: disable=invalid-name
        super().setValues(address, values)
        if not isinstance(values, list):
            values = [values]
        if self.kind == "hr":
            shown = " ".join(f"{v:04X}" for v in values)
        else:
            shown = " ".join("1" if v else "0" for v in values)
        print(f"{self.kind} {address} {shown}", flush=True)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    device = sys.argv[1]
    baud = int(sys.argv[2]) if len(sys.argv) > 2 else 9600

    slave = ModbusSlaveContext(
        # The inputs the controllers report at 32..39.
        di=LoggingBlock("di", 0, [False] * 32 + [True, False, True, False, False, True, False, True]),
        co=LoggingBlock("co", 0, [False, False, True, False, False, False, False, False]),
        hr=LoggingBlock("hr", 0, initial_registers()),
        ir=LoggingBlock("ir", 0, [0] * 16),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={UNIT: slave}, single=False)
    framer = ModbusRtuFramer(ServerDecoder())
    port = serial.Serial(device, baudrate=baud, timeout=0)

    def answer(request):
        response = request.execute(context[request.unit_id])
        response.unit_id = request.unit_id
        response.transaction_id = request.transaction_id
        port.write(framer.buildPacket(response))

    print("ready", flush=True)
    while True:
        readable, _, _ = select.select([port.fileno()], [], [], 1.0)
        if not readable:
            continue
        data = os.read(port.fileno(), 4096)
        if data:
            framer.processIncomingPacket(data, answer, unit=[UNIT], single=False)


if __name__ == "__main__":
    sys.exit(main())
