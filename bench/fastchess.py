#!/usr/bin/env python3
"""Runs fastchess for the match scripts (bench/sprt.sh, net-match.sh,
elo-calibration.sh, wdl-data.sh) and reads what it leaves behind.

  fastchess.py run --fastchess BIN --state FILE --log FILE [--fresh] [--quiet] -- ARGS...
      Plays: fastchess ARGS, or, when FILE (fastchess's own saved state)
      exists, fastchess resuming from it. Its output is appended to the log;
      the terminal gets a progress line now and then and each new warning.
      Ctrl-C, SIGTERM or SIGHUP stop it cleanly: fastchess saves the state,
      so the same command carries on later. Exits with fastchess's status
      (130 when stopped).
  fastchess.py sprt --state FILE --log FILE
      The SPRT summary block of what was played.
  fastchess.py match --state FILE --log FILE
      W/D/L, score, Elo with its margin and each side's faults.

The numbers come from fastchess's own reports in the log: the last one
whose counts are those of the saved state. Faults (illegal moves, time
losses, crashes and stalls) are counted from its "Finished game" lines, each
game once even when a resumed run played it again. Standard library only.
"""

import argparse
import json
import math
import os
import re
import signal
import subprocess
import sys
import time

RESULTS = re.compile(
    r"^Results of (?P<first>.+?) vs (?P<second>.+?) \([^\n]*\n"
    r"Elo: (?P<elo>\S+) \+/- (?P<elo_err>\S+), nElo: (?P<nelo>\S+) \+/- (?P<nelo_err>\S+)\n"
    r"(?:[^\n]*\n)??Games: (?P<games>\d+), Wins: (?P<w>\d+), Losses: (?P<l>\d+), Draws: (?P<d>\d+), "
    r"Points: \S+ \((?P<pct>\S+) %\)\n"
    r"(?:Ptnml\(0-2\): \[(?P<penta>[\d, ]+)\][^\n]*\n)?"
    r"(?:LLR: (?P<llr>\S+) \([^\n]*?\) \((?P<lo>\S+), (?P<hi>\S+)\)[^\n]*\n)?", re.M)
FINISHED = re.compile(r"^Finished game (\d+) \((.+?) vs (.+?)\): \S+ \{(.*)\}", re.M)
FAULT = re.compile(r"(White|Black)( makes an illegal move| loses on time| disconnects|'s connection stalls)")
ACCEPTED = re.compile(r"^SPRT \(.*\) completed - (H[01]) was accepted", re.M)
FAULTS = {" makes an illegal move": "illegal moves", " loses on time": "time losses",
          " disconnects": "crashes", "'s connection stalls": "crashes"}


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def load_state(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def state_counts(state):
    """(first, second, wins, draws, losses, pentanomial) of the saved state, the
    pentanomial as fastchess prints it: pairs scoring 0, 0.5, 1, 1.5 and 2 points."""
    if not state or not state.get("stats"):
        return None
    key, s = next(iter(state["stats"].items()))
    if not s["wins"] + s["draws"] + s["losses"]:
        return None
    first, _, second = key.partition(" vs ")
    penta = [s["penta_LL"], s["penta_LD"], s["penta_WL"] + s["penta_DD"], s["penta_WD"], s["penta_WW"]]
    return first, second, s["wins"], s["draws"], s["losses"], penta


def reports(log):
    out = []
    for m in RESULTS.finditer(log):
        r = m.groupdict()
        r["end"] = m.end()
        for k in ("games", "w", "l", "d"):
            r[k] = int(r[k])
        r["penta"] = [int(x) for x in r["penta"].split(",")] if r["penta"] else None
        out.append(r)
    return out


def matching_report(log, counts):
    """fastchess's last report of exactly the saved games, or None."""
    if not counts:
        return None
    _, _, w, d, l, penta = counts
    for r in reversed(reports(log)):
        if (r["w"], r["d"], r["l"]) == (w, d, l) and r["penta"] in (None, penta):
            return r
    return None


def faults(log, names):
    """Per engine name: illegal moves, time losses, crashes (disconnects and stalls)."""
    last = {}
    for m in FINISHED.finditer(log):
        last[int(m[1])] = m  # a game played again after a resume counts once
    blank = {"illegal moves": 0, "time losses": 0, "crashes": 0}
    count = {n: dict(blank) for n in names}
    for m in last.values():
        fault = FAULT.match(m[4])
        if fault:
            side = m[2] if fault[1] == "White" else m[3]
            count.setdefault(side, dict(blank))[FAULTS[fault[2]]] += 1
    return count


def number(text, signed=True):
    x = float(text) + 0.0  # no "-0.0"
    if math.isnan(x):
        return "nan"
    return f"{x:+.1f}" if signed else f"{x:.1f}"


def fault_text(c, crashes="crashes"):
    return f"illegal moves {c['illegal moves']}, time losses {c['time losses']}, {crashes} {c['crashes']}"


def sprt_summary(state, log):
    counts = state_counts(state)
    cfg = (state or {}).get("sprt", {})
    alpha, beta = cfg.get("alpha", 0.05), cfg.get("beta", 0.05)
    lo, hi = math.log(beta / (1 - alpha)), math.log((1 - beta) / alpha)
    head = (f"SPRT [{cfg.get('elo0', 0):.2f}, {cfg.get('elo1', 0):.2f}] {cfg.get('model', '?')}, "
            f"alpha {alpha:g} beta {beta:g}:")
    first, second, w, d, l, penta = counts
    n = w + d + l
    r = matching_report(log, counts)
    accepted = ACCEPTED.search(log, r["end"]) if r else None
    if r and r["llr"] is not None:
        llr = float(r["llr"])
        if accepted:
            status = accepted[1] + " accepted"
        elif llr >= hi:
            status = "H1 accepted"
        elif llr <= lo:
            status = "H0 accepted"
        else:
            status = "undecided" if n >= 2 * state.get("rounds", 0) else "continue"
        sprt = f"{head} LLR {llr:.2f} ({r['lo']}, {r['hi']}) {status}"
        elo = (f"Elo {number(r['elo'])} +- {number(r['elo_err'], False)} (95%), "
               f"nElo {number(r['nelo'])} +- {number(r['nelo_err'], False)}")
    else:
        # fastchess has not reported these very games (its state was saved
        # after its last report reached the log): the next run reports them.
        sprt = f"{head} LLR n/a ({lo:.2f}, {hi:.2f}) continue"
        elo = "Elo n/a, nElo n/a"
    f = faults(log, (first, second))
    return [sprt,
            f"Games {n}: W {w} D {d} L {l}, pentanomial [{', '.join(map(str, penta))}]",
            elo,
            f"Faults {first}: {fault_text(f[first])}; {second}: {fault_text(f[second])}"]


def match_summary(state, log):
    counts = state_counts(state)
    first, second, w, d, l, _ = counts
    n = w + d + l
    r = matching_report(log, counts)
    lines = [f"games {n}: {first} wins {w}, draws {d}, losses {l}; score {100 * (w + d / 2) / n:.1f}%"]
    if r:
        lines.append(f"Elo {first} - {second}: {number(r['elo'])} +/- {number(r['elo_err'], False)} (95%)")
    else:
        lines.append(f"Elo {first} - {second}: n/a (not reported yet; the same command resumes)")
    f = faults(log, (first, second))
    for name in (first, second):
        lines.append(f"{name}: {fault_text(f[name], 'crashes/hangs')}")
    return lines


def progress(r):
    text = f"  games {r['games']}: W {r['w']} D {r['d']} L {r['l']}"
    if r["llr"] is not None:
        text += f", LLR {r['llr']} ({r['lo']}, {r['hi']})"
    return text + f", Elo {number(r['elo'])} +/- {number(r['elo_err'], False)}"


def run(a):
    state_path, log_path = os.path.abspath(a.state), os.path.abspath(a.log)
    if a.fresh:
        for p in (state_path, log_path):
            if os.path.exists(p):
                os.remove(p)
    state = load_state(state_path)
    if os.path.exists(state_path) and not state:
        sys.exit(f"{state_path} does not parse: move it away to start afresh")
    if state:
        counts = state_counts(state)
        played, total = sum(counts[2:5]) if counts else 0, state.get("rounds", 0) * state.get("games", 2)
        # fastchess would start a decided SPRT's next pair before it stops.
        if played >= total or ACCEPTED.search(read(log_path)):
            print(f"{state_path}: finished ({played} games)", flush=True)
            return 0
        print(f"resuming {state_path}: {played} of {total} games played", flush=True)
        argv = [a.fastchess, "-config", f"file={state_path}"]
    else:
        argv = [a.fastchess, *a.args, "-config", f"outname={state_path}"]

    start = os.path.getsize(log_path) if os.path.exists(log_path) else 0
    log = open(log_path, "a")
    log.write(f"### {time.strftime('%Y-%m-%d %H:%M:%S')} {' '.join(argv)}\n")
    log.flush()

    def child_setup():
        # fastchess saves its state and stops on SIGINT: it gets one when
        # this process dies, however it dies, so that no orphan plays on
        # beside the run that resumes it.
        try:
            import ctypes
            ctypes.CDLL(None).prctl(1, signal.SIGINT)  # PR_SET_PDEATHSIG
        except (OSError, AttributeError):
            pass

    # Its own session: a Ctrl-C at the terminal reaches fastchess once, from
    # here, and never its engines, which would otherwise die mid-game.
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True, preexec_fn=child_setup)
    stopped = []

    def stop(signum, frame):
        if not stopped:
            stopped.append(signum)
            print("stopping: fastchess saves its state, and the same command resumes", file=sys.stderr, flush=True)
            try:
                os.kill(proc.pid, signal.SIGINT)
            except ProcessLookupError:
                pass

    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)

    seen, pending, warned, last_print = start, b"", {}, time.monotonic()
    while True:
        done = proc.poll() is not None
        with open(log_path, "rb") as f:
            f.seek(seen)
            chunk = f.read()
        seen += len(chunk)
        *lines, pending = (pending + chunk).split(b"\n")
        for line in (x.decode("utf-8", errors="replace") for x in lines):
            if line.startswith(("Warning", "Error", "Reason")) or ACCEPTED.match(line):
                # Each kind once: words with digits (moves, times) vary.
                kind = re.sub(r"\w*\d\w*", "#", line)
                warned[kind] = warned.get(kind, 0) + 1
                if warned[kind] == 1:
                    print(line, flush=True)
        if done:
            break
        if not a.quiet and time.monotonic() - last_print > 30:
            last_print = time.monotonic()
            new = reports(tail(log_path, start))
            if new:
                print(progress(new[-1]), flush=True)
        time.sleep(0.5)
    log.close()
    repeats = sum(n - 1 for n in warned.values())
    if repeats:
        print(f"({repeats} more warnings of these kinds in {log_path})", flush=True)
    code = proc.returncode
    if code and not stopped:
        last = tail(log_path, start).strip().splitlines()[-5:]
        print(f"fastchess failed (exit {code}):", *last, sep="\n  ", file=sys.stderr)
    return 130 if stopped else code


def tail(path, start, size=8192):
    """The end of the log since byte `start`: enough for the last report."""
    with open(path, "rb") as f:
        f.seek(max(start, f.seek(0, 2) - size))
        return f.read().decode("utf-8", errors="replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=("run", "sprt", "match"))
    ap.add_argument("--state", required=True, help="fastchess's saved state (its -config file)")
    ap.add_argument("--log", required=True, help="fastchess's output, appended run after run")
    ap.add_argument("--fastchess", help="the fastchess binary (run)")
    ap.add_argument("--fresh", action="store_true", help="forget an earlier run's state and log (run)")
    ap.add_argument("--quiet", action="store_true", help="no progress lines (run)")
    argv = sys.argv[1:]
    rest = argv.index("--") if "--" in argv else len(argv)
    a = ap.parse_args(argv[:rest])
    a.args = argv[rest + 1:]
    if a.what == "run":
        sys.exit(run(a))
    state = load_state(a.state)
    if not state_counts(state):
        sys.exit("no game played")
    print("\n".join((sprt_summary if a.what == "sprt" else match_summary)(state, read(a.log))))


if __name__ == "__main__":
    main()
