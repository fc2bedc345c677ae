// The in-memory byte stream.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "image/MemoryStream.h"
#include "image/SysUtils.h"

using namespace effects;

TEST(MemoryStream, WriteReadSeek) {
    TMemoryStream S;
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.Memory(), nullptr);
    EXPECT_EQ(S.Write("hello", 5), 5);
    EXPECT_EQ(S.Position(), 5);
    EXPECT_EQ(S.Seek(-3, soCurrent), 2);
    char B[8] = {};
    // Eight bytes are asked for but three remain after position 2. The zeroed buffer supplies the
    // terminator that the string comparison needs.
    EXPECT_EQ(S.Read(B, 8), 3);
    EXPECT_STREQ(B, "llo");
    EXPECT_EQ(S.Read(B, 8), 0);
    EXPECT_EQ(S.Seek(0, soEnd), 5);
    EXPECT_EQ(S.Seek(1, soBeginning), 1);
    EXPECT_EQ(S.Write("EL", 2), 2);
    EXPECT_EQ(std::memcmp(S.Memory(), "hELlo", 5), 0);
}

TEST(MemoryStream, WritingPastTheEndFillsWithZeros) {
    TMemoryStream S;
    // Moving past the end is allowed; the gap of three bytes appears only with the write.
    S.Position(3);
    S.Write("x", 1);
    ASSERT_EQ(S.Size(), 4);
    EXPECT_EQ(std::memcmp(S.Memory(), "\0\0\0x", 4), 0);
}

TEST(MemoryStream, SizeKeepsContentsAndClampsPosition) {
    TMemoryStream S;
    S.Write("abcdef", 6);
    S.Size(3);
    // The position was 6 and is pulled back to the new end.
    EXPECT_EQ(S.Position(), 3);
    S.Size(5);
    EXPECT_EQ(std::memcmp(S.Memory(), "abc\0\0", 5), 0);
    S.Clear();
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.Position(), 0);
}

TEST(MemoryStream, BadArgumentsRaise) {
    TMemoryStream S;
    EXPECT_THROW(S.Size(-1), Exception);
    EXPECT_THROW(S.Position(-1), Exception);
    EXPECT_THROW(S.Seek(-1, soBeginning), Exception);
    S.Position(INT64_MAX - 1);
    // Two bytes from INT64_MAX - 1 would end beyond the largest int64_t, so the write must raise
    // before it changes the size, as the last check confirms.
    EXPECT_THROW(S.Write("ab", 2), Exception);
    EXPECT_THROW(S.Seek(INT64_MAX, soCurrent), Exception);
    EXPECT_EQ(S.Read(nullptr, 0), 0);
    EXPECT_EQ(S.Write(nullptr, 0), 0);
    EXPECT_EQ(S.Size(), 0);
}
