// The pieces of a streamed run: rows decoded ahead on a thread of their own, windows of
// rows that bands and their context need, the band height and what the buffers hold.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Registry.h"
#include "io/RowStream.h"
#include "io/internal/RowCodecs.h"

namespace streaming {

using namespace effects;

using TClock = std::chrono::steady_clock;

// Not worth streaming: the whole-picture route reads the file instead.
struct TWhole {};

// Testing only: bands of this many rows (rounded up to the granule), and every picture
// streamed that can be.
inline int32_t TestingBandRows() {
    const char* Rows = std::getenv("EFFECTS_TESTING_BAND_ROWS");
    return Rows ? std::max(1, std::atoi(Rows)) : 0;
}

// The rows a band gives: about 4 MiB of them, at least 16, a multiple of the granule.
inline int32_t BandRows(int32_t Width, int32_t Height, const TBanding& Bands) {
    int64_t Rows = TestingBandRows();
    if (Rows == 0) Rows = std::max<int64_t>(16, (int64_t(4) << 20) / (4 * int64_t(Width)));
    const int64_t Granule = std::max(1, Bands.Granule);
    Rows = (Rows + Granule - 1) / Granule * Granule;
    return static_cast<int32_t>(std::min<int64_t>(Rows, Height));
}

// A reader's rows decoded ahead on a thread of their own, in chunks, so that decoding goes
// on while the operation and the encoder work on the rows before.
class TRowFeed {
public:
    TRowFeed(TRowReader& Reader, int32_t ChunkRows, int32_t Chunks)
        : FReader(Reader), FRowBytes(4 * static_cast<size_t>(Reader.Width())),
          FChunkRows(std::max(1, std::min(ChunkRows, Reader.Height()))) {
        for (int32_t i = 0; i < Chunks; ++i)
            FFree.push_back(std::vector<uint8_t>(FRowBytes * static_cast<size_t>(FChunkRows)));
        FThread = std::thread([this] { Decode(); });
    }
    ~TRowFeed() {
        {
            const std::lock_guard<std::mutex> Hold(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    TRowFeed(const TRowFeed&) = delete;
    TRowFeed& operator=(const TRowFeed&) = delete;

    // The next Count rows, copied to Rows[0] .. Rows[Count - 1]; rethrows the reader's error.
    void Take(uint8_t* const* Rows, int32_t Count) {
        for (int32_t i = 0; i < Count;) {
            if (FAt == FCurrent.Rows) Next();
            const int32_t N = std::min(Count - i, FCurrent.Rows - FAt);
            for (int32_t k = 0; k < N; ++k)
                std::memcpy(Rows[i + k], FCurrent.Bytes.data() + FRowBytes * size_t(FAt + k),
                            FRowBytes);
            FAt += N;
            i += N;
        }
    }
    TClock::duration Busy() const { return FBusy; }

private:
    struct TChunk {
        std::vector<uint8_t> Bytes;
        int32_t Rows = 0;
    };

    void Next() {
        std::unique_lock<std::mutex> Hold(FLock);
        if (!FCurrent.Bytes.empty()) FFree.push_back(std::move(FCurrent.Bytes));
        FChanged.notify_all();
        FChanged.wait(Hold, [&] { return !FReady.empty() || FError; });
        if (FReady.empty()) std::rethrow_exception(FError);
        FCurrent = std::move(FReady.front());
        FReady.erase(FReady.begin());
        FAt = 0;
    }

    void Decode() {
        try {
            std::vector<uint8_t*> Rows;
            while (FReader.Position() < FReader.Height()) {
                std::vector<uint8_t> Bytes;
                {
                    std::unique_lock<std::mutex> Hold(FLock);
                    FChanged.wait(Hold, [&] { return FStop || !FFree.empty(); });
                    if (FStop) return;
                    Bytes = std::move(FFree.back());
                    FFree.pop_back();
                }
                const auto Start = TClock::now();
                const int32_t N = std::min(FChunkRows, FReader.Height() - FReader.Position());
                Rows.clear();
                for (int32_t i = 0; i < N; ++i)
                    Rows.push_back(Bytes.data() + FRowBytes * size_t(i));
                FReader.Read(Rows.data(), N);
                FBusy += TClock::now() - Start;
                {
                    const std::lock_guard<std::mutex> Hold(FLock);
                    FReady.push_back({std::move(Bytes), N});
                }
                FChanged.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard<std::mutex> Hold(FLock);
                FError = std::current_exception();
            }
            FChanged.notify_all();
        }
    }

    TRowReader& FReader;
    const size_t FRowBytes;
    const int32_t FChunkRows;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::vector<uint8_t>> FFree;
    std::vector<TChunk> FReady;
    std::exception_ptr FError;
    bool FStop = false;
    TChunk FCurrent;
    int32_t FAt = 0;
    TClock::duration FBusy{};
    std::thread FThread; // last: it starts once everything else is ready
};

// Rows First .. First + Count - 1 of a picture, held contiguously as a band and its context
// need them: the rows a band shares with the next one move to the front, the rest are fed.
class TWindow {
public:
    TWindow(TRowFeed& Feed, int32_t Width, int32_t Capacity)
        : FFeed(Feed), FRowBytes(4 * static_cast<size_t>(Width)),
          FBytes(FRowBytes * static_cast<size_t>(Capacity)) {}

    // Rows From .. To - 1 (From never below an earlier From, To never below an earlier To),
    // the first at the returned address, each FRowBytes on.
    uint8_t* Hold(int32_t From, int32_t To) {
        const int32_t Kept = std::max(0, FFirst + FCount - From);
        if (Kept > 0 && From > FFirst)
            std::memmove(FBytes.data(), Row(From - FFirst), FRowBytes * static_cast<size_t>(Kept));
        FFirst = From;
        FCount = Kept;
        std::vector<uint8_t*> Rows;
        for (int32_t Y = From + Kept; Y < To; ++Y) Rows.push_back(Row(Y - From));
        FFeed.Take(Rows.data(), static_cast<int32_t>(Rows.size()));
        FCount = To - From;
        return FBytes.data();
    }
    size_t RowBytes() const { return FRowBytes; }

private:
    uint8_t* Row(int32_t I) { return FBytes.data() + FRowBytes * static_cast<size_t>(I); }

    TRowFeed& FFeed;
    const size_t FRowBytes;
    std::vector<uint8_t> FBytes;
    int32_t FFirst = 0, FCount = 0;
};

inline int64_t Bytes(int64_t Width, int64_t Rows) {
    return effects::io::PictureBytes(Width, Rows);
}

// What a streamed run holds besides the reader's and writer's own: the decoded chunks ahead,
// the window of a band with its context, its result (or a copy to work on), the mask's.
inline int64_t WindowMemory(int32_t Width, int32_t Band, int32_t Context, bool SecondBitmap,
                            int32_t MaskWidth) {
    const int64_t Window = int64_t(Band) + 2 * int64_t(Context);
    int64_t Sum = 2 * Bytes(Width, Band) + Bytes(Width, Window);
    if (SecondBitmap) Sum += Bytes(Width, Window);
    if (MaskWidth > 0) Sum += 2 * Bytes(MaskWidth, Band) + Bytes(MaskWidth, Window);
    return Sum;
}

// Whether Path can be read twice: a pipe or a device cannot, so it is read once, here.
inline bool Rereadable(const std::string& Path) {
    struct stat St;
    return Path != "-" && stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// Whether the file's format is one read a band at a time: the others would be read whole
// only to find the picture worth streaming, then read again.
inline bool MayStream(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F) return false;
    uint8_t Head[ContentBytes];
    const size_t N = std::fread(Head, 1, sizeof Head, F);
    std::fclose(F);
    const std::optional<TFileFormat> Format = FormatFromContent(Head, N);
    return Format == TFileFormat::Png || Format == TFileFormat::Jpeg ||
           Format == TFileFormat::Tiff || Format == TFileFormat::Bmp;
}

inline std::unique_ptr<TRowReader> Open(const std::string& Path, const TLoadOptions& Options,
                                        const TRowHeaderCheck& Check) {
    return Path == "-" ? OpenRows(STDIN_FILENO, "standard input", Options, Check)
                       : OpenRows(Path, Options, Check);
}

} // namespace streaming
