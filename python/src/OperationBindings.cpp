// The registry's operations for Python: their description (effects.operations() and the
// generated functions read it) and one call per shape of operation. Arguments arrive as
// text in the tool's syntax, keyed by the registry's names, and are parsed by the tool's
// parser, so ranges, defaults and messages are the tool's, with Python's names.
#include <cstring>
#include <iterator>
#include <memory>
#include <variant>

#include "Bindings.h"
#include "OptionGroups.h"
#include "Parsed.h"
#include "SourceTarget.h"

namespace pyeffects {

namespace {

// In the order of TCall's shapes.
const char* KindName(const TCall& Call) {
    static const char* const Names[] = {"picture",  "insert", "separate",
                                        "assemble", "import", "export"};
    static_assert(std::size(Names) == std::variant_size_v<TCall>);
    return Names[Call.index()];
}

const char* ResultName(TResult R) {
    switch (R) {
    case TResult::InPlace:
        return "in-place";
    case TResult::SameSize:
        return "same-size";
    case TResult::Turned:
        return "turned";
    case TResult::OwnSize:
        return "own-size";
    }
    return "in-place";
}

py::list DescribeOptions(const TOptions& Options) {
    py::list Arguments;
    for (const TOption& A : Options) {
        py::dict D;
        D["name"] = PythonName(A.Name);
        D["option"] = A.Name;
        D["type"] = ValueTypeName(A.Type);
        D["metavar"] = A.Metavar;
        D["help"] = A.Help;
        D["default"] = A.Default;
        D["min"] = A.Min;
        D["max"] = A.Max;
        D["choices"] = A.Choices;
        D["word"] = A.Word;
        D["negatable"] = A.Negatable;
        D["required"] = A.Required;
        D["positional"] = A.Positional;
        Arguments.append(D);
    }
    return Arguments;
}

py::list Describe() {
    py::list All;
    for (const TOperation& O : Operations()) {
        if (!(O.FrontEnds & fePython)) continue;
        py::list Arguments = DescribeOptions(O.ArgumentsFor(fePython));
        py::dict D;
        D["name"] = O.Name;
        D["summary"] = O.Summary;
        D["family"] = O.Family;
        D["kind"] = KindName(O.Call);
        D["result"] = ResultName(O.Result);
        D["mask_stretched"] = O.Fit == TMaskFit::Stretched;
        D["arguments"] = Arguments;
        All.append(D);
    }
    return All;
}

// The size rotate_custom's result takes comes from the angle: the library sizes a bitmap
// of its own, which the result then adopts.
py::array OwnSize(const TParsed& P, py::handle Img, py::handle Out, py::handle Mask) {
    TArrayIn In = TakePicture(Img, "img");
    TEffects E(nullptr);
    UseCallThreads(E);
    std::optional<TArrayIn> MaskHolder;
    ApplyMask(E, P.Mask(Mask), In.Height, In.Width, MaskHolder);
    auto Target = std::make_unique<TBitmap>();
    TBitmap Source;
    if (!In.Empty())
        Source.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
    const bool Ok = Released([&] {
        return std::get<TPictureCall>(P.Operation().Call).Run(P.Args(), E, Source, *Target);
    });
    if (!Ok && !In.Empty()) NoResult(P.What());
    py::array Result = AdoptBitmap(std::move(Target), false);
    if (Out.is_none()) return Result;
    py::array Dest = TakeOutput(Out, static_cast<int32_t>(Result.shape(0)),
                                static_cast<int32_t>(Result.shape(1)), 4);
    if (Result.nbytes())
        std::memcpy(Dest.mutable_data(), Result.data(), static_cast<size_t>(Result.nbytes()));
    return Dest;
}

py::array RunPicture(const std::string& Name, py::handle Img, const TValues& Values, py::handle Out,
                     py::handle Mask) {
    const TParsed P(Name, Values);
    const TOperation& O = P.Operation();
    const auto Call = std::get<TPictureCall>(O.Call).Run;
    const std::string What = P.What();
    switch (O.Result) {
    case TResult::InPlace:
        return InPlace(Img, P.Mask(Mask), Out, What.c_str(),
                       [&](TEffects& E, TBitmap& B) { return Call(P.Args(), E, B, B); });
    case TResult::SameSize:
    case TResult::Turned: {
        // Without a background, pixels a mask leaves out of a turn stay as a new bitmap
        // starts.
        const bool Background = P.Args().Declares("background");
        const TStart Start =
            Background && !P.Args().Given("background") ? TStart::NewBitmap : TStart::Any;
        return SourceTarget(Img, P.Mask(Mask), Out, O.Result == TResult::Turned, Start,
                            What.c_str(), [&](TEffects& E, TBitmap& Source, TBitmap& Target) {
                                return Call(P.Args(), E, Source, Target);
                            });
    }
    case TResult::OwnSize:
        break;
    }
    return OwnSize(P, Img, Out, Mask);
}

py::array RunInsert(py::handle Src, py::handle Dst, const TValues& Values, py::handle Out,
                    py::handle Mask) {
    const TParsed P("insert", Values);
    TArrayIn Source = TakePicture(Src, "source");
    const TArrayIn Target = TakePicture(Dst, "target");
    if (Source.Empty()) throw py::value_error("source: the picture is empty");
    if (Target.Empty()) throw py::value_error("target: the picture is empty");
    py::array Result = TakeOutput(Out, Target.Height, Target.Width, 4);
    CheckOverlap(Result, Target.Array, "target");
    // The target's pixels go into the result first: a source there would be lost.
    if (Overlap(Result, Source.Array) && !SameBytes(Result, Target.Array))
        throw py::value_error("out: overlaps source; pass the target itself or a separate "
                              "array");
    // Refused before out= is written.
    CheckInsertOverlap(P.Args(), Source.Width, Source.Height, Target.Width, Target.Height);
    TEffects E(nullptr);
    UseCallThreads(E);
    std::optional<TArrayIn> MaskHolder;
    ApplyMask(E, P.Mask(Mask), Target.Height, Target.Width, MaskHolder);
    TBitmap S, T;
    S.Borrow(Source.Data, Source.Width, Source.Height, pf32bit,
             static_cast<size_t>(Source.Width) * 4);
    CopyPixels(Target, Result);
    BorrowArray(T, Result, false);
    const auto Call = std::get<TInsertCall>(P.Operation().Call).Run;
    const bool Ok = Released([&] { return Call(P.Args(), E, S, T); });
    Settle(T, Result);
    if (!Ok) NoResult("insert");
    return Result;
}

} // namespace

void RegisterOperations(py::module_& m) {
    m.def("operations", &Describe);
    // threads= of the next call from this Python thread; -1 for the component's default.
    m.def("call_threads", [](int Threads) { CallThreads() = Threads < 0 ? -1 : Threads; });
    // The reading and writing options the tool's --max-pixels, --quality and so on declare.
    m.def("file_options", [] {
        py::dict D;
        D["reading"] = DescribeOptions(ReadingOptions());
        D["writing"] = DescribeOptions(WritingOptions());
        return D;
    });
    m.def("run", &RunPicture);
    m.def("run_insert", &RunInsert);
    // insert's refusal of a source that misses the target, for a target in chunks.
    m.def("check_insert",
          [](const TValues& Values, int32_t SW, int32_t SH, int32_t TW, int32_t TH) {
              const TParsed P("insert", Values);
              CheckInsertOverlap(P.Args(), SW, SH, TW, TH);
          });
}

} // namespace pyeffects
