// separate and assemble (gray arrays per channel), and the byte stream hidden in a picture:
// import_bytes, export_bytes, capacity.
#include <array>
#include <cstring>

#include "Bindings.h"
#include "InPlace.h"

namespace pyeffects {

namespace {

using TGrayArrays = std::array<py::object, 4>;

// A gray bitmap's rows are padded to 4 bytes: an array is viewed directly only when its
// rows need no padding.
bool Viewable(int32_t Width) {
    // A gray array of width 6 has rows 6 bytes apart while the bitmap steps by 8, so it cannot be
    // viewed; at width 8 both step by 8 and it can.
    return Width % 4 == 0;
}

} // namespace

// Arguments are converted and checked while the GIL is held, and the separate, assemble, import
// and export calls into the library run with it released. The lambdas handed to Released therefore
// touch bitmaps, streams and plain values, and no Python object.
void RegisterChannels(py::module_& m) {
    m.def("separate", [](py::handle Img, const TSelection& S, const TGrayArrays& Outs,
                         const TMaskTuple& M) {
        TArrayIn In = TakePicture(Img, "img");
        TEffects E(nullptr);
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, MaskOf(M), In.Height, In.Width, MaskHolder);
        std::array<py::object, 4> Results;
        std::array<TGrayBitmap, 4> Grays;
        std::array<py::array, 4> Arrays;
        // Entries start null and are set just for the selected channels; a null target tells
        // Separate that the channel is not wanted.
        TGrayBitmaps Targets{};
        for (int c = 0; c < 4; ++c) {
            if (!S[c]) continue;
            Arrays[c] = TakeOutput(Outs[c], In.Height, In.Width, 0);
            // Pixels a mask leaves out are not written: a new array holds what a new gray
            // bitmap does there, white, whether the library views it or fills its own.
            if (Outs[c].is_none() && Arrays[c].nbytes())
                std::memset(Arrays[c].mutable_data(), 255, static_cast<size_t>(Arrays[c].nbytes()));
            CheckOverlap(Arrays[c], In.Array, "img");
            // Looking back at earlier channels is enough to meet each pair once: channel 2 is
            // compared with 0 and 1. Unselected ones are skipped because their Arrays entry was
            // never filled.
            for (int d = 0; d < c; ++d)
                if (S[d] && Overlap(Arrays[c], Arrays[d]))
                    throw py::value_error("out: two channels' arrays overlap");
            // When the width is not viewable, Grays[c] stays unsized and does not point at the
            // array. Settle then brings the pixels over after the call.
            if (Viewable(In.Width) && !In.Empty()) BorrowArray(Grays[c], Arrays[c], true);
            Targets[c] = &Grays[c];
        }
        if (!In.Empty()) {
            TBitmap Source;
            Source.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
            // NoResult runs after Released has returned, so the GIL is held again when the Python
            // error is raised.
            if (!Released([&] { return E.Separate(&Source, Targets); })) NoResult("separate");
        }
        py::tuple T(4);
        for (int c = 0; c < 4; ++c) {
            if (!S[c]) {
                T[c] = py::none();
                continue;
            }
            if (!In.Empty()) Settle(Grays[c], Arrays[c]);
            T[c] = Arrays[c];
        }
        return T;
    });

    m.def("assemble", [](const TGrayArrays& Grays, py::handle Out, const TMaskTuple& M) {
        std::array<std::optional<TArrayIn>, 4> In;
        // -1 means that no channel has been seen yet. Zero could not serve, because an array of
        // width 0 is a valid argument and must still fix the size for the others.
        int32_t W = -1, H = -1;
        static const char* const Names[4] = {"b", "g", "r", "a"};
        for (int c = 0; c < 4; ++c) {
            if (Grays[c].is_none()) continue;
            In[c] = TakeGray(Grays[c], Names[c]);
            if (W < 0) {
                W = In[c]->Width;
                H = In[c]->Height;
            } else if (In[c]->Width != W || In[c]->Height != H) {
                throw py::value_error(
                    std::string(Names[c]) + ": shape (" + std::to_string(In[c]->Height) + ", " +
                    std::to_string(In[c]->Width) + ") differs from the other channels' (" +
                    std::to_string(H) + ", " + std::to_string(W) + ")");
            }
        }
        if (W < 0) throw py::value_error("assemble: give at least one channel");
        // Read before TakeOutput, since just a new array gets the starting pixels; an out= array
        // keeps the caller's bytes wherever Assemble writes nothing.
        const bool Fresh = Out.is_none();
        py::array Result = TakeOutput(Out, H, W, 4);
        for (int c = 0; c < 4; ++c)
            if (In[c]) CheckOverlap(Result, In[c]->Array, Names[c]);
        // Channels without an array: 0, alpha opaque (as the tool assembles).
        if (Fresh) {
            // On a little-endian machine this lies in memory as 0, 0, 0, 255, in the order b, g,
            // r, a: black and opaque.
            const uint32_t Start = 0xFF000000u;
            auto* P = static_cast<uint8_t*>(Result.mutable_data());
            for (py::ssize_t i = 0; i < Result.nbytes(); i += 4) std::memcpy(P + i, &Start, 4);
        }
        TEffects E(nullptr);
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, MaskOf(M), H, W, MaskHolder);
        // Placed after ApplyMask, so a mask of the wrong size raises even when the picture is
        // empty.
        if (W == 0 || H == 0) return Result;
        std::array<TGrayBitmap, 4> Bitmaps;
        TGrayBitmaps Sources{};
        for (int c = 0; c < 4; ++c) {
            if (!In[c]) continue;
            if (Viewable(W)) {
                Bitmaps[c].Borrow(In[c]->Data, W, H, pf8bit, static_cast<size_t>(W));
            } else {
                // Rows are copied one at a time because the steps differ: at width 6, row 1 starts
                // at byte 6 of the array but at byte 8 of the bitmap. One block copy would shear
                // the picture.
                Bitmaps[c].SetSize(W, H);
                for (int32_t y = 0; y < H; ++y)
                    std::memcpy(Bitmaps[c].ScanLine(y), In[c]->Data + static_cast<size_t>(W) * y,
                                static_cast<size_t>(W));
            }
            Sources[c] = &Bitmaps[c];
        }
        TBitmap Target;
        BorrowArray(Target, Result, false);
        if (!Released([&] { return E.Assemble(Sources, &Target); })) NoResult("assemble");
        Settle(Target, Result);
        return Result;
    });

    m.def("import_bytes", [](py::handle Img, py::buffer Data, int Distribution, int32_t Factor,
                             int32_t Start, py::handle Out) {
        const py::buffer_info Info = Data.request();
        // Counted in bytes, not items: ten 4-byte items give 40.
        const int64_t Size = Info.size * Info.itemsize;
        if (Size == 0) throw py::value_error("data: empty, there is nothing to embed");
        TMemoryStream Stream;
        Stream.Write(Info.ptr, Size);
        // No mask applies here. The lambda answers true because InPlace expects a verdict, so a
        // failing Import shows up in Python just as an exception.
        return InPlace(
            Img, TMaskArgs{py::none()}, Out, "import_bytes", [&](TEffects& E, TBitmap& B) {
                E.Import(&Stream, &B, static_cast<TDistributionType>(Distribution), Factor, Start);
                return true;
            });
    });

    m.def("export_bytes", [](py::handle Img, int32_t Size, int Distribution, int32_t Factor,
                             int32_t Start) {
        TArrayIn In = TakePicture(Img, "img");
        TEffects E(nullptr);
        TMemoryStream Stream;
        // An empty picture skips the library and leaves the stream empty, so the caller gets empty
        // bytes.
        if (!In.Empty()) {
            TBitmap B;
            B.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
            Released([&] {
                E.Export(&Stream, &B, static_cast<TDistributionType>(Distribution), Size, Factor,
                         Start);
                return true;
            });
        }
        // The bytes object takes its own copy, which it needs because Stream is destroyed on
        // return.
        return py::bytes(static_cast<const char*>(Stream.Memory()),
                         static_cast<size_t>(Stream.Size()));
    });

    m.def("capacity", [](py::handle Img) {
        TArrayIn In = TakePicture(Img, "img");
        // The cast keeps both returns of the lambda at one type, which its deduced return type
        // requires.
        if (In.Empty()) return int32_t(0);
        TEffects E(nullptr);
        TBitmap B;
        B.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
        return E.GetBitmapCapacity(&B);
    });
}

} // namespace pyeffects
