// separate and assemble: one 8-bit gray image per channel, named PREFIX-b.png and so on.
#include <array>

#include "Commands.h"
#include "Session.h"
#include "Values.h"

using namespace effects;

namespace {

const std::vector<std::string> FormatNames = OutputFormatNames();

// A.Choice is used as an index into FormatNames, the same list that PrefixOptions offers as
// choices; the two must stay in the same order.
std::string ChannelFile(const TArgs& A, int Channel) {
    return A.Text("prefix") + "-" + ChannelLetter(Channel) + "." + FormatNames[A.Choice("format")];
}

TOptions PrefixOptions(const std::string& Help) {
    TOption Prefix{"prefix", TValueType::Text, "PREFIX", Help};
    Prefix.Required = true;
    TOption Format{"format", TValueType::Choice, "EXT", "file type of the channel images", "png"};
    Format.Choices = FormatNames;
    return {Prefix, Format};
}

// A channel file must be gray: blue, green and red equal in every pixel.
void ToGray(const TImage& Image, const std::string& Path, TGrayBitmap& Gray) {
    const TBitmap& B = *Image.Bitmap;
    Gray.SetSize(B.Width(), B.Height());
    for (int32_t y = 0; y < B.Height(); ++y) {
        const uint8_t* Row = B.ScanLine(y);
        uint8_t* Out = Gray.ScanLine(y);
        // Steps four bytes a pixel, so the bitmap must be 32-bit. The fourth byte is not looked
        // at, and the first coloured pixel ends the conversion.
        for (int32_t x = 0; x < B.Width(); ++x, Row += 4) {
            if (Row[0] != Row[1] || Row[1] != Row[2])
                throw TFailure("'" + Path + "' is not a gray image (pixel " + std::to_string(x) +
                               ", " + std::to_string(y) + " has colour)");
            Out[x] = Row[0];
        }
    }
}

} // namespace

void RunSeparate(const TArgs& A) {
    A.ExpectPositionals(1, 1, "INPUT --prefix PREFIX");
    const TSelection Selection = A.Channels("channels");
    std::array<std::string, 4> Files;
    std::vector<std::string> Outputs;
    // Files is indexed by channel and keeps an empty string for those not selected, while Outputs
    // is packed: channels 0 and 3 fill Files[0] and Files[3] but give two outputs.
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) Outputs.push_back(Files[c] = ChannelFile(A, c));
    for (const std::string& F : Outputs) CheckOutputOptions(A, OutputFormat(F, A), F);
    const TOperation& O = OperationOf(A);
    // A true result means the streaming path has done the whole job. Otherwise the image is loaded
    // whole below.
    if (StreamSeparate(A, O, A.Positionals()[0], Files)) return;
    TSession S(A, {A.Positionals()[0]}, Outputs);
    TImage Image = S.Load(A.Positionals()[0]);
    // The mask is applied for the image's size, which is known only after loading.
    S.ApplyMask(Image.Bitmap->Width(), Image.Bitmap->Height(), O.Fit);
    std::array<TGrayBitmap, 4> Grays;
    S.Operate("separate produced no result", [&] {
        return std::get<TSeparateCall>(O.Call).Run(A, S.Effects(), *Image.Bitmap, Grays);
    });
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) S.Save(Grays[c], Files[c], false);
    S.Finish();
}

void RunAssemble(const TArgs& A) {
    A.ExpectPositionals(1, 1, "--prefix PREFIX OUTPUT");
    const TSelection Selection = A.Channels("channels");
    const std::string& Output = A.Positionals()[0];
    CheckOutputOptions(A, OutputFormat(Output, A), Output);
    std::vector<std::string> Inputs;
    std::array<std::string, 4> Files;
    for (int c = 0; c < 4; ++c)
        if (Selection[c]) Inputs.push_back(Files[c] = ChannelFile(A, c));
    // Without this the loop below would load nothing and leave W and H at INT32_MAX.
    if (Inputs.empty()) throw TUsageError("give at least one channel");
    if (StreamAssemble(A, OperationOf(A), Files, Output)) return;
    TSession S(A, Inputs, {Output});
    std::array<TGrayBitmap, 4> Grays;
    // Entries of unselected channels stay null. The others point into Grays, which must outlive
    // the call to Run.
    TGrayBitmaps Sources{};
    int32_t W = INT32_MAX, H = INT32_MAX;
    for (int c = 0; c < 4; ++c) {
        if (!Selection[c]) continue;
        const std::string Path = ChannelFile(A, c);
        ToGray(S.Load(Path), Path, Grays[c]);
        Sources[c] = &Grays[c];
        // The mask is fitted to the smallest width and height, taken separately: files of 100 x 80
        // and 90 x 120 give 90 x 80.
        W = std::min(W, Grays[c].Width());
        H = std::min(H, Grays[c].Height());
    }
    const TOperation& O = OperationOf(A);
    S.ApplyMask(W, H, O.Fit);
    TBitmap Result;
    S.Operate("assemble produced no result",
              [&] { return std::get<TAssembleCall>(O.Call).Run(A, S.Effects(), Sources, Result); });
    // The flag is true only if an alpha file was among the inputs; separate passes false for its
    // gray images.
    S.Save(Result, Output, Selection[chAlpha]);
    S.Finish();
}

TOptions SeparateOptions() {
    return PrefixOptions("start of the output names");
}

// The prefix and format given to separate find the same files here, since both commands build the
// names with ChannelFile.
TOptions AssembleOptions() {
    return PrefixOptions("start of the input names");
}
