#include "core/validity.hpp"

namespace tarvo::core {

Bitmap::Bitmap(size_t n, bool all_set) : words((n + 63) / 64, all_set ? ~uint64_t{0} : 0), len(n) {
  if (all_set && (n & 63)) words.back() = (uint64_t{1} << (n & 63)) - 1;
}

Validity Validity::from_bitmap(Bitmap b) {
  if (b.count_set() == b.len) return {};
  return Validity(std::make_shared<const Bitmap>(std::move(b)));
}

Validity Validity::and_(const Validity& a, const Validity& b) {
  if (!a.bits_) return b;
  if (!b.bits_) return a;
  size_t n = a.bits_->len;
  if (n == 0) return {};
  Bitmap r(n, false);
  for (size_t w = 0; w < r.words.size(); ++w) r.words[w] = a.bits_->words[w] & b.bits_->words[w];
  if (n & 63) r.words.back() &= (uint64_t{1} << (n & 63)) - 1;
  return from_bitmap(std::move(r));
}

void Validity::set(size_t row, size_t len, bool valid) {
  if (bits_) {
    std::shared_ptr<Bitmap> own;
    if (bits_.use_count() == 1) own = std::const_pointer_cast<Bitmap>(bits_);
    else own = std::make_shared<Bitmap>(*bits_);
    own->set(row, valid);
    bits_ = std::move(own);
    return;
  }
  if (valid) return;
  auto b = std::make_shared<Bitmap>(len, true);
  b->set(row, false);
  bits_ = std::move(b);
}

Validity Validity::take(std::span<const size_t> positions) const {
  if (!bits_ || positions.empty()) return {};
  const Bitmap& src = *bits_;
  return from_bitmap(Bitmap::from_fn(positions.size(), [&](size_t j) { return src.get(positions[j]); }));
}

Validity Validity::slice(size_t start, size_t end) const {
  if (!bits_ || start == end) return {};
  const Bitmap& src = *bits_;
  return from_bitmap(Bitmap::from_fn(end - start, [&](size_t i) { return src.get(start + i); }));
}

}  // namespace tarvo::core
