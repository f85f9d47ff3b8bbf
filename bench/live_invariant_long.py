"""The long run of the live invariant (tests/python/test_live_invariant.py):
every directive in every frame kind, 400 appends each, over several seeds.

  .venv/bin/python bench/live_invariant_long.py [seeds...]   (default: 39 1 2 3 4)

Prints the pytest summary per seed; the exit status is non-zero when a seed
fails.
"""
import os
import pathlib
import subprocess
import sys

TEST = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "test_live_invariant.py"


def main():
    seeds = sys.argv[1:] or ["39", "1", "2", "3", "4"]
    failed = False
    for seed in seeds:
        env = dict(os.environ, TARVO_LIVE_LONG="1", TARVO_LIVE_SEED=seed)
        out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:randomly", "-p", "no:cacheprovider",
                              str(TEST)], env=env, capture_output=True, text=True)
        lines = out.stdout.strip().splitlines()
        failures = [line for line in lines if line.startswith("FAILED")]
        print(f"seed {seed}: {lines[-1] if lines else out.stderr.strip()}")
        for line in failures:
            print("   ", line)
        failed |= out.returncode != 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
