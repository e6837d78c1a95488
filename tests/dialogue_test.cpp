/*
 * Checks how the dialogue's answers are read, on streams held in memory: a word ends at
 * whitespace, its characters are folded into a program number, and the drum key comes from the
 * line after the last answer.
 */
#include <gtest/gtest.h>

#include "program.h"

namespace {

// The stream reads the string's own buffer, so the text must outlive it: 64 static strings are
// used in turn, and the 65th call overwrites the first.
std::FILE *input(const std::string &text) {
  static std::string keep[64];
  static int next = 0;
  std::string &s = keep[next++ % 64];
  s = text;
  return fmemopen(s.data(), s.size(), "r");
}

// Each byte c gives value * 10 + (c - '0'), digit or not, wrapped to 32 bits: "1a" is 10 + 49 =
// 59, "-5" is -3 * 10 + 5 = -25.
TEST(programnumber, digitbydigit) {
  const struct {
    const char *answer;
    int32_t value;
  } cases[] = {{"0", 0},     {"12", 12},   {"127", 127},   {"300", 300},          {"1a", 59},
               {"-5", -25},  {"", 0},      {"007", 7},     {"5000000000", 705032704}, {"\xE9", 185},
               {"+1", -49},  {"4294967295", -1}};
  for (const auto &c : cases) EXPECT_EQ(programnumber(c.answer), c.value) << '"' << c.answer << '"';
  EXPECT_EQ(programnumber("5000000000") & 0xFF, 0);
}

TEST(readanswer, wordsseparatedbywhitespace) {
  std::FILE *in = input(" \t\v\f\rin.ym out.mid\n\n  12\r\n");
  char answer[answercap];
  readanswer(in, answer);
  EXPECT_STREQ(answer, "in.ym");
  EXPECT_EQ(std::getc(in), ' ');  // the character that ends a word stays unread
  readanswer(in, answer);
  EXPECT_STREQ(answer, "out.mid");
  readanswer(in, answer);
  EXPECT_STREQ(answer, "12");
  EXPECT_EQ(std::getc(in), '\r');
  std::fclose(in);
}

TEST(readanswer, longestansweristakenwhole) {
  std::string word(answercap - 1, 'x');
  std::FILE *in = input(word);
  char answer[answercap];
  readanswer(in, answer);
  EXPECT_EQ(std::string(answer), word);
  std::fclose(in);
}

// The terminator takes one place, so answercap characters are one too many.
TEST(readanswerdeath, toolongandended) {
  char answer[answercap];
  EXPECT_EXIT(readanswer(input(std::string(answercap, 'x')), answer), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readanswer(input(" \n\t "), answer), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readanswer(input(""), answer), ::testing::ExitedWithCode(1), "");
}

// An 0xFF byte comes back as 255, distinct from EOF.
TEST(readkey, firstcharacterofthenextline) {
  const struct {
    const char *rest;  // what follows the last answer's word
    int key;
  } cases[] = {{"\ny\n", 'y'}, {" yes\nY", 'Y'}, {"\n\n", '\n'}, {"\nno\n", 'n'}, {"   \n\x1b[A\n", 0x1B}, {"\n\xFF", 0xFF}};
  for (const auto &c : cases) {
    std::FILE *in = input(c.rest);
    EXPECT_EQ(readkey(in), c.key) << '"' << c.rest << '"';
    std::fclose(in);
  }
}

// " y" fails because no line end precedes the key.
TEST(readkeydeath, inputendsfirst) {
  EXPECT_EXIT(readkey(input("")), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readkey(input(" y")), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(readkey(input("\n")), ::testing::ExitedWithCode(1), "");
}

}  // namespace
