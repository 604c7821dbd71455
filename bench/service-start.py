#!/usr/bin/env python3
"""A program started as its service starts it: the time from exec to its port accepting, then,
a second later, its resident memory and its private dirty memory (/proc/PID/status VmRSS,
/proc/PID/smaps_rollup Private_Dirty) and whether it maps the widget libraries. Each start on
a fresh data folder with the simulated encoder beside the program; prints every run and the
medians.

Usage: bench/service-start.py PROGRAM [runs] [-- extra arguments]
  e.g. bench/service-start.py build/package/bin/DoorlockInterface 10 -- --no-window
Without --no-window the program shows its window on Qt's offscreen platform, as the services
ran before the window could be left out.
"""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def kib(path, key):
    with open(path) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def run_once(program, extra):
    folder = os.path.dirname(os.path.abspath(program))
    with tempfile.TemporaryDirectory() as data:
        port = free_port()
        with open(os.path.join(data, "Option.ini"), "w") as f:
            f.write(f"[SysOption]\r\nDoorlockPortNo={port}\r\nPassword=x\r\n")
        shutil.copy(os.path.join(folder, "Client.db"), data) if os.path.exists(
            os.path.join(folder, "Client.db")) else None
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        start = time.monotonic()
        process = subprocess.Popen([program, "--data-dir", data, "--device-dir", folder] + extra,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if process.poll() is not None:
                        raise RuntimeError("the program ended")
                    time.sleep(0.001)
            listening = (time.monotonic() - start) * 1000
            time.sleep(1)
            status = f"/proc/{process.pid}/status"
            rss = kib(status, "VmRSS")
            dirty = kib(f"/proc/{process.pid}/smaps_rollup", "Private_Dirty")
            with open(f"/proc/{process.pid}/maps") as f:
                maps = f.read()
            widgets = "libQt6Widgets" in maps or "libQt6Gui" in maps
        finally:
            process.terminate()
            process.wait(30)
    return listening, rss, dirty, widgets


def main():
    args = sys.argv[1:]
    extra = []
    if "--" in args:
        extra = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    program = args[0]
    runs = int(args[1]) if len(args) > 1 else 10
    results = []
    for i in range(runs):
        r = run_once(program, extra)
        results.append(r)
        print(f"run {i + 1}: listening after {r[0]:.1f} ms, RSS {r[1]} KiB, "
              f"private dirty {r[2]} KiB, widget libraries {'mapped' if r[3] else 'not mapped'}")
    print(f"median: listening after {statistics.median(r[0] for r in results):.1f} ms, "
          f"RSS {statistics.median(r[1] for r in results):.0f} KiB, "
          f"private dirty {statistics.median(r[2] for r in results):.0f} KiB")


if __name__ == "__main__":
    main()
