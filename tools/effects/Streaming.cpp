#include "Streaming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "Session.h"
#include "io/RowStream.h"

using namespace effects;

namespace {

using TClock = std::chrono::steady_clock;

// Not worth streaming: the whole-picture route reads the file instead.
struct TWhole {};

// Testing only: bands of this many rows (rounded up to the granule), and every picture
// streamed that can be.
int32_t TestingBandRows() {
    const char* Rows = std::getenv("EFFECTS_TESTING_BAND_ROWS");
    return Rows ? std::max(1, std::atoi(Rows)) : 0;
}

// The rows a band gives: about 4 MiB of them, at least 16, a multiple of the granule.
int32_t BandRows(int32_t Width, int32_t Height, const TBanding& Bands) {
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

int64_t Bytes(int64_t Width, int64_t Rows) {
    return io::PictureBytes(Width, Rows);
}

// What a streamed run holds besides the reader's and writer's own: the decoded chunks ahead,
// the window of a band with its context, its result (or a copy to work on), the mask's.
int64_t WindowMemory(int32_t Width, int32_t Band, int32_t Context, bool SecondBitmap,
                     int32_t MaskWidth) {
    const int64_t Window = int64_t(Band) + 2 * int64_t(Context);
    int64_t Sum = 2 * Bytes(Width, Band) + Bytes(Width, Window);
    if (SecondBitmap) Sum += Bytes(Width, Window);
    if (MaskWidth > 0) Sum += 2 * Bytes(MaskWidth, Band) + Bytes(MaskWidth, Window);
    return Sum;
}

// Whether Path can be read twice: a pipe or a device cannot, so it is read once, here.
bool Rereadable(const std::string& Path) {
    struct stat St;
    return Path != "-" && stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// Whether the file's format is one read a band at a time: the others would be read whole
// only to find the picture worth streaming, then read again.
bool MayStream(const std::string& Path) {
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (!F) return false;
    uint8_t Head[ContentBytes];
    const size_t N = std::fread(Head, 1, sizeof Head, F);
    std::fclose(F);
    const std::optional<TFileFormat> Format = FormatFromContent(Head, N);
    return Format == TFileFormat::Png || Format == TFileFormat::Jpeg ||
           Format == TFileFormat::Tiff || Format == TFileFormat::Bmp;
}

std::unique_ptr<TRowReader> Open(const std::string& Path, const TLoadOptions& Options,
                                 const TRowHeaderCheck& Check) {
    return Path == "-" ? OpenRows(STDIN_FILENO, "standard input", Options, Check)
                       : OpenRows(Path, Options, Check);
}

} // namespace

std::optional<uint64_t> StreamImageFile(const TArgs& Args, const TOperation& Operation,
                                        const std::string& Why, const std::string& Input,
                                        const std::string& Output, TProgress& Progress) {
    if (!Operation.Banding) return std::nullopt;
    const TBanding Bands = Operation.Banding(Args);
    const bool Masked = Args.Declares("mask") && Args.Given("mask");
    // A mask stretched to the picture needs the picture's whole size at once.
    if (Masked && Operation.Fit != TMaskFit::CoverImage) return std::nullopt;
    const bool Testing = TestingBandRows() > 0;
    // An input read once goes through here whatever it holds.
    const bool Once = !Rereadable(Input);
    if (!Once && !MayStream(Input)) return std::nullopt;
    const std::string Shown = Input == "-" ? "standard input" : Input;

    TSession S(Args, {Input}, {Output}, &Progress);
    TEffects& E = S.Effects();
    TLoadOptions Load = LoadOptionsOf(Args, true);
    Load.Threads = static_cast<int>(CoresPerFile(Args));
    const bool Second = Operation.Result != TResult::InPlace || Bands.Context > 0;
    // The writer's needs, from a writer that has written nothing yet.
    const auto WriterMemory = [&](int32_t W, int32_t H) {
        std::FILE* Null = std::fopen("/dev/null", "wb");
        if (!Null) return int64_t(0);
        int64_t Held = 0;
        try {
            Held =
                CreateRows(Null, W, H, false, S.SaveOptionsFor(Output, true, false, true), Output)
                    ->MemoryHeld();
        } catch (...) {
            std::fclose(Null);
            throw;
        }
        std::fclose(Null);
        return Held;
    };

    // The mask is read beside the picture, row for row; its size is known first.
    std::unique_ptr<TRowReader> MaskReader;
    int32_t MaskWidth = 0;
    if (Masked) {
        try {
            MaskReader = Open(Args.Text("mask"), Load, {});
        } catch (...) {
            ReadFailure(Args.Text("mask"));
        }
        MaskWidth = MaskReader->Width();
    }

    int32_t Band = 0;
    std::unique_ptr<TRowReader> Reader;
    try {
        Reader = Open(Input, Load, [&](const TRowHeader& H) {
            const bool Worth = Once || Testing || Bytes(H.Width, H.Height) > StreamFrom;
            if (!Worth || (!H.Streams && !Once)) throw TWhole{};
            if (Masked && (MaskReader->Width() < H.Width || MaskReader->Height() < H.Height))
                throw TFailure("mask '" + Args.Text("mask") + "' is " +
                               std::to_string(MaskReader->Width()) + " x " +
                               std::to_string(MaskReader->Height()) + ", smaller than the image (" +
                               std::to_string(H.Width) + " x " + std::to_string(H.Height) + ")");
            Band = BandRows(H.Width, H.Height, Bands);
            const int64_t Need = H.MemoryHeld +
                                 WindowMemory(H.Width, Band, Bands.Context, Second, MaskWidth) +
                                 (MaskReader ? MaskReader->Header().MemoryHeld : 0) +
                                 WriterMemory(H.Width, H.Height);
            CheckMemory(Args, Shown, H.Width, H.Height, Need, "streaming it");
        });
    } catch (const TWhole&) {
        return std::nullopt;
    } catch (const TFailure&) {
        throw;
    } catch (...) {
        ReadFailure(Input);
    }
    const int32_t W = Reader->Width(), H = Reader->Height();
    S.Opened(Input, Reader->Info());
    E.PositivePixel(Args.Pixel("positive-pixel"));
    E.NegativePixel(Args.Pixel("negative-pixel"));
    if (Masked) E.Masked(true);

    const int32_t Context = static_cast<int32_t>(std::min<int64_t>(Bands.Context, H));
    const auto Run = Bands.Band ? Bands.Band : std::get<TPictureCall>(Operation.Call).Run;
    const TSaveOptions Save = S.SaveOptionsFor(Output, Reader->Info().HasAlpha);
    TClock::duration OperationTime{}, EncodeTime{};
    TClock::duration DecodeTime{};
    S.Stage(Output, [&](std::FILE* F) {
        std::unique_ptr<TRowWriter> Writer;
        try {
            Writer = CreateRows(F, W, H, false, Save, Output);
        } catch (const EImageFile& Error) {
            throw TFailure(Error.Message());
        }
        TRowFeed Feed(*Reader, Band, 2);
        TWindow Window(Feed, W, Band + 2 * Context);
        std::unique_ptr<TRowFeed> MaskFeed;
        std::unique_ptr<TWindow> MaskWindow;
        if (MaskReader) {
            MaskFeed = std::make_unique<TRowFeed>(*MaskReader, Band, 2);
            MaskWindow = std::make_unique<TWindow>(*MaskFeed, MaskWidth, Band + 2 * Context);
        }
        std::vector<uint8_t> Work;
        TBitmap In, Out;
        std::vector<const uint8_t*> Rows;
        std::unique_lock<std::mutex> Turn;
        if (Bands.Hold) Turn = Bands.Hold(Args);
        for (int32_t Y0 = 0; Y0 < H; Y0 += Band) {
            const int32_t Y1 = std::min(H, Y0 + Band);
            const int32_t From = std::max(0, Y0 - Context), To = std::min(H, Y1 + Context);
            uint8_t* Rows0 = nullptr;
            try {
                Rows0 = Window.Hold(From, To);
                if (MaskWindow) {
                    uint8_t* M = MaskWindow->Hold(From, To);
                    E.MaskBitmap()->Borrow(M, MaskWidth, To - From, pf32bit,
                                           MaskWindow->RowBytes());
                }
            } catch (const TFailure&) {
                throw;
            } catch (...) {
                ReadFailure(Shown, W, H);
            }
            const auto Start = TClock::now();
            // An operation in place with rows of context would spoil the next band's: it
            // works on a copy.
            if (Operation.Result == TResult::InPlace && Context > 0) {
                Work.assign(Rows0, Rows0 + Window.RowBytes() * size_t(To - From));
                Rows0 = Work.data();
            }
            In.Borrow(Rows0, W, To - From, pf32bit, Window.RowBytes());
            bool Ok = false;
            try {
                Ok = Run(Args, E, In, Out);
            } catch (const std::bad_alloc&) {
                throw TFailure(OutOfMemory(Shown) + " for the operation");
            }
            if (!Ok) throw TFailure(Why);
            const TBitmap& Result = Operation.Result == TResult::InPlace ? In : Out;
            OperationTime += TClock::now() - Start;
            const auto Encoding = TClock::now();
            Rows.clear();
            for (int32_t Y = Y0; Y < Y1; ++Y) Rows.push_back(Result.ScanLine(Y - From));
            try {
                Writer->Write(Rows.data(), Y1 - Y0);
            } catch (const EImageFile& Error) {
                throw TFailure(Error.Message());
            }
            EncodeTime += TClock::now() - Encoding;
            Progress.Rows(Y1, H);
        }
        const auto Encoding = TClock::now();
        try {
            Writer->Finish();
        } catch (const EImageFile& Error) {
            throw TFailure(Error.Message());
        }
        EncodeTime += TClock::now() - Encoding;
        DecodeTime = Feed.Busy();
    });
    S.PrintNotes(Input, Reader->Info().Notes);
    S.AddTimes(DecodeTime, OperationTime, EncodeTime);
    S.Streamed(Band);
    S.Finish();
    return static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
}
