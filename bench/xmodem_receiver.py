#!/usr/bin/python3
"""lrzsz's receiver for the XModem benchmark, run by socat on a pty:

    socat -t 5 pty,raw,echo=0,link=LINE EXEC:'xmodem_receiver.py OUT TIMEFILE'

Waits a second (the sender opens the line meanwhile, so rx's first "C" is
not lost), then runs `rx -c` on the line and writes rx's lifetime in
seconds, from its start to its exit, to TIMEFILE. Both file names are bare
names in the working folder (rx refuses paths)."""

import subprocess
import sys
import time

out, timefile = sys.argv[1], sys.argv[2]
time.sleep(1.0)
t0 = time.monotonic()
rc = subprocess.call(["rx", "-c", "-b", "-q", out])
t1 = time.monotonic()
with open(timefile, "w") as f:
    f.write("%.6f %d\n" % (t1 - t0, rc))
sys.exit(rc)
