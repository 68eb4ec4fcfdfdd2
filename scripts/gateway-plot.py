#!/usr/bin/python3
"""Plots what Prometheus scraped from qelio-gateway polling simulated
controllers: a type-13 controller's two voltages and temperature, and one
output of a type-11 controller switched on and off by the simulator's control
commands. Writes an SVG (the README's picture).

    scripts/gateway-plot.py BUILD_DIR [OUT.svg] [--seconds 90]

Runs qelio-sim --fleet, qelio-gateway and prometheus on loopback ports of
their own and stops each by its process id. Python's standard library only.
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def query_range(prom, q, start, end):
    url = "http://127.0.0.1:%d/api/v1/query_range?%s" % (
        prom, urllib.parse.urlencode({"query": q, "start": start, "end": end, "step": "1"}))
    with urllib.request.urlopen(url, timeout=10) as r:
        result = json.load(r)["data"]["result"]
    return [[(float(t), float(v)) for t, v in s["values"]] for s in result]


def svg(panels, t0, t1, path):
    w, ph, left, top = 900, 170, 70, 30
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" '
           'font-size="12">' % (w, top + len(panels) * (ph + 40)),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18" font-size="14">qelio-gateway scraped by Prometheus every second '
           '(simulated controllers)</text>' % left]
    colours = ["#1f77b4", "#d62728", "#2ca02c"]
    for i, (title, unit, series) in enumerate(panels):
        y0 = top + i * (ph + 40) + 20
        values = [v for s in series for _, v in s[1]] or [0, 1]
        lo, hi = min(values), max(values)
        if hi - lo < 1e-9:
            lo, hi = lo - 1, hi + 1
        pad = (hi - lo) * 0.1
        lo, hi = lo - pad, hi + pad
        out.append('<text x="%d" y="%d">%s</text>' % (left, y0 - 6, title))
        out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#888"/>'
                   % (left, y0, w - left - 20, ph))
        for k in range(5):
            v = lo + (hi - lo) * k / 4
            y = y0 + ph - ph * k / 4
            out.append('<text x="%d" y="%.1f" text-anchor="end">%.2f %s</text>' % (left - 4, y + 4, v, unit))
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#eee"/>' % (left, w - 20, y, y))
        for j, (label, points) in enumerate(series):
            xy = ["%.1f,%.1f" % (left + (w - left - 20) * (t - t0) / (t1 - t0),
                                 y0 + ph - ph * (v - lo) / (hi - lo)) for t, v in points]
            out.append('<polyline fill="none" stroke="%s" stroke-width="1.5" points="%s"/>'
                       % (colours[j % 3], " ".join(xy)))
            out.append('<text x="%d" y="%d" fill="%s">%s</text>' % (w - 300, y0 + 14 + 14 * j, colours[j % 3], label))
        out.append('<text x="%d" y="%d">%d s</text>' % (w - 60, y0 + ph + 14, int(t1 - t0)))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    build = sys.argv[1]
    path = sys.argv[2] if len(sys.argv) > 2 and not sys.argv[2].startswith("--") else "docs/screenshots/gateway-prometheus.svg"
    seconds = int(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 90
    work = tempfile.mkdtemp()
    procs = []
    try:
        first = free_port()
        sim = subprocess.Popen([os.path.join(build, "tools/sim/qelio-sim"), "--fleet", "2", "--types", "13,11",
                                "--tcp", str(first), "--fleet-file", os.path.join(work, "sim.json"), "--control"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        procs.append(sim)
        sim.stdout.readline()
        sim.stdout.readline()
        fleet = json.load(open(os.path.join(work, "sim.json")))
        fleet["tcp"][0]["name"] = "boiler"
        fleet["tcp"][1]["name"] = "hall"
        metrics = free_port()
        fleet["prometheus"] = {"listen": "127.0.0.1:%d" % metrics}
        json.dump(fleet, open(os.path.join(work, "fleet.json"), "w"))
        procs.append(subprocess.Popen([os.path.join(build, "tools/gateway/qelio-gateway"), "--config",
                                       os.path.join(work, "fleet.json")], stderr=subprocess.DEVNULL))
        prom = free_port()
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: qelio\n"
                    "    static_configs:\n      - targets: ['127.0.0.1:%d']\n" % metrics)
        procs.append(subprocess.Popen([shutil.which("prometheus"), "--config.file=" + os.path.join(work, "prometheus.yml"),
                                       "--storage.tsdb.path=" + os.path.join(work, "data"),
                                       "--web.listen-address=127.0.0.1:%d" % prom],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        start = time.time()
        on = False
        while time.time() - start < seconds:
            time.sleep(7)
            on = not on
            sim.stdin.write("coil 1 2 %s\n" % ("on" if on else "off"))
            sim.stdin.flush()
            sim.stdout.readline()
        end = time.time()
        time.sleep(2)
        boiler = 'device="%s:%d:1"' % (fleet["tcp"][0]["host"], first)
        hall = 'device="%s:%d:1"' % (fleet["tcp"][1]["host"], first + 1)
        volts = query_range(prom, "qelio_analog_volts{%s}" % boiler, start, end)
        celsius = query_range(prom, 'qelio_temperature_celsius{%s,channel="1"}' % boiler, start, end)
        output = query_range(prom, 'qelio_digital_output{%s,channel="2"}' % hall, start, end)
        svg([("qelio_analog_volts{name=\"boiler\"}", "V", [("channel 1", volts[0] if volts else []),
                                                            ("channel 2", volts[1] if len(volts) > 1 else [])]),
             ("qelio_temperature_celsius{name=\"boiler\",channel=\"1\"}", "°C", [("channel 1", celsius[0] if celsius else [])]),
             ("qelio_digital_output{name=\"hall\",channel=\"2\"}", "", [("DO-2", output[0] if output else [])])],
            start, end, path)
        print(path)
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
