/*
 * Checks the Windows-1251 conversions: each defined byte from 0x20 up survives a trip to UTF-8 and
 * back, and characters outside the code page or bytes that are not UTF-8 become question marks.
 */
#include <gtest/gtest.h>

#include "text/win1251.h"

TEST(Win1251, EveryCharacterOfTheCodePageRoundTrips) {
  for (int b = 0x20; b <= 0xFF; ++b) {
    if (b == 0x98) continue;  // the one byte the code page leaves undefined
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(text::utf8ToWin1251(text::win1251ToUtf8(one)), one) << b;
  }
  EXPECT_EQ(text::win1251ToUtf8("\xC0\xFF\xA8\xB8\xB9"), "АяЁё№");
}

TEST(Win1251, TextsOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(text::utf8ToWin1251("Цех 中 №1"),
            "\xD6\xE5\xF5 ? \xB9"
            "1");
  EXPECT_EQ(text::utf8ToWin1251("\xFF\xFE"), "??");  // bytes that are not UTF-8
  // Counts characters, not bytes: "Ёж" is four UTF-8 bytes but two characters.
  EXPECT_EQ(text::win1251Length("Ёж"), 2u);
  EXPECT_EQ(text::utf8Left("Приказ", 3), "При");
}
