// import and export: a byte stream in the least significant bits of the pixel bytes.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "Commands.h"
#include "OptionChecks.h"
#include "RowFeed.h"
#include "Session.h"
#include "Streaming.h"
#include "Values.h"
#include "effects/internal/StreamRoom.h"

using namespace effects;

namespace {

// Reads the whole payload into memory. An empty file gives an empty vector, not a failure; the
// import routes refuse it themselves.
std::vector<uint8_t> ReadData(const std::string& Path) {
    std::FILE* F = Path == "-" ? stdin : std::fopen(Path.c_str(), "rb");
    if (!F) throw TFailure("cannot open '" + Path + "': " + std::strerror(errno));
    std::vector<uint8_t> Data;
    uint8_t Buf[1 << 16];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, F)) > 0) Data.insert(Data.end(), Buf, Buf + N);
    // fread returns 0 both at the end and on an error, so the stream's error flag has to tell them
    // apart. Without this test a failed read would pass for a shorter payload.
    const bool Failed = std::ferror(F) != 0;
    // Saved before fclose, which may change errno and so lose the reason for the failed read.
    const int Err = errno;
    if (F != stdin) std::fclose(F);
    if (Failed) throw TFailure("cannot read '" + Path + "': " + std::strerror(Err));
    return Data;
}

// The layout options given, as export must be given them too.
std::string LayoutArguments(const TArgs& A) {
    // Each piece begins with a space so that the text can follow the printed size directly:
    // --start 5 alone gives " --start 5", and no layout option gives an empty string.
    std::string S;
    for (const char* Name : {"distribution", "factor", "start"})
        if (A.Given(Name)) S += std::string(" --") + Name + " " + A.Raw(Name);
    return S;
}

// Builds the text only; the caller throws it. It takes plain dimensions because the streamed
// routes have no bitmap to ask.
std::string NoRoom(const std::string& What, int64_t Size, const std::string& Image, int32_t W,
                   int32_t H, int32_t Room) {
    return What + " (" + std::to_string(Size) + " bytes) does not fit into '" + Image + "' (" +
           std::to_string(W) + " x " + std::to_string(H) + "): room for " + std::to_string(Room) +
           " bytes with this --distribution, --factor and --start";
}

std::string NoRoom(const std::string& What, int64_t Size, const std::string& Image,
                   const TBitmap& B, int32_t Room) {
    return NoRoom(What, Size, Image, B.Width(), B.Height(), Room);
}

// The carrier picture opened a band at a time, or null for the whole route (it is small, or
// its format is read whole); Need gives the memory besides the reader's and the bands'.
std::unique_ptr<TRowReader> OpenCarrier(const TArgs& A, const std::string& Input,
                                        const std::function<int64_t(int32_t, int32_t)>& Need,
                                        int32_t& Band) {
    // An input that cannot be read again must be streamed whatever its size, since the whole route
    // would have to open it a second time after the header was consumed.
    const bool Once = !streaming::Rereadable(Input);
    if (!Once && !streaming::MayStream(Input)) return nullptr;
    return OpenStreamed(A, Input, Once, [&](int32_t W, int32_t H) {
        // Band is set before Need runs, so a caller's Need may use the same variable by reference.
        // It is meaningful to the caller only when a reader comes back.
        Band = streaming::BandRows(W, H, TBanding{});
        return streaming::WindowMemory(W, Band, 0, false, 0) + Need(W, H);
    });
}

// The carrier's rows a band at a time: Band(Rows, Stride, First, Count) for each.
void EachBand(TRowReader& Reader, int32_t Band, const std::string& Shown,
              const std::function<void(uint8_t*, size_t, int32_t, int32_t)>& Each) {
    streaming::TRowFeed Feed(Reader, Band, 2);
    streaming::TWindow Window(Feed, Reader.Width(), Band);
    // The last band may be short: a height of 250 in bands of 100 gives counts of 100, 100 and 50,
    // starting at rows 0, 100 and 200.
    for (int32_t Y0 = 0; Y0 < Reader.Height(); Y0 += Band) {
        const int32_t Y1 = std::min(Reader.Height(), Y0 + Band);
        uint8_t* Rows = nullptr;
        try {
            Rows = Window.Hold(Y0, Y1);
        } catch (...) {
            ReadFailure(Shown, Reader.Width(), Reader.Height());
        }
        // Called outside the try block, so that a failure while embedding, extracting or writing
        // is not reported as a failure to read the carrier.
        Each(Rows, Window.RowBytes(), Y0, Y1 - Y0);
    }
}

// import on a carrier streamed a band at a time: false for the whole route.
bool StreamImport(const TArgs& A, const std::string& Input, const std::string& Output,
                  const std::string& DataPath) {
    TSession S(A, {Input, DataPath}, {Output});
    int32_t Band = 0;
    const std::unique_ptr<TRowReader> Reader = OpenCarrier(
        A, Input,
        [&](int32_t W, int32_t H) {
            // The payload (at most a bit a byte) and the writer.
            return streaming::WindowMemory(W, Band, 0, false, 0) + streaming::Bytes(W, H) / 8 +
                   WriterMemory(S, Output, W, H, false);
        },
        Band);
    // Returning before the payload is read matters when it comes from standard input: the whole
    // route can then still read it from the start.
    if (!Reader) return false;
    const int32_t W = Reader->Width(), H = Reader->Height();
    S.Opened(Input, Reader->Info());
    const std::vector<uint8_t> Data = ReadData(DataPath);
    if (Data.empty()) throw TFailure("'" + DataPath + "' is empty: there is nothing to embed");
    const std::string What = "'" + DataPath + "'";
    const TDistributionType Layout = DistributionOf(A);
    const auto Factor = static_cast<TFactor>(A.Int("factor"));
    const auto Start = static_cast<int32_t>(A.Int("start"));
    // Room is in bytes and counts for 32-bit pixels, the form in which the bands arrive.
    const int32_t Room = StreamRoom::Room(W, H, pf32bit, Layout, Factor, Start);
    StreamRoom::TCarriers Carriers;
    // The size test comes first, so Place is asked only about payloads within the room. It works
    // in bits, widened to 64 bits before multiplying: 300,000,000 bytes are 2,400,000,000 bits,
    // more than an int32_t holds. Carriers then describes the layout for the entire picture and
    // serves every band.
    if (static_cast<int64_t>(Data.size()) > Room ||
        !StreamRoom::Place(W, H, pf32bit, 8 * static_cast<int64_t>(Data.size()), Layout, Factor,
                           Start, Carriers))
        throw TFailure(NoRoom(What, static_cast<int64_t>(Data.size()), Input, W, H, Room));
    // The payload lives in the alpha bytes too: they are always written.
    const TSaveOptions Options = S.SaveOptionsFor(Output, true, true);
    S.Stage(Output, [&](std::FILE* F) {
        std::unique_ptr<TRowWriter> Writer;
        try {
            Writer = CreateRows(F, W, H, false, Options, Output);
            // Kept outside the callback so that its storage is reused from band to band.
            std::vector<const uint8_t*> Rows;
            EachBand(*Reader, Band, Input,
                     [&](uint8_t* Band0, size_t Stride, int32_t Y0, int32_t N) {
                         // Embeds in the band's own memory, so it must come before the write,
                         // which is handed pointers to these same rows. Y0 places the band within
                         // the picture and thereby selects which payload bits belong to it.
                         StreamRoom::ImportRows(Carriers, Data.data(), Band0, Stride, Y0, N);
                         Rows.clear();
                         for (int32_t Y = 0; Y < N; ++Y) Rows.push_back(Band0 + Stride * size_t(Y));
                         Writer->Write(Rows.data(), N);
                     });
            // Reached after the last band has been written, and still inside the staging callback
            // while the file is open.
            Writer->Finish();
        } catch (const EImageFile& Error) {
            throw TFailure(Error.Message());
        }
    });
    S.PrintNotes(Input, Reader->Info().Notes);
    S.Streamed(Band);
    // Commits before the message below, so success is reported only for an output that is in
    // place.
    S.Finish();
    std::fprintf(
        stderr,
        "effects: import: %zu bytes embedded in '%s'; read them back with: export --size %zu%s\n",
        Data.size(), Output.c_str(), Data.size(), LayoutArguments(A).c_str());
    return true;
}

// export from a carrier streamed a band at a time: false for the whole route.
bool StreamExport(const TArgs& A, const std::string& Input, const std::string& DataPath,
                  int64_t Size) {
    TSession S(A, {Input}, {DataPath});
    int32_t Band = 0;
    // Besides the window, the run holds the extracted bytes: at most one for every eight pixel
    // bytes, since each carries a single bit.
    const std::unique_ptr<TRowReader> Reader = OpenCarrier(
        A, Input, [&](int32_t W, int32_t H) { return streaming::Bytes(W, H) / 8; }, Band);
    if (!Reader) return false;
    const int32_t W = Reader->Width(), H = Reader->Height();
    S.Opened(Input, Reader->Info());
    // A negative Size stands for --size all and asks for the full capacity. At 4 bytes a pixel,
    // 1000 x 1000 pixels have 4,000,000 bytes and so a capacity of 500,000 bytes.
    const std::string What = Size < 0 ? std::string("the whole capacity") : "--size";
    // GetBitmapCapacity's rule for a 32-bit picture: a bit a byte, saturated.
    const int64_t Wanted =
        Size < 0 ? std::min<int64_t>(streaming::Bytes(W, H) / 8, INT32_MAX) : Size;
    const TDistributionType Layout = DistributionOf(A);
    const auto Factor = static_cast<TFactor>(A.Int("factor"));
    const auto Start = static_cast<int32_t>(A.Int("start"));
    const int32_t Room = StreamRoom::Room(W, H, pf32bit, Layout, Factor, Start);
    StreamRoom::TCarriers Carriers;
    // When the layout leaves less room than was asked for, the request is refused rather than
    // shortened, also for the whole capacity.
    if (Wanted > Room ||
        !StreamRoom::Place(W, H, pf32bit, 8 * Wanted, Layout, Factor, Start, Carriers))
        throw TFailure(NoRoom(What, Wanted, Input, W, H, Room));
    // Sized for the full payload up front, because every band adds the bits its rows carry to this
    // one buffer.
    std::vector<uint8_t> Data(static_cast<size_t>(Wanted));
    EachBand(*Reader, Band, Input, [&](uint8_t* Band0, size_t Stride, int32_t Y0, int32_t N) {
        StreamRoom::ExportRows(Carriers, Data.data(), Band0, Stride, Y0, N);
    });
    S.PrintNotes(Input, Reader->Info().Notes);
    // Staged only after the last band, so a carrier that fails midway leaves no partial payload
    // behind.
    S.SaveBytes(Data.data(), Data.size(), DataPath);
    S.Streamed(Band);
    S.Finish();
    return true;
}

} // namespace

void RunImport(const TArgs& A) {
    A.ExpectPositionals(2, 2, "INPUT OUTPUT --data FILE");
    const std::string& Output = A.Positionals()[1];
    // Decided from the output's format alone, before a session exists or any input is opened.
    if (OutputFormat(Output, A) == TFileFormat::Jpeg)
        throw TUsageError("cannot embed data in JPEG output '" + Output +
                          "': its lossy compression would destroy it; write PNG, BMP, WebP or "
                          "TIFF");
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    const std::string DataPath = A.Text("data");
    // Streaming is tried first. False means that nothing was staged and the payload is unread, so
    // the whole route below can start afresh with its own session.
    if (StreamImport(A, A.Positionals()[0], Output, DataPath)) return;
    TSession S(A, {A.Positionals()[0], DataPath}, {Output});
    TImage Image = S.Load(A.Positionals()[0]);
    std::vector<uint8_t> Data = ReadData(DataPath);
    if (Data.empty()) throw TFailure("'" + DataPath + "' is empty: there is nothing to embed");
    const std::string What = "'" + DataPath + "'";
    // The component's own room, so the tool refuses what Import would and names its room.
    const int32_t Room = StreamRoomFor(A, S.Effects(), *Image.Bitmap);
    if (static_cast<int64_t>(Data.size()) > Room)
        throw TFailure(NoRoom(What, static_cast<int64_t>(Data.size()), A.Positionals()[0],
                              *Image.Bitmap, Room));
    TMemoryStream Stream;
    Stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
    const TOperation& O = OperationOf(A);
    S.Operate("import produced no result", [&] {
        // An EBitmapError from the component is reported as lack of room, in the same words as the
        // check above. Operate does not translate this type itself.
        try {
            return std::get<TImportCall>(O.Call).Run(A, S.Effects(), Stream, *Image.Bitmap);
        } catch (const EBitmapError&) {
            throw TFailure(NoRoom(What, static_cast<int64_t>(Data.size()), A.Positionals()[0],
                                  *Image.Bitmap, Room));
        }
    });
    // The payload lives in the alpha bytes too: they are always written.
    S.Save(*Image.Bitmap, Output, true, true);
    S.Finish();
    // On stderr, so that an output on standard output stays the picture alone.
    std::fprintf(
        stderr,
        "effects: import: %zu bytes embedded in '%s'; read them back with: export --size %zu%s\n",
        Data.size(), Output.c_str(), Data.size(), LayoutArguments(A).c_str());
}

void RunExport(const TArgs& A) {
    A.ExpectPositionals(1, 1, "INPUT --data FILE");
    // Without the size that was embedded, export would pad the payload with whatever the
    // low bits of the rest of the picture hold; that must be asked for.
    if (!A.Given("size"))
        throw TUsageError("--size is missing: give the size import printed (--size N), or "
                          "--size all for the whole capacity");
    const int64_t Size = A.Int("size");
    const std::string DataPath = A.Text("data");
    // As for import, false leaves the work to the whole route, which loads the carrier into one
    // bitmap.
    if (StreamExport(A, A.Positionals()[0], DataPath, Size)) return;
    TSession S(A, {A.Positionals()[0]}, {DataPath});
    TImage Image = S.Load(A.Positionals()[0]);
    const std::string What = Size < 0 ? std::string("the whole capacity") : "--size";
    const int64_t Wanted = Size < 0 ? S.Effects().GetBitmapCapacity(Image.Bitmap.get()) : Size;
    const int32_t Room = StreamRoomFor(A, S.Effects(), *Image.Bitmap);
    // Wanted is 64-bit while Room is 32-bit, so an oversized --size is compared in full, not cut
    // down first.
    if (Wanted > Room)
        throw TFailure(NoRoom(What, Wanted, A.Positionals()[0], *Image.Bitmap, Room));
    TMemoryStream Stream;
    const TOperation& O = OperationOf(A);
    S.Operate("export produced no result", [&] {
        try {
            return std::get<TExportCall>(O.Call).Run(A, S.Effects(), *Image.Bitmap, Stream);
        } catch (const EBitmapError&) {
            throw TFailure(NoRoom(What, Wanted, A.Positionals()[0], *Image.Bitmap, Room));
        }
    });
    // The payload is staged from memory once the operation has succeeded; Operate throws before
    // this point when there is no result.
    S.SaveBytes(Stream.Memory(), static_cast<size_t>(Stream.Size()), DataPath);
    S.Finish();
}

TOptions ImportOptions() {
    TOption In{"data", TValueType::Text, "FILE", "the bytes to embed ('-' for stdin)"};
    // Being required, the option can be read by RunImport without first asking whether it was
    // given.
    In.Required = true;
    return {In};
}

TOptions ExportOptions() {
    // The name matches import's option but the direction is reversed: here the file is written, so
    // the sessions for export list it among the outputs, where import lists it among the inputs.
    TOption Out{"data", TValueType::Text, "FILE", "where the bytes go ('-' for stdout)"};
    Out.Required = true;
    return {Out};
}
