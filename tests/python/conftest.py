import ctypes
import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def ffi():
    """The test-only C++ library (built by `make cpp`), loaded through ctypes."""
    path = os.environ.get("TARVO_TEST_FFI") or str(ROOT / "build" / "cpp" / "ffi" / "libtarvo_test_ffi.so")
    if not os.path.exists(path):
        pytest.fail(f"test library {path} is missing: run `make cpp` first")
    return ctypes.CDLL(path)


@pytest.fixture(scope="session")
def hostext():
    """The test-only extension `_tarvo_hosttest` (built by `make cpp` into build/cpp/pyext)."""
    import importlib
    import sys

    path = os.environ.get("TARVO_TEST_PYEXT") or str(ROOT / "build" / "cpp" / "pyext")
    if not os.path.isdir(path):
        pytest.fail(f"test extension folder {path} is missing: run `make cpp` first")
    if path not in sys.path:
        sys.path.insert(0, path)
    return importlib.import_module("_tarvo_hosttest")
