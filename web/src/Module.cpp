// The WebAssembly module's interface for the page's worker: the registry's picture
// operations as the page offers them, and one call that runs one on RGBA pixels in the
// module's memory.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "OptionGroups.h"
#include "Registry.h"
#include "image/SysUtils.h"

using namespace effects;
using emscripten::val;

namespace {

// A page's operation: a picture operation the page offers, with the arguments it offers
// and the pixel limit.
struct TPageOperation {
    const TOperation* Operation;
    TOptions Options;
};

const std::vector<TPageOperation>& PageOperations() {
    static const std::vector<TPageOperation> All = [] {
        std::vector<TPageOperation> Page;
        for (const TOperation& O : Operations())
            if (O.IsPicture() && (O.FrontEnds & feWeb))
                Page.push_back({&O, Join({O.ArgumentsFor(feWeb), {PixelLimitOption()}})});
        return Page;
    }();
    return All;
}

// Returns S as a quoted JSON string. Bytes from 0x80 up pass unchanged, so UTF-8 text stays
// intact.
std::string Json(const std::string& S) {
    std::string Out = "\"";
    for (const char C : S) {
        if (C == '"' || C == '\\') Out += '\\';
        if (static_cast<unsigned char>(C) < 0x20) {
            static const char Hex[] = "0123456789abcdef";
            Out += std::string("\\u00") + Hex[(C >> 4) & 15] + Hex[C & 15];
            continue;
        }
        Out += C;
    }
    return Out + "\"";
}

const TPageOperation* Find(const std::string& Name) {
    for (const TPageOperation& P : PageOperations())
        if (P.Operation->Name == Name) return &P;
    return nullptr;
}

// The page's operations in the tool's --help order, as JSON for the page's controls.
std::string Table() {
    std::string Out = "[";
    for (const TPageOperation& P : PageOperations()) {
        if (Out.size() > 1) Out += ",";
        Out += "{\"name\":" + Json(P.Operation->Name) +
               ",\"summary\":" + Json(P.Operation->Summary) + ",\"options\":[";
        bool First = true;
        for (const TOption& O : P.Options) {
            Out += std::string(First ? "" : ",") + "{\"name\":" + Json(O.Name) +
                   ",\"type\":" + Json(ValueTypeName(O.Type)) + ",\"metavar\":" + Json(O.Metavar) +
                   ",\"help\":" + Json(O.Help) + ",\"default\":" + Json(O.Default) +
                   ",\"min\":" + std::to_string(O.Min) + ",\"max\":" + std::to_string(O.Max) +
                   ",\"negatable\":" + (O.Negatable ? "true" : "false") +
                   ",\"required\":" + (O.Required ? "true" : "false") + ",\"choices\":[";
            for (size_t i = 0; i < O.Choices.size(); ++i)
                Out += (i ? "," : "") + Json(O.Choices[i]);
            Out += "]}";
            First = false;
        }
        Out += "]}";
    }
    return Out + "]";
}

// Converts RGBA to BGRA and, being its own inverse, back again. The count is in pixels of 4 bytes,
// not in bytes.
void SwapRedBlue(uint8_t* P, size_t Pixels) {
    for (size_t i = 0; i < Pixels; ++i, P += 4) std::swap(P[0], P[2]);
}

// The last result's RGBA pixels, until the next run. The operation writes into it where its
// size is known ahead, as the tool lends its kept result memory: a fresh bitmap would be
// zeroed by calloc inside the call (wasm memory has no fresh zero pages to hand out), some
// 10 ms of a 4000 x 3000 blur that the tool's operation does not pay.
std::vector<uint8_t> Result;

// Lends Out the result memory for Operation on a Width x Height input, grown (and so
// written) before the call; false where the operation sizes its own target.
bool LendResult(const TOperation& Operation, const TArgs& Args, int32_t Width, int32_t Height,
                TBitmap& Out) {
    int32_t TW = Width, TH = Height;
    switch (Operation.Result) {
    case TResult::InPlace:
        return false;
    case TResult::SameSize:
        break;
    case TResult::Turned:
        std::swap(TW, TH);
        break;
    case TResult::OwnSize:
        if (!Operation.TargetSize || !Operation.TargetSize(Args, Width, Height, TW, TH))
            return false;
        break;
    }
    const size_t Bytes = 4 * static_cast<size_t>(TW) * static_cast<size_t>(TH);
    if (Bytes == 0) return false;
    if (Result.size() < Bytes) Result.resize(Bytes);
    Out.Borrow(Result.data(), TW, TH, pf32bit, 4 * static_cast<size_t>(TW));
    return true;
}

// The page can tell failure from success by the presence of "error".
val Message(const std::string& Text) {
    val R = val::object();
    R.set("error", Text);
    return R;
}

// Runs Name with the command-line words Args on Width x Height RGBA pixels at Address
// (changed in the process). Returns {width, height, pixels, milliseconds} or {error}.
val Run(const std::string& Name, const std::vector<std::string>& Args, int32_t Width,
        int32_t Height, uintptr_t Address) {
    try {
        const TPageOperation* Page = Find(Name);
        if (!Page) return Message("unknown operation '" + Name + "'");
        const TArgs Parsed(Name, Page->Options, Args);
        if (!Parsed.Positionals().empty())
            throw TUsageError("unexpected argument '" + Parsed.Positionals()[0] + "'");
        Parsed.Check();
        const int64_t Pixels = int64_t(Width) * Height;
        const int64_t Limit = Parsed.Int("max-pixels");
        if (Pixels > Limit)
            throw TFailure("the picture is " + std::to_string(Width) + " x " +
                           std::to_string(Height) + " = " + std::to_string(Pixels) +
                           " pixels, more than --max-pixels " + std::to_string(Limit));
        auto* Bits = reinterpret_cast<uint8_t*>(Address);
        SwapRedBlue(Bits, static_cast<size_t>(Pixels));
        TBitmap In, Out;
        In.Borrow(Bits, Width, Height, pf32bit, 4 * static_cast<size_t>(Width));
        const bool Lent = LendResult(*Page->Operation, Parsed, Width, Height, Out);
        const auto Start = std::chrono::steady_clock::now();
        TEffects Effects(nullptr);
        const TBitmap* Done = ApplyPicture(*Page->Operation, Parsed, Effects, In, Out);
        if (!Done) throw TFailure(Name + " produced no result");
        const std::chrono::duration<double, std::milli> Took =
            std::chrono::steady_clock::now() - Start;
        const size_t Row = 4 * static_cast<size_t>(Done->Width());
        const size_t Bytes = Row * static_cast<size_t>(Done->Height());
        // Still in the lent memory unless the call gave its target storage of its own.
        if (!(Lent && Done == &Out && Out.Borrowed() && Bytes > 0 &&
              Done->ScanLine(0) == Result.data() && Done->Stride() == Row)) {
            std::vector<uint8_t> Copy(Bytes);
            for (int32_t Y = 0; Y < Done->Height(); ++Y)
                std::copy_n(Done->ScanLine(Y), Row, Copy.data() + Row * static_cast<size_t>(Y));
            Result = std::move(Copy);
        }
        SwapRedBlue(Result.data(), Bytes / 4);
        val R = val::object();
        R.set("width", Done->Width());
        R.set("height", Done->Height());
        R.set("pixels", val(emscripten::typed_memory_view(Bytes, Result.data())));
        R.set("milliseconds", Took.count());
        return R;
    } catch (const TUsageError& E) {
        return Message(Name + ": " + E.what());
    } catch (const TFailure& E) {
        return Message(Name + ": " + E.what());
    } catch (const Exception& E) {
        return Message(Name + ": " + E.Message());
    } catch (const std::bad_alloc&) {
        return Message(Name + ": out of memory (the browser gives a page at most 2 GiB)");
    } catch (const std::exception& E) {
        return Message(Name + ": " + E.what());
    }
}

} // namespace

EMSCRIPTEN_BINDINGS(effects_web) {
    // Lets JavaScript build the std::vector<std::string> that Run takes as Args; such an object
    // has to be freed there with delete().
    emscripten::register_vector<std::string>("Strings");
    emscripten::function("table", &Table);
    emscripten::function("run", &Run);
}
