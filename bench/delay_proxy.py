#!/usr/bin/env python3
"""A wide-area link on 127.0.0.1: forwards every connection to a port, both
directions, with a fixed delay and a link rate, bytes unchanged.

  bench/delay_proxy.py --to PORT [--rtt-ms 20] [--mbit 100] [--buffer-kb 1024]
  bench/delay_proxy.py --selftest

Prints "port P" (its own port) first. Each direction is a link of its own:
a chunk leaves once the link has sent the chunks before it at the rate, and
arrives half the round trip later. The link holds at most --buffer-kb bytes
in flight and reads no more meanwhile, so a sender feels the link as TCP
would. A close (end of stream) travels in order behind the data.

--selftest checks the proxy itself: the round trip of a one-byte echo, that
bytes cross unchanged, and that 10 MiB through it at 100 Mbit/s take about
0.85 s (the link rate, not the loopback's).
"""
import argparse
import asyncio
import os
import socket
import sys
import time


class Link:
    """One direction: paced by the rate, delayed by half the round trip."""

    def __init__(self, reader, writer, one_way, bytes_per_s, buffer_bytes):
        self.reader = reader
        self.writer = writer
        self.one_way = one_way
        self.rate = bytes_per_s
        self.buffer = buffer_bytes
        self.queue = asyncio.Queue()
        self.in_flight = 0
        self.room = asyncio.Event()
        self.room.set()
        self.free_at = 0.0

    async def take(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                await self.room.wait()
                data = await self.reader.read(64 * 1024)
                now = loop.time()
                if not data:
                    self.queue.put_nowait((max(now, self.free_at) + self.one_way, None))
                    return
                start = max(now, self.free_at)
                self.free_at = start + len(data) / self.rate
                self.in_flight += len(data)
                if self.in_flight >= self.buffer:
                    self.room.clear()
                self.queue.put_nowait((self.free_at + self.one_way, data))
        except (ConnectionError, OSError):
            self.queue.put_nowait((0.0, None))

    async def give(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(data)
                await self.writer.drain()
                self.in_flight -= len(data)
                if self.in_flight < self.buffer:
                    self.room.set()
        except (ConnectionError, OSError):
            pass


async def serve(target, rtt_ms, mbit, buffer_kb, ready):
    one_way = rtt_ms / 2000.0
    rate = mbit * 1e6 / 8

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        up = Link(client_reader, server_writer, one_way, rate, buffer_kb * 1024)
        down = Link(server_reader, client_writer, one_way, rate, buffer_kb * 1024)
        await asyncio.gather(up.take(), up.give(), down.take(), down.give())
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    ready(server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


def run(args):
    def ready(port):
        print("port", port, flush=True)

    try:
        asyncio.run(serve(args.to, args.rtt_ms, args.mbit, args.buffer_kb, ready))
    except KeyboardInterrupt:
        pass
    return 0


def selftest(args):
    """Runs the proxy in a thread against a small echo and sink server."""
    import threading

    sink = socket.socket()
    sink.bind(("127.0.0.1", 0))
    sink.listen(4)
    received = {}

    def sink_loop():
        while True:
            conn, _ = sink.accept()
            first = conn.recv(1)
            if first == b"e":  # echo one byte
                conn.sendall(conn.recv(1))
                conn.close()
                continue
            data = bytearray(first)
            while True:
                chunk = conn.recv(1 << 20)
                if not chunk:
                    break
                data += chunk
            received["data"] = bytes(data)
            received["at"] = time.perf_counter()
            conn.sendall(b"done")
            conn.close()

    threading.Thread(target=sink_loop, daemon=True).start()
    ports = []
    started = threading.Event()

    def proxy():
        def ready(port):
            ports.append(port)
            started.set()

        asyncio.run(serve(sink.getsockname()[1], args.rtt_ms, args.mbit, args.buffer_kb, ready))

    threading.Thread(target=proxy, daemon=True).start()
    started.wait(5)
    port = ports[0]
    # Round trip: connect, one byte there and back.
    rtts = []
    for _ in range(5):
        s = socket.create_connection(("127.0.0.1", port))
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        t = time.perf_counter()
        s.sendall(b"ex")
        s.recv(1)
        rtts.append(time.perf_counter() - t)
        s.close()
    rtt = sorted(rtts)[len(rtts) // 2] * 1000
    payload = os.urandom(10 * 1024 * 1024)
    s = socket.create_connection(("127.0.0.1", port))
    t = time.perf_counter()
    s.sendall(b"d" + payload)
    s.shutdown(socket.SHUT_WR)
    s.recv(4)
    elapsed = received["at"] - t
    s.close()
    expected = len(payload) * 8 / (args.mbit * 1e6) + args.rtt_ms / 2000.0
    same = received["data"] == b"d" + payload
    print(f"round trip {rtt:.1f} ms (set {args.rtt_ms} ms)")
    print(f"10 MiB in {elapsed:.3f} s (link rate and one way: {expected:.3f} s), "
          f"ratio {elapsed / expected:.2f}, bytes {'unchanged' if same else 'CHANGED'}")
    good = same and abs(rtt - args.rtt_ms) < 3 + args.rtt_ms * 0.1 and 0.9 < elapsed / expected < 1.2
    print("selftest", "passed" if good else "FAILED")
    return 0 if good else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--to", type=int)
    parser.add_argument("--rtt-ms", type=float, default=20.0)
    parser.add_argument("--mbit", type=float, default=100.0)
    parser.add_argument("--buffer-kb", type=int, default=1024)
    parser.add_argument("--selftest", action="store_true")
    args = parser.parse_args()
    if args.selftest:
        return selftest(args)
    if args.to is None:
        parser.error("--to PORT is needed")
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
