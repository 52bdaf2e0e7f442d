#!/usr/bin/env python3
# Quorvale - telescope mount control
# Copyright (C) 2026 the Quorvale developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The serial controller's cable pulled under the real program, in real time, as a user does.

The program (build/app/quorvale) runs under Xvfb in a scratch home, with the parameter file it
writes at its first start, its Serial Port the udev-style link of the emulated controller
(build/tests/serial_controller) and its log on. An LX200 client on loopback moves the mount by
hand and sends gotos, the ASCOM pipe synchs, the keyboard parks (Tab, keypad 0, Enter) and
moves by hand (the Left arrow held, BackSpace). The cable is pulled during a park, a hand move
or a goto while the controller runs on, and put back.

    cmake --build build --target quorvale serial_controller screenshot
    tests/tools/cable_pull.py [--build build] [--out folder] [--slow] case ...

It needs Xvfb and xdotool; cases may run side by side, each in its own --out folder.

Cases:
  park-back-0.5s, park-back-15s   the cable pulled 2 s into a park
  hand-released-out               a hand move at the top rate (6 deg/s), the cable pulled, the
                                  key released and Stop given while it is out, back after 10 s
  hand-released-back              the same, back after 0.5 s, the key released once it is back
  key-released-out                as hand-released-out with the Left arrow and BackSpace
  goto-back-10s                   the cable pulled 40 deg into a goto, back after 10 s
  late-synch-0.5s, late-synch-1s, late-synch-1.5s
                                  moved by hand 7 to 20 deg from the park position while the
                                  controller's reports come so late, the mount is declared parked
                                  (the window's Synch) as soon as the window shows it stopped
  silent-port                     the controller switched off behind its adapter, the adapter
                                  plugged in again, then the controller switched on
  foreign-port                    a device that speaks NMEA at the port, then the controller back
--slow gives both axes the acceleration 0 deg 12'/s2 instead of the default 3 deg/s2.

Each case writes into <out>/<case>[-slow]/ the program's log, the controller's positions
(controller.txt), the script's time line (events.txt, log lines at their own time) and
screenshots of the screen, prints what it saw and its checks, and the script exits with 1 if
a check failed. A case takes one to five minutes of real time; no test runs this.
"""

import argparse
import datetime
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

DEFAULT_ACCELERATION = "3\u00b0/s\u00b2"
SLOW_ACCELERATION = "0\u00b012'/s\u00b2"


class Timeline:
    """The script's time line: every event and look, with the seconds since the case began."""

    def __init__(self, path):
        self.start = time.monotonic()
        day = datetime.datetime.now()
        self.start_of_day = day.hour * 3600 + day.minute * 60 + day.second + day.microsecond / 1e6
        self.file = open(path, "w", encoding="utf-8")
        self.lock = threading.Lock()

    def now(self):
        return time.monotonic() - self.start

    def of_log(self, seconds_of_day):
        """The script's time of a log line's stamp (the seconds of the local day)."""
        return (seconds_of_day - self.start_of_day + 43200) % 86400 - 43200

    def note(self, text, at=None):
        line = f"{self.now() if at is None else at:8.3f} {text}"
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()
        print(line, flush=True)


class Controller:
    """The emulated controller: its commands, and its positions looked at four times a second."""

    def __init__(self, build, folder, timeline):
        self.timeline = timeline
        self.process = subprocess.Popen([os.path.join(build, "tests", "serial_controller")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "link":
            raise RuntimeError(f"serial_controller: {first}")
        self.link = first[1]
        self.process.stdout.readline()
        self.lock = threading.Lock()
        self.trace = open(os.path.join(folder, "controller.txt"), "w", encoding="utf-8")
        self.looks = []  # (script time, state, degrees 1, degrees 2)
        self.running = True
        self.watcher = threading.Thread(target=self._watch, name="watch", daemon=True)
        self.watcher.start()

    def ask(self, command):
        """A command; where the controller is once it is carried out."""
        with self.lock:
            self.process.stdin.write(command + "\n")
            self.process.stdin.flush()
            fields = self.process.stdout.readline().split()
            at = self.timeline.now()
            self.trace.write(f"{at:8.3f} {command:8} {' '.join(fields)}\n")
            self.trace.flush()
            look = (at, fields[1], float(fields[4]), float(fields[5]))
            self.looks.append(look)
        if command != "where":
            self.timeline.note(f"controller {command}: {look[1]} {look[2]:.3f} {look[3]:.3f}")
        return look

    def _watch(self):
        while self.running:
            self.ask("where")
            time.sleep(0.25)

    def speed(self):
        """degrees a second over the last second, the faster axis."""
        with self.lock:
            last = self.looks[-1]
            before = next((look for look in reversed(self.looks) if look[0] <= last[0] - 1.0), None)
        if before is None:
            return 0.0
        return max(abs(last[2] - before[2]), abs(last[3] - before[3])) / (last[0] - before[0])

    def rests_since(self):
        """Since when the controller has stood still where it stands (script time), or None."""
        with self.lock:
            last = self.looks[-1]
            if last[1] == "MOVING":
                return None
            since = last[0]
            for look in reversed(self.looks):
                if look[1] == "MOVING" or abs(look[2] - last[2]) > 1e-6 or abs(look[3] - last[3]) > 1e-6:
                    break
                since = look[0]
        return since

    def close(self):
        self.running = False
        self.watcher.join()
        self.process.stdin.write("quit\n")
        self.process.stdin.flush()
        self.process.wait(10)


class Lx200:
    """An LX200 client on loopback."""

    def __init__(self, port, timeline):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.timeline = timeline

    def send(self, command, answer=None):
        """Sends a command; reads its answer when one comes: "#"-ended, the given count of bytes, or
        (answer "goto") "0" or "#"-ended."""
        self.socket.sendall(command.encode())
        data = b""
        while answer is not None and not (data.endswith(b"#") if answer == "#" else
                                          len(data) >= answer if isinstance(answer, int) else
                                          data == b"0" or data.endswith(b"#")):
            chunk = self.socket.recv(64)
            if not chunk:
                break
            data += chunk
        if not command.startswith(":G"):
            self.timeline.note(f"lx200 {command} -> {data.decode()!r}")
        return data.decode()

    def goto(self, ra_hours, dec_degrees):
        """The answer to ":MS#": "0", or "1..#"/"2..#" when refused."""
        seconds = round(ra_hours % 24 * 3600) % 86400
        self.send(f":Sr{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}#", 1)
        self.send(f":Sd{round(dec_degrees):+03d}*00:00#", 1)
        return self.send(":MS#", "goto")

    def ra_hours(self):
        h, m, s = (int(x) for x in self.send(":GR#", "#").rstrip("#").split(":"))
        return h + m / 60 + s / 3600


def ascom_synch(runtime, ra_hours, dec_degrees, timeline):
    """The ASCOM driver's synch on a direction, through the program's message pipe."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as pipe:
        pipe.connect(os.path.join(runtime, "Quorvale", "ASCOM_STD_1.00"))
        for message in (f"RA:{ra_hours % 24:.6f}", f"DEC:{dec_degrees:.6f}", "Sy"):
            pipe.send(message.encode())
            time.sleep(0.05)
    timeline.note(f"ascom synch {ra_hours % 24:.4f} h {dec_degrees:+.2f} deg")


class Xvfb:
    """A virtual screen of its own, on a display number it picks. Two screens started at once may
    pick the same number, and one of them ends: then it starts again."""

    def __init__(self):
        for _ in range(5):
            read, write = os.pipe()
            self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "800x900x24",
                                             "-nolisten", "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            os.close(write)
            number = b""
            while not number.endswith(b"\n"):
                chunk = os.read(read, 16)
                if not chunk:
                    break
                number += chunk
            os.close(read)
            self.display = ":" + number.decode().strip()
            time.sleep(0.5)
            if number.endswith(b"\n") and self.process.poll() is None:
                return
            self.close()
        raise RuntimeError("Xvfb did not start")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Program:
    """The program under Xvfb in a scratch home, its log read as it grows."""

    def __init__(self, build, folder, timeline, link, acceleration, template):
        self.build = build
        self.folder = folder
        self.timeline = timeline
        self.home = os.path.join(folder, "home")
        self.runtime = os.path.join(self.home, "run")
        self.data = os.path.join(self.home, ".Silver Pelican", "Quorvale")
        os.makedirs(self.data)
        os.makedirs(self.runtime, mode=0o700)
        self.lx200_port, stellarium_port = free_port(), free_port()
        with open(template, encoding="utf-8-sig") as file:
            parameters = file.read()
        parameters = re.sub(r"(IP Address +=.*)", r"\1\nSerial Port = " + link, parameters)
        parameters = re.sub(r"(Acceleration +=) .*", r"\1 " + acceleration, parameters)
        parameters = parameters.replace("[Lx200]\nPort = 4030", f"[Lx200]\nPort = {self.lx200_port}")
        parameters = re.sub(r"(\[Stellarium\]\nPort +=) 10001", rf"\1 {stellarium_port}", parameters)
        with open(os.path.join(self.data, "Quorvale.ini"), "w", encoding="utf-8-sig") as file:
            file.write(parameters)
        self.log_name = os.path.join(self.data, "Quorvale.log")
        with open(os.path.join(self.data, "Log.ini"), "w", encoding="utf-8") as file:
            file.write(f"[File]\nName = {self.log_name}\nFlush = True\nMaximum_Size = 1000000000\n"
                       "[Filter]\nCategories = Control, Telescope, Serial, Lx200, Ascom, User, Input, Debug\n")
        self.xvfb = Xvfb()
        self.environment = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.runtime, DISPLAY=self.xvfb.display,
                                QT_QPA_PLATFORM="xcb")
        self.output = open(os.path.join(folder, "program.out"), "w", encoding="utf-8")
        self.process = subprocess.Popen([os.path.join(build, "app", "quorvale")], env=self.environment,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        self.lines = []
        self.log_read = 0
        self.last_state = None
        self.window = None
        self.shots = 0

    def new_lines(self):
        """Reads the lines logged since the last call; notes those worth the time line."""
        try:
            with open(self.log_name, "rb") as file:
                file.seek(self.log_read)
                data = file.read()
        except FileNotFoundError:
            return
        complete = data[:data.rfind(b"\n") + 1]
        self.log_read += len(complete)
        for line in complete.decode("utf-8", errors="replace").splitlines():
            self.lines.append(line)
            state = re.search(r"state => (.*) - event => (.*)", line)
            if state and state.groups() == self.last_state:
                continue  # the time increments of a state
            self.last_state = state.groups() if state else self.last_state
            if state or is_told(line):
                stamp = re.match(r"\s*(\d+\.\d+) \(\d+\) => (.*)", line)
                if stamp:
                    self.timeline.note("log " + stamp.group(2), self.timeline.of_log(float(stamp.group(1))))

    def mark(self):
        """The count of lines logged so far: a later wait looks only at the lines after them."""
        self.new_lines()
        return len(self.lines)

    def wait_for(self, pattern, limit, since):
        """Waits until a line logged after the mark Since matches; the line, or None after Limit seconds."""
        end = time.monotonic() + limit
        while True:
            self.new_lines()
            for line in self.lines[since:]:
                if re.search(pattern, line):
                    return line
            since = max(since, len(self.lines))
            if time.monotonic() > end:
                return None
            time.sleep(0.05)

    def count(self, pattern, since=0):
        self.new_lines()
        return sum(1 for line in self.lines[since:] if re.search(pattern, line))

    def find_window(self):
        for _ in range(300):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                   env=self.environment, capture_output=True, text=True).stdout.split()
            if found:
                self.window = found[0]
                # The keypad's digits are digits.
                self.xdotool("windowfocus", "--sync", self.window)
                self.xdotool("key", "Num_Lock")
                return
            time.sleep(0.1)
        raise RuntimeError("no window")

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.environment, check=True)

    def keys(self, *keys, action="key"):
        """Keys typed into the window (or, with the action keydown or keyup, held or released)."""
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool(action, "--delay", "80", *keys)
        self.timeline.note(f"{action} " + " ".join(keys))

    def click_right_button(self):
        """The right one of the two buttons at the top (Stop or Synch), clicked."""
        self.xdotool("mousemove", "--window", self.window, "260", "37", "click", "1")
        self.timeline.note("click on the right button")

    def park(self):
        """Tab, keypad 0 (its key code, with Num Lock on), Enter: number 0, the park position."""
        self.keys("Tab", "90", "Return")

    def screenshot(self, what):
        self.shots += 1
        name = os.path.join(self.folder, f"{self.shots:02d}-{what}.png")
        subprocess.run([os.path.join(self.build, "tools", "screenshot", "screenshot"), name], env=self.environment,
                       capture_output=True)
        self.timeline.note("screenshot " + os.path.basename(name))

    def close(self):
        """Ends the program as SIGTERM does; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.xvfb.close()
        self.new_lines()
        return self.process.returncode


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# The log lines worth the time line besides the states: warnings, errors, the user's actions.
def is_told(line):
    return any(text in line for text in ("<W>", "<E>", "Signal:", "Link:")) and "D.Sr:" not in line


def first_parameter_file(build, out):
    """The parameter file the program writes at its first start."""
    home = os.path.join(out, "first-start")
    name = os.path.join(home, ".Silver Pelican", "Quorvale", "Quorvale.ini")
    if os.path.exists(name):
        return name
    os.makedirs(os.path.join(home, "run"), mode=0o700)
    environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"), QT_QPA_PLATFORM="offscreen")
    process = subprocess.Popen([os.path.join(build, "app", "quorvale")], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists(os.path.join(home, ".Silver Pelican", "Quorvale", "Data")):
            break
        time.sleep(0.1)
    time.sleep(1)
    process.send_signal(signal.SIGTERM)
    process.wait(20)
    return name


class Case:
    """One run of the program against the emulated controller, parked at first."""

    def __init__(self, build, out, name, acceleration):
        self.folder = os.path.join(out, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.slow = acceleration == SLOW_ACCELERATION
        self.timeline = Timeline(os.path.join(self.folder, "events.txt"))
        self.controller = Controller(build, self.folder, self.timeline)
        self.program = Program(build, self.folder, self.timeline, self.controller.link, acceleration,
                               first_parameter_file(build, out))
        self.failures = []
        self.lx200 = None
        self.parked = None
        self.lst = 0.0
        self.lst_at = time.monotonic()
        self.cut_at = None
        self.plug_mark = None
        self.plugged_at = None
        self.line_delay = 0

    def start(self):
        """Once the program has started parked: the LX200 client, the park position, the sidereal time."""
        self.program.find_window()
        if not self.program.wait_for(r"event => MOTOR_PARKED", 60, 0):
            raise RuntimeError("the program did not start parked")
        self.lx200 = Lx200(self.program.lx200_port, self.timeline)
        self.parked = self.controller.ask("where")
        with self.controller.lock:
            self.controller.looks = [self.parked]  # not the positions before the program had set them
        self.lst = self.lx200.ra_hours()  # parked due south: the mount's right ascension is the sidereal time
        self.lst_at = time.monotonic()

    def sidereal_time(self):
        return self.lst + (time.monotonic() - self.lst_at) * 1.0027379 / 3600

    def check(self, condition, text):
        self.timeline.note(("ok      " if condition else "FAILED  ") + text)
        if not condition:
            self.failures.append(text)
        return condition

    def shot(self, what):
        time.sleep(0.7)  # the window shows the last report
        self.program.screenshot(what)

    def goto(self, hours_east, dec):
        """An LX200 goto to a star some hours east of the meridian; whether it arrives (tracks)."""
        mark = self.program.mark()
        answer = self.lx200.goto(self.sidereal_time() + hours_east, dec)
        if not self.check(answer == "0", f"the goto is taken ({answer!r})"):
            return False
        limit = 300 if self.slow else 120
        stopped = r"|<E> Telescope - (controller|link)"  # no need to wait on
        line = self.program.wait_for(r"state => APPROACHING" + stopped, limit, mark)
        if line is not None and "<E>" not in line:
            line = self.program.wait_for(r"state => TRACKING" + stopped, limit, self.program.lines.index(line, mark))
        ok = line is not None and "<E>" not in line
        return self.check(ok, "the goto arrives: the mount tracks" + ("" if ok else f" ({line})"))

    def cut(self):
        mark = self.program.mark()
        self.cut_at = self.controller.ask("unplug")
        lost = self.program.wait_for(r"<E> Serial - port .* lost", 10, mark)
        self.check(lost is not None, "the program finds the line lost")

    def plug_after(self, seconds):
        time.sleep(max(0.0, self.cut_at[0] + seconds - self.timeline.now()))
        self.plug_mark = self.program.mark()
        self.plugged_at = self.controller.ask("plug")
        self.timeline.note(f"out {self.plugged_at[0] - self.cut_at[0]:.2f} s; moved meanwhile "
                           f"{apart(self.cut_at, self.plugged_at):.2f} deg")

    def taken_back(self, mark, limit=60):
        """Waits until the program has taken the controller back (or let it go); whether it took it."""
        line = self.program.wait_for(r"<W> Serial - port .* (open again|answers as another controller|"
                                     r"opened again, no controller answers|answers, not set up)", limit, mark)
        back = line is not None and "open again" in line
        self.check(back, "the controller is taken back: " + (line.split("=> ", 1)[1] if line else "nothing logged"))
        return back

    def after_return(self, expect_found_moving):
        """The controller is back: it must be taken back, stopped if it still moves, move on no more
        unasked, and park, go to a star, synch and go to another when asked."""
        mark = self.plug_mark
        back = self.taken_back(mark)
        taken_at = self.timeline.now()
        self.shot("back")
        time.sleep(2)
        self.shot("back-later")
        rest = self.wait_rest(60)
        if back and rest is not None:
            self.timeline.note(f"taken back {taken_at - self.plugged_at[0]:.1f} s after the plug; the controller "
                               f"rests from {rest - self.plugged_at[0]:.1f} s after the plug")
            self.check(taken_at - max(rest, self.plugged_at[0]) < 5, "taken back within 5 s of its rest")
        found_moving = self.program.count(r"<W> Telescope - controller found moving - stopped", mark)
        self.check(found_moving == (1 if expect_found_moving else 0),
                   f"'controller found moving - stopped' logged {found_moving} times")
        self.check(self.program.count(r"answers as another controller", mark) == 0, "never refused as another")
        self.stands_still(5)
        self.finish()

    def wait_rest(self, limit):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            since = self.controller.rests_since()
            if since is not None and self.timeline.now() - since > 1.0:
                return since
            time.sleep(0.2)
        self.check(False, "the controller comes to rest")
        return None

    def stands_still(self, seconds):
        first = self.controller.ask("where")
        time.sleep(seconds)
        last = self.controller.ask("where")
        self.check(apart(first, last) < 1e-6 and last[1] != "MOVING",
                   f"it moves no more unasked ({apart(first, last):.4f} deg in {seconds} s, {last[1]})")

    def finish(self):
        """Park (again), then a goto, a synch 10 degrees off and another goto."""
        if apart(self.controller.ask("where"), self.parked) > 0.01:
            mark = self.program.mark()
            self.program.park()
            parked = self.program.wait_for(r"event => MOTOR_PARKED", 300, mark)
            self.check(parked is not None, "asked, it parks")
            self.wait_rest(20)
        at_park = self.controller.ask("where")
        self.check(apart(at_park, self.parked) < 0.01,
                   f"at the park position ({apart(at_park, self.parked):.4f} deg from where it started)")
        self.shot("parked-again")
        mark = self.program.mark()
        if self.goto(1.0, 40):
            ascom_synch(self.program.runtime, self.sidereal_time() + 1.0, 50, self.timeline)
            time.sleep(3)
            self.goto(2.0, 30)
        self.check(self.program.count(r"position out of reach|controller error", mark) == 0,
                   "no 'position out of reach', no controller error")

    def close(self):
        try:
            status = self.program.close()
        finally:
            self.controller.close()
        self.check(status == 0, f"the program ends on SIGTERM with status {status}")
        sort_events(self.folder)
        return self.failures


def apart(a, b):
    """Degrees between two looks at the controller, the larger axis's."""
    return max(abs(a[2] - b[2]), abs(a[3] - b[3]))


def sort_events(folder):
    """events.txt again in the order of the times (log lines come in late), as story.txt."""
    with open(os.path.join(folder, "events.txt"), encoding="utf-8") as file:
        lines = file.readlines()
    lines.sort(key=lambda line: float(line.split(None, 1)[0]))
    with open(os.path.join(folder, "story.txt"), "w", encoding="utf-8") as file:
        file.writelines(lines)


# ---- the cases ----

def park_cut(c, out):
    c.goto(-3.5, 40)
    c.shot("tracking")
    mark = c.program.mark()
    c.program.park()
    asked = c.timeline.now()
    c.check(c.program.wait_for(r"event => PARK\b", 10, mark) is not None, "the park starts")
    time.sleep(max(0.0, asked + 2 - c.timeline.now()))
    c.cut()
    if out > 5:
        c.shot("cut")
    c.plug_after(out)
    c.after_return(expect_found_moving=c.controller.looks[-1][1] == "MOVING")


def hand_cut(c, out, released_while_out, keyboard=False):
    def press():
        if keyboard:
            c.program.keys("Left", action="keydown")
        else:
            c.lx200.send(":Me#")

    def release():
        if keyboard:
            c.program.keys("Left", action="keyup")
        else:
            c.lx200.send(":Qe#")

    c.lx200.send(":RS#")
    time.sleep(0.5)
    press()
    end = time.monotonic() + 120
    while c.controller.speed() < 5.9 and time.monotonic() < end:
        time.sleep(0.1)
    c.check(c.controller.speed() >= 5.9, f"at the top speed ({c.controller.speed():.2f} deg/s)")
    c.shot("directing")
    c.cut()
    if released_while_out:
        time.sleep(1)
        release()
        time.sleep(0.5)
        if keyboard:
            c.program.keys("BackSpace")
        else:
            c.lx200.send(":Q#")
        c.shot("released-while-out")
    c.plug_after(out)
    if not released_while_out:
        c.taken_back(c.plug_mark, 60)
        release()
    c.after_return(expect_found_moving=True)


def goto_cut(c, out):
    mark = c.program.mark()
    c.check(c.lx200.goto(c.sidereal_time() - 3.5, 40) == "0", "the goto is taken")
    end = time.monotonic() + 120
    while apart(c.controller.looks[-1], c.parked) < 40 and time.monotonic() < end:
        time.sleep(0.05)
    c.cut()
    c.timeline.note(f"cut {apart(c.cut_at, c.parked):.2f} deg into the goto at {c.controller.speed():.2f} deg/s")
    if out > 5:
        c.shot("cut")
    c.plug_after(out)
    c.after_return(expect_found_moving=False)
    c.check(c.program.count(r"state => APPROACHING", mark) > 0, "the first goto approached")


def late_synch(c, delay):
    """Synchs whose positions the controller reports late: moved by hand some degrees from the
    park position while the controller answers Delay ms late, the mount is declared parked with
    the window's Synch as soon as the window shows it stopped. It is never refused, nor stopped
    for an error; with a prompt line again a goto arrives and a park parks."""
    ramp_delay(c, delay)
    for degrees in (10, 7, 20, 12):
        mark = c.program.mark()
        c.lx200.send(":RS#")
        time.sleep(0.5)
        c.lx200.send(":Me#")
        start = c.controller.looks[-1]
        acceleration = 0.2 if c.slow else 3.0
        # The key is released where the braking ends the move the degrees away.
        while apart(c.controller.looks[-1], start) + c.controller.speed() ** 2 / (2 * acceleration) < degrees:
            time.sleep(0.02)
        released = c.program.mark()
        c.lx200.send(":Qe#")
        c.wait_rest(60)
        c.check(c.program.wait_for(r"state => DIRECTING - event => MOTOR_POSITIONED", 10, released) is not None,
                "the window shows the mount stopped")
        away = apart(c.controller.looks[-1], c.parked)
        c.program.click_right_button()  # Synch, the park position the target
        c.check(c.program.wait_for(r"event => SYNCH", 5, mark) is not None, f"a synch {away:.1f} deg from where it stands")
        time.sleep(8)
        c.program.new_lines()
        errors = [line for line in c.program.lines[mark:] if "<E>" in line or "another controller" in line]
        c.check(not errors, f"answered {delay} ms late: no error ({errors[:2]})")
    ramp_delay(c, 0)
    c.shot("after-synchs")
    c.finish()


def ramp_delay(c, delay):
    """The controller's line delay changed a tenth of a second at a time: a silence of a second is a
    loss of the line."""
    now = c.line_delay
    while now != delay:
        now += max(-100, min(100, delay - now))
        c.controller.ask(f"delay {now}")
        time.sleep(0.3)
    c.line_delay = delay


def expect_told(c, mark, text, what):
    """Whether a line with the text was logged after the mark (the status line shows it: screenshot)."""
    told = c.program.wait_for(re.escape(text), 5, mark)
    c.check(told is not None, f"{what}: {text!r} logged")
    c.shot(what.replace(" ", "-"))


def nobody_held(c, reason):
    """While no controller is taken: a synch or park from any client is told; a goto refused."""
    mark = c.program.mark()
    c.lx200.send(":CM#", "#")
    expect_told(c, mark, "synch not executed", "lx200 synch")
    time.sleep(1)
    mark = c.program.mark()
    ascom_synch(c.program.runtime, c.sidereal_time() + 1.0, 40, c.timeline)
    expect_told(c, mark, "synch not executed", "ascom synch")
    time.sleep(1)
    mark = c.program.mark()
    c.program.park()
    expect_told(c, mark, "park not executed", "keyboard park")
    c.check(c.lx200.goto(c.sidereal_time() + 1.0, 40).startswith("2"), "an LX200 goto is refused")
    c.timeline.note("expected in the status line: DISCONNECTED - " + reason)


def silent_port(c):
    mark = c.program.mark()
    c.controller.ask("mute")  # switched off; its adapter stays
    c.check(c.program.wait_for(r"receiver timeout", 10, mark) is not None, "the silence is found")
    c.shot("switched-off")
    time.sleep(5)
    c.shot("switched-off-later")
    mark = c.program.mark()
    c.controller.ask("unplug")  # the adapter pulled and plugged in again, the controller still off
    time.sleep(1)
    c.controller.ask("plug")
    line = c.program.wait_for(r"opened again, no controller answers", 30, mark)
    c.check(line is not None, "nothing answers at the port: let go")
    c.shot("nothing-answers")
    nobody_held(c, "no controller answers at the port")
    mark = c.program.mark()
    c.controller.ask("restart")  # switched on again
    c.taken_back(mark)
    c.shot("restarted")
    c.stands_still(3)
    c.finish()


def foreign_port(c):
    master, slave = os.openpty()
    os.set_blocking(master, False)
    talking = threading.Event()
    talking.set()

    def talk():
        sentence = b"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        while talking.is_set():
            try:
                os.write(master, sentence)
                while os.read(master, 256):
                    pass  # what the program sends it
            except (BlockingIOError, OSError):
                pass
            time.sleep(0.5)

    talker = threading.Thread(target=talk, name="nmea")
    talker.start()
    try:
        mark = c.program.mark()
        c.controller.ask("unplug")
        point_link(c.controller.link, os.ttyname(slave))
        line = c.program.wait_for(r"opened again, no controller answers|answers as another", 30, mark)
        c.check(line is not None, "the NMEA device is let go: " + (line.split("=> ", 1)[1] if line else "-"))
        c.shot("nmea")
        nobody_held(c, "a device answers at the port, but not as the controller")
        mark = c.program.mark()
        c.controller.ask("plug")
        c.taken_back(mark)
    finally:
        talking.clear()
        talker.join()
        os.close(master)
        os.close(slave)
    c.shot("back")
    c.stands_still(3)
    c.finish()


def point_link(link, device):
    next_name = link + ".next"
    if os.path.lexists(next_name):
        os.remove(next_name)
    os.symlink(device, next_name)
    os.rename(next_name, link)


CASES = {
    "park-back-0.5s": lambda c: park_cut(c, 0.5),
    "park-back-15s": lambda c: park_cut(c, 15),
    "hand-released-out": lambda c: hand_cut(c, 10, True),
    "hand-released-back": lambda c: hand_cut(c, 0.5, False),
    "key-released-out": lambda c: hand_cut(c, 10, True, keyboard=True),
    "goto-back-10s": lambda c: goto_cut(c, 10),
    "late-synch-0.5s": lambda c: late_synch(c, 500),
    "late-synch-1s": lambda c: late_synch(c, 1000),
    "late-synch-1.5s": lambda c: late_synch(c, 1500),
    "silent-port": silent_port,
    "foreign-port": foreign_port,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--out", default=os.path.join("/tmp", "cable_pull"))
    parser.add_argument("--slow", action="store_true", help="accelerations of 0 deg 12'/s2")
    parser.add_argument("cases", nargs="+", choices=sorted(CASES))
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    failed = []
    for name in arguments.cases:
        folder = name + ("-slow" if arguments.slow else "")
        print(f"==== {folder}", flush=True)
        case = Case(build, arguments.out, folder, SLOW_ACCELERATION if arguments.slow else DEFAULT_ACCELERATION)
        try:
            case.start()
            CASES[name](case)
        except Exception as error:  # the case ends; the program and the controller are ended all the same
            case.check(False, f"the case broke off: {error!r}")
        failures = case.close()
        print(f"==== {folder}: {'FAILED ' + '; '.join(failures) if failures else 'all checks hold'}", flush=True)
        failed += [folder] if failures else []
    print("failed: " + ", ".join(failed) if failed else "every case holds")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
