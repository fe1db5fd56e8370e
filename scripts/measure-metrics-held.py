#!/usr/bin/env python3
"""Scrape times of the recorder's metrics page while loopback connections hold it.

    scripts/measure-metrics-held.py BUILD_FOLDER

Starts the simulated board and the recorder, then scrapes /metrics for 20 s with 200 idle
connections open, and again with 40 connections that reopen as soon as they are closed.
Prints each phase's slowest and median scrape; asserts nothing (machines are noisy).
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
recorder = os.path.join(build, "src/recorder/korvanel-enregistreur")
simulator = os.path.join(build, "tools/board-simulator/korvanel-board-simulator")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def scrape(port):
    start = time.monotonic()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET /metrics HTTP/1.0\r\nHost: x\r\n\r\n")
        while s.recv(65536):
            pass
    return time.monotonic() - start


def phase(name, port, seconds=20):
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        times.append(scrape(port))
        time.sleep(0.2)
    print(f"{name}: {len(times)} scrapes, slowest {max(times) * 1000:.1f} ms, "
          f"median {statistics.median(times) * 1000:.1f} ms")


with tempfile.TemporaryDirectory() as work:
    board = subprocess.Popen([simulator, "--link", f"{work}/board", "--no-drift"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    board.stdout.readline()
    time.sleep(0.5)
    port = free_port()
    rec = subprocess.Popen([recorder, "--port", f"{work}/board", "--sortie", f"{work}/s.txt",
                            "--periode", "1", "--metriques", f"127.0.0.1:{port}"],
                           stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.5)
        phase("no held connection", port, 5)
        idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
        phase("200 idle connections", port)
        for s in idle:
            s.close()

        stop = threading.Event()

        def reopen():
            while not stop.is_set():
                try:
                    with socket.create_connection(("127.0.0.1", port)) as s:
                        s.settimeout(5)
                        while not stop.is_set() and s.recv(1):
                            pass
                except OSError:
                    pass

        threads = [threading.Thread(target=reopen) for _ in range(40)]
        for t in threads:
            t.start()
        phase("40 connections reopened as soon as closed", port)
        stop.set()
        for t in threads:
            t.join()
    finally:
        rec.terminate()
        rec.wait()
        board.terminate()
        board.wait()
