#pragma once
// Validity bits of bool, int and str columns. Absent means every row is
// valid; builders return absent for an all-valid or zero-row result, so the
// common column without missing values carries no bitmap at all.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarvo::core {

struct Bitmap {
  std::vector<uint64_t> words;  // ceil(len / 64); bits beyond len stay clear
  size_t len = 0;

  Bitmap() = default;
  // A bitmap of `len` rows, every row set or every row clear.
  Bitmap(size_t len, bool all_set);

  bool get(size_t i) const { return (words[i >> 6] >> (i & 63)) & 1u; }
  void set(size_t i, bool v) {
    uint64_t m = uint64_t{1} << (i & 63);
    if (v) words[i >> 6] |= m;
    else words[i >> 6] &= ~m;
  }
  size_t count_set() const {
    size_t n = 0;
    for (uint64_t w : words) n += static_cast<size_t>(std::popcount(w));
    return n;
  }
  bool operator==(const Bitmap&) const = default;

  // Rows the sequence does not reach stay clear (missing).
  template <class Range>
  static Bitmap from_valid_iter(size_t len, const Range& flags) {
    Bitmap b(len, false);
    size_t i = 0;
    for (auto it = std::begin(flags); i < len && it != std::end(flags); ++it, ++i)
      if (static_cast<bool>(*it)) b.words[i >> 6] |= uint64_t{1} << (i & 63);
    return b;
  }
  // Row i is valid when valid(i) is true.
  template <class F>
  static Bitmap from_fn(size_t len, F&& valid) {
    Bitmap b(len, false);
    for (size_t i = 0; i < len; ++i)
      if (valid(i)) b.words[i >> 6] |= uint64_t{1} << (i & 63);
    return b;
  }
};

class Validity {
 public:
  Validity() = default;  // absent: every row valid
  // A copy shares the bitmap but not the spare one, which its holder alone
  // writes in place.
  Validity(const Validity& o) : bits_(o.bits_), maybe_full_(o.maybe_full_), set_upto_(o.set_upto_) {}
  Validity& operator=(const Validity& o) {
    bits_ = o.bits_;
    maybe_full_ = o.maybe_full_;
    set_upto_ = o.set_upto_;
    spare_.reset();
    return *this;
  }
  Validity(Validity&&) noexcept = default;
  Validity& operator=(Validity&&) noexcept = default;

  bool present() const { return bits_ != nullptr; }
  const Bitmap* bitmap() const { return bits_.get(); }
  // The bitmap as a shared handle (null when absent): while another holder
  // keeps it, the writers below copy it first.
  std::shared_ptr<const Bitmap> shared_bitmap() const { return bits_; }
  bool is_valid(size_t row) const { return !bits_ || bits_->get(row); }
  size_t null_count() const { return bits_ ? bits_->len - bits_->count_set() : 0; }

  // Normalises a freshly built bitmap: all set (or zero rows) gives absent.
  static Validity from_bitmap(Bitmap b);
  template <class Range>
  static Validity from_valid_iter(size_t count, const Range& flags) {
    if (count == 0) return {};
    return from_bitmap(Bitmap::from_valid_iter(count, flags));
  }
  template <class F>
  static Validity from_fn(size_t count, F&& valid) {
    if (count == 0) return {};
    return from_bitmap(Bitmap::from_fn(count, valid));
  }

  // Rows valid in both; `b` covers at least the rows of `a`.
  static Validity and_(const Validity& a, const Validity& b);

  // Marks one row valid or missing in place, unsharing the bitmap first.
  // The one writer that does not normalise.
  void set(size_t row, size_t len, bool valid);

  // In place, for a column of `len` rows growing by `more_len` rows whose
  // validity is `more`: the bits are added to this bitmap (copied first only
  // when shared), so appending costs the new rows, not the old ones.
  void append(size_t len, const Validity& more, size_t more_len);
  // In place: `count` missing rows after the first `len`. Over a spare
  // bitmap (see drop_full) this costs the new rows only.
  void append_missing(size_t len, size_t count);
  // Every row is valid again, the rows from `set_from` on having just been
  // set valid: the bitmap goes, and is kept aside (when held alone and set
  // before `set_from`) so the next missing rows grow it in place instead of
  // building a bitmap as long as the column.
  void drop_full(size_t set_from);

  Validity take(std::span<const size_t> positions) const;
  Validity slice(size_t start, size_t end) const;

  // Same holder of the same bitmap (sharing, not equality).
  bool shares_with(const Validity& o) const { return bits_ && bits_ == o.bits_; }

 private:
  explicit Validity(std::shared_ptr<const Bitmap> b) : bits_(std::move(b)) {}
  std::shared_ptr<const Bitmap> bits_;
  // A present bitmap holds a clear bit unless set() has marked rows valid
  // since it was built; only then can it be all set.
  bool maybe_full_ = false;
  // While bits_ is absent: an all-set bitmap of spare_->len rows that this
  // holder alone keeps (never shared, never read).
  std::shared_ptr<Bitmap> spare_;
  // Every bit of bits_ before this row is set.
  size_t set_upto_ = 0;
  // An all-set bitmap of `len` rows this holder may write: the spare one
  // when it fits, else a new one.
  std::shared_ptr<Bitmap> full_bits(size_t len);
};

}  // namespace tarvo::core
