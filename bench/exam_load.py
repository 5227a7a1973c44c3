#!/usr/bin/env python3
"""Paced exam load: each participant polls delta every 5 s and submits an
answer every 10 s over its own keep-alive connection, then, once told the time
is over, sends one last poll within the finish window. Writes one JSON line of
per-route latencies (ms) and counts.

  exam_load.py HOST PORT PARTICIPANTS_FILE SECONDS FINISH_WINDOW GO_FILE
PARTICIPANTS_FILE lines: token slot_id option_id
GO_FILE appears when the time of every attempt has been set over.
"""
import asyncio
import json
import os
import random
import sys
import time


async def call(reader, writer, host, method, path, token, body=b""):
    head = (f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {token}\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    t0 = time.perf_counter()
    writer.write(head + body)
    await writer.drain()
    status_line = await reader.readline()
    length = 0
    while True:
        line = await reader.readline()
        if line in (b"\r\n", b""):
            break
        k, _, v = line.decode().partition(":")
        if k.lower() == "content-length":
            length = int(v)
    data = await reader.readexactly(length) if length else b""
    status = int(status_line.split()[1]) if status_line else 0
    return status, (time.perf_counter() - t0) * 1000, data


def why(st, data):
    """A failed reply as "status code message", for counting the kinds."""
    try:
        o = json.loads(data)
        return f"{st} {o.get('code', '')} {str(o.get('message', ''))[:60]}"
    except ValueError:
        return f"{st} {data[:40]!r}"


async def participant(host, port, p, seconds, window, go_file, out, start):
    try:
        await run_participant(host, port, p, seconds, window, go_file, out, start)
    except (ConnectionError, asyncio.IncompleteReadError) as e:
        # A dropped connection is a failure of the run, not of the driver.
        out["lost"] = out.get("lost", 0) + 1
        out["lost_why"] = repr(e)


async def run_participant(host, port, p, seconds, window, go_file, out, start):
    token, slot, option = p
    reader, writer = await asyncio.open_connection(host, port)
    offset = random.uniform(0, 5)
    next_delta = start + offset
    next_submit = start + random.uniform(0, 10)
    end = start + seconds
    while True:
        now = time.monotonic()
        t = min(next_delta, next_submit)
        # A participant whose replies lag behind stops at the end of the run
        # too, so none of its calls land after the time has been set over.
        if t >= end or now >= end:
            break
        if t > now:
            await asyncio.sleep(t - now)
        if next_delta <= next_submit:
            st, ms, data = await call(reader, writer, host, "GET", "/api/v1/ujian-peserta/delta", token)
            out["delta"].append(ms)
            out["delta_fail"] += st != 200
            if st != 200:
                k = "delta " + why(st, data)
                out["codes"][k] = out["codes"].get(k, 0) + 1
            next_delta += 5
        else:
            body = json.dumps({"id": slot, "jawab": option}).encode()
            st, ms, data = await call(reader, writer, host, "POST", "/api/v1/ujian-peserta/submit",
                                      token, body)
            out["submit"].append(ms)
            out["submit_fail"] += st != 200
            if st != 200:
                k = "submit " + why(st, data)
                out["codes"][k] = out["codes"].get(k, 0) + 1
            next_submit += 10
    while not os.path.exists(go_file):
        await asyncio.sleep(0.05)
    await asyncio.sleep(random.uniform(0, window))
    st, ms, data = await call(reader, writer, host, "GET", "/api/v1/ujian-peserta/delta", token)
    out["finish"].append(ms)
    out["finish_done"] = max(out["finish_done"], time.time())
    if not (st == 200 and b'"finished":true' in data):
        out["finish_fail"] += 1
        k = "finish " + why(st, data[:200])
        out["codes"][k] = out["codes"].get(k, 0) + 1
    writer.close()


async def main():
    host, port, pfile, seconds, window, go_file = sys.argv[1:7]
    ps = [line.split() for line in open(pfile) if line.strip()]
    out = {"delta": [], "submit": [], "finish": [], "delta_fail": 0, "submit_fail": 0,
           "finish_fail": 0, "finish_done": 0.0, "codes": {}}
    start = time.monotonic() + 2
    await asyncio.gather(*(participant(host, int(port), p, float(seconds), float(window), go_file,
                                       out, start) for p in ps))
    print(json.dumps(out))


asyncio.run(main())
