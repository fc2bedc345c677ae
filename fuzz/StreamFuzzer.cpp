// Stream embedding: Import then Export with the same distribution, factor and start give
// the stream back, or the scan refuses with EBitmapError or EStreamError before touching a
// pixel (an empty stream before anything, no room after a low format became pf8bit). Only
// the lowest bit of carrier bytes may change, never row padding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzBitmaps.h"
#include "effects/Effects.h"

using namespace effects;

using namespace fuzzbitmaps;

namespace {

void Check(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "stream: %s\n", What);
        std::abort();
    }
}

// Every byte of the storage, padding included: rows are Stride apart.
std::vector<uint8_t> Storage(const TBitmap& B) {
    if (B.Empty()) return {};
    const uint8_t* First = B.ScanLine(0);
    return std::vector<uint8_t>(First, First + B.Stride() * static_cast<size_t>(B.Height()));
}

enum class TOutcome { Done, NoData, NoRoom };

template <class F> TOutcome Attempt(F&& Call) {
    try {
        Call();
        return TOutcome::Done;
    } catch (const EStreamError&) {
        return TOutcome::NoData;
    } catch (const EBitmapError&) {
        return TOutcome::NoRoom;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    FuzzedDataProvider In(Data, Size);
    auto Bitmap = MakeBitmap(In, 24);
    const auto Distribution = In.ConsumeBool() ? dtCustom : dtEven;
    const TFactor Factor = SmallOrAny(In, 1, 9);
    const int32_t Start = SmallOrAny(In, 0, 64);
    const auto Payload = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 96));
    TMemoryStream Stream;
    if (!Payload.empty()) Stream.Write(Payload.data(), static_cast<int64_t>(Payload.size()));

    // The scan turns formats below pf8bit into pf8bit before it checks the room; compare
    // against that. Only "No data" comes before the conversion and leaves the format too.
    TBitmap Original, Before;
    Original.Assign(Bitmap.get());
    Before.Assign(Bitmap.get());
    if (Before.PixelFormat() < pf8bit) Before.PixelFormat(pf8bit);
    const std::vector<uint8_t> Old = Storage(Before);

    TEffects Effects(nullptr);
    const TOutcome Imported =
        Attempt([&] { Effects.Import(&Stream, Bitmap.get(), Distribution, Factor, Start); });
    Check(!Effects.OnImport(), "Import left its step installed");
    Check(Bitmap->Width() == Before.Width() && Bitmap->Height() == Before.Height(),
          "the bitmap's size changed");
    const std::vector<uint8_t> New = Storage(*Bitmap);
    Check(Imported != TOutcome::NoData || Payload.empty(), "No data for a stream with data");
    if (Imported == TOutcome::NoData) {
        Check(Bitmap->PixelFormat() == Original.PixelFormat() && New == Storage(Original),
              "a refused Import changed the bitmap");
        return 0;
    }
    if (Imported == TOutcome::NoRoom) {
        Check(Bitmap->PixelFormat() == Before.PixelFormat() && New == Old,
              "a refused Import changed the bitmap beyond its conversion");
        return 0;
    }
    Check(Bitmap->PixelFormat() == Before.PixelFormat(), "the bitmap's format changed");

    // Only carrier bytes' lowest bits change, and only inside the rows' pixel bytes.
    const int64_t RowBytes = int64_t(Before.Width()) * BytesPerPixel[Before.PixelFormat()];
    int64_t Changed = 0;
    for (size_t i = 0; i < New.size(); ++i) {
        if (New[i] == Old[i]) continue;
        Check((New[i] ^ Old[i]) == 1, "Import changed more than the lowest bit");
        Check(static_cast<int64_t>(i % Before.Stride()) < RowBytes, "Import wrote into padding");
        ++Changed;
    }
    Check(Changed <= 8 * static_cast<int64_t>(Payload.size()), "more bytes changed than bits");

    // Export with the imported size gives the stream back, wherever its old contents were.
    TMemoryStream Out;
    const auto Junk = In.ConsumeBytes<uint8_t>(In.ConsumeIntegralInRange<size_t>(0, 128));
    if (!Junk.empty()) Out.Write(Junk.data(), static_cast<int64_t>(Junk.size()));
    const TOutcome Exported = Attempt([&] {
        Effects.Export(&Out, Bitmap.get(), Distribution, static_cast<int32_t>(Payload.size()),
                       Factor, Start);
    });
    Check(!Effects.OnExport(), "Export left its step installed");
    Check(Exported == TOutcome::Done, "Export refused what Import accepted");
    Check(Out.Size() == static_cast<int64_t>(Payload.size()) &&
              std::memcmp(Out.Memory(), Payload.data(), Payload.size()) == 0,
          "Export did not give the stream back");
    Check(Storage(*Bitmap) == New, "Export changed the bitmap");

    // The whole capacity: refused or carried out, never outside the bitmap.
    TMemoryStream All;
    (void)Attempt([&] { Effects.Export(&All, Bitmap.get(), Distribution, -1, Factor, Start); });
    Check(Storage(*Bitmap) == New, "Export of the capacity changed the bitmap");
    return 0;
}
