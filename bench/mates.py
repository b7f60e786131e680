#!/usr/bin/env python3
"""How many forced mates an engine finds exactly at a fixed depth.

    python3 bench/mates.py ENGINE [DEPTH] [--hand]

Each position of data/mates.txt is searched by a fresh engine with "go DEPTH"
(12 by default; --hand first sets UseNNUE false). A mate is found exactly when
the last score is "mate N" with the file's N and the move played is one of
the file's mating moves. Prints the misses and the count.
"""
import os
import subprocess
import sys


def search(engine, fen, depth, hand):
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    setup = "setoption name UseNNUE value false\n" if hand else ""
    p.stdin.write(f"{setup}position fen {fen}\ngo depth {depth}\n")
    p.stdin.flush()
    score, best = "none", None
    for line in p.stdout:
        words = line.split()
        if words[:1] == ["info"] and "score" in words:
            i = words.index("score")
            score = " ".join(words[i + 1:i + 3])
        if words[:1] == ["bestmove"]:
            best = words[1] if len(words) > 1 else None
            break
    p.stdin.write("quit\n")
    p.stdin.close()
    p.wait()
    return score, best


def main():
    args = [a for a in sys.argv[1:] if a != "--hand"]
    if not args:
        sys.exit(__doc__.strip())
    engine, depth, hand = args[0], int(args[1]) if len(args) > 1 else 12, "--hand" in sys.argv
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "mates.txt")
    found = total = 0
    for line in open(path):
        if not line.strip() or line.startswith("#"):
            continue
        fen, moves, mating = (f.strip() for f in line.split("|"))
        total += 1
        score, best = search(engine, fen, depth, hand)
        if score == f"mate {moves}" and best in mating.split():
            found += 1
        else:
            print(f"missed: {fen}: mate {moves} ({mating}); got {score}, {best}")
    print(f"{found} of {total} mates found exactly at depth {depth}")


if __name__ == "__main__":
    main()
