/*
 * Takes one command from its parsed options to its committed outputs. Option values and path
 * clashes are checked on construction, the first picture opened supplies the metadata and the name
 * used in messages, and results are encoded into staged files that Finish commits together. Output
 * options carry that metadata, so a picture must be opened before they are made. A failure before
 * Finish skips the commit. Decode, operation and encode times add up across calls until Finish
 * prints them.
 */
#include "Session.h"

#include <cstdio>

#include "Values.h"
#include "io/internal/OutputMetadata.h"

using namespace effects;

// Args is kept by reference and read again by later calls, so it must outlive the session. The
// values read below are discarded: the reads serve to make a bad option fail early.
TSession::TSession(const TArgs& Args, const std::vector<std::string>& Inputs,
                   const std::vector<std::string>& Outputs, TProgress* Progress)
    : FArgs(Args), FProgress(Progress) {
    // The operation's share of the cores, as the codecs': all of them for one file, one
    // each beside a batch's busy workers (the library's pool would otherwise run every
    // worker's operation on all cores at once).
    FEffects.Threads(static_cast<int32_t>(CoresPerFile(Args)));
    // Every value is checked before the first file is read.
    for (const char* Name : {"max-pixels", "max-input-bytes", "max-memory"})
        if (Args.Declares(Name) && Args.Given(Name)) Args.Int(Name);
    for (const char* Name : {"quality", "compression"})
        if (Args.Declares(Name)) Args.Int(Name);
    // Of the three names only background starts with 'b', so it is checked just when given. The
    // other two are checked even at their defaults, because ApplyMask reads them unconditionally.
    for (const char* Name : {"positive-pixel", "negative-pixel", "background"})
        if (Args.Declares(Name) && (Args.Given(Name) || Name[0] != 'b')) Args.Pixel(Name);
    if (Args.Declares("output-alpha")) Args.Choice("output-alpha");
    std::vector<std::string> Read = Inputs;
    if (Args.Declares("mask") && Args.Given("mask")) Read.push_back(Args.Text("mask"));
    CheckInputsKept(Outputs, Read, Args.Declares("in-place") && Args.Flag("in-place"));
    for (const std::string& Path : Outputs) TOutputFiles::Check(Path);
}

TImage TSession::Load(const std::string& Path, const decltype(TLoadOptions::Allocate)& Allocate,
                      const std::function<void()>& Decoded) {
    if (FProgress) FProgress->Stage("decode");
    const auto Start = std::chrono::steady_clock::now();
    TLoadOptions Options = LoadOptionsOf(FArgs);
    Options.Allocate = Allocate;
    Options.Threads = static_cast<int>(CoresPerFile(FArgs));
    TImage Image = LoadPicture(Path, Options);
    if (Decoded) Decoded();
    // Adding rather than assigning makes the mask's decode count together with the picture's.
    FDecode += std::chrono::steady_clock::now() - Start;
    PrintNotes(Path, Image.Notes);
    // The first input that is not the mask wins: later loads leave the metadata and the name
    // alone.
    if (!FLoaded && !FLoadingMask) {
        FMetadata = Image.Metadata;
        FLoaded = true;
        FInput = Path == "-" ? "standard input" : Path;
    }
    return Image;
}

void TSession::PrintNotes(const std::string& Path, const std::vector<std::string>& Notes) const {
    for (const std::string& Note : Notes)
        std::fprintf(stderr, "effects: %s: '%s': %s\n", FArgs.Command().c_str(), Path.c_str(),
                     Note.c_str());
}

// Does for a streamed picture what Load does for a whole one, and has no effect once an input is
// recorded. The streaming callers print the notes themselves after the rows are read.
void TSession::Opened(const std::string& Path, const TImageInfo& Info) {
    if (FLoaded) return;
    FMetadata = Info.Metadata;
    FLoaded = true;
    FInput = Path == "-" ? "standard input" : Path;
}

void TSession::ApplyMask(int32_t Width, int32_t Height, TMaskFit Fit) {
    // Both pixels reach the component even when no mask is given; the return below skips just the
    // masking.
    FEffects.PositivePixel(FArgs.Pixel("positive-pixel"));
    FEffects.NegativePixel(FArgs.Pixel("negative-pixel"));
    if (!FArgs.Given("mask")) return;
    const std::string Path = FArgs.Text("mask");
    // Tells Load that this picture is the mask, so that its metadata and path are not taken for
    // the input's.
    FLoadingMask = true;
    TImage Mask = Load(Path);
    FLoadingMask = false;
    const TBitmap& M = *Mask.Bitmap;
    // The scan ignores a mask smaller than the image without a word; refuse it instead.
    if (Fit == TMaskFit::CoverImage && (M.Width() < Width || M.Height() < Height))
        throw TFailure("mask '" + Path + "' is " + std::to_string(M.Width()) + " x " +
                       std::to_string(M.Height()) + ", smaller than the image (" +
                       std::to_string(Width) + " x " + std::to_string(Height) + ")");
    FEffects.MaskBitmap()->Assign(&M);
    FEffects.Masked(true);
}

TSaveOptions TSession::SaveOptionsFor(const std::string& Path, bool SourceHadAlpha, bool ForceAlpha,
                                      bool Quiet) {
    TSaveOptions Options;
    Options.Format = OutputFormat(Path, FArgs);
    // A command without --lossless (import) needs its pixels exact: lossless then.
    Options.Lossless = !FArgs.Declares("lossless");
    // Format and the lossless default are set first because WritingOf starts from the options it
    // is handed.
    Options = WritingOf(FArgs, Options);
    io::TOutputMetadata Carried = io::OutputMetadata(
        FMetadata, Options.Format, FArgs.Declares("strip") && FArgs.Flag("strip"));
    Options.Metadata = std::move(Carried.Metadata);
    if (!Quiet) PrintNotes(Path, Carried.Notes);
    if (ForceAlpha) {
        Options.Alpha = true;
    } else {
        // Choice 0 follows the source, 1 writes alpha regardless, and any other leaves it out. A
        // forced save never reads this option.
        const size_t AlphaMode = FArgs.Choice("output-alpha");
        Options.Alpha = AlphaMode == 1 || (AlphaMode == 0 && SourceHadAlpha);
    }
    Options.Threads = static_cast<int>(CoresPerFile(FArgs));
    return Options;
}

void TSession::Save(const TBitmap& Bitmap, const std::string& Path, bool SourceHadAlpha,
                    bool ForceAlpha) {
    const TSaveOptions Options = SaveOptionsFor(Path, SourceHadAlpha, ForceAlpha);
    if (FProgress) FProgress->Stage("encode");
    const auto Start = std::chrono::steady_clock::now();
    FOutputs.Stage(Path, [&](std::FILE* F) {
        // Encoder and memory errors become TFailure here, so callers see one kind of failure that
        // can be shown as it is.
        try {
            SaveImage(Bitmap, F, Options, Path);
        } catch (const EImageFile& E) {
            throw TFailure(E.Message());
        } catch (const std::bad_alloc&) {
            throw TFailure("cannot write '" + Path + "': out of memory");
        }
    });
    FEncode += std::chrono::steady_clock::now() - Start;
}

void TSession::SaveBytes(const void* Data, size_t Size, const std::string& Path) {
    FOutputs.Stage(Path, [&](std::FILE* F) { WriteAll(F, Data, Size, Path); });
}

void TSession::Finish() {
    // Committing comes first, so timings are not printed for outputs that failed to reach their
    // place.
    FOutputs.Commit();
    if (FArgs.Flag("timings")) {
        const auto Ms = [](std::chrono::steady_clock::duration D) {
            return std::chrono::duration<double, std::milli>(D).count();
        };
        std::fprintf(stderr, "timings: decode %.1f ms, operation %.1f ms, encode %.1f ms",
                     Ms(FDecode), Ms(FOperation), Ms(FEncode));
        if (FBandRows > 0)
            std::fprintf(stderr, " (streamed in bands of %d rows: the stages overlap)",
                         static_cast<int>(FBandRows));
        std::fputc('\n', stderr);
    }
}
