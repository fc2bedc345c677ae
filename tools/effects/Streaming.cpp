#include "Streaming.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "RowFeed.h"
#include "Session.h"
#include "io/RowStream.h"

using namespace effects;

using namespace streaming;

TLoadOptions StreamLoadOptions(const TArgs& Args) {
    TLoadOptions Load = LoadOptionsOf(Args, true);
    Load.Threads = static_cast<int>(CoresPerFile(Args));
    return Load;
}

std::unique_ptr<TRowReader> OpenStreamed(const TArgs& Args, const std::string& Input, bool Once,
                                         const std::function<int64_t(int32_t, int32_t)>& Need) {
    const std::string Shown = Input == "-" ? "standard input" : Input;
    try {
        return streaming::Open(Input, StreamLoadOptions(Args), [&](const TRowHeader& H) {
            const bool Worth =
                Once || TestingBandRows() > 0 || Bytes(H.Width, H.Height) > StreamFrom;
            if (!Worth || (!H.Streams && !Once)) throw TWhole{};
            CheckMemory(Args, Shown, H.Width, H.Height, H.MemoryHeld + Need(H.Width, H.Height),
                        "streaming it");
        });
    } catch (const TWhole&) {
        return nullptr;
    } catch (const TFailure&) {
        throw;
    } catch (...) {
        ReadFailure(Input);
    }
}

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
        FLoad = StreamLoadOptions(FArgs);
        FReader = OpenStreamed(FArgs, FInput, Once, Need);
        if (!FReader) return false;
        FSession.Opened(FInput, FReader->Info());
        return true;
    }

    int64_t WriterMemory(int32_t W, int32_t H) {
        return ::WriterMemory(FSession, FOutput, W, H, false);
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
                MaskReader = streaming::Open(Mask, R.FLoad, {});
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
    const TOperation& O = R.FOperation;
    const auto Turned = [&](int32_t W, int32_t H) {
        if (O.TargetRows) {
            int32_t TW = 0, TH = 0;
            if (!O.TargetSize(R.FArgs, W, H, TW, TH)) throw TWhole{};
            return std::pair{TW, TH};
        }
        return O.Result == TResult::Turned ? std::pair{H, W} : std::pair{W, H};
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
    // Plain names: a lambda may not capture a structured binding before clang 16.
    const std::pair<int32_t, int32_t> Size = Turned(W, H);
    const int32_t TW = Size.first, TH = Size.second;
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
    std::unique_ptr<TBitmap> Whole; // the whole call's result, where bands cannot be made
    return R.Write(
        TW, TH, Band,
        [&](int32_t Y0, int32_t Y1, int32_t& First) -> const TBitmap& {
            if (O.TargetRows) {
                First = Whole ? Y0 : 0;
                if (Whole) return *Whole;
                const auto Began = TClock::now();
                Out.SetSize(0, 0); // a fresh band, as the whole call's target starts
                const bool Made = O.TargetRows(R.FArgs, R.FSession.Effects(), Source, Out, Y0, Y1);
                R.FOperationTime += TClock::now() - Began;
                if (Made) return Out;
                Whole = std::make_unique<TBitmap>();
                R.Call(Run, Source, *Whole);
                if (Whole->Width() != TW || Whole->Height() != TH)
                    throw std::logic_error("a turned picture of another size than its rule's");
                First = Y0;
                return *Whole;
            }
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
    if (!Operation.Banding && !Operation.TurnedRows && !Operation.TargetRows) return std::nullopt;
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
