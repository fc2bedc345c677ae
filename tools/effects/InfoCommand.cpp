// info: what the tool sees in a file.
#include <cstdio>

#include "Commands.h"
#include "Session.h"

using namespace effects;

namespace {

// Takes the files one at a time, so a file that fails costs only its own line and the ones after
// it are still reported.
void RunInfo(const TArgs& A) {
    if (A.Positionals().empty()) A.ExpectPositionals(1, SIZE_MAX, "FILE...");
    const TLoadOptions Options = LoadOptionsOf(A);
    TEffects Effects(nullptr);
    std::string FirstError;
    for (const std::string& Path : A.Positionals()) {
        try {
            TImage Image = LoadPicture(Path, Options);
            std::printf("%s: %s, %d x %d, %s, %s, capacity %d bytes\n", Path.c_str(),
                        FormatName(Image.Format), Image.Bitmap->Width(), Image.Bitmap->Height(),
                        Image.Description.c_str(), Image.HasAlpha ? "alpha" : "no alpha",
                        Effects.GetBitmapCapacity(Image.Bitmap.get()));
        } catch (const TFailure& E) {
            // Go on with the other files; report each failure on its own line.
            std::fflush(stdout);
            // Standard output was flushed just above, so when both streams go to the same terminal
            // or log this message comes after the lines of the earlier files.
            std::fprintf(stderr, "effects: info: %s\n", E.what());
            if (FirstError.empty()) FirstError = E.what();
        }
    }
    std::fflush(stdout);
    // The messages are already on standard error, so the exception carries no text. It only tells
    // the caller that at least one file failed.
    if (!FirstError.empty()) throw TFailure("");
}

} // namespace

void AddInfoCommand(std::vector<TCommand>& C) {
    C.push_back({"info", "FILE...",
                 "Prints each file's format, size and pixel layout. It also tells whether the "
                 "file has alpha and how many bytes import can hide in it (start 0).",
                 GlobalOptions(), RunInfo});
}
