#!/usr/bin/env python3
"""Times qelio-cli's read-all pass, the whole process, against paced_slave.py
(a slave written apart from the tool, answering at wire speed) and sets it
against the wire-time limit: every request and answer byte at 10 bits plus a
3.5-character silence (1.75 ms above 19200 baud) per request and per answer.

In the same run it times the process's fixed cost (start, the port opened and
closed, no traffic) so the pass's own share shows beside it.

    bench_readall_cli.py --cli build/tools/cli/qelio-cli [--rates 9600,115200]
                         [--reps 5] [--type 13]

Goal: the whole process at most 1.10 x the limit at every rate.
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import time

GOAL = 1.10
HERE = os.path.dirname(os.path.abspath(__file__))


def silence_s(baud):
    return 0.00175 if baud > 19200 else 3.5 * 10.0 / baud


class SlaveLines:
    """The slave's output lines, read straight from its pipe (a buffered
    reader would hide lines from select)."""

    def __init__(self, proc):
        self.fd = proc.stdout.fileno()
        self.rest = b""

    def read(self, quiet_s):
        """Lines printed since the last call, once the slave has been quiet
        for quiet_s."""
        out = []
        while True:
            r, _, _ = select.select([self.fd], [], [], quiet_s)
            if not r:
                return out
            chunk = os.read(self.fd, 65536)
            if not chunk:
                return out
            self.rest += chunk
            *lines, self.rest = self.rest.split(b"\n")
            out += [l.split() for l in lines if l.strip()]


def run_cli(cli, path, baud, typ, command):
    args = [cli, "--serial", path, "--baud", str(baud), "--type", str(typ), "--dev", "1"]
    t0 = time.monotonic()
    rc = subprocess.run(args + command, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL).returncode
    return time.monotonic() - t0, rc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True, action="append",
                    help="the program; given more than once, the passes alternate")
    ap.add_argument("--rates", default="9600,115200")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--type", type=int, default=13)
    ap.add_argument("--slave-nice", type=int, default=-10)
    a = ap.parse_args()

    print("read-all pass, qelio-cli (whole process) against paced_slave.py, type %d; "
          "load %s" % (a.type, " ".join(open("/proc/loadavg").read().split()[:3])))
    all_met = True
    for baud in [int(r) for r in a.rates.split(",")]:
        # The slave stands for hardware: it may wake up before the tools.
        slave = subprocess.Popen(["nice", "-n", str(a.slave_nice), sys.executable, os.path.join(HERE, "paced_slave.py"),
                                  "--baud", str(baud)],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            reader = SlaveLines(slave)
            first = []
            while not first:
                first = reader.read(10.0)
            path = first[0][0].decode()
            ratios = {c: [] for c in a.cli}
            fixed = {c: [] for c in a.cli}
            net = {c: [] for c in a.cli}
            for i in range(a.reps):
                for cli in a.cli:
                    # The fixed cost: a command that opens and closes the port
                    # and sends nothing.
                    t_fixed, _ = run_cli(cli, path, baud, a.type, ["none"])
                    fixed[cli].append(t_fixed)
                    reader.read(0.2)
                    t, rc = run_cli(cli, path, baud, a.type, ["read-all"])
                    lines = reader.read(0.5)
                    nbytes = sum(int(l[0]) + int(l[1]) for l in lines)
                    frames = 2 * len(lines)
                    late_ms = sum(int(l[2]) for l in lines) / 1000.0
                    # The first request of a pass follows the previous process.
                    turns = [int(l[3]) for l in lines[1:]]
                    turn_us = statistics.median(turns) if turns else 0
                    limit = nbytes * 10.0 / baud + frames * silence_s(baud)
                    ratios[cli].append(t / limit)
                    net[cli].append((t - late_ms / 1e3) / limit)
                    print("  %s\n  %6d baud  pass %d: %8.1f ms  limit %8.1f ms  ratio %.3f  "
                          "(net of the slave's lateness %.3f; answer's end to the next request: median %d us "
                          "(silence %d us); exit %d, %d answers, %d bytes; slave late %.1f ms; "
                          "fixed cost %.1f ms = %.3f of the limit)"
                          % (cli, baud, i + 1, t * 1e3, limit * 1e3, t / limit, net[cli][-1], turn_us,
                             silence_s(baud) * 1e6, rc, len(lines),
                             nbytes, late_ms, t_fixed * 1e3, t_fixed / limit))
                    if rc != 0:
                        all_met = False
            for cli in a.cli:
                med = statistics.median(ratios[cli])
                met = med <= GOAL
                all_met = all_met and met
                print("%6d baud, %s: median ratio %.3f (best %.3f, worst %.3f; net of the "
                      "slave's lateness %.3f); fixed cost median %.1f ms: %s"
                      % (baud, cli, med, min(ratios[cli]), max(ratios[cli]),
                         statistics.median(net[cli]),
                         statistics.median(fixed[cli]) * 1e3,
                         "within %.2f" % GOAL if met else "ABOVE %.2f" % GOAL))
        finally:
            slave.stdin.close()
            slave.wait(5)
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
