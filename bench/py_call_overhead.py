"""Per-call overhead of a bound method of the binding layer against C-API
builtin methods of the same arity (run `make cpp` first: it builds the
test-only extension this script loads)."""
import os
import pathlib
import sys
import timeit

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, os.environ.get("TARVO_TEST_PYEXT") or str(ROOT / "build" / "cpp" / "pyext"))
import _tarvo_hosttest as h  # noqa: E402

N = 2_000_000
w = h.Worked([1.0])
d = {}
i = 7
x = "k"

cases = [
    ("0 args", "w.noop()", "i.bit_length()"),
    ("1 arg", "w.echo(x)", "d.get(x)"),
    ("2 args", "w.pair(x, None)", "d.get(x, None)"),
    # No cheap builtin takes keywords: compare the cost a keyword adds instead.
    ("kw - positional", ("w.pair(x, y=None)", "w.pair(x, None)"),
     ('i.to_bytes(1, byteorder="big")', 'i.to_bytes(1, "big")')),
]
env = {"w": w, "d": d, "i": i, "x": x}
print(f"{'arity':<16}{'tarvo ns/call':>14}{'builtin ns/call':>17}{'ratio':>8}")


def ns(stmt):
    if isinstance(stmt, tuple):
        return ns(stmt[0]) - ns(stmt[1])
    return min(timeit.repeat(stmt, globals=env, number=N, repeat=5)) / N * 1e9


for label, ours, builtin in cases:
    t_ours, t_builtin = ns(ours), ns(builtin)
    print(f"{label:<16}{t_ours:>14.1f}{t_builtin:>17.1f}{t_ours / t_builtin:>8.2f}")
