// separate and assemble streamed: a large picture's channels written to their gray files a
// band at a time, and gray files read a band at a time into one picture.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "RowFeed.h"
#include "Session.h"
#include "Streaming.h"
#include "Values.h"

using namespace streaming;

namespace {

// Stages every one of Paths, then calls Write with their files, in order.
void StageAll(TSession& S, const std::vector<std::string>& Paths,
              const std::function<void(const std::vector<std::FILE*>&)>& Write,
              std::vector<std::FILE*> Files = {}) {
    // Each level of the recursion adds one file, and Write runs at the innermost one. With no
    // paths at all it runs at once with an empty list.
    if (Files.size() == Paths.size()) return Write(Files);
    const std::string& Path = Paths[Files.size()];
    // The next path is staged from inside this one's callback, so that every earlier file is still
    // open when Write runs. Files[i] therefore belongs to Paths[i].
    S.Stage(Path, [&](std::FILE* F) {
        Files.push_back(F);
        StageAll(S, Paths, Write, Files);
    });
}

// Whether a run over Width x Height pixels is streamed: large, read once, or under test.
bool Worth(bool Once, const TRowHeader& H) {
    // An input that can be read only once passes whatever its size and even if its header says it
    // does not stream, since the whole-picture route could not read it again. The size test is
    // strict: exactly StreamFrom bytes is not yet large.
    return (Once || TestingBandRows() > 0 || Bytes(H.Width, H.Height) > StreamFrom) &&
           (H.Streams || Once);
}

// Turns the image library's EImageFile into the TFailure that callers report; Writing does the
// same for the calls made on the writer afterwards.
std::unique_ptr<TRowWriter> Writer(std::FILE* F, int32_t W, int32_t H, bool Gray,
                                   const TSaveOptions& Options, const std::string& Path) {
    try {
        return CreateRows(F, W, H, Gray, Options, Path);
    } catch (const EImageFile& Error) {
        throw TFailure(Error.Message());
    }
}

template <class F> void Writing(F&& Write) {
    try {
        Write();
    } catch (const EImageFile& Error) {
        throw TFailure(Error.Message());
    }
}

// A channel file must be gray: blue, green and red equal in every pixel.
void CheckGray(const std::string& Path, const uint8_t* Row, int32_t Width, int32_t Y) {
    // Steps four bytes a pixel and ignores the fourth. The first coloured pixel ends the check,
    // and Y must be the picture's row, not the band's, for the message to point at the right
    // place.
    for (int32_t X = 0; X < Width; ++X, Row += 4)
        if (Row[0] != Row[1] || Row[1] != Row[2])
            throw TFailure("'" + Path + "' is not a gray image (pixel " + std::to_string(X) + ", " +
                           std::to_string(Y) + " has colour)");
}

} // namespace

int64_t WriterMemory(TSession& S, const std::string& Path, int32_t W, int32_t H, bool Gray) {
    // A file of the output's kind: a writer that streams only into a file it can seek in
    // (TIFF) would else write whole here and refuse a picture it streams.
    std::FILE* Null = Path == "-" ? std::fopen("/dev/null", "wb") : std::tmpfile();
    // Without a scratch file the writer counts as holding nothing, and the run goes on.
    if (!Null) return 0;
    int64_t Held = 0;
    // The writer is a temporary that is destroyed at the end of the statement, so it is gone
    // before the file under it is closed, on the failing path too.
    try {
        Held = CreateRows(Null, W, H, Gray, S.SaveOptionsFor(Path, true, true, true), Path)
                   ->MemoryHeld();
    } catch (...) {
        std::fclose(Null);
        throw;
    }
    std::fclose(Null);
    return Held;
}

bool StreamSeparate(const TArgs& Args, const TOperation& Operation, const std::string& Input,
                    const std::array<std::string, 4>& Files) {
    // The mask is read at the picture's coordinates; the whole route keeps it.
    if (Args.Given("mask")) return false;
    const bool Once = !Rereadable(Input);
    // Decided before the session exists or anything is opened, so the whole-picture route starts
    // from an untouched input.
    if (!Once && !MayStream(Input)) return false;
    const TSelection Selection = Args.Channels("channels");
    std::vector<std::string> Outputs;
    // Outputs is packed: with only channels 0 and 2 selected, Outputs[1] is Files[2]. The options,
    // files and writers below share this numbering.
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) Outputs.push_back(Files[c]);
    TSession S(Args, {Input}, Outputs);
    const std::string Shown = Input == "-" ? "standard input" : Input;
    int32_t Band = 0;
    const std::unique_ptr<TRowReader> Reader =
        OpenStreamed(Args, Input, Once, [&](int32_t W, int32_t H) {
            // Band is set here as a side effect, because the picture's size is known only once the
            // header is read. The window and the loop below must use the same value that the
            // memory was counted for.
            Band = BandRows(W, H, TBanding{});
            int64_t Need = WindowMemory(W, Band, 0, false, 0);
            // Each output costs a gray band, a quarter of the four-byte one, and whatever its
            // writer holds.
            for (const std::string& Out : Outputs)
                Need += Bytes(W, Band) / 4 + WriterMemory(S, Out, W, H, true);
            return Need;
        });
    if (!Reader) return false;
    S.Opened(Input, Reader->Info());
    const int32_t W = Reader->Width(), H = Reader->Height();
    std::vector<TSaveOptions> Options;
    for (const std::string& Out : Outputs) Options.push_back(S.SaveOptionsFor(Out, false));
    const auto Run = std::get<TSeparateCall>(Operation.Call).Run;
    // All outputs are open together because one call of Run gives a band of every selected
    // channel; writing them one after another would need a second pass over the input.
    StageAll(S, Outputs, [&](const std::vector<std::FILE*>& F) {
        std::vector<std::unique_ptr<TRowWriter>> Writers;
        for (size_t i = 0; i < Outputs.size(); ++i)
            Writers.push_back(Writer(F[i], W, H, true, Options[i], Outputs[i]));
        TRowFeed Feed(*Reader, Band, 2);
        TWindow Window(Feed, W, Band);
        TBitmap In;
        std::array<TGrayBitmap, 4> Grays;
        std::vector<const uint8_t*> Rows;
        // The last band may be short: 1000 rows in bands of 300 give 0-300, 300-600, 600-900 and
        // 900-1000.
        for (int32_t Y0 = 0; Y0 < H; Y0 += Band) {
            const int32_t Y1 = std::min(H, Y0 + Band);
            // Only the reading is inside the try, so that a failure of Run or of a writer is not
            // reported as one of the input.
            try {
                In.Borrow(Window.Hold(Y0, Y1), W, Y1 - Y0, pf32bit, Window.RowBytes());
            } catch (...) {
                ReadFailure(Shown, W, H);
            }
            if (!Run(Args, S.Effects(), In, Grays)) throw TFailure("separate produced no result");
            size_t Next = 0;
            for (int c = 0; c < 4; ++c) {
                if (!Selection[c]) continue;
                Rows.clear();
                // These pointers lead into Grays, which the next Run fills again, so the band is
                // written before the loop goes on.
                for (int32_t Y = 0; Y < Y1 - Y0; ++Y) Rows.push_back(Grays[c].ScanLine(Y));
                Writing([&] { Writers[Next]->Write(Rows.data(), Y1 - Y0); });
                ++Next;
            }
        }
        // Finishing happens inside the callback, while the staged files are still open, and once
        // per writer after its last band.
        for (auto& Out : Writers) Writing([&] { Out->Finish(); });
    });
    S.PrintNotes(Input, Reader->Info().Notes);
    S.Streamed(Band);
    S.Finish();
    return true;
}

bool StreamAssemble(const TArgs& Args, const TOperation& Operation,
                    const std::array<std::string, 4>& Files, const std::string& Output) {
    if (Args.Given("mask")) return false;
    const TSelection Selection = Args.Channels("channels");
    std::vector<std::string> Inputs;
    bool Once = false;
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) {
            Inputs.push_back(Files[c]);
            // One input that cannot be reread commits the whole run to streaming. Returning false
            // is still possible here, as no file has been opened.
            if (!Rereadable(Files[c]))
                Once = true;
            else if (!MayStream(Files[c]))
                return false;
        }
    TSession S(Args, Inputs, {Output});
    // Each channel file's reader; the output has the smallest of their sizes.
    std::array<std::unique_ptr<TRowReader>, 4> Readers;
    int32_t W = INT32_MAX, H = INT32_MAX;
    int64_t Held = 0;
    bool Streams = true;
    const TLoadOptions Load = StreamLoadOptions(Args);
    for (int c = 0; c < 4; ++c) {
        if (!Selection[c]) continue;
        try {
            // The headers are combined: one file that does not stream makes the set not stream,
            // and the readers' memory adds up.
            Readers[c] = Open(Files[c], Load, [&](const TRowHeader& Header) {
                Streams = Streams && Header.Streams;
                Held += Header.MemoryHeld;
            });
        } catch (...) {
            ReadFailure(Files[c]);
        }
        W = std::min(W, Readers[c]->Width());
        H = std::min(H, Readers[c]->Height());
    }
    const TRowHeader Whole{W, H, Streams, Held};
    // The decision uses the output's size, the smallest width and height, rather than that of any
    // one file.
    if (!Worth(Once, Whole)) return false;
    const int32_t Band = BandRows(W, H, TBanding{});
    // Besides the readers and the writer this counts two bands of the output, and below three
    // bands of each input at its own width, which may exceed W.
    int64_t Need = Held + WriterMemory(S, Output, W, H, false) + 2 * Bytes(W, Band);
    for (const auto& R : Readers)
        if (R) Need += 3 * Bytes(R->Width(), Band);
    CheckMemory(Args, Files[0].empty() ? Output : Inputs[0], W, H, Need, "streaming it");
    for (int c = 0; c < 4; ++c)
        if (Readers[c]) S.Opened(Files[c], Readers[c]->Info());
    const TSaveOptions Options = S.SaveOptionsFor(Output, Selection[chAlpha]);
    const auto Run = std::get<TAssembleCall>(Operation.Call).Run;
    S.Stage(Output, [&](std::FILE* F) {
        const std::unique_ptr<TRowWriter> Out = Writer(F, W, H, false, Options, Output);
        std::array<std::unique_ptr<TRowFeed>, 4> Feeds;
        std::array<std::unique_ptr<TWindow>, 4> Windows;
        for (int c = 0; c < 4; ++c)
            if (Readers[c]) {
                Feeds[c] = std::make_unique<TRowFeed>(*Readers[c], Band, 2);
                // The window is as wide as its own file, not the output, because the columns past
                // W are read and checked too.
                Windows[c] = std::make_unique<TWindow>(*Feeds[c], Readers[c]->Width(), Band);
            }
        std::array<TGrayBitmap, 4> Grays;
        TBitmap Result;
        std::vector<const uint8_t*> Rows;
        for (int32_t Y0 = 0; Y0 < H; Y0 += Band) {
            const int32_t Y1 = std::min(H, Y0 + Band);
            // Starts out null for every channel in each band; those not selected stay null, which
            // is how Run learns that they are absent.
            TGrayBitmaps Sources{};
            for (int c = 0; c < 4; ++c) {
                if (!Readers[c]) continue;
                const uint8_t* Rows0 = nullptr;
                try {
                    Rows0 = Windows[c]->Hold(Y0, Y1);
                } catch (...) {
                    ReadFailure(Files[c], Readers[c]->Width(), Readers[c]->Height());
                }
                // Sized to the output, so a wider file is cropped on the right and the last band
                // is not padded.
                Grays[c].SetSize(W, Y1 - Y0);
                for (int32_t Y = 0; Y < Y1 - Y0; ++Y) {
                    const uint8_t* P = Rows0 + Windows[c]->RowBytes() * size_t(Y);
                    CheckGray(Files[c], P, Readers[c]->Width(), Y0 + Y);
                    uint8_t* G = Grays[c].ScanLine(Y);
                    // One byte in four is enough, since CheckGray has just shown that the first
                    // three are equal.
                    for (int32_t X = 0; X < W; ++X) G[X] = P[4 * X];
                }
                Sources[c] = &Grays[c];
            }
            // Emptied so that Run does not meet the previous band's result.
            Result.SetSize(0, 0);
            if (!Run(Args, S.Effects(), Sources, Result))
                throw TFailure("assemble produced no result");
            Rows.clear();
            for (int32_t Y = 0; Y < Y1 - Y0; ++Y) Rows.push_back(Result.ScanLine(Y));
            Writing([&] { Out->Write(Rows.data(), Y1 - Y0); });
        }
        // The rows of a larger file past the output are checked as the whole route does.
        for (int c = 0; c < 4; ++c)
            for (int32_t Y = H; Readers[c] && Y < Readers[c]->Height(); ++Y) {
                const uint8_t* Row = nullptr;
                try {
                    // One row at a time, going on from where the bands stopped: with H 100 and a
                    // file of 120 rows, rows 100 to 119 are checked.
                    Row = Windows[c]->Hold(Y, Y + 1);
                } catch (...) {
                    ReadFailure(Files[c], Readers[c]->Width(), Readers[c]->Height());
                }
                CheckGray(Files[c], Row, Readers[c]->Width(), Y);
            }
        // Comes after the check of the surplus rows, so that colour found there fails the run
        // before the output is finished.
        Writing([&] { Out->Finish(); });
    });
    for (int c = 0; c < 4; ++c)
        if (Readers[c]) S.PrintNotes(Files[c], Readers[c]->Info().Notes);
    S.Streamed(Band);
    S.Finish();
    return true;
}
