// Every build (baseline, AVX2, AVX-512) of the point and channel row functions that this
// processor can run, against the plain loop it stands for, byte for byte: lengths around the vector
// widths, starts at every offset within a vector, every selection, and the bytes around the row
// left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RowKernelBuilds.h"
#include "effects/internal/RowKernels.h"
#include "effects/internal/WideRows.h"

using namespace effects;

namespace {

// Pixel counts: none, below, at and past each step of 8, 16, 32 and 64 pixels, and a row.
const size_t Lengths[] = {0,  1,  3,  7,  8,  9,   15,  16,  17,  31,
                          32, 33, 63, 64, 65, 127, 129, 255, 1001};
// Starts within a 64-byte line: aligned, by a byte, by a pixel, by an odd number of bytes.
const size_t Offsets[] = {0, 1, 4, 13, 32, 60};
constexpr size_t Guard = 80; // bytes before and after each row that nothing may write

std::vector<uint8_t> Random(size_t N, size_t Seed) {
    std::mt19937 G(static_cast<uint32_t>(Seed));
    std::vector<uint8_t> V(N);
    for (auto& b : V) b = static_cast<uint8_t>(G());
    return V;
}

std::string Case(const std::string& Build, size_t Pixels, size_t Offset) {
    return Build + ", " + std::to_string(Pixels) + " pixels at +" + std::to_string(Offset);
}

TEST(WideRows, XorRowEqualsThePlainLoop) {
    for (const TRowKernelBuild& Build : RowKernelBuilds()) {
        const RowKernels::TTable& T = Build.Table;
        for (unsigned Bits = 0; Bits < 16; ++Bits) {
            uint8_t Pattern[4];
            for (int c = 0; c < 4; ++c) Pattern[c] = (Bits >> c) & 1u ? 0xFF : 0;
            for (size_t N : Lengths)
                for (size_t Off : Offsets) {
                    std::vector<uint8_t> Got = Random(2 * Guard + 4 * N + Off, Bits * 7 + N);
                    std::vector<uint8_t> Want = Got;
                    for (size_t i = 0; i < 4 * N; ++i) Want[Guard + Off + i] ^= Pattern[i % 4];
                    T.XorRow(Got.data() + Guard + Off, 4 * N, Pattern);
                    ASSERT_EQ(Got, Want) << Case(Build.Name, N, Off) << ", bits " << Bits;
                }
        }
    }
}

TEST(WideRows, GroupLevelsSharesEqualTablesOnly) {
    TLevels L{};
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v)
            L[size_t(c)][size_t(v)] = static_cast<uint8_t>(v * (c % 2 + 1));
    // Blue and red are equal, green and alpha are equal; only selected channels count.
    WideRows::TLevelGroups G = WideRows::GroupLevels(L, 0xF);
    EXPECT_EQ(G.Uses[0], 0x5);
    EXPECT_EQ(G.Uses[1], 0xA);
    EXPECT_EQ(G.Uses[2], 0);
    EXPECT_EQ(G.Uses[3], 0);
    G = WideRows::GroupLevels(L, 0xC); // red and alpha: different tables
    EXPECT_EQ(G.Uses[2], 0x4);
    EXPECT_EQ(G.Uses[3], 0x8);
    EXPECT_EQ(G.Uses[0] | G.Uses[1], 0);
}

TEST(WideRows, LevelsRowEqualsThePlainLoop) {
    // One table for all channels, two alike and two not, four different.
    for (int Kind = 0; Kind < 3; ++Kind) {
        TLevels L;
        for (int c = 0; c < 4; ++c) {
            const int Table = Kind == 0 ? 0 : Kind == 1 ? c % 2 : c;
            const std::vector<uint8_t> R = Random(256, uint32_t(100 + Table));
            std::copy(R.begin(), R.end(), L[size_t(c)].begin());
        }
        for (const TRowKernelBuild& Build : RowKernelBuilds()) {
            const RowKernels::TTable& T = Build.Table;
            for (unsigned Bits = 1; Bits < 16; ++Bits) {
                const WideRows::TLevelGroups G = WideRows::GroupLevels(L, Bits);
                for (size_t N : Lengths)
                    for (size_t Off : Offsets) {
                        std::vector<uint8_t> Got = Random(2 * Guard + 4 * N + Off, Bits + N);
                        std::vector<uint8_t> Want = Got;
                        for (size_t i = 0; i < 4 * N; ++i) {
                            uint8_t& B = Want[Guard + Off + i];
                            if ((Bits >> (i % 4)) & 1u) B = L[i % 4][B];
                        }
                        T.LevelsRow(Got.data() + Guard + Off, N, L, G);
                        ASSERT_EQ(Got, Want)
                            << Case(Build.Name, N, Off) << ", bits " << Bits << ", kind " << Kind;
                    }
            }
        }
    }
}

TEST(WideRows, LevelsRowTakesEveryEntryOfEveryTable) {
    // Every byte value in every channel, through tables that are permutations (so that an
    // entry taken from a neighbouring row or half of a table changes the byte): one table
    // for all channels, and four different ones.
    for (bool Four : {false, true}) {
        TLevels L;
        for (size_t c = 0; c < 4; ++c)
            for (size_t v = 0; v < 256; ++v)
                L[c][v] = static_cast<uint8_t>(v * 167 + 13 + (Four ? 64 * c : 0));
        std::vector<uint8_t> Row(4 * 256);
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 4; ++c) Row[4 * i + c] = static_cast<uint8_t>(i + 61 * c);
        std::vector<uint8_t> Want = Row;
        for (size_t i = 0; i < Want.size(); ++i) Want[i] = L[i % 4][Want[i]];
        const WideRows::TLevelGroups G = WideRows::GroupLevels(L, 0xF);
        for (const TRowKernelBuild& Build : RowKernelBuilds()) {
            std::vector<uint8_t> Got = Row;
            Build.Table.LevelsRow(Got.data(), 256, L, G);
            EXPECT_EQ(Got, Want) << Build.Name << (Four ? ", four tables" : ", one table");
        }
    }
}

TEST(WideRows, SeparateAndAssembleEqualThePlainLoops) {
    for (const TRowKernelBuild& Build : RowKernelBuilds()) {
        const RowKernels::TTable& T = Build.Table;
        for (size_t N : Lengths)
            for (size_t Off : Offsets) {
                const std::vector<uint8_t> Colour = Random(4 * N + Off, uint32_t(N + Off));
                const uint8_t* Row = Colour.data() + Off;
                // Separate: four gray rows, each at its own offset and with guards.
                std::vector<std::vector<uint8_t>> Gray(4), Want(4);
                for (size_t c = 0; c < 4; ++c) {
                    Gray[c] = Random(2 * Guard + N + c, uint32_t(c));
                    Want[c] = Gray[c];
                    for (size_t x = 0; x < N; ++x) Want[c][Guard + c + x] = Row[4 * x + c];
                }
                T.SeparateRow4Cached({.Row = Row,
                                      .B = Gray[0].data() + Guard,
                                      .G = Gray[1].data() + Guard + 1,
                                      .R = Gray[2].data() + Guard + 2,
                                      .A = Gray[3].data() + Guard + 3,
                                      .Width = N});
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_EQ(Gray[c], Want[c]) << Case(Build.Name, N, Off) << ", channel " << c;
                // Assemble them back into a guarded colour row.
                std::vector<uint8_t> Got = Random(2 * Guard + 4 * N + Off, 9);
                std::vector<uint8_t> Back = Got;
                std::copy(Row, Row + 4 * N, Back.begin() + std::ptrdiff_t(Guard + Off));
                T.AssembleRow4Cached({.Row = Got.data() + Guard + Off,
                                      .B = Gray[0].data() + Guard,
                                      .G = Gray[1].data() + Guard + 1,
                                      .R = Gray[2].data() + Guard + 2,
                                      .A = Gray[3].data() + Guard + 3,
                                      .Width = N});
                ASSERT_EQ(Got, Back) << Case(Build.Name, N, Off);
            }
    }
}

TEST(WideRows, AddSumsEqualsThePlainLoop) {
    for (const TRowKernelBuild& Build : RowKernelBuilds()) {
        const RowKernels::TTable& T = Build.Table;
        for (size_t N : Lengths)
            for (size_t Off : Offsets) {
                std::vector<uint8_t> Bytes = Random(4 * N + Off, uint32_t(3 * N + Off));
                if (N == 1001) std::fill(Bytes.begin(), Bytes.end(), 0xFF); // the largest sums
                uint32_t Got[4] = {1, 2, 3, 0xFFFF0000u}, Want[4] = {1, 2, 3, 0xFFFF0000u};
                for (size_t k = 0; k < N; ++k)
                    for (size_t c = 0; c < 4; ++c) Want[c] += Bytes[Off + 4 * k + c];
                T.AddSums(Bytes.data() + Off, N, Got);
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_EQ(Got[c], Want[c]) << Case(Build.Name, N, Off) << ", channel " << c;
            }
    }
}

TEST(WideRows, TurnColumns8EqualsThePlainLoop) {
    // 16 rows of 11 pixels at odd offsets, eight columns from pixel 0..3, either order.
    std::vector<std::vector<uint8_t>> Source(16);
    const uint8_t* Rows[16];
    for (size_t i = 0; i < 16; ++i) {
        Source[i] = Random(4 * 11 + i, 40 + i);
        Rows[i] = Source[i].data() + i;
    }
    for (const TRowKernelBuild& Build : RowKernelBuilds())
        for (size_t First = 0; First < 4; ++First)
            for (const bool Reversed : {false, true}) {
                std::vector<uint8_t> Got = Random(2 * Guard + 8 * 64 + 8 * 5, 7), Want = Got;
                uint8_t* Dests[8];
                for (size_t k = 0; k < 8; ++k) {
                    // Targets apart by 69 bytes, not in column order.
                    const size_t At = Guard + ((k * 3) % 8) * 69 + First;
                    Dests[k] = Got.data() + At;
                    for (size_t i = 0; i < 16; ++i)
                        std::memcpy(Want.data() + At + 4 * (Reversed ? 15 - i : i),
                                    Rows[i] + 4 * (First + k), 4);
                }
                Build.Table.TurnColumns8(Rows, 4 * First, Dests, Reversed);
                ASSERT_EQ(Got, Want)
                    << Build.Name << ", from pixel " << First << (Reversed ? ", reversed" : "");
            }
}

TEST(WideRows, ReverseRowEqualsThePlainLoop) {
    for (const TRowKernelBuild& Build : RowKernelBuilds())
        for (size_t N : Lengths)
            for (size_t Off : Offsets) {
                const std::vector<uint8_t> Source = Random(4 * N + Off, N + 5 * Off);
                std::vector<uint8_t> Got = Random(2 * Guard + 4 * N + Off, 3), Want = Got;
                for (size_t X = 0; X < N; ++X)
                    std::memcpy(Want.data() + Guard + Off + 4 * X,
                                Source.data() + Off + 4 * (N - 1 - X), 4);
                Build.Table.ReverseRow(Got.data() + Guard + Off, Source.data() + Off, N);
                ASSERT_EQ(Got, Want) << Case(Build.Name, N, Off);
            }
}

} // namespace
