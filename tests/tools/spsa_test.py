#!/usr/bin/env python3
"""tools/spsa.py against a stand-in fastchess whose games favour the side whose
value lies nearer a target: the run must walk toward it, continue a stopped
run exactly where it stood, and walk the book."""

import json
import glob
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import spsa  # noqa: E402

DRIVER = os.path.join(HERE, "..", "..", "tools", "spsa.py")
TARGETS = {"Up": 80, "Down": 20}

# Takes fastchess's flags as the driver must give them (anything else is an
# error), wins both games of each pair for the engine given first ("plus")
# when its values lie nearer the targets in sum, loses both when farther, and
# logs the opening it was told to start from. At opening 5 (fastchess counts
# from 1) the minus side loses a game on time, which only the game lines tell.
FASTCHESS = textwrap.dedent(f"""\
    #!{sys.executable}
    import sys
    engines, sections, flags, numbers = [], {{}}, set(), {{}}
    current = None
    args = iter(sys.argv[1:])
    for a in args:
        if a == "-engine":
            current = {{}}
            engines.append(current)
        elif a in ("-each", "-openings"):
            current = sections.setdefault(a, {{}})
        elif a in ("-repeat", "-recover"):
            flags.add(a)
            current = None
        elif a in ("-rounds", "-concurrency", "-ratinginterval"):
            numbers[a] = int(next(args))
            current = None
        elif a.startswith("-") or current is None:
            sys.exit(f"unexpected argument {{a}}")
        else:
            key, _, value = a.partition("=")
            current[key] = value
    assert [e["name"] for e in engines] == ["plus", "minus"], engines
    assert all(e["option.TuneNodes"] == "1000" and e["option.UseNNUE"] == "true" for e in engines), engines
    assert sections["-each"]["tc"] == "600+1", sections
    book = sections["-openings"]
    assert book["format"] == "epd" and book["order"] == "sequential" and "-repeat" in flags, (book, flags)
    targets = {TARGETS!r}
    values = [{{n.removeprefix("option."): v for n, v in e.items()}} for e in engines]
    dist = [sum(abs(int(v) - targets[n]) for n, v in side.items() if n in targets) for side in values]
    games = 2 * numbers["-rounds"]
    with open(sys.argv[0] + ".log", "a") as log:
        log.write(book["start"] + "\\n")
    w, l = (games, 0) if dist[0] < dist[1] else (0, games) if dist[0] > dist[1] else (0, 0)
    for g in range(1, games + 1):
        pairing = "plus vs minus" if g % 2 else "minus vs plus"
        ending = "0-1 {{White loses on time (12ms overrun)}}" if book["start"] == "5" and g == 2 else "1/2-1/2 {{Draw}}"
        print(f"Started game {{g}} of {{games}} ({{pairing}})")
        print(f"Finished game {{g}} ({{pairing}}): {{ending}}")
    print("--------------------------------------------------")
    print("Results of plus vs minus (600+1, NULL, NULL, book.epd):")
    print("Elo: 0.00 +/- 0.00, nElo: 0.00 +/- 0.00")
    print("LOS: 50.00 %, DrawRatio: 0.00 %, PairsRatio: 1.00")
    print(f"Games: {{games}}, Wins: {{w}}, Losses: {{l}}, Draws: {{games - w - l}}, Points: 0.0 (0.00 %)")
    print("Ptnml(0-2): [0, 0, 0, 0, 0], WL/DD Ratio: 0.00")
    print("--------------------------------------------------")
""")

PARAMS = "Up, int, 50, 0, 100, 5, 0.05\nDown, int, 50, 0, 100, 5, 0.05\n"


class Driver(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.fastchess = os.path.join(d, "fastchess")
        with open(self.fastchess, "w") as f:
            f.write(FASTCHESS)
        os.chmod(self.fastchess, 0o755)
        self.params = os.path.join(d, "params.txt")
        with open(self.params, "w") as f:
            f.write("noise before the lines\n" + PARAMS)
        # A stand-in tune build: its "spsa" lists the values the driver may tune.
        self.engine = os.path.join(d, "engine")
        with open(self.engine, "w") as f:
            f.write(f"#!{sys.executable}\nprint({PARAMS!r})\n")
        os.chmod(self.engine, 0o755)
        self.book = os.path.join(d, "book.epd")
        with open(self.book, "w") as f:
            f.write("\n".join(["8/8/8/8/8/8/8/K6k w - -"] * 50) + "\n")

    def tearDown(self):
        self.dir.cleanup()

    def run_driver(self, state, *extra, params=None):
        cmd = [sys.executable, DRIVER, "--engine", self.engine, *(["--params", params] if params else []),
               "--fastchess", self.fastchess, "--book", self.book, "--state", state, "--nodes", "1000",
               "--iterations", "40", "--pairs", "2", *extra]
        return subprocess.run(cmd, capture_output=True, text=True, timeout=300)

    def run_to_state(self, state, *extra):
        done = self.run_driver(state, *extra)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(state) as f:
            return json.load(f)

    def test_a_value_the_engine_lacks_is_refused(self):
        typo = os.path.join(self.dir.name, "typo.txt")
        with open(typo, "w") as f:
            f.write(PARAMS + "Upp, int, 50, 0, 100, 5, 0.05\n")
        state = os.path.join(self.dir.name, "typo.json")
        done = self.run_driver(state, params=typo)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("Upp", done.stderr)
        self.assertFalse(os.path.exists(state))

    def test_without_fastchess_it_says_where_to_get_it(self):
        state = os.path.join(self.dir.name, "none.json")
        done = self.run_driver(state, "--fastchess", os.path.join(self.dir.name, "nowhere"))
        self.assertEqual(done.returncode, 2)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn("FASTCHESS=", done.stderr)
        self.assertFalse(os.path.exists(state))

    def test_the_committed_runs_still_load(self):
        for record in sorted(glob.glob(os.path.join(HERE, "..", "..", "tools", "spsa-run*.state.json"))):
            final = os.path.join(self.dir.name, os.path.basename(record) + ".final.txt")
            done = subprocess.run([sys.executable, DRIVER, "--state", record, "--report", "--final", final],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(record) as f:
                state = json.load(f)
            with open(final) as f:
                self.assertIn(f"games: {state['games']} ", f.read())

    def test_skip_leaves_out_the_engines_values_by_prefix(self):
        state = self.run_to_state(os.path.join(self.dir.name, "skip.json"), "--skip", "Do", "--max-rounds", "1")
        self.assertEqual([p["name"] for p in state["params"]], ["Up"])
        self.assertEqual(list(state["theta"]), ["Up"])

    def test_walks_toward_the_better_values_and_resumes_exactly(self):
        whole = self.run_to_state(os.path.join(self.dir.name, "whole.json"), "--params", self.params)
        self.assertEqual(whole["iteration"], 40)
        self.assertEqual(whole["games"], 40 * 4)
        self.assertGreater(whole["theta"]["Up"], 65)
        self.assertLess(whole["theta"]["Down"], 35)
        with open(os.path.join(self.dir.name, "whole.json.final.txt")) as f:
            final = f.read()
        self.assertIn("games: 160", final)
        self.assertIn("1000 nodes a move", final)
        self.assertIn(f"Up, {round(whole['theta']['Up'])}, 50, 0, 100, 5, 0.05", final)
        # Opening 4 comes round twice (iterations 2 and 27); both faults are counted and kept.
        self.assertEqual(whole["faults"], 2)
        with open(os.path.join(self.dir.name, "whole.json.faults.log")) as f:
            kept = f.read()
        self.assertIn("=== iteration 27: 1 fault(s)", kept)
        self.assertIn("(minus vs plus): 0-1 {White loses on time", kept)

        # Stopped after three rounds, then the same command again.
        parts = os.path.join(self.dir.name, "parts.json")
        first = self.run_to_state(parts, "--max-rounds", "3")
        self.assertEqual(first["iteration"], 6)
        self.assertFalse(os.path.exists(parts + ".final.txt"))
        resumed = self.run_to_state(parts)
        self.assertEqual(resumed["theta"], whole["theta"])
        self.assertEqual(resumed["history"], whole["history"])

        # Each iteration takes the next two openings: 80 pairs over a book of
        # 50, the second pass starting again at its top (fastchess's line 1).
        with open(self.fastchess + ".log") as f:
            starts = [int(s) for s in f.read().split()]
        self.assertEqual(sorted(set(starts)), list(range(1, 51, 2)))

    def test_schedule_ends_at_c_end_and_r_end(self):
        cfg = {"iterations": 500, "A": 50, "alpha": 0.602, "gamma": 0.101}
        p = spsa.parse_spsa_lines("RfpMargin, int, 65, 30, 130, 5, 0.002")[0]
        self.assertEqual((p["name"], p["start"], p["min"], p["max"]), ("RfpMargin", 65, 30, 130))
        c_last = spsa.c_at(p, 499, cfg)
        self.assertAlmostEqual(c_last, 5)
        self.assertAlmostEqual(spsa.a_at(p, 499, cfg) / c_last ** 2, 0.002)
        self.assertGreater(spsa.c_at(p, 0, cfg), c_last)
        self.assertGreater(spsa.a_at(p, 0, cfg), spsa.a_at(p, 499, cfg))


if __name__ == "__main__":
    unittest.main()
