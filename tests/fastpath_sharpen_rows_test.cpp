// The row loop of Sharpen splits each row as Blur's does: the columns at either end, with
// narrower windows, go one at a time, the columns between eight at a time (sixteen bytes
// aligned first where the stores bypass the caches), the band and the push worked out in
// 16-bit lanes. These tests cross every split point at every radius, against plain sums
// for the row loop itself and against the per-pixel route for the whole operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FastPathHarness.h"
#include "effects/Effects.h"
#include "effects/internal/SharpenRows.h"

using namespace effects;

using namespace FastPath;

namespace {

// Rows source rows of Width pixels: mostly random, some at the extremes, some within a few
// values of each other, so that many bytes lie exactly on the band's edges.
std::vector<std::vector<uint8_t>> SourceRows(TRandom& R, int32_t Width, int32_t Rows) {
    const int Kind = Uniform(R, 0, 3);
    const int Base = Uniform(R, 0, 250);
    std::vector<std::vector<uint8_t>> Out(static_cast<size_t>(Rows));
    for (auto& Row : Out) {
        Row.resize(4 * static_cast<size_t>(Width));
        for (uint8_t& B : Row)
            B = static_cast<uint8_t>(Kind == 0   ? 255
                                     : Kind == 1 ? Uniform(R, 0, 1) * 255
                                     : Kind == 2 ? Base + Uniform(R, 0, 5)
                                                 : Uniform(R, 0, 255));
    }
    return Out;
}

// Their column sums with the zero padding that TColumnSums keeps around them.
std::vector<uint16_t> ColumnSums(const std::vector<std::vector<uint8_t>>& Rows, int32_t Width) {
    std::vector<uint16_t> C(4 * static_cast<size_t>(Width + 2 * BlurRows::Pad), 0);
    for (const auto& Row : Rows)
        for (size_t i = 0; i < Row.size(); ++i) C[4 * BlurRows::Pad + i] += Row[i];
    return C;
}

// Each byte against the mean of its clipped window without it, summed afresh: itself
// within Difference of the mean, else pushed from Pushed (below at V, above at 256 + V).
std::vector<uint8_t> PlainResults(const std::vector<uint16_t>& C,
                                  const std::vector<uint8_t>& Centre, int32_t Width, int32_t Radius,
                                  int32_t Rows, int32_t Difference, const uint8_t* Pushed) {
    std::vector<uint8_t> Out(4 * static_cast<size_t>(Width));
    for (int32_t X = 0; X < Width; ++X) {
        const int32_t Low = std::max(X - Radius, 0), High = std::min(X + Radius, Width - 1);
        for (int32_t c = 0; c < 4; ++c) {
            const size_t i = static_cast<size_t>(4 * X + c);
            int32_t Sum = 0;
            for (int32_t K = Low; K <= High; ++K)
                Sum += C[static_cast<size_t>(4 * (BlurRows::Pad + K) + c)];
            const int32_t V = Centre[i];
            const int32_t M = (Sum - V) / ((High - Low + 1) * Rows - 1);
            Out[i] = V - M > Difference   ? Pushed[256 + V]
                     : M - V > Difference ? Pushed[V]
                                          : static_cast<uint8_t>(V);
        }
    }
    return Out;
}

// The pixels of a 32-bit bitmap within a few values of each other: the band's edges.
void Narrow(TRandom& R, TBitmap& B) {
    const int Base = Uniform(R, 0, 250);
    for (int32_t Y = 0; Y < B.Height(); ++Y)
        for (int32_t i = 0; i < 4 * B.Width(); ++i)
            B.ScanLine(Y)[i] = static_cast<uint8_t>(Base + Uniform(R, 0, 5));
}

} // namespace

TEST(SharpenRows, ResultsMatchPlainSumsAcrossEverySplit) {
    TRandom R(6502);
    // Pushes that differ from every byte and from each other below and above, so that a
    // byte sent to the wrong place shows.
    uint8_t Pushed[512], Table[SharpenRows::TableSize];
    for (int32_t V = 0; V < 256; ++V) {
        Pushed[V] = static_cast<uint8_t>(V + 85);
        Pushed[256 + V] = static_cast<uint8_t>(V + 170);
    }
    SharpenRows::MakeTable(Table, Pushed);
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t Width = 1; Width <= 2 * Radius + 2 + 8 * 3; ++Width)
            for (int32_t Rows = Width == 1 ? 2 : 1; Rows <= 2 * Radius + 1; ++Rows)
                for (int32_t Offset = 0; Offset < 4; ++Offset)
                    for (bool Stream : {false, true}) {
                        const int32_t Difference = std::vector<int32_t>{
                            0, 1, 2, 3, Uniform(R, 0, 40), 254, 255}[Uniform(R, 0, 6)];
                        SCOPED_TRACE(testing::Message()
                                     << "radius " << Radius << " width " << Width << " rows "
                                     << Rows << " offset " << Offset << " stream " << Stream
                                     << " difference " << Difference);
                        const auto Source = SourceRows(R, Width, Rows);
                        const std::vector<uint16_t> C = ColumnSums(Source, Width);
                        const std::vector<uint8_t>& Centre =
                            Source[static_cast<size_t>(Uniform(R, 0, Rows - 1))];
                        alignas(16) uint8_t Buffer[4 * (4 + 2 * 5 + 2 + 8 * 3) + 16];
                        uint8_t* Out = Buffer + 4 * Offset;
                        std::fill(std::begin(Buffer), std::end(Buffer), uint8_t(0xA5));
                        SharpenRows::Results<false>(C.data() + 4 * BlurRows::Pad, Centre.data(),
                                                    Out, Width, Radius, Rows, Difference, Table,
                                                    Stream, nullptr);
                        StreamingRows::Finish();
                        EXPECT_EQ(std::vector<uint8_t>(Out, Out + 4 * Width),
                                  PlainResults(C, Centre, Width, Radius, Rows, Difference, Pushed));
                        // Nothing is written around the row.
                        for (uint8_t* P = Buffer; P < Out; ++P) EXPECT_EQ(*P, 0xA5);
                        for (uint8_t* P = Out + 4 * Width; P < std::end(Buffer); ++P)
                            EXPECT_EQ(*P, 0xA5);
                        // The same into the source row itself, as when sharpening in place.
                        std::vector<uint8_t> Own = Centre;
                        SharpenRows::Results<false>(C.data() + 4 * BlurRows::Pad, Own.data(),
                                                    Own.data(), Width, Radius, Rows, Difference,
                                                    Table, false, nullptr);
                        EXPECT_EQ(Own,
                                  PlainResults(C, Centre, Width, Radius, Rows, Difference, Pushed));
                    }
}

#if defined(BLUR_ROWS_SIMD)
// Every build of the eight-pixel steps, whichever the processor running the tests would
// choose, from every start the row loop can give them.
TEST(SharpenRows, EveryStepBuildMatchesPlainSums) {
    TRandom R(1802);
    uint8_t Pushed[512], Table[SharpenRows::TableSize];
    for (int32_t V = 0; V < 256; ++V) {
        Pushed[V] = static_cast<uint8_t>(V * 7 + 3);
        Pushed[256 + V] = static_cast<uint8_t>(V * 13 + 5);
    }
    SharpenRows::MakeTable(Table, Pushed);
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t Rows = 1; Rows <= 2 * Radius + 1; ++Rows)
            for (int32_t Shifted = 0; Shifted < 4; ++Shifted)
                for (size_t Blocks = 1; Blocks <= 3; ++Blocks)
                    for (int32_t Difference : {0, 1, 2, Uniform(R, 3, 40), 255}) {
                        SCOPED_TRACE(testing::Message() << "radius " << Radius << " rows " << Rows
                                                        << " start " << Shifted << " blocks "
                                                        << Blocks << " difference " << Difference);
                        const int32_t From = Radius + Shifted;
                        const int32_t Width = From + 8 * static_cast<int32_t>(Blocks) + Radius;
                        const auto Source = SourceRows(R, Width, Rows);
                        const std::vector<uint16_t> C = ColumnSums(Source, Width);
                        const std::vector<uint8_t>& Centre = Source.back();
                        const std::vector<uint8_t> Expected =
                            PlainResults(C, Centre, Width, Radius, Rows, Difference, Pushed);
                        const FilterKernels::TReciprocal Rec =
                            FilterKernels::Reciprocals.Of[(2 * Radius + 1) * Rows - 1];
                        const auto Check = [&](auto Steps) {
                            std::vector<uint8_t> Out(4 * static_cast<size_t>(Width), 0xA5);
                            Steps(C.data() + 4 * BlurRows::Pad, Centre.data(), Out.data(), From,
                                  Blocks, Radius, Rec.M, Rec.Shift, Difference, Table, false,
                                  Out.data());
                            for (int32_t i = 0; i < 4 * Width; ++i) {
                                const bool Stepped = i >= 4 * From && i < 4 * (Width - Radius);
                                EXPECT_EQ(Out[static_cast<size_t>(i)],
                                          Stepped ? Expected[static_cast<size_t>(i)] : 0xA5)
                                    << "byte " << i;
                            }
                        };
                        Check(SharpenRows::InnerSse2);
#if defined(EFFECTS_X86_VARIANTS)
                        if (Processor::Detect().Avx512Vbmi) Check(SharpenRows::InnerVbmi);
#endif
                    }
}
#endif

// The whole operation at every radius on the sizes around the splits, both pushes with
// percentages whose products fall on halves, every selection pattern and mask case, into a
// separate target and into the source itself.
TEST(SharpenRows, SameBytesAsThePerPixelRouteAroundTheSplits) {
    TRandom R(31337);
    static constexpr long double Percents[] = {50, 150, -50, 250, 0.2L, 100, 1e6L};
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t W : {1, Radius, Radius + 1, 2 * Radius, 2 * Radius + 1, 2 * Radius + 2,
                          2 * Radius + 8, 2 * Radius + 9, 2 * Radius + 12, 2 * Radius + 19})
            for (int32_t H = 1; H <= 4 * Radius + 6; H += H < 2 * Radius + 3 ? 1 : 2 * Radius + 3)
                for (TSharpenType Type : {stBrightness, stContrast})
                    for (bool InPlace : {false, true}) {
                        const TMaskCase MaskCase =
                            Uniform(R, 0, 2) == 0 ? AllMaskCases[Uniform(R, 1, 6)] : mcOff;
                        const long double Percent = Percents[Uniform(R, 0, 6)];
                        const auto Difference = static_cast<uint8_t>(std::vector<int32_t>{
                            0, 1, 3, Uniform(R, 0, 60), 255}[Uniform(R, 0, 4)]);
                        SCOPED_TRACE(testing::Message()
                                     << "radius " << Radius << " " << W << "x" << H << " type "
                                     << int(Type) << " percent " << double(Percent)
                                     << " difference " << int(Difference) << " mask "
                                     << Name(MaskCase) << " in place " << InPlace);
                        std::unique_ptr<TBitmap> Mask;
                        const TSettings Settings = MaskSettings(R, MaskCase, W, H, Mask);
                        const auto Source = RandomBitmap(R, W, H, pf32bit);
                        const auto Target = RandomBitmap(R, W, H, pf32bit);
                        if (Uniform(R, 0, 1) == 0) Narrow(R, *Source);
                        const TSelection Sel =
                            Uniform(R, 0, 1) == 0 ? AllChannels : RandomSelection(R);
                        const auto Radius8 = static_cast<TRadius>(Radius);
                        ExpectSameRoutes(
                            Settings, {Source.get(), Target.get()},
                            [=](TEffects& E, const std::vector<TBitmap*>& B) {
                                return E.Sharpen(B[0], InPlace ? B[0] : B[1], Sel, Radius8,
                                                 Difference, Percent, Type);
                            },
                            static_cast<uint32_t>(R()));
                    }
}
