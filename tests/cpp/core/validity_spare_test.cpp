// Placeholder rows of a column whose bitmap went away when every row became
// valid: the bitmap kept aside is grown in place, never seen by copies, and
// never reused when rows before the new ones were missing.
#include <gtest/gtest.h>

#include "core/validity.hpp"

namespace tarvo::core {
namespace {

TEST(ValiditySpare, PlaceholderRowsGrowTheKeptBitmapInPlace) {
  Validity v;
  v.append_missing(100, 1);
  const Bitmap* first = v.bitmap();
  v.set(100, 101, true);
  v.drop_full(100);
  EXPECT_FALSE(v.present());
  for (size_t len = 101; len < 300; ++len) {
    v.append_missing(len, 1);
    ASSERT_TRUE(v.present());
    EXPECT_EQ(v.bitmap(), first) << len;  // the same bitmap, grown
    EXPECT_EQ(v.null_count(), 1u);
    EXPECT_FALSE(v.is_valid(len));
    EXPECT_TRUE(v.is_valid(len - 1));
    v.set(len, len + 1, true);
    v.drop_full(len);
  }
}

TEST(ValiditySpare, CopiesNeverSeeTheGrowth) {
  Validity v;
  v.append_missing(10, 1);
  Validity held = v;  // a Series read while the row was missing
  v.set(10, 11, true);
  v.drop_full(10);
  v.append_missing(11, 2);
  ASSERT_TRUE(held.present());
  EXPECT_EQ(held.bitmap()->len, 11u);
  EXPECT_EQ(held.null_count(), 1u);
  EXPECT_EQ(v.null_count(), 2u);
  EXPECT_TRUE(v.is_valid(10));

  // A copy of a column without a bitmap does not take the kept one.
  Validity w;
  w.append_missing(8, 1);
  w.set(8, 9, true);
  w.drop_full(8);
  Validity c = w;
  c.append_missing(9, 1);
  w.append_missing(9, 3);
  EXPECT_EQ(c.null_count(), 1u);
  EXPECT_EQ(w.null_count(), 3u);
  EXPECT_NE(c.bitmap(), w.bitmap());
}

TEST(ValiditySpare, ABitmapWithMissingRowsBeforeTheSetOnesIsNotKept) {
  Validity v;
  v.set(3, 10, false);  // row 3 missing
  v.append_missing(10, 1);
  v.set(10, 11, true);
  v.drop_full(10);  // the caller declares every row valid
  v.append_missing(11, 1);
  EXPECT_EQ(v.null_count(), 1u);
  EXPECT_TRUE(v.is_valid(3));
  EXPECT_FALSE(v.is_valid(11));
}

}  // namespace
}  // namespace tarvo::core
