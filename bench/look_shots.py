#!/usr/bin/env python3
"""Runs the real varnok under its own Xvfb as a user would and saves screen grabs to look at.

    bench/look_shots.py BUILD OUT STATE LANG WIDTH STEP...

BUILD is a build folder (its bin/varnok), OUT the folder for the pictures, STATE a dashboard.json
(bench/make_bench_state.py writes populated ones; "none" keeps the defaults), LANG one of the
seven interface languages and WIDTH the main window's width (its height is 1,040 px, the screen
1,920 x 1,080). Each run has fresh folders (LOCALAPPDATA, HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR)
and every outside service at a closed loopback port. A state with an old `subscriptions` list is
first moved into the ledger by one start, as a user's first start does. The window opens on the
dashboard page; the steps then run in order, 0.3 s apart:

    shot:NAME        a grab of the whole screen, OUT/NAME.png
    sleep:SECONDS
    move:X,Y         the pointer to a screen point
    click:X,Y        a left click there (rclick: right, dclick: double)
    wheel:X,Y,N      N wheel notches there, down for N > 0, up for N < 0
    key:KEYS         key presses in xdotool's names (key:Escape)
    type:TEXT

Needs Xvfb, xdotool and ImageMagick's import (apt-get install xvfb xdotool imagemagick).
Example, the crowded day's bubble and its Add dialog on a wide screen:

    bench/make_bench_state.py dashboard 0 0 10000 --events-in-30-days 10000 > /tmp/e.json
    bench/look_shots.py build /tmp/look /tmp/e.json en 1920 move:957,433 sleep:1 shot:bubble \\
        click:1871,332 sleep:2 shot:add
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Display:
    def __init__(self, width=1920, height=1080):
        self.name = f":{150 + os.getpid() % 100}"
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.run(["xdpyinfo", "-display", self.name], capture_output=True).returncode == 0:
                break
            time.sleep(0.1)

    def env(self):
        e = dict(os.environ)
        e["DISPLAY"] = self.name
        return e

    def run(self, *args):
        subprocess.run(list(args), env=self.env(), capture_output=True)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def program_env(display, folder, port):
    for sub in ("local", "home", "config", "runtime"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    os.chmod(os.path.join(folder, "runtime"), 0o700)
    closed = f"http://127.0.0.1:{port}"
    e = display.env()
    e.update(LOCALAPPDATA=f"{folder}/local", HOME=f"{folder}/home", XDG_CONFIG_HOME=f"{folder}/config",
             XDG_RUNTIME_DIR=f"{folder}/runtime", VARNOK_NO_RESTART_ON_EXIT="1",
             VARNOK_WISE_RATES_URL=closed + "/", VARNOK_OPEN_ER_RATES_URL=closed + "/",
             VARNOK_FRANKFURTER_RATES_URL=closed + "/", VARNOK_GEO1_BASE_URL=closed, VARNOK_GEO2_BASE_URL=closed,
             VARNOK_OPENROUTER_BASE_URL=closed)
    return e


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_step(display, out, step):
    kind, _, arg = step.partition(":")
    if kind == "shot":
        display.run("import", "-window", "root", os.path.join(out, arg + ".png"))
    elif kind == "sleep":
        time.sleep(float(arg))
    elif kind == "move":
        x, y = arg.split(",")
        display.run("xdotool", "mousemove", x, y)
    elif kind in ("click", "rclick", "dclick"):
        x, y = arg.split(",")
        display.run("xdotool", "mousemove", x, y)
        time.sleep(0.15)
        button = "3" if kind == "rclick" else "1"
        display.run("xdotool", "click", "--repeat", "2" if kind == "dclick" else "1", button)
    elif kind == "wheel":
        x, y, n = arg.split(",")
        display.run("xdotool", "mousemove", x, y)
        time.sleep(0.1)
        display.run("xdotool", "click", "--repeat", str(abs(int(n))), "--delay", "30", "5" if int(n) > 0 else "4")
    elif kind == "key":
        display.run("xdotool", "key", *arg.split())
    elif kind == "type":
        display.run("xdotool", "type", "--delay", "30", arg)
    else:
        sys.exit(f"unknown step {step!r}")
    time.sleep(0.3)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    build, out, state, lang, width = sys.argv[1:6]
    steps = sys.argv[6:]
    os.makedirs(out, exist_ok=True)
    display = Display()
    folder = tempfile.mkdtemp(prefix="varnok-look-")
    data = os.path.join(folder, "local", "Varnok")
    os.makedirs(data, mode=0o700)
    ui_state = {"settings": {"language": lang}, "world_clock": {"active_tab": "dashboard"},
                "window": {"x": 0, "y": 0, "width": int(width), "height": 1040}}
    varnok = os.path.join(build, "bin", "varnok")
    env = program_env(display, folder, closed_port())
    try:
        if state != "none":
            shutil.copy(state, os.path.join(data, "dashboard.json"))
            with open(state, encoding="utf-8") as f:
                old_list = '"subscriptions"' in f.read()
            if old_list:
                with open(os.path.join(data, "ui_state.json"), "w") as f:
                    json.dump(ui_state, f)
                first = subprocess.Popen([varnok], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for _ in range(200):
                    time.sleep(0.1)
                    with open(os.path.join(data, "dashboard.json"), encoding="utf-8") as f:
                        if '"subscriptions"' not in f.read():
                            break
                time.sleep(2)
                stop(first)
        with open(os.path.join(data, "ui_state.json"), "w") as f:
            json.dump(ui_state, f)
        with open(os.path.join(out, "varnok.log"), "a") as log:
            proc = subprocess.Popen([varnok], env=env, stdout=log, stderr=log)
            time.sleep(4)  # the window is up and the dashboard built
            for step in steps:
                run_step(display, out, step)
            stop(proc)
    finally:
        display.stop()
        shutil.rmtree(folder, ignore_errors=True)


main()
