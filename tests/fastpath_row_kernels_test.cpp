// The table of row functions: every build the processor can run gives the baseline
// build's bytes for the whole operation, on a picture large enough that the rows stream
// past the caches, and the table in use is the one for the processor's features.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "FastPathHarness.h"
#include "RowKernelBuilds.h"
#include "effects/Effects.h"
#include "image/GrayBitmap.h"

using namespace effects;
using namespace FastPath;

namespace {

// Every byte of every row of a 32-bit bitmap.
std::vector<uint8_t> BytesOf(const TBitmap& B) {
    std::vector<uint8_t> V;
    for (int32_t Y = 0; Y < B.Height(); ++Y) {
        const uint8_t* Row = const_cast<TBitmap&>(B).ScanLine(Y);
        V.insert(V.end(), Row, Row + RowBytesOf(B));
    }
    return V;
}

// What the operations that go through the table give on Source, in one byte string; Large:
// only those whose rows stream (every channel, no mask).
std::vector<uint8_t> Outcome(const TBitmap& Source, bool Masked, bool Large) {
    TRandom R(77);
    TEffects E(nullptr);
    std::unique_ptr<TBitmap> Mask;
    if (Masked) {
        Mask = RandomMask(R, Source.Width(), Source.Height(), E.PositivePixel());
        E.MaskBitmap()->Assign(Mask.get());
        E.Masked(true);
    }
    std::vector<uint8_t> All;
    const auto Add = [&](const TBitmap& B) {
        const std::vector<uint8_t> V = BytesOf(B);
        All.insert(All.end(), V.begin(), V.end());
    };
    const TSelection Every{true, true, true, true}, Some{true, false, true, false};
    for (const TSelection& S : {Every, Some})
        for (TRadius Radius : {TRadius(1), TRadius(5)}) {
            if (Large && (S != Every || Radius == 1)) continue;
            TBitmap In, Out;
            In.Assign(const_cast<TBitmap*>(&Source));
            EXPECT_TRUE(E.Blur(&In, &Out, S, Radius));
            Add(Out);
            for (TSharpenType T : {stBrightness, stContrast}) {
                EXPECT_TRUE(E.Sharpen(&In, &Out, S, Radius, 12, 60, T));
                Add(Out);
            }
        }
    if (!Masked) {
        TBitmap In, Back;
        In.Assign(const_cast<TBitmap*>(&Source));
        TGrayBitmap G[4];
        const TGrayBitmaps Grays{&G[0], &G[1], &G[2], &G[3]};
        EXPECT_TRUE(E.Separate(&In, Grays));
        for (TGrayBitmap& Gray : G) Add(Gray);
        Back.Assign(&In);
        EXPECT_TRUE(E.Assemble(TGrayBitmaps{&G[3], &G[1], &G[2], &G[0]}, &Back));
        Add(Back);
    }
    return All;
}

} // namespace

TEST(RowKernels, TheTableInUseFitsTheProcessor) {
    const RowKernels::TTable Expected = RowKernels::For(Processor::Detect());
    EXPECT_EQ(std::memcmp(&Expected, &RowKernels::Active, sizeof Expected), 0);
}

namespace {

// The processor's features asked of it here, not through the library: the instruction sets
// (CPUID) and whether the system saves their registers (XCR0), as a build needs both.
Processor::TFeatures FeaturesByCpuid() {
    Processor::TFeatures F;
#if defined(__x86_64__)
    unsigned A = 0, B = 0, C = 0, D = 0;
    if (!__get_cpuid(1, &A, &B, &C, &D) || !(C & bit_OSXSAVE)) return F;
    uint32_t Low = 0, High = 0;
    __asm__("xgetbv" : "=a"(Low), "=d"(High) : "c"(0));
    const uint64_t Saved = (uint64_t(High) << 32) | Low;
    const bool Ymm = (Saved & 0x6) == 0x6;   // SSE and AVX state
    const bool Zmm = (Saved & 0xE6) == 0xE6; // and the opmask and upper ZMM state
    if (!__get_cpuid_count(7, 0, &A, &B, &C, &D)) return F;
    F.Avx2 = Ymm && (B & bit_AVX2);
    F.Avx512Vbmi = F.Avx2 && Zmm && (B & bit_AVX512F) && (B & bit_AVX512BW) && (B & bit_AVX512VL) &&
                   (C & bit_AVX512VBMI);
#endif
    return F;
}

} // namespace

TEST(RowKernels, AnAvx2OrAvx512MachineIsGivenThoseBuilds) {
    const Processor::TFeatures F = FeaturesByCpuid();
    std::printf("CPUID: AVX2 %s, AVX-512 F/BW/VL/VBMI %s\n", F.Avx2 ? "yes" : "no",
                F.Avx512Vbmi ? "yes" : "no");
    const RowKernels::TTable& T = RowKernels::Active;
#if defined(EFFECTS_X86_VARIANTS)
    // One function of each build that the table takes from it.
    EXPECT_EQ(T.BlurRow, F.Avx2 ? &BlurRows::RowAvx2 : &BlurRows::Row);
    EXPECT_EQ(T.AddSums, F.Avx2 ? &WideRows::AddSumsAvx2 : &WideRows::AddSums);
    EXPECT_EQ(T.ReverseRow, F.Avx2 ? &WideRows::ReverseRowAvx2 : &WideRows::ReverseRow);
    EXPECT_EQ(T.XorRow, F.Avx512Vbmi ? &WideRows::XorRowAvx512
                        : F.Avx2     ? &WideRows::XorRowAvx2
                                     : &WideRows::XorRow);
    EXPECT_EQ(T.SharpenRow, F.Avx512Vbmi ? &SharpenRows::RowVbmi
                            : F.Avx2     ? &SharpenRows::RowAvx2
                                         : &SharpenRows::Row);
    EXPECT_EQ(T.LevelsRow, F.Avx512Vbmi ? &WideRows::LevelsRowVbmi
                           : F.Avx2     ? &WideRows::LevelsRowAvx2
                                        : &WideRows::LevelsRow);
#else
    // No other builds exist here: the baseline whatever the processor has.
    EXPECT_EQ(T.BlurRow, &BlurRows::Row);
    EXPECT_EQ(T.XorRow, &WideRows::XorRow);
    EXPECT_EQ(T.SharpenRow, &SharpenRows::Row);
#endif
}

TEST(RowKernels, EveryBuildGivesTheBaselineBytes) {
    TRandom R(2027);
    // 1500 x 1400 pixels are more than 8 MiB: the rows stream.
    for (const TExtent Size : {TExtent{1500, 1400}, TExtent{61, 37}})
        for (bool Masked : {false, true}) {
            if (Masked && Size.W > 100) continue;
            SCOPED_TRACE(testing::Message() << Size.W << " x " << Size.H << " masked " << Masked);
            const auto Source = RandomBitmap(R, Size.W, Size.H, pf32bit);
            std::vector<uint8_t> Baseline;
            for (const TRowKernelBuild& Build : RowKernelBuilds()) {
                SCOPED_TRACE(Build.Name);
                const TUseRowKernels Use(Build.Table);
                const std::vector<uint8_t> Bytes = Outcome(*Source, Masked, Size.W > 100);
                if (Baseline.empty())
                    Baseline = Bytes;
                else
                    EXPECT_TRUE(Bytes == Baseline);
            }
        }
}
