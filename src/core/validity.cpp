#include "core/validity.hpp"

#include <algorithm>

namespace tarvo::core {

Bitmap::Bitmap(size_t n, bool all_set) : words((n + 63) / 64, all_set ? ~uint64_t{0} : 0), len(n) {
  if (all_set && (n & 63)) words.back() = (uint64_t{1} << (n & 63)) - 1;
}

Validity Validity::from_bitmap(Bitmap b) {
  if (b.count_set() == b.len) return {};
  // Built non-const: the in-place writers (set, append) cast constness away
  // from a bitmap they hold alone.
  return Validity(std::make_shared<Bitmap>(std::move(b)));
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
    if (!valid) set_upto_ = std::min(set_upto_, row);
    maybe_full_ = maybe_full_ || valid;
    return;
  }
  if (valid) return;
  auto b = full_bits(len);
  b->set(row, false);
  bits_ = std::move(b);
  set_upto_ = row;
}

namespace {

// A bitmap this holder alone may write, covering `len` rows.
std::shared_ptr<Bitmap> unique_bits(std::shared_ptr<const Bitmap>& bits, size_t len) {
  if (!bits) return std::make_shared<Bitmap>(len, true);
  if (bits.use_count() == 1) return std::const_pointer_cast<Bitmap>(bits);
  return std::make_shared<Bitmap>(*bits);
}

void resize_bits(Bitmap& b, size_t len) {
  b.words.resize((len + 63) / 64, 0);
  b.len = len;
}

bool all_set(const Bitmap& b) {
  size_t full = b.len / 64;
  for (size_t w = 0; w < full; ++w)
    if (b.words[w] != ~uint64_t{0}) return false;
  return (b.len & 63) == 0 || b.words[full] == (uint64_t{1} << (b.len & 63)) - 1;
}

}  // namespace

void Validity::append(size_t len, const Validity& more, size_t more_len) {
  if (!bits_ && !more.bits_) return;
  std::shared_ptr<const Bitmap> src = more.bits_;  // keeps a self-append's bits readable
  const bool old_absent = !bits_;
  if (old_absent) set_upto_ = len;
  auto b = unique_bits(bits_, len);
  resize_bits(*b, len + more_len);
  bool clear_added = false;
  for (size_t i = 0; i < more_len; ++i) {
    bool v = !src || src->get(i);
    if (v) b->set(len + i, true);
    else clear_added = true;
  }
  // Without a new clear bit the result is full exactly when the old rows
  // were: always when they had no bitmap, never for a normalised one, and
  // after set() only a scan can tell.
  if (!clear_added && (old_absent || (maybe_full_ && all_set(*b)))) {
    bits_.reset();
    maybe_full_ = false;
    return;
  }
  if (!clear_added && maybe_full_) maybe_full_ = false;  // the scan found a clear bit
  bits_ = std::move(b);
}

std::shared_ptr<Bitmap> Validity::full_bits(size_t len) {
  std::shared_ptr<Bitmap> spare = std::move(spare_);
  if (spare && spare.use_count() == 1 && spare->len == len) return spare;
  return std::make_shared<Bitmap>(len, true);
}

void Validity::drop_full(size_t set_from) {
  if (bits_ && bits_.use_count() == 1 && set_upto_ >= set_from)
    spare_ = std::const_pointer_cast<Bitmap>(std::move(bits_));
  bits_.reset();
  maybe_full_ = false;
  set_upto_ = 0;
}

void Validity::append_missing(size_t len, size_t count) {
  if (count == 0) return;
  if (!bits_) set_upto_ = len;
  auto b = bits_ ? unique_bits(bits_, len) : full_bits(len);
  resize_bits(*b, len + count);  // new bits start clear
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
