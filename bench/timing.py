"""Timing shared by the benchmark scripts (imported; running it does nothing)."""
import time


def best_times(fns, rounds):
    """The best time of each function, the functions interleaved per round so
    that drift of a shared machine falls on all of them."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            t0 = time.perf_counter()
            fn()
            best[i] = min(best[i], time.perf_counter() - t0)
    return best
