"""Load driver of bench/ws: signs the participants in, holds their websockets
and the staff ones, sends paced focus reports and prints the table.

Roles run in separate processes so that the clients that measure (staff and
reporter) never wait behind the ones that only hold connections; all of them
stamp with CLOCK_MONOTONIC, which is shared by every process of the machine.
"""

import argparse
import asyncio
import base64
import http.client
import json
import multiprocessing as mp
import os
import struct
import sys
import threading
import time

ap = argparse.ArgumentParser()
ap.add_argument("--port", type=int, required=True)
ap.add_argument("--pid", type=int, required=True)
ap.add_argument("--n", type=int, required=True)
ap.add_argument("--staff", type=int, required=True)
ap.add_argument("--rate", type=int, required=True)
ap.add_argument("--seconds", type=int, required=True)
ap.add_argument("--work", required=True)
a = ap.parse_args()

HOST = "127.0.0.1"
HOLDER_PROCS = 8
STAFF_PROCS = 4
REPORTER_PROCS = 4


def now():
    return time.monotonic()


def rss_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


# --- HTTP -------------------------------------------------------------------

def post(conn, path, body, token=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    r = conn.getresponse()
    return r.status, r.read()


def sign_in_all(n):
    """Signs participants 1..n in with 32 keep-alive clients."""
    tokens = [None] * (n + 1)
    failures = []

    def work(lo, hi):
        c = http.client.HTTPConnection(HOST, a.port, timeout=30)
        for i in range(lo, hi):
            st, body = post(c, "/api/v1/token-peserta/generate",
                            {"no_ujian": f"N{100000 + i}", "password": f"pw{i}",
                             "device_id": f"dev-{i}"})
            if st != 200:
                failures.append((i, st, body[:200]))
                continue
            tokens[i] = json.loads(body)["data"]["token"]
        c.close()

    per = (n + 31) // 32
    ts = [threading.Thread(target=work, args=(1 + k * per, min(n + 1, 1 + (k + 1) * per)))
          for k in range(32)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    if failures:
        print(f"ws: {len(failures)} sign-ins failed, first: {failures[0]}", file=sys.stderr)
        sys.exit(1)
    return tokens


def staff_token():
    c = http.client.HTTPConnection(HOST, a.port, timeout=30)
    st, body = post(c, "/api/v1/token/generate",
                    {"email": "evil@sekolah.id", "password": "rahasia123"})
    if st != 200:
        print(f"ws: staff sign-in failed {st} {body[:200]}", file=sys.stderr)
        sys.exit(1)
    return json.loads(body)["data"]["token"]


# --- websocket client --------------------------------------------------------

class Ws(asyncio.Protocol):
    """A client connection: handshake, answers pings, hands text frames on."""

    def __init__(self, on_text, opened, closed):
        self.on_text = on_text
        self.opened = opened
        self.closed = closed
        self.buf = bytearray()
        self.upgraded = False
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def data_received(self, data):
        self.buf += data
        if not self.upgraded:
            end = self.buf.find(b"\r\n\r\n")
            if end < 0:
                return
            ok = self.buf[:12] == b"HTTP/1.1 101"
            del self.buf[:end + 4]
            self.upgraded = True
            if not self.opened.done():
                self.opened.set_result(ok)
            if not ok:
                self.transport.close()
                return
        buf = self.buf
        while len(buf) >= 2:
            op = buf[0] & 0x0F
            ln = buf[1] & 0x7F
            head = 2
            if ln == 126:
                if len(buf) < 4:
                    return
                ln = struct.unpack_from(">H", buf, 2)[0]
                head = 4
            elif ln == 127:
                if len(buf) < 10:
                    return
                ln = struct.unpack_from(">Q", buf, 2)[0]
                head = 10
            if len(buf) < head + ln:
                return
            payload = bytes(buf[head:head + ln])
            del buf[:head + ln]
            if op == 0x9:
                self.send(0xA, payload)
            elif op == 0x1:
                self.on_text(payload)
            elif op == 0x8:
                self.transport.close()
                return

    def send(self, op, payload):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | op])
        if n < 126:
            head += bytes([0x80 | n])
        else:
            head += bytes([0x80 | 126]) + struct.pack(">H", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.transport.write(head + mask + masked)

    def connection_lost(self, exc):
        if not self.opened.done():
            self.opened.set_result(False)
        if not self.closed.done():
            self.closed.set_result(True)


async def connect(act, on_text):
    loop = asyncio.get_running_loop()
    opened, closed = loop.create_future(), loop.create_future()
    tr, proto = await loop.create_connection(lambda: Ws(on_text, opened, closed), HOST, a.port)
    key = base64.b64encode(os.urandom(16)).decode()
    tr.write((f"GET /ws/message?act={act} HTTP/1.1\r\nHost: {HOST}\r\n"
              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
              f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    ok = await opened
    return ok, proto, closed


# --- roles -------------------------------------------------------------------

def holder(tokens, ready, stop, out):
    """Holds participant connections until told to stop; reports how many
    opened and how many are still open at the end."""

    async def main():
        sem = asyncio.Semaphore(200)
        closed_futs = []
        opened = 0

        async def one(t):
            nonlocal opened
            async with sem:
                try:
                    ok, _, closed = await connect(t + "%3B00", lambda p: None)
                except OSError:
                    return
                if ok:
                    opened += 1
                    closed_futs.append(closed)

        await asyncio.gather(*(one(t) for t in tokens))
        ready.put(opened)
        while not stop.is_set():
            await asyncio.sleep(0.2)
        out.put({"opened": opened, "held": sum(1 for f in closed_futs if not f.done())})

    asyncio.run(main())


def watcher(token, count, n, go, stop, out):
    """count staff connections: each times its snapshot (n "ch-dt"), then
    stamps every "fc-dt" it receives."""

    async def main():
        snap_times = []
        recv = []  # (peserta index, k-th frame of that participant, time)

        async def one():
            seen = {}
            state = {"ch": 0, "done": None}
            start = now()

            def on_text(p):
                t = now()
                if p.startswith(b'{"event":"ch-dt"'):
                    state["ch"] += 1
                    if state["ch"] == n:
                        state["done"] = t - start
                elif p.startswith(b'{"event":"fc-dt"'):
                    at = p.index(b'"peserta_id":"') + 14
                    pid = p[at:p.index(b'"', at)].decode()
                    k = seen.get(pid, 0)
                    seen[pid] = k + 1
                    recv.append((pid, k, t))

            ok, _, closed = await connect(token + "%3B01", on_text)
            if not ok:
                return
            while state["done"] is None and now() - start < 120 and not closed.done():
                await asyncio.sleep(0.01)
            snap_times.append(state["done"])

        await asyncio.gather(*(one() for _ in range(count)))
        out.put(("snap", snap_times))
        while not stop.is_set():
            await asyncio.sleep(0.1)
        await asyncio.sleep(2)  # frames in flight at the stop
        out.put(("recv", recv))

    asyncio.run(main())


def late_watcher(token, n, at, out):
    """A new staff client that connects during the load; times its snapshot."""

    async def main():
        await asyncio.sleep(max(0.0, at - now()))
        state = {"ch": 0, "done": None}
        start = now()

        def on_text(p):
            if p.startswith(b'{"event":"ch-dt"'):
                state["ch"] += 1
                if state["ch"] == n:
                    state["done"] = now() - start

        ok, proto, closed = await connect(token + "%3B01", on_text)
        while ok and state["done"] is None and now() - start < 120 and not closed.done():
            await asyncio.sleep(0.01)
        out.put(("late", state["done"], state["ch"]))
        if proto.transport:
            proto.transport.close()

    asyncio.run(main())


def reporter(tokens, n, rate, seconds, start, part, out):
    """Part part of rate focus reports a second for seconds, over 4
    keep-alive clients per process; report i goes to participant 1 + i % n,
    alternating loss and regain."""
    total = rate * seconds
    sent = {}  # report index -> (peserta index, send time, reply time, status)
    lanes = 4 * REPORTER_PROCS

    def lane(j):
        c = http.client.HTTPConnection(HOST, a.port, timeout=30)
        for i in range(j, total, lanes):
            at = start + i / rate
            d = at - now()
            if d > 0:
                time.sleep(d)
            p = 1 + i % n
            t0 = now()
            st, _ = post(c, "/api/v1/zux-browser/c-visibility",
                         {"device_id": f"dev-{p}", "is_focus": (i // n) % 2 == 1}, tokens[p])
            sent[i] = (p, t0, now(), st)
        c.close()

    ts = [threading.Thread(target=lane, args=(j,)) for j in range(part, lanes, REPORTER_PROCS)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    out.put(sent)


def pct(xs, q):
    if not xs:
        return float("nan")
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(q * len(xs)))]


def main():
    n = a.n
    t0 = now()
    tokens = sign_in_all(n)
    print(f"ws: {n} participants signed in in {now() - t0:.1f} s", file=sys.stderr)
    staff = staff_token()

    ctx = mp.get_context("fork")
    stop = ctx.Event()
    ready, hout = ctx.Queue(), ctx.Queue()
    per = (n + HOLDER_PROCS - 1) // HOLDER_PROCS
    holders = [ctx.Process(target=holder,
                           args=(tokens[1 + k * per:1 + (k + 1) * per], ready, stop, hout))
               for k in range(HOLDER_PROCS)]
    rss_before = rss_kib(a.pid)
    t0 = now()
    for p in holders:
        p.start()
    opened = sum(ready.get() for _ in holders)
    time.sleep(2)  # the last registrations reach the hub
    rss_held = rss_kib(a.pid)
    print(f"ws: {opened} participant connections in {now() - t0:.1f} s", file=sys.stderr)

    wout = ctx.Queue()
    go = ctx.Event()
    per_staff = (a.staff + STAFF_PROCS - 1) // STAFF_PROCS
    watchers = []
    left = a.staff
    while left > 0:
        c = min(per_staff, left)
        left -= c
        watchers.append(ctx.Process(target=watcher, args=(staff, c, opened, go, stop, wout)))
    for p in watchers:
        p.start()
    snaps = []
    for _ in watchers:
        kind, v = wout.get()
        snaps += v

    late = ctx.Process(target=late_watcher, args=(staff, opened, now() + 1 + a.seconds / 2, wout))
    late.start()
    rout = ctx.Queue()
    start = now() + 0.5
    reps = [ctx.Process(target=reporter, args=(tokens, n, a.rate, a.seconds, start, k, rout))
            for k in range(REPORTER_PROCS)]
    for p in reps:
        p.start()
    by_index = {}
    for _ in reps:
        by_index.update(rout.get())
    for p in reps:
        p.join()
    sent = [by_index.get(i) for i in range(a.rate * a.seconds)]
    late_res = None
    stop.set()
    recvs = []
    for _ in range(len(watchers) + 1):
        item = wout.get()
        if item[0] == "late":
            late_res = item
        else:
            recvs += item[1]
    held = 0
    for _ in holders:
        held += hout.get()["held"]
    rss_end = rss_kib(a.pid)
    hwm = rss_kib(a.pid, "VmHWM")
    for p in holders + watchers + [late]:
        p.join()

    ok = [s for s in sent if s and s[3] == 200]
    reply_ms = [(s[2] - s[1]) * 1000 for s in ok]
    # The k-th report of a participant against the k-th "fc-dt" of it that
    # each staff client received.
    send_at = {}
    seen = {}
    for s in sent:
        if s is None:
            continue
        pid = f"p-{s[0]}"
        k = seen.get(pid, 0)
        seen[pid] = k + 1
        send_at[(pid, k)] = s[1]
    deliver_ms = [(t - send_at[(pid, k)]) * 1000 for pid, k, t in recvs if (pid, k) in send_at]
    expected = len(ok) * a.staff
    snap_ok = [s for s in snaps if s is not None]

    rows = [
        ("participant connections held (end of load)", f"{held} / {n}"),
        ("staff connections", f"{len(snaps)} / {a.staff}"),
        ("focus reports sent / answered 200", f"{len(sent)} / {len(ok)}"),
        ("report rate achieved", f"{len(ok) / a.seconds:.0f} /s (asked {a.rate})"),
        ("report reply p50 / p99", f"{pct(reply_ms, .5):.2f} / {pct(reply_ms, .99):.2f} ms"),
        ("report to staff frame p50 / p99", f"{pct(deliver_ms, .5):.2f} / {pct(deliver_ms, .99):.2f} ms"),
        ("fc-dt frames delivered / expected", f"{len(deliver_ms)} / {expected}"),
        ("staff snapshot at start, all " + str(opened) + " (p50 / max)",
         f"{pct(snap_ok, .5) * 1000:.0f} / {max(snap_ok or [float('nan')]) * 1000:.0f} ms"
         f" ({len(snap_ok)} of {len(snaps)} complete)"),
        ("new staff client under load, snapshot",
         f"{late_res[1] * 1000:.0f} ms ({late_res[2]} ch-dt)" if late_res and late_res[1]
         else f"incomplete ({late_res[2] if late_res else 0} ch-dt)"),
        ("server RSS idle / with participants / at end",
         f"{rss_before / 1024:.1f} / {rss_held / 1024:.1f} / {rss_end / 1024:.1f} MiB"),
        ("server RSS per participant connection",
         f"{(rss_held - rss_before) / max(opened, 1):.1f} KiB"),
        ("server peak RSS", f"{hwm / 1024:.1f} MiB"),
    ]
    w = max(len(r[0]) for r in rows)
    print(f"{'measure':<{w}}  value")
    for k, v in rows:
        print(f"{k:<{w}}  {v}")


main()
