#!/usr/bin/env python3
"""A Modbus RTU slave on a pseudo-terminal that answers at wire speed.

Written apart from the tool's own simulator, so a timing measured against it
does not share the simulator's framing or pacing. It frames requests by their
length, answers reads (01 02 03 04) with zero data and echoes single writes
(05 06) and multiple writes (0F 10) as a slave does. Every request is held for
the time its bytes would take on the line plus a 3.5-character silence; the
answer's bytes then leave one character time apart, in small chunks.

Prints the slave end's path as its first line, then one line per answer:
    <request bytes> <answer bytes> <microseconds the last byte left late>
    <microseconds from the previous answer's last byte to this request>
and runs until its standard input closes or it is killed.

    paced_slave.py --baud 115200 [--address 1]
"""

import argparse
import os
import select
import sys
import termios
import time
import tty


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes((crc & 0xFF, crc >> 8))


def request_length(buf):
    """Bytes of the request that starts buf, 0 while unknown, -1 for junk."""
    if len(buf) < 2:
        return 0
    fc = buf[1]
    if fc in (1, 2, 3, 4, 5, 6):
        return 8
    if fc in (15, 16):
        return 0 if len(buf) < 7 else 9 + buf[6]
    return -1


def answer(req):
    fc = req[1]
    if fc in (1, 2):
        count = (req[4] << 8) | req[5]
        n = (count + 7) // 8
        body = bytes((req[0], fc, n)) + bytes(n)
    elif fc in (3, 4):
        count = (req[4] << 8) | req[5]
        body = bytes((req[0], fc, 2 * count)) + bytes(2 * count)
    elif fc in (5, 6):
        return req
    else:
        body = req[:6]
    return body + crc16(body)


def sleep_until(t):
    while True:
        left = t - time.monotonic()
        if left <= 0:
            return
        time.sleep(left)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--baud", type=int, default=9600)
    ap.add_argument("--address", type=int, default=1)
    ap.add_argument("--chunk", type=int, default=8, help="bytes per write")
    a = ap.parse_args()

    char_s = 10.0 / a.baud  # 8N1
    silence_s = 0.00175 if a.baud > 19200 else 3.5 * char_s

    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    print(os.ttyname(slave), flush=True)

    buf = b""
    first_at = 0.0
    line_free = 0.0
    last_end = 0.0
    stdin = sys.stdin.fileno()
    while True:
        ready, _, _ = select.select([master, stdin], [], [])
        now = time.monotonic()
        if stdin in ready and not os.read(stdin, 64):
            return
        if master not in ready:
            continue
        try:
            got = os.read(master, 4096)
        except OSError:
            got = b""
        if not got:
            time.sleep(0.001)  # the client has closed its end
            continue
        if not buf:
            first_at = now
        buf += got
        while True:
            n = request_length(buf)
            if n < 0:
                buf = b""  # out of step: wait for the next request
                break
            if n == 0 or len(buf) < n:
                break
            req, buf = buf[:n], buf[n:]
            if req[-2:] != crc16(req[:-2]) or req[0] != a.address:
                continue
            ans = answer(req)
            # The request's bytes take their line time from when it started
            # to arrive, then the line falls silent for 3.5 characters.
            start = max(first_at, line_free) + n * char_s + silence_s
            sent = 0
            while sent < len(ans):
                k = min(a.chunk, len(ans) - sent)
                due = start + (sent + k) * char_s
                sleep_until(due)
                os.write(master, ans[sent:sent + k])
                sent += k
            end = time.monotonic()
            late_us = (end - due) * 1e6
            turn_us = (first_at - last_end) * 1e6
            line_free = due
            first_at = last_end = end
            print(n, len(ans), int(late_us), int(turn_us), flush=True)


if __name__ == "__main__":
    main()
