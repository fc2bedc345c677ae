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

struct TLayout {
    TDistributionType Distribution;
    TFactor Factor;
    int32_t Start;
};

TLayout ReadLayout(const TArgs& A) {
    return {static_cast<TDistributionType>(A.Choice("distribution")),
            static_cast<TFactor>(A.Int("factor")), static_cast<int32_t>(A.Int("start"))};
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

void RunImport(const TArgs& A) {
    A.ExpectPositionals(2, 2, "INPUT OUTPUT --data FILE");
    const std::string& Output = A.Positionals()[1];
    if (OutputFormat(Output, A) == TFileFormat::Jpeg)
        throw TUsageError("cannot embed data in JPEG output '" + Output +
                          "': its lossy compression would destroy it; write PNG, BMP, WebP or "
                          "TIFF");
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    const TLayout L = ReadLayout(A);
    const std::string DataPath = A.Text("data");
    TSession S(A, {Output});
    TImage Image = S.Load(A.Positionals()[0]);
    std::vector<uint8_t> Data = ReadData(DataPath);
    if (Data.empty()) throw TFailure("'" + DataPath + "' is empty: there is nothing to embed");
    const std::string What = "'" + DataPath + "'";
    // The component's own room, so the tool refuses what Import would and names its room.
    const int32_t Room =
        S.Effects().GetStreamRoom(Image.Bitmap.get(), L.Distribution, L.Factor, L.Start);
    if (static_cast<int64_t>(Data.size()) > Room)
        throw TFailure(NoRoom(What, static_cast<int64_t>(Data.size()), A.Positionals()[0],
                              *Image.Bitmap, Room));
    TMemoryStream Stream;
    Stream.Write(Data.data(), static_cast<int64_t>(Data.size()));
    S.Operate("import produced no result", [&] {
        try {
            S.Effects().Import(&Stream, Image.Bitmap.get(), L.Distribution, L.Factor, L.Start);
        } catch (const EBitmapError&) {
            throw TFailure(NoRoom(What, static_cast<int64_t>(Data.size()), A.Positionals()[0],
                                  *Image.Bitmap, Room));
        }
        return true;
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
    const TLayout L = ReadLayout(A);
    // Without the size that was embedded, export would pad the payload with whatever the
    // low bits of the rest of the picture hold; that must be asked for.
    if (!A.Given("size"))
        throw TUsageError("--size is missing: give the size import printed (--size N), or "
                          "--size all for the whole capacity");
    const std::string SizeText = A.Raw("size");
    const int64_t Size = SizeText == "all" ? -1 : ParseInt("--size", SizeText, 1, INT32_MAX / 8);
    const std::string DataPath = A.Text("data");
    TSession S(A, {DataPath});
    TImage Image = S.Load(A.Positionals()[0]);
    const std::string What = Size < 0 ? std::string("the whole capacity") : "--size";
    const int64_t Wanted = Size < 0 ? S.Effects().GetBitmapCapacity(Image.Bitmap.get()) : Size;
    const int32_t Room =
        S.Effects().GetStreamRoom(Image.Bitmap.get(), L.Distribution, L.Factor, L.Start);
    if (Wanted > Room)
        throw TFailure(NoRoom(What, Wanted, A.Positionals()[0], *Image.Bitmap, Room));
    TMemoryStream Stream;
    S.Operate("export produced no result", [&] {
        try {
            S.Effects().Export(&Stream, Image.Bitmap.get(), L.Distribution,
                               static_cast<int32_t>(Size), L.Factor, L.Start);
        } catch (const EBitmapError&) {
            throw TFailure(NoRoom(What, Wanted, A.Positionals()[0], *Image.Bitmap, Room));
        }
        return true;
    });
    S.SaveBytes(Stream.Memory(), static_cast<size_t>(Stream.Size()), DataPath);
    S.Finish();
}

TOptions LayoutOptions() {
    TOption Distribution{"distribution", TValueType::Choice, "KIND",
                         "even spreads the bits over all bytes from --start on; custom puts "
                         "them --factor bytes apart",
                         "even"};
    Distribution.Choices = {"even", "custom"};
    TOption Factor{"factor", TValueType::Int, "N", "spacing of carrier bytes for custom", "1"};
    Factor.Min = 1;
    Factor.Max = INT32_MAX;
    TOption Start{"start", TValueType::Int, "N", "first pixel byte that may carry a bit", "0"};
    Start.Min = 0;
    Start.Max = INT32_MAX;
    return {Distribution, Factor, Start};
}

} // namespace

void AddStreamCommands(std::vector<TCommand>& C) {
    TOption In{"data", TValueType::Text, "FILE", "the bytes to embed ('-' for stdin)"};
    In.Required = true;
    C.push_back({"import", "INPUT OUTPUT --data FILE",
                 "Hides a file's bytes in the lowest bits of the pixel bytes. Blue, green, red "
                 "and alpha bytes all carry bits, so the output must be PNG, BMP, WebP (written "
                 "lossless) or TIFF.",
                 Join({{In}, LayoutOptions(), CompressionOptions(), GlobalOptions()}), RunImport});
    TOption Out{"data", TValueType::Text, "FILE", "where the bytes go ('-' for stdout)"};
    Out.Required = true;
    TOption Size{"size", TValueType::Text, "N|all",
                 "number of bytes to extract, as import printed it; all takes the whole "
                 "capacity"};
    C.push_back({"export", "INPUT --data FILE",
                 "Reads bytes hidden by import back out of a picture. Give the layout options "
                 "import was given.",
                 Join({{Out, Size}, LayoutOptions(), GlobalOptions()}), RunExport});
}
