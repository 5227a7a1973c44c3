"""Load driver of bench/exam-entry: runs the server per cache setting, takes
2,000 participants through sign-in, today's list and enrolment with 50
clients, replays the same statements with pgbench and prints the table."""

import argparse
import glob
import http.client
import json
import os
import re
import subprocess
import threading
import time

ap = argparse.ArgumentParser()
for name in ("work", "serve-cpus", "load-cpus"):
    ap.add_argument("--" + name, required=True)
for name in ("port", "pgport", "oid", "n", "clients", "seconds"):
    ap.add_argument("--" + name, type=int, required=True)
a = ap.parse_args()
PSQL = ["psql", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p", str(a.pgport), "-U", "postgres"]
PER_CLIENT = a.n // a.clients


def sql(db, text):
    return subprocess.run(PSQL + ["-d", db, "-tAc", text], check=True, capture_output=True,
                          text=True).stdout.strip()


def stmt_total():
    return int(sql("postgres", f"SELECT coalesce(sum(calls), 0) FROM pg_stat_statements WHERE dbid = {a.oid}"))


def stmt_reset():
    sql("postgres", "SELECT pg_stat_statements_reset()")


server = None


def start_server(cache):
    global server
    env = os.path.join(a.work, "server.env")
    with open(os.path.join(a.work, "base.env")) as f, open(env, "w") as out:
        out.write(f.read() + f"SERVER_CACHE_IN_EXAM_ENABLE={cache}\n")
    os.chmod(env, 0o600)
    server = subprocess.Popen(["taskset", "-c", a.serve_cpus, "build/server", "-env", env],
                              stdout=open(os.path.join(a.work, "server.out"), "w"),
                              stderr=open(os.path.join(a.work, "server.err"), "w"))
    for _ in range(200):
        try:
            c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=2)
            c.request("GET", "/api/v1/matrix")
            if c.getresponse().status == 200:
                return
        except OSError:
            pass
        if server.poll() is not None:
            break
        time.sleep(0.1)
    raise SystemExit("exam-entry: server did not start: " + open(os.path.join(a.work, "server.err")).read())


def stop_server():
    server.terminate()
    server.wait()


def hwm_reset():
    try:
        with open(f"/proc/{server.pid}/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def hwm_kib():
    for line in open(f"/proc/{server.pid}/status"):
        if line.startswith("VmHWM"):
            return int(line.split()[1])
    return 0


class Client:
    def __init__(self):
        self.c = http.client.HTTPConnection("127.0.0.1", a.port, timeout=30)

    def call(self, method, path, body=None, token=None):
        headers = {}
        if body is not None:
            headers["Content-Type"] = "application/json"
        if token:
            headers["Authorization"] = "Bearer " + token
        t0 = time.perf_counter()
        self.c.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
        r = self.c.getresponse()
        data = r.read()
        dt = time.perf_counter() - t0
        if r.status != 200:
            raise RuntimeError(f"{method} {path}: {r.status} {data[:300]!r}")
        return json.loads(data), dt


def signin(c, i, tokens):
    out, dt = c.call("POST", "/api/v1/token-peserta/generate",
                     {"no_ujian": f"N{100000 + i}", "password": f"pw{i}", "device_id": f"dev-{i}"})
    tokens[i] = out["data"]["token"]
    return dt


def listing(c, i, tokens):
    out, dt = c.call("GET", "/api/v1/ujian-peserta/jadwal", token=tokens[i])
    if len(out["data"]) != 1 or not out["data"][0]["allow"]:
        raise RuntimeError(f"list of p-{i}: {out['data']}")
    return dt


def enrol(c, i, tokens):
    room = 0 if i == 0 else 1 + (i - 1) // 40
    _, dt = c.call("POST", "/api/v1/ujian-peserta/enroll", {"jadwal_id": f"j-{room % 4}", "token": "QWERT"},
                   token=tokens[i])
    return dt


PHASES = [("sign-in", signin), ("list", listing), ("enrol", enrol)]


def run_phase(fn, tokens):
    lat, errors = [], []
    lock = threading.Lock()

    def work(k):
        c = Client()
        mine = []
        try:
            for i in range(1 + k * PER_CLIENT, 1 + (k + 1) * PER_CLIENT):
                mine.append(fn(c, i, tokens))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(str(e))
        with lock:
            lat.extend(mine)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(a.clients)]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.perf_counter() - t0
    if errors:
        raise SystemExit("exam-entry: " + errors[0])
    lat.sort()
    return wall, len(lat), lat


def pct(lat, p):
    return lat[min(len(lat) - 1, int(len(lat) * p / 100))] * 1000


def capture(tokens):
    """The statements of participant 0's request of each phase, with values."""
    log = os.path.join(a.work, "pg", "postgres.log")
    sql("postgres", "ALTER SYSTEM SET log_statement = 'all'")
    sql("postgres", "SELECT pg_reload_conf()")
    time.sleep(0.5)
    scripts = {}
    c = Client()
    for name, fn in PHASES:
        mark = len(open(log, errors="replace").read().splitlines())
        fn(c, 0, tokens)
        time.sleep(0.3)
        lines = open(log, errors="replace").read().splitlines()[mark:]
        scripts[name] = replay_script(lines)
    sql("postgres", "ALTER SYSTEM RESET log_statement")
    sql("postgres", "SELECT pg_reload_conf()")
    return scripts


UUID = re.compile(r"'[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}'")


def replay_script(lines):
    stmts = []
    for line in lines:
        m = re.search(r"LOG:  (?:execute [^:]*|statement): (.*)$", line)
        if m:
            stmts.append([m.group(1).strip(), ""])
            continue
        m = re.search(r"DETAIL:  parameters: (.*)$", line)
        if m and stmts:
            stmts[-1][1] = m.group(1)
    out = []
    for text, params in stmts:
        if "pg_" in text or text.upper().startswith(("SET", "RESET")):
            continue
        values = dict(re.findall(r"\$(\d+) = ('(?:[^']|'')*'|NULL)", params))
        text = re.sub(r"\$(\d+)", lambda v: values.get(v.group(1), v.group(0)), text)
        text = " ".join(text.split())
        if text.upper().startswith("INSERT INTO SISWA_UJIANS"):
            # A participant and id of the reference's own, so the unique pair
            # never refuses a replayed enrolment.
            text = UUID.sub("'r-:r'", text).replace("'p-0'", "'ref-:r'")
        text = text.replace("'p-0'", "'p-:n'").replace("'N100000'", "'N:u'")
        text = text.replace("'dev-0'", "'dev-:n'").replace("'d-0'", "'d-:n'")
        out.append(text + ";")
    if not out:
        raise SystemExit("exam-entry: no statements read from the log")
    return ("\\set n random(1, %d)\n\\set u 100000 + :n\n\\set r random(1, 1000000000000)\n" % a.n
            + "\n".join(out) + "\n")


def pgbench(name, script):
    path = os.path.join(a.work, f"{name}.sql")
    open(path, "w").write(script)
    for f in glob.glob(os.path.join(a.work, "pgbench_log.*")):
        os.remove(f)
    stmt_reset()
    r = subprocess.run(["taskset", "-c", a.load_cpus, "pgbench", "-n", "-l", "-h", "127.0.0.1", "-p",
                        str(a.pgport), "-U", "postgres", "-c", str(a.clients), "-j", "4", "-T",
                        str(a.seconds), "-f", path, "bench"], cwd=a.work, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit("exam-entry: pgbench failed: " + r.stdout + r.stderr)
    tx = int(re.search(r"number of transactions actually processed: (\d+)", r.stdout).group(1))
    rate = float(re.search(r"tps = ([0-9.]+) \(without initial connection time\)", r.stdout).group(1))
    lat = sorted(int(l.split()[2]) / 1e6 for f in glob.glob(os.path.join(a.work, "pgbench_log.*"))
                 for l in open(f))
    return rate, pct(lat, 50), pct(lat, 99), stmt_total() / tx


def reset_state():
    sql("bench", "DELETE FROM siswa_ujians; UPDATE pesertas SET api_token = NULL, login_at = NULL; "
                 "UPDATE devices SET peserta_id = NULL")


rows = []
refs = None
for cache in ("false", "true"):
    reset_state()
    start_server(cache)
    tokens = {}
    total = 0.0
    try:
        for name, fn in PHASES:
            hwm_reset()
            stmt_reset()
            wall, count, lat = run_phase(fn, tokens)
            total += wall
            rows.append((f"{name}, cache {'on' if cache == 'true' else 'off'}", count / wall, pct(lat, 50),
                         pct(lat, 99), stmt_total() / count, hwm_kib() / 1024, name))
        attempts = int(sql("bench", "SELECT count(*) FROM siswa_ujians"))
        if attempts != a.n:
            raise SystemExit(f"exam-entry: {attempts} attempts for {a.n} participants")
        rows.append((f"  all {a.n} in, cache {'on' if cache == 'true' else 'off'}: {total:.1f} s"
                     f" (aim < 60 s: {'met' if total < 60 else 'not met'})", None))
        if refs is None:
            refs = {name: pgbench(name, s) for name, s in capture(tokens).items()}
    finally:
        stop_server()

print(f"{'run (' + str(a.clients) + ' clients)':<40} {'req/s':>9} {'p50 ms':>8} {'p99 ms':>8}"
      f" {'stmt/req':>8} {'VmHWM MiB':>10} {'ratio':>6}  aim")
for r in rows:
    if r[1] is None:
        print(r[0])
        continue
    label, rate, p50, p99, stmts, mem, phase = r
    ref = refs[phase][0]
    x = rate / ref
    aim = ("met" if x >= 0.8 and p99 < 50 else "not met")
    print(f"{label:<40} {rate:>9.0f} {p50:>8.2f} {p99:>8.2f} {stmts:>8.2f} {mem:>10.1f} {x:>5.2f}x"
          f"  >=0.8x, p99<50ms: {aim}")
for name, _ in PHASES:
    rate, p50, p99, stmts = refs[name]
    print(f"{'  ref: pgbench, ' + name + ' statements':<40} {rate:>9.0f} {p50:>8.2f} {p99:>8.2f}"
          f" {stmts:>8.2f} {'-':>10}")
