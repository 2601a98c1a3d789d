#!/usr/bin/python3
"""A SOCKS 4 / 4A proxy for the client tests, on 127.0.0.1 only.

It checks the request byte by byte and relays only a request that is exactly
what the client must send; the user id says which form is expected:
  kestrun-4    version 4, CONNECT, port, an IPv4 address, the user id, NUL
  kestrun-4a   the same with the address 0.0.0.x (x not 0) and the host
               name after the user id, NUL-terminated
Anything else is refused with reply code 91; the user id "identd" is refused
with 93 so that the client's texts for the codes can be checked.
Every request received is appended to --log as one line of hex.
"""
import argparse
import asyncio
import ipaddress
import struct

EXPECTED = {"kestrun-4": "ip", "kestrun-4a": "name"}


async def read_until_nul(reader, limit=512):
    data = await reader.readuntil(b"\0")
    if len(data) > limit:
        raise ValueError("field too long")
    return data[:-1]


async def relay(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass


class Proxy:
    def __init__(self, log):
        self.log = log

    def record(self, raw):
        with open(self.log, "a") as f:
            f.write(raw.hex() + "\n")

    async def handle(self, reader, writer):
        try:
            await self.serve(reader, writer)
        except (asyncio.IncompleteReadError, ValueError, ConnectionError, asyncio.LimitOverrunError):
            pass
        finally:
            writer.close()

    async def refuse(self, writer, code):
        writer.write(struct.pack(">BBH4s", 0, code, 0, b"\0\0\0\0"))
        await writer.drain()

    async def serve(self, reader, writer):
        head = await reader.readexactly(8)
        version, command, port, address = struct.unpack(">BBH4s", head)
        user = await read_until_nul(reader)
        raw = head + user + b"\0"
        name = None
        is_4a = address[:3] == b"\0\0\0" and address[3] != 0
        if is_4a:
            name = await read_until_nul(reader)
            raw += name + b"\0"
        self.record(raw)
        want = EXPECTED.get(user.decode("latin-1"))
        if user == b"identd":
            await self.refuse(writer, 93)
            return
        if version != 4 or command != 1 or want is None or port == 0:
            await self.refuse(writer, 91)
            return
        if (want == "ip") == is_4a or (is_4a and not name):
            await self.refuse(writer, 91)
            return
        host = name.decode("latin-1") if is_4a else str(ipaddress.IPv4Address(address))
        try:
            up_reader, up_writer = await asyncio.open_connection(host, port)
        except OSError:
            await self.refuse(writer, 91)
            return
        writer.write(struct.pack(">BBH4s", 0, 90, 0, b"\0\0\0\0"))
        await writer.drain()
        await asyncio.gather(relay(reader, up_writer), relay(up_reader, writer))
        up_writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    proxy = Proxy(args.log)
    server = await asyncio.start_server(proxy.handle, "127.0.0.1", args.port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
