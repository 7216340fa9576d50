#!/usr/bin/env python3
"""Soak of forwarding: two headless consoles, both killed at random moments.

Reports (--count, 300) are handed to a sending console in the four ways of
bench/soak.py, each with a SEND_TO line naming a second console on
loopback, which prints them to a "pdf:" printer. Both consoles are killed
(SIGKILL) every 3 to 10 s, each on its own clock, and started again at
once. When every report is handed over and both queues are empty, the
receiving console's printer folder is counted: reports lost, printed twice
or printed short; and the sender's folders are looked at for what it left
(its queue, files it could not send).

Usage: bench/soak_forward.py [--bin build/bin] [--count 300] [--seed N]
"""
import argparse
import os
import random
import shutil
import socket
import sys
import tempfile
import threading
import time

from soak import Soak, tally, wait_for


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/bin")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--writers", type=int, default=6)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    root = tempfile.mkdtemp(prefix="kel-soak-forward-")
    port = free_port()
    os.makedirs(os.path.join(root, "sender"))
    os.makedirs(os.path.join(root, "receiver"))
    receiver = Soak(args.bin, os.path.join(root, "receiver"), args.seed,
                    ini="TCP_PORT=%d\r\nTCP_LISTEN=127.0.0.1\r\n" % port)
    sender = Soak(args.bin, os.path.join(root, "sender"), args.seed + 7,
                  ini="TCP_LISTEN=N\r\n", header="SEND_TO=127.0.0.1:%d\r\n" % port)
    receiver.start()
    sender.start()
    time.sleep(1)
    expected = {}
    todo = list(range(args.count))
    todo_lock = threading.Lock()
    done = threading.Event()

    def writer():
        pause = random.Random()
        while True:
            with todo_lock:
                if not todo:
                    return
                i = todo.pop(0)
            title, n = sender.hand_over(i)
            with todo_lock:
                expected[title] = n
            time.sleep(pause.uniform(0, 1.5))

    def killer(console, seed):
        rng = random.Random(seed)
        while not done.wait(rng.uniform(3, 10)):
            console.kill_and_restart()

    began = time.monotonic()
    killers = [threading.Thread(target=killer, args=(c, args.seed + k))
               for k, c in enumerate((sender, receiver))]
    writers = [threading.Thread(target=writer) for _ in range(args.writers)]
    for t in killers + writers:
        t.start()
    for t in writers:
        t.join()
    done.set()
    for t in killers:
        t.join()

    def queued(console):
        return [n for n in os.listdir(console.queue) if n.lower().endswith(".kel")]
    wait_for(lambda: not queued(sender) and not queued(receiver), 300)
    time.sleep(3)
    sender.stop()
    receiver.stop()
    elapsed = time.monotonic() - began

    print("forwarding soak: %d reports, %d kills of the sender, %d of the receiver, %.0f s" % (
        len(expected), sender.kills, receiver.kills, elapsed))
    print(" receiver:")
    bad = tally(receiver, expected)
    left = sorted(os.listdir(sender.queue))
    not_sent = [n for n in left if n.upper().endswith(".NOT_SENT")]
    printed_by_sender = [n for n in os.listdir(sender.out) if n.endswith(".pdf")]
    print(" sender: %d files left in its queue (%d not sent), %d printed by itself" % (
        len(left), len(not_sent), len(printed_by_sender)))
    if left:
        print("   queued: %s" % " ".join(left[:10]))
    print("  (logs: %s, %s)" % (sender.log.name, receiver.log.name))
    sender.log.close()
    receiver.log.close()
    if not bad and not left and not printed_by_sender:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
