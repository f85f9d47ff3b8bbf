/*
 * Keeps one static block whose address every empty_block() call returns.
 */
#include "arrow/array.hpp"

namespace tarvo::arrow {

const void* empty_block() {
  alignas(64) static const uint8_t block[kEmptyBlockBytes] = {};
  return block;
}

}  // namespace tarvo::arrow
