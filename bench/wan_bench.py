#!/usr/bin/env python3
"""The TCP transfer over a wide-area link: bench/delay_proxy.py between the
two ends, 100 Mbit/s each way, at 0, 20 and 100 ms round trip.

  bench/wan_bench.py [--bin build/bin] [--runs 3] [--rtts 0,20,100]

For each round trip it prints, as medians of --runs:
  - 10 MiB in one file, and a report with ten pictures (2 MiB in all):
    `keltool send` into `keltool receive` (the streaming exchange two
    consoles agree on), against `nc` into `nc` carrying the same bytes in
    one stream through the same proxy; goal: at most 2x `nc`;
  - the stop-and-wait exchange (`--plain` on both ends) for a smaller file
    (290 blocks of 900 bytes: 10 MiB would take minutes at 20 ms), against
    its protocol limit on this link: one round trip per message (the
    connection, the name, each block, the end) plus the receiver's quiet
    time after the name, at the round trip measured through the proxy;
    goal: within 1.1x. Scaled to 10 MiB it says what the exchange costs there.
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROXY = os.path.join(HERE, "delay_proxy.py")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
BLOCK = 900
QUIET_MS = 1500  # keltool receive's quiet time for a message shorter than a block


def start_listener(cmd):
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline().split()
    return proc, int(line[-1])


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def echo_server():
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)

    def loop():
        while True:
            conn, _ = srv.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while True:
                b = conn.recv(1)
                if not b:
                    break
                conn.sendall(b)
            conn.close()

    threading.Thread(target=loop, daemon=True).start()
    return srv.getsockname()[1]


def proxy(target, rtt):
    return start_listener([PYTHON, PROXY, "--to", str(target), "--rtt-ms", str(rtt),
                           "--mbit", "100"])


def measured_rtt(rtt):
    """The round trip of one byte through the proxy (its own cost included)."""
    p, port = proxy(echo_server(), rtt)
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times = []
    for _ in range(20):
        t = time.perf_counter()
        s.sendall(b"x")
        s.recv(1)
        times.append(time.perf_counter() - t)
    s.close()
    p.kill()
    p.wait()
    return statistics.median(times)


def ours(bindir, files, rtt, plain):
    queue = tempfile.mkdtemp(prefix="kelwan-")
    try:
        extra = ["--plain"] if plain else []
        recv, port = start_listener([os.path.join(bindir, "keltool"), "receive", "--queue", queue,
                                     "--port", "0", "--address", "127.0.0.1", "--count",
                                     str(len(files))] + extra)
        p, pport = proxy(port, rtt)
        start = time.perf_counter()
        subprocess.run([os.path.join(bindir, "keltool"), "send"] + files +
                       ["--to", f"127.0.0.1:{pport}"] + extra, check=True,
                       stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        recv.wait(timeout=600)
        p.kill()
        p.wait()
        for f in files:
            with open(f, "rb") as a, open(os.path.join(queue, os.path.basename(f)), "rb") as b:
                if a.read() != b.read():
                    raise SystemExit(f"bytes differ: {f}")
        return elapsed
    finally:
        shutil.rmtree(queue, ignore_errors=True)


def nc(files, rtt):
    folder = tempfile.mkdtemp(prefix="kelwan-nc-")
    try:
        joined = os.path.join(folder, "all")
        with open(joined, "wb") as out:
            for f in files:
                with open(f, "rb") as src:
                    out.write(src.read())
        port = free_port()
        sink = open(os.path.join(folder, "got"), "wb")
        recv = subprocess.Popen(["nc", "-l", "127.0.0.1", str(port)], stdout=sink,
                                stderr=subprocess.DEVNULL)
        time.sleep(0.2)
        p, pport = proxy(port, rtt)
        start = time.perf_counter()
        with open(joined, "rb") as src:
            subprocess.run(["nc", "-N", "127.0.0.1", str(pport)], stdin=src, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        recv.wait(timeout=120)
        elapsed = time.perf_counter() - start
        sink.close()
        p.kill()
        p.wait()
        if os.path.getsize(os.path.join(folder, "got")) != os.path.getsize(joined):
            raise SystemExit("nc lost bytes")
        return elapsed
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def median(fn, runs):
    return statistics.median(fn() for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rtts", default="0,20,100")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kelwan-src-")
    try:
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            f.write(os.urandom(10 * 1024 * 1024))
        report = []
        for i in range(10):
            name = os.path.join(work, f"pic{i}.png")
            with open(name, "wb") as f:
                f.write(os.urandom(200 * 1024))
            report.append(name)
        name = os.path.join(work, "r.kel")
        with open(name, "wb") as f:
            f.write(b"[HEADER]\r\n[DATA]\r\n" + b"".join(
                b"{PIC=pic%d.png,1,1,1,1}line\r\n" % i for i in range(10)) * 400)
        report.append(name)
        small = os.path.join(work, "small.kel")
        with open(small, "wb") as f:
            f.write(os.urandom(290 * BLOCK))

        print(f"{'case':34} {'rtt':>5} {'ours s':>8} {'base s':>8} {'ratio':>6}  baseline")
        for rtt in [float(r) for r in args.rtts.split(",")]:
            for label, files in (("10 MiB, streaming", [big]),
                                 ("report + 10 pictures, streaming", report)):
                a = median(lambda: ours(args.bin, files, rtt, False), args.runs)
                b = median(lambda: nc(files, rtt), args.runs)
                print(f"{label:34} {rtt:5.0f} {a:8.3f} {b:8.3f} {a / b:6.2f}  nc to nc")
            measured = measured_rtt(rtt)
            messages = 1 + 1 + 290 + 1  # connection, name, blocks, end
            limit = messages * measured + QUIET_MS / 1000 + 290 * BLOCK * 8 / 100e6
            t = median(lambda: ours(args.bin, [small], rtt, True), 1 if rtt >= 20 else args.runs)
            scaled = t * (10 * 1024 * 1024) / (290 * BLOCK)
            print(f"{'261 kB, --plain (10 MiB: ' + f'{scaled:.0f} s)':34} {rtt:5.0f} {t:8.3f} "
                  f"{limit:8.3f} {t / limit:6.2f}  protocol limit at {measured * 1000:.1f} ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
