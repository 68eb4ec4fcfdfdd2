#!/usr/bin/python3
"""pymodbus's own TCP server with its RTU framer: RTU frames with CRC over raw
TCP, unit 1, the same contents as pymodbus_server.py. Listens on 127.0.0.1
on a free port, prints "ready PORT", then one line per write as
pymodbus_server.py does. Runs until it is terminated.

Usage: pymodbus_tcp_server.py
"""

import asyncio
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# pylint: disable=wrong-import-position
from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusTcpServer

from pymodbus_server import UNIT, LoggingBlock, initial_registers


async def serve():
    slave = ModbusSlaveContext(
        di=LoggingBlock("di", 0, [False] * 32 + [True, False, True, False, False, True, False, True]),
        co=LoggingBlock("co", 0, [False, False, True, False, False, False, False, False]),
        hr=LoggingBlock("hr", 0, initial_registers()),
        ir=LoggingBlock("ir", 0, [0] * 16),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={UNIT: slave}, single=False)
    server = ModbusTcpServer(context, framer=ModbusRtuFramer, address=("127.0.0.1", 0),
                             defer_start=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"ready {port}", flush=True)
    await task


if __name__ == "__main__":
    asyncio.run(serve())
