#!/usr/bin/env python3
"""Servers that never stop talking, for the clients' bounds.

Listens on 127.0.0.1 (port 0: one the system picks), prints "PORT n" as its
first line, then "CONNECTED" for each connection and "FLOODING" when the
flood of one begins. It ends by itself: after --seconds, and each flood
after --max-bytes (then the connection is closed).

Modes:
  smtp-trickle     "220-x" every 50 ms, never the greeting's last line
  smtp-ehlo-flood  a greeting, then "250-..." lines as fast as they go out
                   in answer to EHLO, never the last line
  pop3-retr-flood  a mailbox of one message LIST calls 100 bytes; RETR and
                   TOP send it without end
  pop3-capa-flood  CAPA answered by capability lines without end
  telnet-sub-flood IAC SB TERMINAL-TYPE and then bytes without IAC SE; with
                   --sub-bytes N: N bytes, IAC SE and the line "after the flood"
  telnet-text-flood lines of text; with --sub-bytes N: N bytes of them, then
                   the line "after the flood"
"""
import argparse
import socket
import sys
import threading
import time

IAC, SB, SE = 255, 250, 240
TTYPE = 24
BLOCK = 256 * 1024


def block_of(line):
    return line * (BLOCK // len(line))


def flood(conn, block, limit):
    print("FLOODING", flush=True)
    sent = 0
    while sent < limit:
        conn.sendall(block)
        sent += len(block)


def lines(conn):
    """The client's lines, ended by LF; ends when the client closes."""
    buf = b""
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            return
        buf += chunk
        while b"\n" in buf:
            line, _, buf = buf.partition(b"\n")
            yield line.rstrip(b"\r").decode("latin-1")


def smtp_trickle(conn, args):
    while True:
        conn.sendall(b"220-x\r\n")
        time.sleep(0.05)


def smtp_ehlo_flood(conn, args):
    conn.sendall(b"220 hostile ready\r\n")
    for line in lines(conn):
        if line.upper().startswith(("EHLO", "HELO")):
            flood(conn, block_of(b"250-" + b"x" * 60 + b"\r\n"), args.max_bytes)
            return
        conn.sendall(b"500 no\r\n")


def pop3(conn, args, flood_on):
    conn.sendall(b"+OK hostile\r\n")
    for line in lines(conn):
        word = line.split(" ")[0].upper()
        if word == flood_on or (flood_on == "RETR" and word == "TOP"):
            conn.sendall(b"+OK\r\n")
            flood(conn, block_of(b"X" * 70 + b"\r\n"), args.max_bytes)
            return
        if word == "CAPA":
            conn.sendall(b"-ERR no capabilities\r\n")
        elif word == "STAT":
            conn.sendall(b"+OK 1 100\r\n")
        elif word == "LIST" and len(line.split()) > 1:
            conn.sendall(b"+OK 1 100\r\n")
        elif word == "LIST":
            conn.sendall(b"+OK 1 message\r\n1 100\r\n.\r\n")
        elif word == "UIDL":
            conn.sendall(b"+OK 1 hostile-1\r\n")
        elif word == "QUIT":
            conn.sendall(b"+OK bye\r\n")
            return
        else:
            conn.sendall(b"+OK\r\n")


def telnet_sub_flood(conn, args):
    conn.sendall(bytes([IAC, SB, TTYPE]))
    limit = args.max_bytes if args.sub_bytes is None else args.sub_bytes
    flood(conn, block_of(b"A"), limit)
    if args.sub_bytes is None:
        return
    conn.sendall(bytes([IAC, SE]) + b"after the flood\r\n")
    # Quiet until the client goes.
    while conn.recv(4096):
        pass


def telnet_text_flood(conn, args):
    limit = args.max_bytes if args.sub_bytes is None else args.sub_bytes
    flood(conn, block_of(b"text without end " * 4 + b"\r\n"), limit)
    if args.sub_bytes is None:
        return
    conn.sendall(b"after the flood\r\n")
    while conn.recv(4096):
        pass


MODES = {
    "smtp-trickle": smtp_trickle,
    "smtp-ehlo-flood": smtp_ehlo_flood,
    "pop3-retr-flood": lambda conn, args: pop3(conn, args, "RETR"),
    "pop3-capa-flood": lambda conn, args: pop3(conn, args, "CAPA"),
    "telnet-sub-flood": telnet_sub_flood,
    "telnet-text-flood": telnet_text_flood,
}


def serve(conn, args):
    try:
        MODES[args.mode](conn, args)
    except OSError:
        pass  # the client went: that is how most floods end
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=sorted(MODES))
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--max-bytes", type=int, default=512 * 1024 * 1024)
    parser.add_argument("--sub-bytes", type=int)
    args = parser.parse_args()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    listener.settimeout(0.2)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            continue
        print("CONNECTED", flush=True)
        threading.Thread(target=serve, args=(conn, args), daemon=True).start()
    sys.stdout.flush()


if __name__ == "__main__":
    main()
