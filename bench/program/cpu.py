#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
#
# CPU of processes per thread: the time each thread ran, from /proc/<pid>/task/*/schedstat
# (nanoseconds; the user + system ticks of .../stat count in hundredths of a second only).
# A thread that sleeps costs most at its wake-ups; their number (the thread's voluntary
# context switches) is shown beside its time.
#   cpu.py measure SECONDS PID...   one run: a line "<thread> <percent of a core> <wakes per
#                                   second>" per thread name (threads of one name summed),
#                                   then "total"
#   cpu.py summary FILE...          several runs (the output of measure, one file each):
#                                   median, lowest and highest per thread, median first
import os
import statistics
import sys
import time

def threads_of(pids):
    """(name, nanoseconds run, voluntary switches) per (pid, tid)."""
    result = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except FileNotFoundError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as comm:
                    name = comm.read().strip()
                with open(f"/proc/{pid}/task/{tid}/schedstat") as schedstat:
                    ran = int(schedstat.read().split()[0])
                with open(f"/proc/{pid}/task/{tid}/status") as status:
                    switches = next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt"))
            except (FileNotFoundError, ProcessLookupError):
                continue
            result[(pid, tid)] = (name, ran, switches)
    return result


def measure(seconds, pids):
    before = threads_of(pids)
    start = time.monotonic()
    time.sleep(seconds)
    after = threads_of(pids)
    elapsed = time.monotonic() - start
    per_name = {}
    for key, (name, ran, switches) in after.items():
        _, ran_before, switches_before = before.get(key, (name, 0, 0))  # a thread born meanwhile counts whole
        used, woken = per_name.get(name, (0, 0))
        per_name[name] = (used + ran - ran_before, woken + switches - switches_before)
    for name, (used, woken) in sorted(per_name.items(), key=lambda item: -item[1][0]):
        print(f"{name.replace(' ', '_')} {100 * used / 1e9 / elapsed:.3f} {woken / elapsed:.1f}")
    total = [sum(values) for values in zip(*per_name.values())]
    print(f"total {100 * total[0] / 1e9 / elapsed:.3f} {total[1] / elapsed:.1f}")


def summary(files):
    runs = []
    for file in files:
        with open(file) as lines:
            runs.append({fields[0]: [float(value) for value in fields[1:]] for fields in (line.split() for line in lines)
                         if fields})
    names = sorted({name for run in runs for name in run},
                   key=lambda n: (n == "total", -statistics.median(run.get(n, [0.0, 0.0])[0] for run in runs)))
    print(f"{'thread':<18} {'median %':>9} {'lowest':>8} {'highest':>8} {'wakes/s':>8}   ({len(runs)} runs)")
    for name in names:
        values = [run.get(name, [0.0, 0.0])[0] for run in runs]
        wakes = statistics.median(run.get(name, [0.0, 0.0])[1] for run in runs)
        print(f"{name:<18} {statistics.median(values):9.3f} {min(values):8.3f} {max(values):8.3f} {wakes:8.1f}")


if __name__ == "__main__":
    if sys.argv[1] == "measure":
        measure(float(sys.argv[2]), sys.argv[3:])
    else:
        summary(sys.argv[2:])
