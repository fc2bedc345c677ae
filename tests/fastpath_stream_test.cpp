// Import and Export on TEffects itself, which walk the carriers directly on bands of the
// stream, against the same calls on a descendant, which go through the scan and the bit
// events: the same bitmaps, streams, formats and exceptions, on every thread count and
// band height.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FastPathHarness.h"
#include "effects/internal/ThreadPool.h"
#include "image/MemoryStream.h"

using namespace effects;
using namespace FastPath;

namespace {

struct TStreamCase {
    const char* Name;
    TPixelFormat Format;
    int32_t Width, Height;
    int32_t Size; // stream bytes; Export: -1 takes the capacity
    TDistributionType Distribution;
    TFactor Factor;
    int32_t Start;
};

void PrintTo(const TStreamCase& C, std::ostream* Out) {
    *Out << C.Name;
}

// The stream an Export leaves, written into the record bitmap (a pf8bit row per 64
// bytes, its size in the first row) so that the harness compares it.
void Record(const TMemoryStream& S, TBitmap* Out) {
    const auto Size = static_cast<size_t>(S.Size());
    Out->PixelFormat(pf8bit);
    Out->SetSize(64, 2 + static_cast<int32_t>(Size / 64));
    std::memset(Out->ScanLine(0), 0, 64);
    std::memcpy(Out->ScanLine(0), &Size, sizeof Size);
    const auto* Bytes = static_cast<const uint8_t*>(S.Memory());
    for (size_t i = 0; i < Size; ++i)
        Out->ScanLine(1 + static_cast<int32_t>(i / 64))[i % 64] = Bytes[i];
}

void Fill(TMemoryStream& S, int32_t Size) {
    S.Size(Size);
    auto* Bytes = static_cast<uint8_t*>(S.Memory());
    for (int32_t i = 0; i < Size; ++i) Bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 3) + 11);
}

// Carriers on rows of 4 * 37 bytes, steps that cross rows, starts off the grid, low formats
// converted first, and the refusals: no data, no room.
const std::vector<TStreamCase> Cases{
    {"even over 32-bit", pf32bit, 37, 23, 100, dtEven, 1, 0},
    {"even from an offset", pf32bit, 37, 23, 57, dtEven, 1, 301},
    {"consecutive bytes", pf32bit, 37, 23, 400, dtCustom, 1, 0},
    {"a factor of 3 from 5", pf24bit, 37, 23, 90, dtCustom, 3, 5},
    {"a factor past a row", pf32bit, 37, 23, 2, dtCustom, 200, 7},
    {"the last byte exactly", pf8bit, 16, 8, 16, dtCustom, 1, 0},
    {"a 1-bit bitmap made 8-bit", pf1bit, 40, 30, 60, dtEven, 1, 3},
    {"a 16-bit bitmap", pf16bit, 33, 9, 70, dtCustom, 2, 1},
    {"no room", pf32bit, 5, 5, 20, dtCustom, 2, 0},
    {"a start past the end", pf32bit, 5, 5, 1, dtEven, 1, 100},
    {"no data", pf32bit, 5, 5, 0, dtEven, 1, 0},
    {"a 15-bit bitmap", pf15bit, 8, 8, 2, dtEven, 1, 0},
};

class StreamRoutes : public ::testing::TestWithParam<TStreamCase> {};

struct TBandHeight {
    explicit TBandHeight(int32_t Rows) { ThreadPool::TestingBandHeight(Rows); }
    ~TBandHeight() { ThreadPool::TestingBandHeight(0); }
};

TEST_P(StreamRoutes, DirectWalkAndScanAgreeOnEveryBand) {
    const TStreamCase& C = GetParam();
    TRandom R(0x57EAu);
    const auto Carrier = RandomBitmap(R, C.Width, C.Height, C.Format);
    const auto Recorded = RandomBitmap(R, 1, 1, pf8bit);
    const std::vector<const TBitmap*> Inputs{Carrier.get(), Recorded.get()};
    const TOperation ImportThenExport = [&](TEffects& E, const std::vector<TBitmap*>& B) {
        TMemoryStream In;
        Fill(In, C.Size);
        E.Import(&In, B[0], C.Distribution, C.Factor, C.Start);
        TMemoryStream Out;
        // A different stream size back, so that an export of bytes the import did not
        // write shows too.
        E.Export(&Out, B[0], C.Distribution, C.Size > 1 ? C.Size - 1 : C.Size, C.Factor, C.Start);
        Record(Out, B[1]);
        return true;
    };
    const TOperation ExportCapacity = [&](TEffects& E, const std::vector<TBitmap*>& B) {
        TMemoryStream Out;
        E.Export(&Out, B[0], dtEven, -1, 1, 0);
        Record(Out, B[1]);
        return true;
    };
    for (const TOperation* Operation : {&ImportThenExport, &ExportCapacity})
        for (int32_t Threads : {1, 2, 3, 7, 0})
            for (int32_t Height : {0, 1, 3}) {
                SCOPED_TRACE(std::to_string(Threads) + " threads, bands of " +
                             std::to_string(Height) +
                             (Operation == &ExportCapacity ? ", the capacity" : ""));
                TBandHeight Band(Height);
                ExpectSameRoutes(TSettings{}, Inputs, [&](TEffects& E, const auto& B) {
                    E.Threads(Threads);
                    return (*Operation)(E, B);
                });
            }
}

INSTANTIATE_TEST_SUITE_P(Embedding, StreamRoutes, ::testing::ValuesIn(Cases), [](const auto& Info) {
    std::string N = Info.param.Name;
    for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
    return N;
});

} // namespace
