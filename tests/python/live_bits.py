"""Helpers the live tests share: a slice of bar columns, and equality of float lines bit for bit."""
import numpy as np


def rows(d, a, b):
    return {k: v[a:b].copy() for k, v in d.items()}


def same_bits(got, want):
    """Equal shapes and values, NaN where NaN, and the same sign of every zero."""
    got, want = np.asarray(got, dtype=float), np.asarray(want, dtype=float)
    return (got.shape == want.shape and np.array_equal(got, want, equal_nan=True)
            and np.array_equal(np.signbit(got), np.signbit(want)))
