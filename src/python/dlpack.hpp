#pragma once
// The DLPack exchange records, written out from the published ABI (the
// legacy DLManagedTensor and the versioned record of DLPack 1.0). Field
// order, widths and codes must match what every consumer reads.
#include <cstdint>

namespace tarvo::python::dlpack {

// DLDeviceType: only the CPU is ever exported.
inline constexpr int32_t kDLCPU = 1;

// DLDataTypeCode values used here.
inline constexpr uint8_t kDLInt = 0;
inline constexpr uint8_t kDLFloat = 2;
inline constexpr uint8_t kDLBool = 6;

// DLManagedTensorVersioned::flags bits.
inline constexpr uint64_t kFlagReadOnly = uint64_t{1} << 0;
inline constexpr uint64_t kFlagIsCopied = uint64_t{1} << 1;

struct DLDevice {
  int32_t device_type;  // a DLDeviceType (C enum, int-sized)
  int32_t device_id;
};

struct DLDataType {
  uint8_t code;
  uint8_t bits;
  uint16_t lanes;
};

struct DLTensor {
  void* data;
  DLDevice device;
  int32_t ndim;
  DLDataType dtype;
  int64_t* shape;
  int64_t* strides;  // null: compact row-major
  uint64_t byte_offset;
};

struct DLManagedTensor {
  DLTensor dl_tensor;
  void* manager_ctx;
  void (*deleter)(DLManagedTensor* self);
};

struct DLPackVersion {
  uint32_t major;
  uint32_t minor;
};

struct DLManagedTensorVersioned {
  DLPackVersion version;
  void* manager_ctx;
  void (*deleter)(DLManagedTensorVersioned* self);
  uint64_t flags;
  DLTensor dl_tensor;
};

static_assert(sizeof(DLDevice) == 8 && sizeof(DLDataType) == 4);
static_assert(sizeof(DLTensor) == 48 && sizeof(DLManagedTensor) == 64 && sizeof(DLManagedTensorVersioned) == 80,
              "DLPack records must keep the published 64-bit layout");

}  // namespace tarvo::python::dlpack
