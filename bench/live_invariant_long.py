"""The long run of the live invariant and of causality
(tests/python/test_live_invariant.py, tests/python/test_causality.py): every
line of the indicator table with its defaults and several drawn argument
sets, every expression, in every frame kind under every read cadence, 300
appends each, and more prefixes of the batch, over several seeds.

  .venv/bin/python bench/live_invariant_long.py [seeds...]   (default: 39 1 2 3 4)

Prints the pytest summary and the failing cases per seed (about 41,000 cases,
15 to 25 minutes a seed on one core); the exit status is non-zero when a seed
fails. Takes the build from PYTHONPATH / TARVO_TEST_FFI /
TARVO_TEST_PYEXT as the test suite does.
"""
import os
import pathlib
import subprocess
import sys

TESTS = pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"
FILES = [TESTS / "test_live_invariant.py", TESTS / "test_causality.py"]


def main():
    seeds = sys.argv[1:] or ["39", "1", "2", "3", "4"]
    failed = False
    for seed in seeds:
        env = dict(os.environ, TARVO_LIVE_LONG="1", TARVO_LIVE_SEED=seed)
        out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:randomly", "-p", "no:cacheprovider",
                              *map(str, FILES)], env=env, capture_output=True, text=True)
        lines = out.stdout.strip().splitlines()
        failures = [line for line in lines if line.startswith("FAILED")]
        print(f"seed {seed}: {lines[-1] if lines else out.stderr.strip()}", flush=True)
        for line in failures:
            print("   ", line)
        failed |= out.returncode != 0
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
