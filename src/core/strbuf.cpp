/*
 * Converts between separate strings and the packed offsets-and-bytes form; from_iter empties its
 * strings as it goes, while to_vec copies each row out through get().
 */
#include "core/strbuf.hpp"

namespace tarvo::core {

StrBuffer StrBuffer::from_iter(std::vector<std::string> strings) {
  size_t total = 0;
  for (const auto& s : strings) total += s.size();
  std::vector<int64_t> offs;
  offs.reserve(strings.size() + 1);
  // The strings "ab", "", "c" give offsets 0, 2, 2, 3: an empty string repeats an offset.
  offs.push_back(0);
  std::vector<uint8_t> data;
  data.reserve(total);
  for (auto& s : strings) {
    data.insert(data.end(), s.begin(), s.end());
    offs.push_back(static_cast<int64_t>(data.size()));
    std::string().swap(s);  // release each string once copied
  }
  return StrBuffer(Buffer<int64_t>(std::move(offs)), Buffer<uint8_t>(std::move(data)));
}

std::vector<std::string> StrBuffer::to_vec() const {
  std::vector<std::string> out;
  size_t n = len();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.emplace_back(get(i));
  return out;
}

}  // namespace tarvo::core
