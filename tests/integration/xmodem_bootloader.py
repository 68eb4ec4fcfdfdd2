#!/usr/bin/python3
"""A boot loader in front of lrzsz's receiver, run by socat on a pty:

    socat -t 5 pty,raw,echo=0,link=LINE EXEC:'xmodem_bootloader.py OUT'

Prints its menu at start and on "H", answers "F" with the confirmation
prompt, and "Y" with one "C" before it hands the line to `rx -c`, whose own
"C" then starts the transfer. OUT is a bare file name (rx refuses paths):
run it in the folder the image is to land in."""

import os
import sys
import time

MENU = b"\r\n== boot loader ==\r\n'H': show this menu\r\n'F': update firmware\r\n"
CONFIRM = b"Sure to update, 'Y' or 'N'\r\n>"


def main():
    out = sys.argv[1]
    os.write(1, MENU)
    while True:
        b = os.read(0, 1)
        if not b:
            return 1
        if b in (b"H", b"h"):
            os.write(1, MENU)
        elif b in (b"F", b"f"):
            os.write(1, CONFIRM)
        elif b in (b"Y", b"y"):
            os.write(1, b"C")
            # The tool must see this "C" and rx's own as two blocks.
            time.sleep(0.3)
            os.execvp("rx", ["rx", "-c", "-b", "-q", out])


if __name__ == "__main__":
    sys.exit(main())
