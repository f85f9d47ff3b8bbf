/*
 * Pins the sharing rules of Buffer, the offset layout of StrBuffer and the bit layout of Bitmap
 * and Validity. The Buffer tests compare data pointers to tell a shared clone from a copied one,
 * and foreign_buffer ties a flag to the owner's destructor so that the end of a foreign region can
 * be observed. The Validity tests check masks in which a clear bit is a missing row and an absent
 * bitmap means that no row is missing.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/buffer.hpp"
#include "core/strbuf.hpp"
#include "core/validity.hpp"

namespace tarvo::core {
namespace {

// An owner whose destructor records that the foreign memory was released.
struct Tracked {
  std::vector<double> data;
  // Not owned. The flag is written from the destructor, so it must be declared before the buffers
  // that hold the owner.
  bool* released = nullptr;
  ~Tracked() {
    if (released) *released = true;
  }
};

// Moves v into the owner before taking data(), so the pointer refers to memory the owner keeps
// alive. Once the local handle is gone on return, the owner lives as long as the buffer and its
// clones.
Buffer<double> foreign_buffer(std::vector<double> v, bool* released) {
  auto owner = std::make_shared<Tracked>();
  owner->data = std::move(v);
  owner->released = released;
  return Buffer<double>::foreign(owner->data.data(), owner->data.size(), owner);
}

TEST(Buffer, CloneSharesAndWriteCopiesOnce) {
  Buffer<double> a(std::vector<double>{1, 2, 3});
  const double* before = a.data();
  Buffer<double> b = a;  // clone
  EXPECT_EQ(b.data(), before) << "clone copies no element";
  a.make_mut()[0] = 9;
  EXPECT_NE(a.data(), before) << "shared write copies first";
  EXPECT_EQ(b[0], 1) << "clone never sees the write";
  // Taken after the first write, which moved a to storage of its own.
  const double* own = a.data();
  a.make_mut()[1] = 8;
  EXPECT_EQ(a.data(), own) << "sole holder writes in place";
  EXPECT_EQ(a.view().size(), 3u);
}

TEST(Buffer, ForeignIsNeverWrittenAndOwnerReleasedOnCopy) {
  bool released = false;
  auto f = foreign_buffer({1, 2}, &released);
  const double* region = f.data();
  EXPECT_TRUE(f.is_foreign());
  Buffer<double> reader = f;
  // Changes the length as well as the storage: f grows to 3 elements while reader still sees 2 in
  // the old region.
  f.make_mut().push_back(3);
  EXPECT_FALSE(f.is_foreign());
  EXPECT_NE(f.data(), region);
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(reader.size(), 2u);
  EXPECT_EQ(reader.data(), region);
  EXPECT_FALSE(released) << "the other holder still keeps the region";
  reader = Buffer<double>();
  EXPECT_TRUE(released);
}

// With no elements there is nothing to copy, yet make_mut must still let go of the foreign owner.
TEST(Buffer, EmptyForeignMakeMutReleasesOwner) {
  bool released = false;
  auto f = foreign_buffer({}, &released);
  EXPECT_TRUE(f.make_mut().empty());
  EXPECT_TRUE(released);
}

TEST(Buffer, OwnerHandleKeepsExportedStorageUnchanged) {
  Buffer<double> a(std::vector<double>{1, 2});
  // The handle counts as a holder although no second Buffer exists, so the write below has to
  // copy.
  auto handle = a.owner();
  const double* exported = a.data();
  a.make_mut()[0] = 5;
  EXPECT_EQ(exported[0], 1) << "exported memory stays unchanged";
  handle.reset();
  EXPECT_TRUE(a.is_unique());

  bool released = false;
  auto f = foreign_buffer({7}, &released);
  auto h = f.owner();
  f = Buffer<double>();
  EXPECT_FALSE(released);
  h.reset();
  EXPECT_TRUE(released);
}

// A value derived from the elements is kept with the storage: clones see
// it, a write in place drops it, a copying write leaves it with the holders
// of the old storage, and another key does not find it.
TEST(Buffer, DerivedValueFollowsTheStorage) {
  static const char key = 'k', other = 'o';
  Buffer<double> a(std::vector<double>{1, 2});
  EXPECT_EQ(a.derived(&key), nullptr);
  a.keep_derived(&key, std::make_shared<int>(5));
  Buffer<double> b = a;
  ASSERT_NE(b.derived(&key), nullptr);
  // The value comes back untyped, so the cast must name the type that was stored.
  EXPECT_EQ(*static_cast<const int*>(b.derived(&key).get()), 5);
  EXPECT_EQ(b.derived(&other), nullptr);

  b.make_mut()[0] = 3;  // shared: copies
  EXPECT_EQ(b.derived(&key), nullptr);
  EXPECT_NE(a.derived(&key), nullptr);
  // Taking mutable access is enough to drop the value, even though no element is written.
  a.make_mut();  // sole holder: in place
  EXPECT_EQ(a.derived(&key), nullptr);

  bool released = false;
  auto f = foreign_buffer({1}, &released);
  f.keep_derived(&key, std::make_shared<int>(1));
  // The temporary clone dies at the end of this statement, which leaves f the sole holder again
  // before make_mut.
  EXPECT_NE(Buffer<double>(f).derived(&key), nullptr);
  f.make_mut();
  EXPECT_EQ(f.derived(&key), nullptr);
  EXPECT_TRUE(released);
}

// String i spans offsets[i] to offsets[i + 1], so there is one offset more than strings and the
// empty string repeats its start: 0, 1, 1, 3.
TEST(StrBuffer, OffsetsAndRoundTrip) {
  auto s = StrBuffer::from_iter({"a", "", "bc"});
  EXPECT_EQ(std::vector<int64_t>(s.offsets.begin(), s.offsets.end()), (std::vector<int64_t>{0, 1, 1, 3}));
  EXPECT_EQ(s.bytes.size(), 3u);
  EXPECT_EQ(s.to_vec(), (std::vector<std::string>{"a", "", "bc"}));
  EXPECT_EQ(StrBuffer().len(), 0u);
  EXPECT_EQ(StrBuffer::from_iter({}).len(), 0u);
}

TEST(Bitmap, FromValidIterShortSequenceLeavesRowsMissing) {
  std::vector<bool> flags{true, true};
  // Two flags for five rows: bits 0 and 1 are set, and rows 2 to 4 stay clear, hence missing.
  auto b = Bitmap::from_valid_iter(5, flags);
  EXPECT_EQ(b.words.size(), 1u);
  EXPECT_EQ(b.words[0], 0b11u);
  EXPECT_EQ(Bitmap(65, true).words, (std::vector<uint64_t>{~uint64_t{0}, 1}));
}

TEST(Validity, NormalForm) {
  EXPECT_FALSE(Validity::from_bitmap(Bitmap(0, false)).present());
  EXPECT_FALSE(Validity::from_bitmap(Bitmap(70, true)).present());
  EXPECT_TRUE(Validity::from_bitmap(Bitmap(3, false)).present());
  std::vector<size_t> none;
  auto v = Validity::from_bitmap(Bitmap(3, false));
  EXPECT_FALSE(v.take(none).present());
  // The second argument is an end, not a length: rows 1 to 1 are empty and normalise to absent,
  // whereas a length of 1 would keep a missing row.
  EXPECT_FALSE(v.slice(1, 1).present());
  EXPECT_EQ(v.slice(0, 2).null_count(), 2u);
}

TEST(Validity, SetBuildsAndUnshares) {
  Validity v;
  // An absent validity stores no length, so the caller passes it. Marking a row valid there needs
  // no bitmap.
  v.set(3, 64, true);
  EXPECT_FALSE(v.present());
  v.set(3, 64, false);
  ASSERT_TRUE(v.present());
  EXPECT_EQ(v.bitmap()->words, (std::vector<uint64_t>{~uint64_t{0} & ~(uint64_t{1} << 3)}));

  Validity w;
  // Row 64 is bit 0 of the second word; the bits past the length stay zero.
  w.set(0, 65, false);
  EXPECT_EQ(w.bitmap()->words, (std::vector<uint64_t>{~uint64_t{1}, 1}));

  Validity snapshot = w;
  w.set(0, 65, true);
  EXPECT_TRUE(w.present()) << "set does not normalise";
  EXPECT_EQ(w.null_count(), 0u);
  EXPECT_FALSE(snapshot.is_valid(0)) << "a shared bitmap is copied before the write";
}

TEST(Validity, And) {
  Validity a, b;
  a.set(0, 4, false);
  b.set(2, 4, false);
  auto both = Validity::and_(a, b);
  EXPECT_EQ(both.null_count(), 2u);
  EXPECT_FALSE(both.is_valid(0));
  EXPECT_FALSE(both.is_valid(2));
  EXPECT_TRUE(Validity::and_(a, Validity()).shares_with(a));
  // These writes leave two present bitmaps with no clear bit, so and_ itself has to normalise.
  a.set(0, 4, true);
  b.set(2, 4, true);
  EXPECT_FALSE(Validity::and_(a, b).present()) << "two all-set bitmaps give absent";
}

TEST(Validity, AppendInPlace) {
  Validity none;
  none.append(3, Validity(), 2);
  EXPECT_FALSE(none.present()) << "two absent validities stay absent";

  Validity a;
  a.set(1, 3, false);
  Validity snap = a;
  Validity b;
  b.set(0, 70, false);
  // Row 0 of b lands at row 3, and b's rows from 61 on cross into the second word.
  a.append(3, b, 70);
  ASSERT_TRUE(a.present());
  EXPECT_EQ(a.bitmap()->len, 73u);
  EXPECT_EQ(a.bitmap()->words.size(), 2u);
  EXPECT_EQ(a.null_count(), 2u);
  EXPECT_FALSE(a.is_valid(1));
  EXPECT_FALSE(a.is_valid(3));
  EXPECT_TRUE(a.is_valid(72));
  EXPECT_EQ(snap.bitmap()->len, 3u) << "a shared bitmap is copied, not grown";

  // An unnormalised all-set bitmap plus valid rows normalises to absent.
  Validity c;
  c.set(0, 2, false);
  c.set(0, 2, true);
  c.append(2, Validity(), 5);
  EXPECT_FALSE(c.present());

  // A scan that finds a clear bit keeps the bitmap; later appends need none.
  Validity e;
  e.set(0, 3, false);
  e.set(1, 3, false);
  e.set(0, 3, true);
  e.append(3, Validity(), 2);
  ASSERT_TRUE(e.present());
  EXPECT_EQ(e.null_count(), 1u);
  e.append(5, Validity(), 1);
  EXPECT_EQ(e.bitmap()->len, 6u);

  Validity d;
  // Rows 0 and 1 had no bitmap, so one is built with them valid before rows 2 to 4 are added as
  // missing.
  d.append_missing(2, 3);
  EXPECT_EQ(d.null_count(), 3u);
  EXPECT_TRUE(d.is_valid(1));
  d.append_missing(5, 0);
  EXPECT_EQ(d.bitmap()->len, 5u);
}

TEST(Validity, SelfAppendReadsOldBits) {
  Validity a;
  a.set(0, 2, false);
  // Source and destination are one object, so the old two rows must be read as they were: row 2
  // repeats row 0 and row 3 repeats row 1.
  a.append(2, a, 2);
  EXPECT_EQ(a.null_count(), 2u);
  EXPECT_FALSE(a.is_valid(2));
  EXPECT_TRUE(a.is_valid(3));
}

}  // namespace
}  // namespace tarvo::core
