// The registry of operations: for each one its name, summary, arguments (types, ranges,
// defaults, help, which front ends offer them), the kind and size of its result, how a mask
// fits it, and the one function that turns parsed arguments into the library's call. The
// tool, the Python module and the WebAssembly module all read it, so that one option means
// the same bytes in each; --help, the man page, the docs' tables and Python's stubs are
// generated from it.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "effects/Effects.h"
#include "image/MemoryStream.h"

using namespace effects;

// How a mask must relate to the picture it limits.
enum class TMaskFit {
    CoverImage, // read pixel for pixel at the picture's coordinates: at least as large
    Stretched,  // stretched to the picture by the operation: any size
};

// The bitmap an operation leaves its result in, so that a front end can have its memory
// ready before it runs.
enum class TResult {
    InPlace,  // the input itself
    SameSize, // a target of the input's size
    Turned,   // a target of the input's size turned a quarter
    OwnSize,  // a target the operation sizes itself
};

// The calls, one per shape of operation, each in a struct of its own so that the shapes
// stay apart even where their parameters agree. Each gets the parsed arguments and the
// component, its masking already set up by the front end, and returns false when the
// library gives no result.
struct TPictureCall { // changes In or fills Out, as the operation's TResult says
    bool (*Run)(const TArgs& Args, TEffects& E, TBitmap& In, TBitmap& Out);
};
struct TInsertCall {
    bool (*Run)(const TArgs& Args, TEffects& E, TBitmap& Source, TBitmap& Target);
};
struct TSeparateCall { // the gray bitmaps of the selected channels are the targets
    bool (*Run)(const TArgs& Args, TEffects& E, TBitmap& In, std::array<TGrayBitmap, 4>& Channels);
};
// Out takes the smallest of the given channels' sizes; an Out not yet of that size is
// sized and started as the front ends agree (channels without a bitmap 0, alpha 255).
struct TAssembleCall {
    bool (*Run)(const TArgs& Args, TEffects& E, const TGrayBitmaps& Channels, TBitmap& Out);
};
struct TImportCall {
    bool (*Run)(const TArgs& Args, TEffects& E, TMemoryStream& Data, TBitmap& Bitmap);
};
struct TExportCall { // the bytes --size asks for (all: the capacity) out of Bitmap into Data
    bool (*Run)(const TArgs& Args, TEffects& E, TBitmap& Bitmap, TMemoryStream& Data);
};
using TCall =
    std::variant<TPictureCall, TInsertCall, TSeparateCall, TAssembleCall, TImportCall, TExportCall>;

// How a picture operation runs on bands of rows as they arrive, for a front end that streams
// a picture rather than hold it whole: a band gives rows From .. To - 1 of the result from
// rows From - Context .. To + Context - 1 of the input (clipped to the picture), its call
// on those rows alone, and keeps its own rows of that call's result, which are the whole
// picture's. Bands start on multiples of Granule rows and run in order.
struct TBanding {
    int32_t Context = 0;
    int32_t Granule = 1;
    // The call on one band where it is not the operation's own (noise: the generator goes on
    // from band to band rather than start afresh).
    decltype(TPictureCall::Run) Band = nullptr;
    // Held from before the first band to after the last (noise: its turn on the process's
    // generator, seeded first when asked).
    std::unique_lock<std::mutex> (*Hold)(const TArgs& Args) = nullptr;
};

struct TOperation {
    std::string Name;     // as the tool spells it; Python's function is PythonName(Name)
    std::string Summary;  // its first sentence stands alone in overviews
    std::string Synopsis; // the tool's file names after the options
    TOptions Arguments;   // the operation's own, and the shared groups it takes
    TResult Result = TResult::InPlace;
    TMaskFit Fit = TMaskFit::CoverImage;
    uint8_t FrontEnds = AllFrontEnds;
    TCall Call;
    std::string Family{}; // filters, colour, geometry, channels, hidden data: for the docs
    // For a TResult::OwnSize operation whose target size follows from the input's and the
    // arguments: that size, so that a front end can have the target's memory ready before
    // the call (it lends a Borrowed bitmap, whose pixels the call then sets as a fresh
    // bitmap's would be). False where the size is not known ahead.
    bool (*TargetSize)(const TArgs& Args, int32_t Width, int32_t Height, int32_t& TargetWidth,
                       int32_t& TargetHeight) = nullptr;
    // How the operation runs on bands of rows; nullptr where a band would need rows far
    // from its own (the turns) or the picture's own size (a mask stretched to it).
    TBanding (*Banding)(const TArgs& Args) = nullptr;
    // For a turn, which reads rows far from its own: the rectangle of the input (Width x
    // Height) whose turn is rows From .. To - 1 of the result, so that a front end can hold
    // the input once and make the result a band at a time. nullptr for the others.
    TRect (*TurnedRows)(int32_t Width, int32_t Height, int32_t From, int32_t To) = nullptr;
    // For an operation whose result rows From .. To - 1 can be made alone from the whole
    // input (rotate-custom): that call, making Band those rows (the result's size coming from
    // TargetSize); false where it cannot, the whole call then being the way.
    bool (*TargetRows)(const TArgs& Args, TEffects& E, TBitmap& In, TBitmap& Band, int32_t From,
                       int32_t To) = nullptr;

    bool IsPicture() const { return std::holds_alternative<TPictureCall>(Call); }
    // The arguments FrontEnd offers, in order.
    TOptions ArgumentsFor(TFrontEnd FrontEnd) const;
    // The summary's first sentence.
    std::string Headline() const;
};

// Every operation, in the order of the tool's --help.
const std::vector<TOperation>& Operations();
// The operation called Name (or, with Python's spelling, PythonName(Name)); nullptr if none.
const TOperation* FindOperation(const std::string& Name);

// A picture operation on In (and Out), Args parsed for it: the bitmap with the result, or
// nullptr when the library gave none.
TBitmap* ApplyPicture(const TOperation& Operation, const TArgs& Args, TEffects& E, TBitmap& In,
                      TBitmap& Out);

// insert's refusal of a SOURCE (SW x SH) that would miss a TARGET (TW x TH) at --x, --y: it
// would change nothing. Its call checks this first; a front end that writes its result
// somewhere before the call asks first.
void CheckInsertOverlap(const TArgs& Args, int32_t SW, int32_t SH, int32_t TW, int32_t TH);

// --distribution as the library's type.
TDistributionType DistributionOf(const TArgs& Args);
// The stream bytes Bitmap has room for with the layout (--distribution, --factor, --start)
// import's or export's arguments give.
int32_t StreamRoomFor(const TArgs& Args, TEffects& E, TBitmap& Bitmap);

// The families' entries, in --help order.
void AddFilterOperations(std::vector<TOperation>& Operations);
void AddColourOperations(std::vector<TOperation>& Operations);
void AddGeometryOperations(std::vector<TOperation>& Operations);
void AddChannelOperations(std::vector<TOperation>& Operations);
void AddStreamOperations(std::vector<TOperation>& Operations);
