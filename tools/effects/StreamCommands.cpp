// import and export: a byte stream in the least significant bits of the pixel bytes.
#include <cerrno>
#include <cstring>

#include "Commands.h"
#include "OptionChecks.h"
#include "Session.h"
#include "Values.h"

using namespace effects;

namespace {

std::vector<uint8_t> ReadData(const std::string& Path) {
    std::FILE* F = Path == "-" ? stdin : std::fopen(Path.c_str(), "rb");
    if (!F) throw TFailure("cannot open '" + Path + "': " + std::strerror(errno));
    std::vector<uint8_t> Data;
    uint8_t Buf[1 << 16];
    size_t N;
    while ((N = std::fread(Buf, 1, sizeof Buf, F)) > 0) Data.insert(Data.end(), Buf, Buf + N);
    const bool Failed = std::ferror(F) != 0;
    const int Err = errno;
    if (F != stdin) std::fclose(F);
    if (Failed) throw TFailure("cannot read '" + Path + "': " + std::strerror(Err));
    return Data;
}

std::string NoRoom(const std::string& What, int64_t Size, const std::string& Image,
                   const TBitmap& B, int32_t Room) {
    return What + " (" + std::to_string(Size) + " bytes) does not fit into '" + Image + "' (" +
           std::to_string(B.Width()) + " x " + std::to_string(B.Height()) + "): room for " +
           std::to_string(Room) + " bytes with this --distribution, --factor and --start";
}

// The layout options given, as export must be given them too.
std::string LayoutArguments(const TArgs& A) {
    std::string S;
    for (const char* Name : {"distribution", "factor", "start"})
        if (A.Given(Name)) S += std::string(" --") + Name + " " + A.Raw(Name);
    return S;
}

} // namespace

void RunImport(const TArgs& A) {
    A.ExpectPositionals(2, 2, "INPUT OUTPUT --data FILE");
    const std::string& Output = A.Positionals()[1];
    if (OutputFormat(Output, A) == TFileFormat::Jpeg)
        throw TUsageError("cannot embed data in JPEG output '" + Output +
                          "': its lossy compression would destroy it; write PNG, BMP, WebP or "
                          "TIFF");
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    const std::string DataPath = A.Text("data");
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
    TSession S(A, {A.Positionals()[0]}, {DataPath});
    TImage Image = S.Load(A.Positionals()[0]);
    const std::string What = Size < 0 ? std::string("the whole capacity") : "--size";
    const int64_t Wanted = Size < 0 ? S.Effects().GetBitmapCapacity(Image.Bitmap.get()) : Size;
    const int32_t Room = StreamRoomFor(A, S.Effects(), *Image.Bitmap);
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
    S.SaveBytes(Stream.Memory(), static_cast<size_t>(Stream.Size()), DataPath);
    S.Finish();
}

TOptions ImportOptions() {
    TOption In{"data", TValueType::Text, "FILE", "the bytes to embed ('-' for stdin)"};
    In.Required = true;
    return {In};
}

TOptions ExportOptions() {
    TOption Out{"data", TValueType::Text, "FILE", "where the bytes go ('-' for stdout)"};
    Out.Required = true;
    return {Out};
}
