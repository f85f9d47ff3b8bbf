#pragma once
// Exports of the test-only library read by tests/python through ctypes.
#include <cstddef>
#include <cstdint>

#define TARVO_FFI extern "C" __attribute__((visibility("default")))
