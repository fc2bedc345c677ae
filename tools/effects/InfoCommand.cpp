// info: what the tool sees in a file.
#include <cstdio>
#include <optional>
#include <string>

#include "Commands.h"
#include "Session.h"
#include "io/internal/IccProfile.h"

using namespace effects;

namespace {

// A profile's own words on a terminal: control characters become '?'.
std::string Printable(const std::string& Text) {
    std::string Out = Text;
    for (char& C : Out)
        if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
    return Out;
}

// "; EXIF 60 bytes, orientation 6; ICC profile 588 bytes, "sRGB"; XMP 410 bytes" for the
// pieces the file has (and would carry to an output), nothing for a file without any. The
// orientation is the EXIF's, 1 when it has no such tag.
std::string MetadataText(const TImage& Image) {
    const TMetadata& M = Image.Metadata;
    std::string Out;
    if (Image.Format == TFileFormat::Tiff) {
        // A TIFF's EXIF is not read: its own Orientation tag is what travels.
        if (Image.Orientation != 1)
            Out += "; orientation " + std::to_string(Image.Orientation) + " (TIFF tag)";
    } else if (!M.Exif.empty()) {
        Out += "; EXIF " + std::to_string(M.Exif.size()) + " bytes, orientation " +
               std::to_string(Image.Orientation);
    }
    if (!M.Icc.empty()) {
        Out += "; ICC profile " + std::to_string(M.Icc.size()) + " bytes";
        try {
            const std::optional<std::string> Description =
                io::IccDescription(M.Icc.data(), M.Icc.size());
            Out += Description ? ", \"" + Printable(*Description) + "\"" : ", no description";
        } catch (const EImageFile& E) {
            // The profile still travels as it is; say why its name is missing.
            Out += ", unreadable description (" + E.Message() + ")";
        }
    }
    if (!M.Xmp.empty()) Out += "; XMP " + std::to_string(M.Xmp.size()) + " bytes";
    return Out;
}

void RunInfo(const TArgs& A) {
    if (A.Positionals().empty()) A.ExpectPositionals(1, SIZE_MAX, "FILE...");
    const TLoadOptions Options = LoadOptionsOf(A);
    TEffects Effects(nullptr);
    std::string FirstError;
    for (const std::string& Path : A.Positionals()) {
        try {
            TImage Image = LoadPicture(Path, Options);
            std::printf("%s: %s, %d x %d, %s, %s, capacity %d bytes%s\n", Path.c_str(),
                        FormatName(Image.Format), Image.Bitmap->Width(), Image.Bitmap->Height(),
                        Image.Description.c_str(), Image.HasAlpha ? "alpha" : "no alpha",
                        Effects.GetBitmapCapacity(Image.Bitmap.get()), MetadataText(Image).c_str());
        } catch (const TFailure& E) {
            // Go on with the other files; report each failure on its own line.
            std::fflush(stdout);
            std::fprintf(stderr, "effects: info: %s\n", E.what());
            if (FirstError.empty()) FirstError = E.what();
        }
    }
    std::fflush(stdout);
    if (!FirstError.empty()) throw TFailure("");
}

} // namespace

void AddInfoCommand(std::vector<TCommand>& C) {
    C.push_back({"info", "FILE...",
                 "Prints each file's format, size and pixel layout. It also tells whether the "
                 "file has alpha, how many bytes import can hide in it (start 0), and the "
                 "metadata it has: EXIF with its orientation, the ICC profile's size and "
                 "description, XMP.",
                 GlobalOptions(), RunInfo});
}
