#!/usr/bin/python3
"""Boot loaders that must not let an upgrade pass, run by socat on a pty:

    socat pty,raw,echo=0,link=LINE EXEC:'xmodem_hostile_loader.py MODE'

double-ack: the menu and prompts of a real loader, then every block is
    acknowledged twice (the copy a moment later) and the EOT never.
babble: the same start, then one random byte every 3 ms, for 60 s."""

import os
import random
import sys
import time

MENU = b"\r\n== boot loader ==\r\n'H': show this menu\r\n'F': update firmware\r\n"
CONFIRM = b"Sure to update, 'Y' or 'N'\r\n>"
SOH, EOT, ACK = 0x01, 0x04, 0x06


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = os.read(0, n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def start():
    os.write(1, MENU)
    while True:
        b = read_exact(1)
        if b in (b"H", b"h"):
            os.write(1, MENU)
        elif b in (b"F", b"f"):
            os.write(1, CONFIRM)
        elif b in (b"Y", b"y"):
            break
    os.write(1, b"C")
    time.sleep(0.3)
    os.write(1, b"C")


def double_ack():
    start()
    while True:
        head = read_exact(1)[0]
        if head == EOT:
            continue  # never acknowledged
        if head != SOH:
            continue
        read_exact(132)  # number, its complement, 128 data bytes, CRC
        os.write(1, bytes([ACK]))
        time.sleep(0.002)
        os.write(1, bytes([ACK]))


def babble():
    start()
    rnd = random.Random(20)
    end = time.time() + 60
    while time.time() < end:
        os.write(1, bytes([rnd.randrange(256)]))
        time.sleep(0.003)


if __name__ == "__main__":
    {"double-ack": double_ack, "babble": babble}[sys.argv[1]]()
