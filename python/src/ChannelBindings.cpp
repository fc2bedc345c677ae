// separate and assemble (gray arrays per channel), and the byte stream hidden in a picture:
// import_bytes, export_bytes, capacity.
#include <array>
#include <cstring>

#include "Bindings.h"
#include "InPlace.h"
#include "Parsed.h"

namespace pyeffects {

namespace {

using TGrayArrays = std::array<py::object, 4>;

// A gray bitmap's rows are padded to 4 bytes: an array is viewed directly only when its
// rows need no padding.
bool Viewable(int32_t Width) {
    // A row of width 6 takes 8 bytes in a gray bitmap but 6 in the array, so it has to be copied;
    // a row of width 8 is the same in both.
    return Width % 4 == 0;
}

// Refuses Size bytes that the picture has no room for with the layout of P's arguments.
void CheckRoom(const TParsed& P, py::handle Img, const std::string& What, int64_t Size) {
    const TArrayIn In = TakePicture(Img, "img");
    TEffects E(nullptr);
    UseCallThreads(E);
    TBitmap B;
    if (!In.Empty())
        B.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
    // An empty picture has room 0, so any positive Size is refused and a Size of 0 passes. Size is
    // 64 bits wide, so data beyond 2 GB still compares correctly with the 32-bit room.
    const int32_t Room = In.Empty() ? 0 : StreamRoomFor(P.Args(), E, B);
    if (Size > Room)
        throw py::value_error(
            What + " (" + std::to_string(Size) + " bytes) does not fit into the picture (" +
            std::to_string(In.Width) + " x " + std::to_string(In.Height) + "): room for " +
            std::to_string(Room) + " bytes with this distribution, factor and start");
}

} // namespace

// The functions share one route: parse the arguments, take the arrays, let bitmaps borrow their
// memory, and call the library with the GIL released. The borrowed arrays must therefore outlive
// the bitmaps and the call.
void RegisterChannels(py::module_& m) {
    m.def("separate", [](py::handle Img, const TValues& Values, const TGrayArrays& Outs,
                         py::handle M) {
        const TParsed P("separate", Values);
        const TSelection S = P.Args().Channels("channels");
        TArrayIn In = TakePicture(Img, "img");
        TEffects E(nullptr);
        UseCallThreads(E);
        // Declared beside E, outside the blocks below, so that what ApplyMask stores here lasts
        // through the library call.
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, P.Mask(M), In.Height, In.Width, MaskHolder);
        std::array<py::object, 4> Results;
        std::array<TGrayBitmap, 4> Grays;
        std::array<py::array, 4> Arrays;
        for (int c = 0; c < 4; ++c) {
            // An unselected channel gets no array, and its gray bitmap is still handed to the
            // library, unsized.
            if (!S[c]) continue;
            Arrays[c] = TakeOutput(Outs[c], In.Height, In.Width, 0);
            // Pixels a mask leaves out are not written: a new array holds what a new gray
            // bitmap does there, white, whether the library views it or fills its own.
            if (Outs[c].is_none() && Arrays[c].nbytes())
                std::memset(Arrays[c].mutable_data(), 255, static_cast<size_t>(Arrays[c].nbytes()));
            CheckOverlap(Arrays[c], In.Array, "img");
            // Comparing with earlier channels only tests each pair once: channel 2 is checked
            // against 0 and 1. S[d] skips channels that have no array.
            for (int d = 0; d < c; ++d)
                if (S[d] && Overlap(Arrays[c], Arrays[d]))
                    throw py::value_error("out: two channels' arrays overlap");
            // At other widths the gray bitmap stays unsized for the library to fill, and Settle
            // brings its pixels into the array after the call.
            if (Viewable(In.Width) && !In.Empty()) BorrowArray(Grays[c], Arrays[c], true);
        }
        if (!In.Empty()) {
            TBitmap Source;
            Source.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
            const auto Call = P.Call<TSeparateCall>();
            if (!Released([&] { return Call(P.Args(), E, Source, Grays); })) NoResult("separate");
        }
        // The tuple has four places whatever was selected, so a channel keeps its index;
        // unselected ones are None.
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

    m.def("assemble", [](const TGrayArrays& Grays, const TValues& Values, py::handle Out,
                         py::handle M) {
        const TParsed P("assemble", Values);
        std::array<std::optional<TArrayIn>, 4> In;
        // -1 means that no channel has been seen yet. 0 cannot serve for that, because an empty
        // array has a valid size of 0.
        int32_t W = -1, H = -1;
        static const char* const Names[4] = {"b", "g", "r", "a"};
        for (int c = 0; c < 4; ++c) {
            if (Grays[c].is_none()) continue;
            In[c] = TakeGray(Grays[c], Names[c]);
            // The first channel given sets the size that the later ones must match.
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
        // Only a new array is filled below. An array passed as out keeps its bytes, so the library
        // call starts from what the caller had there.
        const bool Fresh = Out.is_none();
        py::array Result = TakeOutput(Out, H, W, 4);
        for (int c = 0; c < 4; ++c)
            if (In[c]) CheckOverlap(Result, In[c]->Array, Names[c]);
        // Channels without an array: 0, alpha opaque (as the tool assembles).
        if (Fresh) {
            auto* Bytes = static_cast<uint8_t*>(Result.mutable_data());
            // One step is one pixel, its bytes in the order of Names: b, g, r, a. A new pixel
            // starts as 0, 0, 0, 255.
            for (py::ssize_t i = 0; i < Result.nbytes(); i += 4) {
                Bytes[i] = Bytes[i + 1] = Bytes[i + 2] = 0;
                Bytes[i + 3] = 255;
            }
        }
        TEffects E(nullptr);
        UseCallThreads(E);
        std::optional<TArrayIn> MaskHolder;
        ApplyMask(E, P.Mask(M), H, W, MaskHolder);
        // Returns only after the arguments, shapes, out and mask have been processed, so errors in
        // them are raised for an empty picture too.
        if (W == 0 || H == 0) return Result;
        std::array<TGrayBitmap, 4> Bitmaps;
        // The braces set all four pointers to null, and a channel without an array stays null for
        // the library.
        TGrayBitmaps Sources{};
        for (int c = 0; c < 4; ++c) {
            if (!In[c]) continue;
            if (Viewable(W)) {
                Bitmaps[c].Borrow(In[c]->Data, W, H, pf8bit, static_cast<size_t>(W));
            } else {
                // Copied row by row because the strides differ: at W = 5 the array's rows start at
                // 0, 5 and 10, the bitmap's are 8 bytes apart. The offset is computed in size_t so
                // that a large picture does not overflow 32 bits.
                Bitmaps[c].SetSize(W, H);
                for (int32_t y = 0; y < H; ++y)
                    std::memcpy(Bitmaps[c].ScanLine(y), In[c]->Data + static_cast<size_t>(W) * y,
                                static_cast<size_t>(W));
            }
            Sources[c] = &Bitmaps[c];
        }
        TBitmap Target;
        BorrowArray(Target, Result, false);
        const auto Call = P.Call<TAssembleCall>();
        if (!Released([&] { return Call(P.Args(), E, Sources, Target); })) NoResult("assemble");
        Settle(Target, Result);
        return Result;
    });

    // The room is the library's own (GetStreamRoom), checked before anything is written.
    m.def("import_bytes",
          [](py::handle Img, py::handle Data, const TValues& Values, py::handle Out) {
              const TParsed P("import", Values);
              const TBytesIn In(Data, "data");
              const auto Size = static_cast<int64_t>(In.Size());
              if (Size == 0) throw py::value_error("data: empty, there is nothing to embed");
              // Must come before InPlace, which copies the picture into out before it runs the
              // call.
              CheckRoom(P, Img, "data", Size);
              TMemoryStream Stream;
              Stream.Write(In.Data(), Size);
              const auto Call = P.Call<TImportCall>();
              // Import runs without a mask, hence the None.
              return InPlace(Img, TMaskArgs{py::none()}, Out, "import_bytes",
                             [&](TEffects& E, TBitmap& B) { return Call(P.Args(), E, Stream, B); });
          });

    m.def("export_bytes", [](py::handle Img, const TValues& Values) {
        const TParsed P("export", Values);
        TArrayIn In = TakePicture(Img, "img");
        TEffects E(nullptr);
        UseCallThreads(E);
        // Declared outside the block so that an empty picture returns empty bytes without a
        // library call.
        TMemoryStream Stream;
        if (!In.Empty()) {
            TBitmap B;
            B.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
            // A negative size asks for the picture's whole capacity. That figure must still fit
            // the room left by the layout arguments, so it can be refused too.
            const int64_t Size = P.Args().Int("size");
            CheckRoom(P, Img, Size < 0 ? "the whole capacity" : "size",
                      Size < 0 ? E.GetBitmapCapacity(&B) : Size);
            const auto Call = P.Call<TExportCall>();
            // The stream is sized before the scan: a declined call leaves it unwritten.
            if (!Released([&] { return Call(P.Args(), E, B, Stream); })) NoResult("export_bytes");
        }
        // Python's bytes object takes its own copy, so the stream may go when the function
        // returns.
        return py::bytes(static_cast<const char*>(Stream.Memory()),
                         static_cast<size_t>(Stream.Size()));
    });

    m.def("capacity", [](py::handle Img) {
        TArrayIn In = TakePicture(Img, "img");
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        if (In.Empty()) return int32_t(0);
        TEffects E(nullptr);
        UseCallThreads(E);
        TBitmap B;
        B.Borrow(In.Data, In.Width, In.Height, pf32bit, static_cast<size_t>(In.Width) * 4);
        // No layout arguments enter here, whereas the room CheckRoom tests against depends on
        // distribution, factor and start.
        return E.GetBitmapCapacity(&B);
    });
}

} // namespace pyeffects
