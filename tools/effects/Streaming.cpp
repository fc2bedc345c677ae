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

namespace {

// One input streamed into one output: the session, the reader and the writer's options, and
// the two shapes of run — bands of the input through the operation, or the input held once
// and the result made a band at a time (the turns).
class TStreamRun {
public:
    TStreamRun(const TArgs& Args, const TOperation& Operation, const std::string& Why,
               const std::string& Input, const std::string& Output, TProgress& Progress)
        : FArgs(Args), FOperation(Operation), FWhy(Why), FInput(Input), FOutput(Output),
          FShown(Input == "-" ? "standard input" : Input), FProgress(Progress),
          FSession(Args, {Input}, {Output}, &Progress) {}

    // Opens the input; false (having read its header only) when the whole route should take
    // it. Need gives the memory the run holds besides the reader's for a Width x Height
    // input, and the band height through Band.
    bool Open(bool Once, const std::function<int64_t(int32_t W, int32_t H)>& Need) {
        TLoadOptions Load = LoadOptionsOf(FArgs, true);
        Load.Threads = static_cast<int>(CoresPerFile(FArgs));
        FLoad = Load;
        try {
            FReader = ::Open(FInput, Load, [&](const TRowHeader& H) {
                const bool Worth =
                    Once || TestingBandRows() > 0 || Bytes(H.Width, H.Height) > StreamFrom;
                if (!Worth || (!H.Streams && !Once)) throw TWhole{};
                CheckMemory(FArgs, FShown, H.Width, H.Height,
                            H.MemoryHeld + Need(H.Width, H.Height), "streaming it");
            });
        } catch (const TWhole&) {
            return false;
        } catch (const TFailure&) {
            throw;
        } catch (...) {
            ReadFailure(FInput);
        }
        FSession.Opened(FInput, FReader->Info());
        return true;
    }

    // What a writer of Width x Height holds, from one that has written nothing yet.
    int64_t WriterMemory(int32_t W, int32_t H) {
        std::FILE* Null = std::fopen("/dev/null", "wb");
        if (!Null) return 0;
        int64_t Held = 0;
        try {
            Held = CreateRows(Null, W, H, false,
                              FSession.SaveOptionsFor(FOutput, true, false, true), FOutput)
                       ->MemoryHeld();
        } catch (...) {
            std::fclose(Null);
            throw;
        }
        std::fclose(Null);
        return Held;
    }

    // Makes the result's rows, Rows(Y0, Y1) giving rows Y0 .. Y1 - 1 by Band, into the
    // staged output, and finishes the session.
    uint64_t
    Write(int32_t W, int32_t H, int32_t Band,
          const std::function<const TBitmap&(int32_t Y0, int32_t Y1, int32_t& First)>& Rows,
          const std::function<TClock::duration()>& DecodeTime) {
        const TSaveOptions Save = FSession.SaveOptionsFor(FOutput, FReader->Info().HasAlpha);
        TClock::duration Encode{}, Decode{};
        FSession.Stage(FOutput, [&](std::FILE* F) {
            std::unique_ptr<TRowWriter> Writer;
            try {
                Writer = CreateRows(F, W, H, false, Save, FOutput);
            } catch (const EImageFile& Error) {
                throw TFailure(Error.Message());
            }
            std::vector<const uint8_t*> Pointers;
            for (int32_t Y0 = 0; Y0 < H; Y0 += Band) {
                const int32_t Y1 = std::min(H, Y0 + Band);
                int32_t First = 0;
                const TBitmap& Result = Rows(Y0, Y1, First);
                const auto Start = TClock::now();
                Pointers.clear();
                for (int32_t Y = Y0; Y < Y1; ++Y)
                    Pointers.push_back(Result.ScanLine(First + Y - Y0));
                try {
                    Writer->Write(Pointers.data(), Y1 - Y0);
                    if (Y1 == H) Writer->Finish();
                } catch (const EImageFile& Error) {
                    throw TFailure(Error.Message());
                }
                Encode += TClock::now() - Start;
                FProgress.Rows(Y1, H);
            }
            Decode = DecodeTime();
        });
        FSession.PrintNotes(FInput, FReader->Info().Notes);
        FSession.AddTimes(Decode, FOperationTime, Encode);
        FSession.Streamed(Band);
        FSession.Finish();
        return static_cast<uint64_t>(FReader->Width()) * static_cast<uint64_t>(FReader->Height());
    }

    // The operation's call on In (and Out), timed; TFailure when it gives no result.
    void Call(decltype(TPictureCall::Run) Run, TBitmap& In, TBitmap& Out) {
        const auto Start = TClock::now();
        bool Ok = false;
        try {
            Ok = Run(FArgs, FSession.Effects(), In, Out);
        } catch (const std::bad_alloc&) {
            throw TFailure(OutOfMemory(FShown) + " for the operation");
        }
        if (!Ok) throw TFailure(FWhy);
        FOperationTime += TClock::now() - Start;
    }

    const TArgs& FArgs;
    const TOperation& FOperation;
    const std::string& FWhy;
    const std::string& FInput;
    const std::string& FOutput;
    const std::string FShown;
    TProgress& FProgress;
    TSession FSession;
    TLoadOptions FLoad;
    std::unique_ptr<TRowReader> FReader;
    TClock::duration FOperationTime{};
};

// Bands of the input through the operation, with their rows of context, the mask's rows
// beside them.
std::optional<uint64_t> StreamBands(TStreamRun& R, bool Once) {
    const TBanding Bands = R.FOperation.Banding(R.FArgs);
    const bool Masked = R.FArgs.Declares("mask") && R.FArgs.Given("mask");
    const bool Second = R.FOperation.Result != TResult::InPlace || Bands.Context > 0;
    std::unique_ptr<TRowReader> MaskReader;
    int32_t Band = 0;
    const bool Opened = R.Open(Once, [&](int32_t W, int32_t H) {
        // The mask is read beside the picture, row for row.
        int64_t MaskHeld = 0;
        int32_t MaskWidth = 0;
        if (Masked) {
            const std::string Mask = R.FArgs.Text("mask");
            try {
                MaskReader = ::Open(Mask, R.FLoad, {});
            } catch (...) {
                ReadFailure(Mask);
            }
            // The scan ignores a mask smaller than the image without a word; refuse it.
            if (MaskReader->Width() < W || MaskReader->Height() < H)
                throw TFailure("mask '" + Mask + "' is " + std::to_string(MaskReader->Width()) +
                               " x " + std::to_string(MaskReader->Height()) +
                               ", smaller than the image (" + std::to_string(W) + " x " +
                               std::to_string(H) + ")");
            MaskHeld = MaskReader->Header().MemoryHeld;
            MaskWidth = MaskReader->Width();
        }
        Band = BandRows(W, H, Bands);
        return WindowMemory(W, Band, Bands.Context, Second, MaskWidth) + MaskHeld +
               R.WriterMemory(W, H);
    });
    if (!Opened) return std::nullopt;
    const int32_t W = R.FReader->Width(), H = R.FReader->Height();
    TEffects& E = R.FSession.Effects();
    E.PositivePixel(R.FArgs.Pixel("positive-pixel"));
    E.NegativePixel(R.FArgs.Pixel("negative-pixel"));
    if (Masked) E.Masked(true);

    const int32_t Context = static_cast<int32_t>(std::min<int64_t>(Bands.Context, H));
    const auto Run = Bands.Band ? Bands.Band : std::get<TPictureCall>(R.FOperation.Call).Run;
    TRowFeed Feed(*R.FReader, Band, 2);
    TWindow Window(Feed, W, Band + 2 * Context);
    std::unique_ptr<TRowFeed> MaskFeed;
    std::unique_ptr<TWindow> MaskWindow;
    if (MaskReader) {
        MaskFeed = std::make_unique<TRowFeed>(*MaskReader, Band, 2);
        MaskWindow = std::make_unique<TWindow>(*MaskFeed, MaskReader->Width(), Band + 2 * Context);
    }
    std::vector<uint8_t> Work;
    TBitmap In, Out;
    std::unique_lock<std::mutex> Turn;
    if (Bands.Hold) Turn = Bands.Hold(R.FArgs);
    return R.Write(
        W, H, Band,
        [&](int32_t Y0, int32_t Y1, int32_t& First) -> const TBitmap& {
            const int32_t From = std::max(0, Y0 - Context), To = std::min(H, Y1 + Context);
            uint8_t* Rows = nullptr;
            try {
                Rows = Window.Hold(From, To);
                if (MaskWindow) {
                    uint8_t* M = MaskWindow->Hold(From, To);
                    E.MaskBitmap()->Borrow(M, MaskReader->Width(), To - From, pf32bit,
                                           MaskWindow->RowBytes());
                }
            } catch (const TFailure&) {
                throw;
            } catch (...) {
                ReadFailure(R.FShown, W, H);
            }
            // An operation in place with rows of context would spoil the next band's: it
            // works on a copy.
            if (R.FOperation.Result == TResult::InPlace && Context > 0) {
                Work.assign(Rows, Rows + Window.RowBytes() * size_t(To - From));
                Rows = Work.data();
            }
            In.Borrow(Rows, W, To - From, pf32bit, Window.RowBytes());
            R.Call(Run, In, Out);
            First = Y0 - From;
            return R.FOperation.Result == TResult::InPlace ? In : Out;
        },
        [&] { return Feed.Busy(); });
}

// The input held once, and the result made a band at a time from the rectangle of it that
// each band turns.
std::optional<uint64_t> StreamTurn(TStreamRun& R, bool Once) {
    const auto Turned = [&](int32_t W, int32_t H) {
        return R.FOperation.Result == TResult::Turned ? std::pair{H, W} : std::pair{W, H};
    };
    int32_t Band = 0;
    const bool Opened = R.Open(Once, [&](int32_t W, int32_t H) {
        const auto [TW, TH] = Turned(W, H);
        Band = BandRows(TW, TH, TBanding{});
        // The input, and one band of the result.
        return Bytes(W, H) + Bytes(TW, Band) + R.WriterMemory(TW, TH);
    });
    if (!Opened) return std::nullopt;
    const int32_t W = R.FReader->Width(), H = R.FReader->Height();
    const auto [TW, TH] = Turned(W, H);
    TBitmap Source;
    const auto Start = TClock::now();
    try {
        Source.PixelFormat(pf32bit);
        Source.SetSize(W, H);
        std::vector<uint8_t*> Rows;
        for (int32_t Y = 0; Y < H; ++Y) Rows.push_back(Source.ScanLine(Y));
        R.FReader->Read(Rows.data(), H);
    } catch (...) {
        ReadFailure(R.FShown, W, H);
    }
    const TClock::duration Decode = TClock::now() - Start;
    const auto Run = std::get<TPictureCall>(R.FOperation.Call).Run;
    TBitmap Part, Out;
    return R.Write(
        TW, TH, Band,
        [&](int32_t Y0, int32_t Y1, int32_t& First) -> const TBitmap& {
            const TRect Rect = R.FOperation.TurnedRows(W, H, Y0, Y1);
            Part.Borrow(Source.ScanLine(Rect.Top) + 4 * static_cast<size_t>(Rect.Left),
                        Rect.Width(), Rect.Height(), pf32bit, Source.Stride());
            R.Call(Run, Part, Out);
            if (Out.Width() != TW || Out.Height() != Y1 - Y0)
                throw std::logic_error("a turned band of the wrong size");
            First = 0;
            return Out;
        },
        [&] { return Decode; });
}

} // namespace

std::optional<uint64_t> StreamImageFile(const TArgs& Args, const TOperation& Operation,
                                        const std::string& Why, const std::string& Input,
                                        const std::string& Output, TProgress& Progress) {
    if (!Operation.Banding && !Operation.TurnedRows) return std::nullopt;
    // A mask stretched to the picture needs the picture's whole size at once, and the
    // turns leave the pixels it does not select as a fresh target has them.
    const bool Masked = Args.Declares("mask") && Args.Given("mask");
    if (Masked && (Operation.Fit != TMaskFit::CoverImage || !Operation.Banding))
        return std::nullopt;
    // An input read once goes through here whatever it holds.
    const bool Once = !Rereadable(Input);
    if (!Once && !MayStream(Input)) return std::nullopt;
    TStreamRun Run(Args, Operation, Why, Input, Output, Progress);
    return Operation.Banding ? StreamBands(Run, Once) : StreamTurn(Run, Once);
}
