"""Per-call overhead of a bound method of the binding layer against C-API
builtin methods of the same arity (run `make cpp` first: it builds the
test-only extension this script loads).

With TARVO_BASELINE_PYEXT naming the folder of another build of the test
extension (say, one from main), both builds are timed in the same run,
interleaved, and the last column gives this build's time over the other's."""
import glob
import importlib.util
import os
import pathlib
import sys
import timeit

ROOT = pathlib.Path(__file__).resolve().parents[1]
HERE = os.environ.get("TARVO_TEST_PYEXT") or str(ROOT / "build" / "cpp" / "pyext")
BASE = os.environ.get("TARVO_BASELINE_PYEXT")


def load(folder):
    # Two builds of one extension load side by side from their own files.
    path = glob.glob(os.path.join(folder, "_tarvo_hosttest*.so"))[0]
    spec = importlib.util.spec_from_file_location("_tarvo_hosttest", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


N = 1_000_000
ROUNDS = 7
d = {}
i = 7
x = "k"

cases = [
    ("0 args", "w.noop()", "i.bit_length()"),
    ("1 arg", "w.echo(x)", "d.get(x)"),
    ("2 args", "w.pair(x, None)", "d.get(x, None)"),
    # Six typed parameters, five left to their defaults (an int converted, a shared borrow).
    ("1 of 6 typed", "w.describe(7)", "d.get(x)"),
    # No cheap builtin takes keywords: compare the cost a keyword adds instead.
    ("kw - positional", ("w.pair(x, y=None)", "w.pair(x, None)"),
     ('i.to_bytes(1, byteorder="big")', 'i.to_bytes(1, "big")')),
]
builds = {"this": load(HERE)}
if BASE:
    builds["base"] = load(BASE)
envs = {name: {"w": mod.Worked([1.0]), "d": d, "i": i, "x": x} for name, mod in builds.items()}


def ns(stmt, env):
    if isinstance(stmt, tuple):
        return ns(stmt[0], env) - ns(stmt[1], env)
    return timeit.timeit(stmt, globals=env, number=N) / N * 1e9


header = f"{'arity':<16}{'tarvo ns/call':>14}{'builtin ns/call':>17}{'ratio':>8}"
if BASE:
    header += f"{'base ns/call':>14}{'this/base':>11}"
print(header)
for label, ours, builtin in cases:
    best = {name: float("inf") for name in builds}
    t_builtin = float("inf")
    for _ in range(ROUNDS):  # interleaved, so drift in machine load hits every build alike
        for name in builds:
            best[name] = min(best[name], ns(ours, envs[name]))
        t_builtin = min(t_builtin, ns(builtin, envs["this"]))
    row = f"{label:<16}{best['this']:>14.1f}{t_builtin:>17.1f}{best['this'] / t_builtin:>8.2f}"
    if BASE:
        row += f"{best['base']:>14.1f}{best['this'] / best['base']:>11.2f}"
    print(row)
