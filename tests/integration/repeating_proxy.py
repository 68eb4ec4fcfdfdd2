#!/usr/bin/python3
"""A peer that repeats every answer: a TCP proxy in front of a controller
that forwards each answer at once and a copy of it DELAY ms later, as a
gateway that retransmits would.

    repeating_proxy.py UPSTREAM_PORT DELAY_MS

Listens on a free loopback port and prints it on the first line."""

import asyncio
import sys


async def main():
    upstream_port = int(sys.argv[1])
    delay = int(sys.argv[2]) / 1000.0

    async def serve(client_r, client_w):
        up_r, up_w = await asyncio.open_connection("127.0.0.1", upstream_port)

        async def requests():
            while data := await client_r.read(4096):
                up_w.write(data)
                await up_w.drain()
            up_w.close()

        async def answers():
            loop = asyncio.get_running_loop()
            while data := await up_r.read(4096):
                client_w.write(data)
                loop.call_later(delay, lambda d=data: client_w.is_closing() or client_w.write(d))
            client_w.close()

        await asyncio.gather(requests(), answers(), return_exceptions=True)

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
