#!/usr/bin/python3
"""An FTP firewall for the client tests, on 127.0.0.1 only.

One listener per login dialect. Each accepts exactly its dialect's login
commands in order and answers anything else with 503; once the client names
the target it relays to the one real server it guards (--upstream-port on
127.0.0.1), and after a successful login it passes bytes through unchanged.

Refusals come from what the client sends, as at a real firewall: an unknown
target host, a wrong firewall user or password, a target user the firewall
denies (--deny-user), and whatever the real server refuses.

AUTH is accepted only where the target's password cannot yet have crossed:
right after HOST, OPEN or SITE it goes to the real server (a 234 turns the
connection into a pass-through, so TLS runs end to end); where the target is
named inside USER it must come first and is answered here, with TLS when a
certificate is given (--cert, --key), else refused with 502.
"""
import argparse
import asyncio
import re
import ssl

TARGET_HOSTS = ("127.0.0.1", "localhost")


class Refused(Exception):
    """The step's command was refused; the client may try it again, or
    `back` steps earlier (the real server wants USER again after a refused
    PASS)."""

    def __init__(self, reply, back=0):
        super().__init__(reply)
        self.back = back


class Session:
    def __init__(self, args, dialect, port, reader, writer):
        self.args, self.dialect, self.port = args, dialect, port
        self.reader, self.writer = reader, writer
        self.up_reader = self.up_writer = None
        self.pending = None

    # -- client side
    async def line(self):
        if self.pending is not None:
            line, self.pending = self.pending, None
            return line
        raw = await self.reader.readline()
        if not raw:
            raise ConnectionError("client closed")
        line = raw.decode("latin-1").rstrip("\r\n")
        shown = "PASS ***" if line.upper().startswith("PASS ") else line
        log(f"{self.dialect}:{self.port} < {shown}")
        return line

    async def reply(self, text):
        self.writer.write((text + "\r\n").encode("latin-1"))
        await self.writer.drain()

    # -- the real server
    def parse_target(self, target):
        host, _, port = target.partition(":")
        if host not in TARGET_HOSTS:
            raise Refused(f"530 Unknown host {host}.")
        # The client names the port it connected to (the firewall's own).
        if port and port != str(self.port):
            raise Refused(f"530 No route to port {port}.")

    async def connect_upstream(self):
        if self.up_writer:
            self.up_writer.close()
        try:
            self.up_reader, self.up_writer = await asyncio.open_connection("127.0.0.1", self.args.upstream_port)
        except OSError:
            raise Refused("421 Target not reachable.")
        code, _ = await self.upstream_reply()
        if code // 100 != 2:
            raise Refused("421 Target refused the connection.")

    async def upstream_reply(self):
        lines = []
        while True:
            raw = await self.up_reader.readline()
            if not raw:
                raise ConnectionError("server closed")
            lines.append(raw)
            text = raw.decode("latin-1")
            if re.match(r"^\d{3} ", text):
                return int(text[:3]), b"".join(lines)

    async def relay(self, line):
        self.up_writer.write((line + "\r\n").encode("latin-1"))
        await self.up_writer.drain()
        code, text = await self.upstream_reply()
        self.writer.write(text)
        await self.writer.drain()
        return code

    async def pass_through(self):
        async def copy(src, dst):
            try:
                while data := await src.read(65536):
                    dst.write(data)
                    await dst.drain()
            except (ConnectionError, OSError):
                pass
            finally:
                dst.close()

        await asyncio.gather(copy(self.reader, self.up_writer), copy(self.up_reader, self.writer))

    # -- steps; each returns True when the connection became a pass-through
    async def expect(self, verb):
        line = await self.line()
        word, _, arg = line.partition(" ")
        if word.upper() == "QUIT":
            await self.reply("221 Goodbye.")
            raise ConnectionError("quit")
        if word.upper() != verb:
            raise Refused("503 Bad sequence of commands.")
        return arg

    async def firewall_user(self):
        if await self.expect("USER") != self.args.fw_user:
            raise Refused("530 Unknown firewall user.")
        await self.reply("331 Firewall password required.")

    async def firewall_pass(self):
        if await self.expect("PASS") != self.args.fw_pass:
            raise Refused("530 Firewall login incorrect.")
        await self.reply("230 Firewall login ok.")

    def target_step(self, verb, code):
        async def step():
            arg = await self.expect(verb)
            self.parse_target(arg)
            await self.connect_upstream()
            await self.reply(f"{code} Connected to {arg}.")

        return step

    async def target_user(self, user):
        if user in self.args.deny_user:
            raise Refused(f"530 User {user} is not allowed through this firewall.")
        if await self.relay("USER " + user) // 100 not in (2, 3):
            raise Refused(None)

    async def user(self):
        await self.target_user(await self.expect("USER"))

    def user_with_host(self, pattern):
        async def step():
            arg = await self.expect("USER")
            match = re.fullmatch(pattern, arg)
            if not match:
                raise Refused("530 User and host expected.")
            self.parse_target(match["host"])
            await self.connect_upstream()
            await self.target_user(match["user"])

        return step

    async def password(self):
        code = await self.relay("PASS " + await self.expect("PASS"))
        if code // 100 != 2:
            raise Refused(None, back=1)
        return True

    async def optional_auth(self, relayed):
        line = await self.line()
        if not line.upper().startswith("AUTH "):
            self.pending = line
            return False
        if relayed:
            if await self.relay(line) != 234:
                raise Refused(None)
            return True
        if not self.args.cert:
            raise Refused("502 AUTH not available at this firewall.")
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(self.args.cert, self.args.key)
        await self.reply("234 AUTH accepted.")
        await self.writer.start_tls(context)
        return False

    def steps(self):
        relayed_auth = lambda: self.optional_auth(True)
        local_auth = lambda: self.optional_auth(False)
        host_user = r"(?P<host>[^!]+)!(?P<user>.+)"
        user_host = r"(?P<user>[^@]+)@(?P<host>.+)"
        return {
            "host": [self.target_step("HOST", 331), relayed_auth, self.user, self.password],
            "open": [self.target_step("OPEN", 220), relayed_auth, self.user, self.password],
            "site": [self.firewall_user, self.firewall_pass, self.target_step("SITE", 200), relayed_auth,
                     self.user, self.password],
            "hostuser": [local_auth, self.user_with_host(host_user), self.password],
            "usersite": [local_auth, self.user_with_host(user_host), self.password],
            "userloginuser": [self.firewall_user, self.firewall_pass, local_auth, self.user_with_host(user_host),
                              self.password],
        }[self.dialect]

    async def run(self):
        await self.reply(f"220 Firewall ({self.dialect}) ready.")
        steps, at = self.steps(), 0
        while at < len(steps):
            try:
                if await steps[at]():
                    await self.pass_through()
                    return
                at += 1
            except Refused as refusal:
                if refusal.args[0]:
                    await self.reply(refusal.args[0])
                at -= refusal.back


def log(text):
    print(text, flush=True)


async def serve(args, dialect, port):
    async def handle(reader, writer):
        session = Session(args, dialect, port, reader, writer)
        try:
            await session.run()
        except (ConnectionError, OSError, ssl.SSLError):
            pass
        finally:
            writer.close()
            if session.up_writer:
                session.up_writer.close()

    return await asyncio.start_server(handle, "127.0.0.1", port)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", action="append", default=[], help="DIALECT=PORT")
    parser.add_argument("--upstream-port", type=int, required=True)
    parser.add_argument("--fw-user", required=True)
    parser.add_argument("--fw-pass", required=True)
    parser.add_argument("--deny-user", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    servers = []
    for item in args.listen:
        dialect, _, port = item.partition("=")
        servers.append(await serve(args, dialect, int(port)))
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    asyncio.run(main())
