/*
 * Checks that short texts cut at their capacity, edit in place and keep bytes above 7Fh as they
 * are.
 */
#include "base/short_text.h"

#include <gtest/gtest.h>

TEST(ShortText, AppendDropsWhatPassesTheCapacity) {
  BasicShortText<5> t("abc");
  t += "defg";
  EXPECT_EQ(t, "abcde");
  ShortText wide(std::string(300, 'x'));
  EXPECT_EQ(wide.size(), 255u);
}

TEST(ShortText, EraseInsertAndSubKeepTheBytes) {
  ShortText t("hello world");
  t.Erase(0, 6);
  EXPECT_EQ(t, "world");
  t.Insert(0, "big ");
  EXPECT_EQ(t, "big world");
  EXPECT_EQ(t.Sub(4, 3), "wor");
  EXPECT_EQ(t.Sub(40), "");
  BasicShortText<4> small("abcd");
  // Of the old tail "bcd" only one byte still fits behind "XY", so "cd" is dropped.
  small.Insert(1, "XY");
  EXPECT_EQ(small, "aXYb");
}

TEST(ShortText, HoldsCodePage437Bytes) {
  ShortText t(
      "\xFE"
      " No");
  EXPECT_EQ(t[0], 254);
  EXPECT_EQ(t.size(), 4u);
}
