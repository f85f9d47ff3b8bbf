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
