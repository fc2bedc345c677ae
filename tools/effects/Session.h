// What every command does around its operation: loading inputs and the mask, timing,
// choosing the output's alpha, staging outputs.
#pragma once

#include <chrono>
#include <functional>
#include <new>
#include <string>

#include "Batch.h"
#include "CommandLine.h"
#include "CommonOptions.h"
#include "OptionChecks.h"
#include "OutputFiles.h"
#include "PictureMemory.h"
#include "Pictures.h"
#include "Progress.h"
#include "Registry.h"
#include "Streaming.h"
#include "effects/Effects.h"
#include "io/internal/RowCodecs.h"

using namespace effects;

class TSession {
public:
    // Checks, before any file is read, the option values, that each of Outputs could be
    // written and that none would replace one of Inputs or the mask (unless --in-place).
    TSession(const TArgs& Args, const std::vector<std::string>& Inputs,
             const std::vector<std::string>& Outputs, TProgress* Progress = nullptr);

    const TArgs& Args() const { return FArgs; }
    TEffects& Effects() { return FEffects; }

    // Loads an input ("-" is standard input) and prints its notes (such as 16-bit samples
    // reduced) on stderr. The metadata of the first input goes to the outputs. Allocate,
    // when given, may lend the picture rows to decode into (TLoadOptions::Allocate).
    // Decoded, when given, runs once the picture is whole, within the decode's time.
    TImage Load(const std::string& Path, const decltype(TLoadOptions::Allocate)& Allocate = {},
                const std::function<void()>& Decoded = {});
    // The outputs get Image's metadata instead.
    void KeepMetadata(const TImage& Image) { FMetadata = Image.Metadata; }
    // Loads --mask (if given) into the component and switches masking on; Width x Height is
    // the image the mask applies to.
    void ApplyMask(int32_t Width, int32_t Height, TMaskFit Fit);

    // Times the operation; throws TFailure with Why when it reports no result.
    template <class F> void Operate(const std::string& Why, F&& Operation) {
        if (FProgress) FProgress->Stage("operation");
        const auto Start = std::chrono::steady_clock::now();
        bool Ok = false;
        try {
            Ok = Operation();
        } catch (const std::bad_alloc&) {
            throw TFailure(OutOfMemory(FInput) + " for the operation");
        } catch (const EInvalidGraphicOperation& E) {
            if (!IsOutOfMemory(E)) throw;
            throw TFailure(OutOfMemory(FInput) + " for the operation");
        }
        FOperation += std::chrono::steady_clock::now() - Start;
        if (!Ok) throw TFailure(Why);
    }

    // Stages Bitmap as Path in the format of its extension. SourceHadAlpha decides the
    // alpha channel under --output-alpha auto; ForceAlpha writes it whatever the options say.
    void Save(const TBitmap& Bitmap, const std::string& Path, bool SourceHadAlpha,
              bool ForceAlpha = false);
    // The options Save writes Path with, printing the notes on the metadata left out unless
    // Quiet.
    TSaveOptions SaveOptionsFor(const std::string& Path, bool SourceHadAlpha,
                                bool ForceAlpha = false, bool Quiet = false);
    // Stages Path as Write fills it (TOutputFiles::Stage).
    void Stage(const std::string& Path, const std::function<void(std::FILE*)>& Write) {
        FOutputs.Stage(Path, Write);
    }
    // For a picture read other than by Load: its metadata goes to the outputs and messages
    // name it; the notes are printed.
    void Opened(const std::string& Path, const TImageInfo& Info);
    void PrintNotes(const std::string& Path, const std::vector<std::string>& Notes) const;
    // Time spent on each stage where they overlap (a streamed picture).
    void AddTimes(std::chrono::steady_clock::duration Decode,
                  std::chrono::steady_clock::duration Operation,
                  std::chrono::steady_clock::duration Encode) {
        FDecode += Decode;
        FOperation += Operation;
        FEncode += Encode;
    }
    // The picture was streamed in bands of Rows rows (--timings says so).
    void Streamed(int32_t Rows) { FBandRows = Rows; }
    // Stages raw bytes (a payload) as Path, or writes them to stdout for "-".
    void SaveBytes(const void* Data, size_t Size, const std::string& Path);
    // Renames the staged outputs into place and prints --timings.
    void Finish();

private:
    const TArgs& FArgs;
    TEffects FEffects{nullptr};
    TOutputFiles FOutputs;
    TProgress* FProgress = nullptr;
    std::chrono::steady_clock::duration FDecode{}, FOperation{}, FEncode{};
    TMetadata FMetadata;
    bool FLoaded = false; // an input other than the mask was loaded
    std::string FInput;   // the first such input, which messages name
    bool FLoadingMask = false;
    int32_t FBandRows = 0; // streamed in bands of this many rows; 0: held whole
};

// One input of a one-image command: mask, operation, save. Operation gets the effects
// component, the input and a target bitmap; it returns the bitmap to save (the input for
// in-place operations, or the target). The input and, as Result says, the target live in
// the thread's TPictureMemory; so does an OwnSize target that TargetSize can size ahead.
// Returns the input's pixel count.
// A registry operation that runs on bands (Streamed) streams large pictures instead.
template <class F>
uint64_t RunImageFile(const TArgs& Args, TMaskFit Fit, const std::string& Why, F& Operation,
                      TResult Result, decltype(TOperation::TargetSize) TargetSize,
                      const std::string& Input, const std::string& Output, TProgress& Progress,
                      const TOperation* Streamed) {
    if (Streamed)
        if (const std::optional<uint64_t> Pixels =
                StreamImageFile(Args, *Streamed, Why, Input, Output, Progress))
            return *Pixels;
    TSession S(Args, {Input}, {Output}, &Progress);
    TPictureMemory& Memory = TPictureMemory::OfThisThread();
    // Helpers fault the buffers in only on cores that a file has to spare: beside fifteen
    // busy batch workers they slowed a batch of 48 pictures by half (0.18 s without,
    // 0.25-0.32 s with them), and on one core they only take turns with the decoder.
    TPictureMemory::FaultThreads(std::min(2u, CoresPerFile(Args) - 1));
    // Under a mask the turns leave unselected target pixels as they find them: the target
    // must then be the fresh bitmap they size themselves.
    const bool Ready = Result != TResult::InPlace && (Result != TResult::OwnSize || TargetSize) &&
                       !Args.Given("mask");
    TBitmap Target;
    bool Lent = false;
    TImage Image = S.Load(
        Input,
        [&](TBitmap& B, int32_t W, int32_t H) {
            int32_t TW = W, TH = H;
            if (Result == TResult::Turned) std::swap(TW, TH);
            const bool Sized =
                Result != TResult::OwnSize || (TargetSize && TargetSize(Args, W, H, TW, TH));
            // The picture and, unless the operation works in place, its result.
            CheckMemory(Args, Input, W, H,
                        io::PictureBytes(W, H) +
                            (Result == TResult::InPlace ? 0 : io::PictureBytes(TW, TH)),
                        Sized ? "reading it whole with its result" : "reading it whole");
            Memory.Lend(TPictureMemory::Input, B, W, H);
            if (!Ready || !Sized) return;
            Memory.Lend(TPictureMemory::Result, Target, TW, TH);
            Lent = true;
        },
        [&] {
            if (Lent) Memory.Prepare(TPictureMemory::Result);
        });
    const int32_t W = Image.Bitmap->Width(), H = Image.Bitmap->Height();
    S.ApplyMask(W, H, Fit);
    TBitmap* Saved = nullptr;
    S.Operate(Why, [&] {
        Saved = Operation(S.Effects(), *Image.Bitmap, Target);
        return Saved != nullptr;
    });
    S.Save(*Saved, Output, Image.HasAlpha);
    S.Finish();
    return static_cast<uint64_t>(W) * static_cast<uint64_t>(H);
}

// The common shape of a one-image command: INPUT OUTPUT, or the batch form
// INPUT... (-o PATTERN | --out-dir DIR) on -j workers.
template <class F>
void RunImageCommand(const TArgs& Args, TMaskFit Fit, const std::string& Why, F&& Operation,
                     TResult Result = TResult::InPlace,
                     decltype(TOperation::TargetSize) TargetSize = nullptr,
                     const TOperation* Streamed = nullptr) {
    if (IsBatch(Args)) {
        RunBatch(Args, [&](const std::string& In, const std::string& Out, TProgress& P) {
            return RunImageFile(Args, Fit, Why, Operation, Result, TargetSize, In, Out, P,
                                Streamed);
        });
        return;
    }
    if (Args.Given("jobs")) throw TUsageError("-j applies to the batch form (-o or --out-dir)");
    Args.ExpectPositionals(2, 2, "INPUT OUTPUT");
    const std::string& Output = Args.Positionals()[1];
    CheckOutputOptions(Args, OutputFormat(Output, Args), Output);
    TProgress Progress(Args, 1, 0);
    RunImageFile(Args, Fit, Why, Operation, Result, TargetSize, Args.Positionals()[0], Output,
                 Progress, Streamed);
}
