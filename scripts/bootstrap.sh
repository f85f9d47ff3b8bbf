#!/usr/bin/env bash
# Installs what the build and the tests need, only where it is missing.
# Debian packages through apt; Python packages into .venv beside the sources.
# --bench also installs what only the benchmarks compare against.
set -euo pipefail
bench=0
for a in "$@"; do
  case "$a" in
    --bench) bench=1 ;;
    *) echo "bootstrap: unknown option $a" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."

apt_pkgs=(g++ make libabsl-dev libfmt-dev libgtest-dev libbenchmark-dev tzdata)
# Newer releases move the legacy zone links (US/Eastern, ...) to their own package.
if apt-cache show tzdata-legacy >/dev/null 2>&1; then apt_pkgs+=(tzdata-legacy); fi
missing=()
for p in "${apt_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

PY=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv
fi
# One stamp per requirement set: pip runs again only when the list changes.
reqs=("scikit-build-core>=0.10" "cmake>=3.25" ninja "numpy>=2,<3" "pandas>=3,<4" pyarrow pytest hypothesis)
# Test-only: further consumers and producers of the Arrow capsules.
reqs+=(polars duckdb)
stamp=".venv/.tarvo-reqs"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "${reqs[*]}" ]; then
  .venv/bin/python -m pip install -q --disable-pip-version-check "${reqs[@]}"
  echo "${reqs[*]}" > "$stamp"
fi

# The benchmarks' peers, never needed by the tests.
if [ "$bench" = 1 ]; then
  bench_reqs=("ta-lib>=0.6" "talipp>=2.7,<2.8")
  bench_stamp=".venv/.tarvo-bench-reqs"
  if [ ! -f "$bench_stamp" ] || [ "$(cat "$bench_stamp")" != "${bench_reqs[*]}" ]; then
    .venv/bin/python -m pip install -q --disable-pip-version-check "${bench_reqs[@]}"
    echo "${bench_reqs[*]}" > "$bench_stamp"
  fi
fi
