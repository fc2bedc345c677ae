// The row loop of Blur splits each row into the columns at either end, which have
// narrower windows and go one at a time, and the columns between, which go eight at a time
// (sixteen bytes aligned first where the stores bypass the caches). These tests cross every
// split point at every radius: against plain sums for the quotient loops themselves, and
// against the per-pixel route for the whole operation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "FastPathHarness.h"
#include "effects/Effects.h"
#include "effects/internal/BlurRows.h"

using namespace effects;

using namespace FastPath;

namespace {

// Column sums of a row of Width pixels with their zero padding, as TColumnSums keeps them:
// each lane a sum over Rows source bytes, mostly random, some rows all at the extremes.
std::vector<uint16_t> ColumnSums(TRandom& R, int32_t Width, int32_t Rows) {
    std::vector<uint16_t> C(4 * static_cast<size_t>(Width + 2 * BlurRows::Pad), 0);
    const int Kind = Uniform(R, 0, 3);
    for (int32_t i = 0; i < 4 * Width; ++i) {
        const int32_t Top = 255 * Rows;
        const int32_t V = Kind == 0 ? Top : Kind == 1 ? Uniform(R, 0, 1) * Top : Uniform(R, 0, Top);
        C[static_cast<size_t>(4 * BlurRows::Pad + i)] = static_cast<uint16_t>(V);
    }
    return C;
}

// The quotient of every byte by the clipped window's count, summed afresh.
std::vector<uint8_t> PlainQuotients(const std::vector<uint16_t>& C, int32_t Width, int32_t Radius,
                                    int32_t Rows) {
    std::vector<uint8_t> Out(4 * static_cast<size_t>(Width));
    for (int32_t X = 0; X < Width; ++X) {
        const int32_t Low = X - Radius < 0 ? 0 : X - Radius;
        const int32_t High = X + Radius > Width - 1 ? Width - 1 : X + Radius;
        for (int32_t c = 0; c < 4; ++c) {
            int32_t Sum = 0;
            for (int32_t K = Low; K <= High; ++K)
                Sum += C[static_cast<size_t>(4 * (BlurRows::Pad + K) + c)];
            Out[static_cast<size_t>(4 * X + c)] =
                static_cast<uint8_t>(Sum / ((High - Low + 1) * Rows));
        }
    }
    return Out;
}

} // namespace

TEST(BlurRows, QuotientsMatchPlainSumsAcrossEverySplit) {
    TRandom R(4711);
    // Placed 0 .. 3 pixels past a 16-byte boundary, streaming or not, so that the aligned
    // start of the eight-pixel steps moves through all its positions.
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t Width = 1; Width <= 2 * Radius + 2 + 8 * 3; ++Width)
            for (int32_t Rows = 1; Rows <= 2 * Radius + 1; ++Rows)
                for (int32_t Offset = 0; Offset < 4; ++Offset)
                    for (bool Stream : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "radius " << Radius << " width " << Width << " rows "
                                     << Rows << " offset " << Offset << " stream " << Stream);
                        const std::vector<uint16_t> C = ColumnSums(R, Width, Rows);
                        alignas(16) uint8_t Buffer[4 * (4 + 2 * 5 + 2 + 8 * 3) + 16];
                        uint8_t* Out = Buffer + 4 * Offset;
                        std::fill(std::begin(Buffer), std::end(Buffer), uint8_t(0xA5));
                        BlurRows::Quotients<false>(C.data() + 4 * BlurRows::Pad, Out, Width, Radius,
                                                   Rows, Stream, nullptr);
                        StreamingRows::Finish();
                        const std::vector<uint8_t> Expected =
                            PlainQuotients(C, Width, Radius, Rows);
                        EXPECT_EQ(std::vector<uint8_t>(Out, Out + 4 * Width), Expected);
                        // Nothing is written around the row.
                        for (uint8_t* P = Buffer; P < Out; ++P) EXPECT_EQ(*P, 0xA5);
                        for (uint8_t* P = Out + 4 * Width; P < std::end(Buffer); ++P)
                            EXPECT_EQ(*P, 0xA5);
                    }
}

#if defined(BLUR_ROWS_SIMD)
// Both builds of the eight-pixel steps, whichever the processor running the tests would
// choose, from every start the row loop can give them.
TEST(BlurRows, BothStepBuildsMatchPlainSums) {
    TRandom R(815);
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t Rows = 1; Rows <= 2 * Radius + 1; ++Rows)
            for (int32_t Shifted = 0; Shifted < 4; ++Shifted)
                for (size_t Blocks = 1; Blocks <= 3; ++Blocks) {
                    SCOPED_TRACE(testing::Message()
                                 << "radius " << Radius << " rows " << Rows << " start " << Shifted
                                 << " blocks " << Blocks);
                    const int32_t From = Radius + Shifted;
                    const int32_t Width = From + 8 * static_cast<int32_t>(Blocks) + Radius;
                    const std::vector<uint16_t> C = ColumnSums(R, Width, Rows);
                    const std::vector<uint8_t> Expected = PlainQuotients(C, Width, Radius, Rows);
                    const FilterKernels::TReciprocal Rec =
                        FilterKernels::Reciprocals.Of[(2 * Radius + 1) * Rows];
                    const auto Check = [&](auto Steps) {
                        std::vector<uint8_t> Out(4 * static_cast<size_t>(Width), 0xA5);
                        Steps(C.data() + 4 * BlurRows::Pad, Out.data(), From, Blocks, Radius, Rec.M,
                              Rec.Shift, false, Out.data());
                        for (int32_t i = 0; i < 4 * Width; ++i) {
                            const bool Stepped = i >= 4 * From && i < 4 * (Width - Radius);
                            EXPECT_EQ(Out[static_cast<size_t>(i)],
                                      Stepped ? Expected[static_cast<size_t>(i)] : 0xA5)
                                << "byte " << i;
                        }
                    };
                    Check(BlurRows::InnerSse2);
#if defined(EFFECTS_X86_VARIANTS)
                    if (Processor::Detect().Avx2) Check(BlurRows::InnerAvx2);
#endif
                }
}
#endif

// The whole operation at every radius on the sizes around the splits, every selection
// pattern and mask case, into a separate target and into the source itself.
TEST(BlurRows, SameBytesAsThePerPixelRouteAroundTheSplits) {
    TRandom R(90210);
    for (int32_t Radius = 1; Radius <= 5; ++Radius)
        for (int32_t W : {1, Radius, Radius + 1, 2 * Radius, 2 * Radius + 1, 2 * Radius + 2,
                          2 * Radius + 8, 2 * Radius + 9, 2 * Radius + 12, 2 * Radius + 19})
            for (int32_t H = 1; H <= 4 * Radius + 6; H += H < 2 * Radius + 3 ? 1 : 2 * Radius + 3)
                for (TMaskCase MaskCase : {mcOff, AllMaskCases[Uniform(R, 1, 6)]})
                    for (bool InPlace : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "radius " << Radius << " " << W << "x" << H << " mask "
                                     << Name(MaskCase) << " in place " << InPlace);
                        std::unique_ptr<TBitmap> Mask;
                        const TSettings Settings = MaskSettings(R, MaskCase, W, H, Mask);
                        const auto Source = RandomBitmap(R, W, H, pf32bit);
                        const auto Target = RandomBitmap(R, W, H, pf32bit);
                        const TSelection Sel =
                            Uniform(R, 0, 1) == 0 ? AllChannels : RandomSelection(R);
                        const auto Radius8 = static_cast<TRadius>(Radius);
                        ExpectSameRoutes(
                            Settings, {Source.get(), Target.get()},
                            [=](TEffects& E, const std::vector<TBitmap*>& B) {
                                return E.Blur(B[0], InPlace ? B[0] : B[1], Sel, Radius8);
                            },
                            static_cast<uint32_t>(R()));
                    }
}
