#!/usr/bin/env python3
"""Pictures of training, as PNG files.

  plot-training.py loss NET.nnue.csv OUT.png
      training and validation loss by epoch, from the log dravlin-train
      writes beside its net (docs/trainer.md#the-epoch-log)
  plot-training.py ladder LADDER.csv OUT.png
      the generations' Elo, from lines "name,elo,error,against" (# starts a
      comment; nets/ladder.csv): each net stands its measured Elo above the
      one it was measured against, a reference that is no line stands at 0
"""
import csv
import os
import sys
import textwrap


def die(message):
    sys.exit(f"plot-training.py: {message}")


try:
    import matplotlib
    matplotlib.use("Agg")  # files only: no display needed
    import matplotlib.pyplot as plt
except ImportError:
    hint = "" if sys.executable == "/usr/bin/python3" else \
        f" and run the script with /usr/bin/python3 (this is {sys.executable})"
    die(f"matplotlib is missing: install Debian's python3-matplotlib (apt-get install python3-matplotlib){hint}")


def loss(src, out):
    with open(src, newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows or not {"epoch", "train_loss", "validation_loss", "lr"} <= set(rows[0]):
        die(f"{src}: not an epoch log with epochs (header epoch,train_loss,validation_loss,lr,seconds)")
    epochs = [int(r["epoch"]) for r in rows]
    fig, ax = plt.subplots(figsize=(7, 4.5))
    ax.plot(epochs, [float(r["train_loss"]) for r in rows], marker=".", label="training loss")
    validated = [(e, float(r["validation_loss"])) for e, r in zip(epochs, rows) if r["validation_loss"]]
    if validated:
        ax.plot(*zip(*validated), marker=".", label="validation loss")
    ax.set(xlabel="epoch", ylabel="loss (mean squared error)", title=os.path.basename(src))
    ax.grid(alpha=0.3)
    # The rate on its own axis: a drop in the loss at a drop of the rate is the schedule's doing.
    rate = ax.twinx()
    rate.plot(epochs, [float(r["lr"]) for r in rows], color="grey", linestyle=":", drawstyle="steps-mid",
              label="learning rate")
    rate.set(ylabel="learning rate", yscale="log")
    lines = ax.get_legend_handles_labels(), rate.get_legend_handles_labels()
    ax.legend(lines[0][0] + lines[1][0], lines[0][1] + lines[1][1])
    fig.tight_layout()
    fig.savefig(out, dpi=100)


def ladder(src, out):
    rows = []
    with open(src, newline="") as f:
        for n, fields in enumerate(csv.reader(f), 1):
            if not fields or fields[0].lstrip().startswith("#"):
                continue
            try:
                name, elo, error, against = (x.strip() for x in fields)
                value, margin = float(elo), float(error)
                if not name or not against:
                    raise ValueError
                sign = "" if elo[0] in "+-" else "+"
                rows.append((name, value, margin, against, f"{sign}{elo} ± {error}"))
            except ValueError:
                die(f"{src}:{n}: expected name,elo,error,against")
    if not rows:
        die(f"{src}: no nets")
    names = [r[0] for r in rows]
    # Independent matches: their margins add in quadrature up the ladder.
    level = {}
    for name, elo, error, against, _ in rows:
        if against in names and against not in level:
            die(f"{src}: {name} is measured against {against}, which must come before it")
        base, base_error = level.get(against, (0.0, 0.0))
        level[name] = (base + elo, (base_error ** 2 + error ** 2) ** 0.5)
    references = list(dict.fromkeys(r[3] for r in rows if r[3] not in names))
    fig, ax = plt.subplots(figsize=(8, 4.5))
    x = range(len(references) + len(rows))
    ax.errorbar(x, [0] * len(references) + [level[n][0] for n in names],
                yerr=[0] * len(references) + [level[n][1] for n in names], fmt="o", capsize=5)
    for i, (name, _, _, against, measured) in enumerate(rows, len(references)):
        label = measured + "\n" + textwrap.fill(f"against {against}", 20, break_on_hyphens=False)
        ax.annotate(label, (i, level[name][0]), textcoords="offset points", xytext=(8, -4), fontsize=8)
    ax.set_xticks(list(x), [textwrap.fill(n, 14, break_on_hyphens=False) for n in references + names])
    ax.set_xlim(-0.5, len(x) - 0.1)
    ax.set(ylabel=f"Elo above {references[0]}" if len(references) == 1 else "Elo", title="Elo ladder")
    ax.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    fig.savefig(out, dpi=100)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("loss", "ladder"):
        sys.exit(__doc__)
    try:
        (loss if sys.argv[1] == "loss" else ladder)(sys.argv[2], sys.argv[3])
    except OSError as e:
        die(e)
    except (ValueError, TypeError) as e:  # a damaged line
        die(f"{sys.argv[2]}: {e}")
