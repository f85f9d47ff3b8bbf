"""Series element-wise math (ln, log10, exp, sqrt, the trigonometric and
hyperbolic functions) beside NumPy's ufuncs on the same float64 values, at
10^6 and 10^7 rows, in one run. Each line gives the best of interleaved rounds
for tarvo's Series method and NumPy's function, and tarvo's time over NumPy's
(target at most 1.0 for ln, log10, exp and the trigonometric functions).

Inputs are drawn from each function's everyday range (prices, returns,
angles), one in a hundred missing."""

import numpy as np

import tarvo_native as tn
from timing import best_times

SIZES = (1_000_000, 10_000_000)

# name -> (NumPy function, low, high) of uniformly drawn inputs
CASES = {
    "ln": (np.log, 1e-3, 1e4),
    "log10": (np.log10, 1e-3, 1e4),
    "exp": (np.exp, -50.0, 50.0),
    "sqrt": (np.sqrt, 0.0, 1e4),
    "sin": (np.sin, -100.0, 100.0),
    "cos": (np.cos, -100.0, 100.0),
    "tan": (np.tan, -100.0, 100.0),
    "asin": (np.arcsin, -1.0, 1.0),
    "acos": (np.arccos, -1.0, 1.0),
    "atan": (np.arctan, -100.0, 100.0),
    "sinh": (np.sinh, -20.0, 20.0),
    "cosh": (np.cosh, -20.0, 20.0),
    "tanh": (np.tanh, -5.0, 5.0),
}


def main():
    rng = np.random.default_rng(7)
    print(f"{'function':<10}{'rows':>10}{'tarvo':>10}{'numpy':>10} ms{'ratio':>9}")
    for rows in SIZES:
        for name, (fn, low, high) in CASES.items():
            a = rng.uniform(low, high, rows)
            a[::100] = np.nan
            s = tn.DataFrame({"x": a})["x"]
            method = getattr(s, name)
            tarvo, numpy = best_times([method, lambda: fn(a)], 15 if rows < 10**7 else 5)
            print(f"{name:<10}{rows:>10}{tarvo * 1e3:>10.2f}{numpy * 1e3:>10.2f}   {tarvo / numpy:>9.2f}")


if __name__ == "__main__":
    main()
