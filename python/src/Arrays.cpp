/*
 * Turns arrays handed in from Python into pixel memory a bitmap can view, and turns results back
 * into arrays. Inputs are checked for type, shape and size before a scattered layout is copied, so
 * the pointer taken from them always leads to tightly packed rows. Outputs are never replaced by a
 * copy, because the caller looks for the result in its own array. An operation that writes in
 * place borrows the output first and settles it afterwards, while a bitmap the library allocated
 * is adopted instead. Masks end up in the effect's own mask bitmap, either borrowed or built from
 * a selection.
 */
#include "Arrays.h"

#include <cstring>

namespace pyeffects {

namespace {

std::string ShapeText(const py::array& A) {
    std::string S = "(";
    for (py::ssize_t i = 0; i < A.ndim(); ++i) {
        if (i) S += ", ";
        S += std::to_string(A.shape(i));
    }
    // Python writes a one-element tuple with a trailing comma, so a single dimension of 5 prints
    // as (5,).
    return S + (A.ndim() == 1 ? ",)" : ")");
}

// Returns another reference to the same array and converts nothing; a different dtype is refused,
// not cast.
py::array CheckedArray(py::handle Obj, const char* Name) {
    if (!py::isinstance<py::array>(Obj))
        throw py::type_error(std::string(Name) + ": expected a numpy array, got " +
                             std::string(py::str(py::type::handle_of(Obj).attr("__name__"))));
    auto A = py::reinterpret_borrow<py::array>(Obj);
    if (!A.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error(std::string(Name) + ": expected dtype uint8, got " +
                             std::string(py::str(A.dtype())));
    return A;
}

TArrayIn Take(py::handle Obj, const char* Name, bool Gray) {
    py::array A = CheckedArray(Obj, Name);
    if (Gray ? A.ndim() != 2 : (A.ndim() != 3 || A.shape(2) != 4))
        throw py::value_error(std::string(Name) + ": expected " +
                              (Gray ? "an H x W gray array" : "an H x W x 4 array (B, G, R, A)") +
                              ", got shape " + ShapeText(A));
    const int64_t H = A.shape(0), W = A.shape(1);
    // The size limit counts gray rows rounded up to four bytes, so a width of 5 counts as 8,
    // although the array's own rows stay 5 bytes apart.
    const int64_t Row = Gray ? (W + 3) / 4 * 4 : 4 * W;
    // Dividing the limit by H avoids overflow in Row * H, and H > 0 guards that division. The
    // bound on W keeps 4 * W within int32_t.
    if (W > INT32_MAX / 4 || (H > 0 && Row > TBitmap::MaxPixelBytes / H))
        throw py::value_error(std::string(Name) + ": " + std::to_string(W) + " x " +
                              std::to_string(H) + " is too large: a bitmap holds at most " +
                              std::to_string(TBitmap::MaxPixelBytes) + " bytes of pixels");
    // The one copy, for a layout the bitmap cannot view.
    if (!(A.flags() & py::array::c_style)) A = py::array::ensure(A, py::array::c_style);
    TArrayIn In;
    In.Array = A;
    // Whether the array is writable is not checked here, unlike in TakeOutput, so Data must only
    // be read.
    In.Data = static_cast<uint8_t*>(const_cast<void*>(A.data()));
    In.Width = static_cast<int32_t>(W);
    In.Height = static_cast<int32_t>(H);
    return In;
}

// The bytes an array spans, first to last.
std::pair<const uint8_t*, const uint8_t*> Span(const py::array& A) {
    // The end is one past the last byte. It is right only for contiguous arrays, since nbytes
    // counts the elements and not the gaps between strided ones.
    const auto* P = static_cast<const uint8_t*>(A.data());
    return {P, P + A.nbytes()};
}

} // namespace

TArrayIn TakePicture(py::handle Obj, const char* Name) {
    return Take(Obj, Name, false);
}

TArrayIn TakeGray(py::handle Obj, const char* Name) {
    return Take(Obj, Name, true);
}

TBytesIn::TBytesIn(py::handle Obj, const char* Name) {
    if (!PyObject_CheckBuffer(Obj.ptr()))
        throw py::type_error(std::string(Name) + ": expected bytes, got " +
                             std::string(py::str(py::type::handle_of(Obj).attr("__name__"))));
    // On failure no view is held, and because the constructor throws, the destructor that releases
    // the view does not run.
    if (PyObject_GetBuffer(Obj.ptr(), &FView, PyBUF_C_CONTIGUOUS) != 0) {
        // Drops the error Python set for the failed request, so that the clearer one below is
        // raised in its place.
        PyErr_Clear();
        throw py::value_error(std::string(Name) +
                              ": the buffer's bytes are not in one piece (a strided or "
                              "reversed view); pass bytes(...) of it");
    }
}

py::array TakeOutput(py::handle Out, int32_t Height, int32_t Width, int Channels) {
    // Channels 0 means two dimensions, not a third dimension of size zero.
    const std::vector<py::ssize_t> Shape = Channels
                                               ? std::vector<py::ssize_t>{Height, Width, Channels}
                                               : std::vector<py::ssize_t>{Height, Width};
    // The new array's pixels are uninitialised: the operation must write all of them.
    if (Out.is_none()) return py::array(py::dtype::of<uint8_t>(), Shape);
    py::array A = CheckedArray(Out, "out");
    // Comparing the number of dimensions first keeps A.shape(i) within range in the loop.
    bool Same = A.ndim() == static_cast<py::ssize_t>(Shape.size());
    for (size_t i = 0; Same && i < Shape.size(); ++i) Same = A.shape(i) == Shape[i];
    if (!Same) {
        std::string Want = "(";
        // Two appends, not "" + to_string(): GCC 12's link-time optimiser sees a bogus
        // huge copy in operator+(const char*, string&&) (-Wstringop-overflow, bug 105329).
        for (size_t i = 0; i < Shape.size(); ++i) {
            if (i) Want += ", ";
            Want += std::to_string(Shape[i]);
        }
        throw py::value_error("out: expected shape " + Want + "), got " + ShapeText(A));
    }
    if (!(A.flags() & py::array::c_style))
        throw py::value_error("out: must be C-contiguous, so that the result can be written "
                              "into it directly");
    if (!A.writeable()) throw py::value_error("out: the array is read-only");
    return A;
}

bool Overlap(const py::array& A, const py::array& B) {
    // An empty range inside another would pass the test below: 100 to 100 against 90 to 110 gives
    // 100 < 110 and 90 < 100.
    if (A.nbytes() == 0 || B.nbytes() == 0) return false;
    const auto [A0, A1] = Span(A);
    const auto [B0, B1] = Span(B);
    return A0 < B1 && B0 < A1;
}

bool SameBytes(const py::array& A, const py::array& B) {
    return A.data() == B.data() && A.nbytes() == B.nbytes();
}

void CheckOverlap(const py::array& Out, const py::array& In, const char* Name) {
    // The very same bytes are let through, which is how an operation in place is asked for.
    if (Overlap(Out, In) && !SameBytes(Out, In))
        throw py::value_error(std::string("out: overlaps ") + Name +
                              " without being the same array; pass the array itself or a "
                              "separate one");
}

void CopyPixels(const TArrayIn& In, py::array& Out) {
    // When In holds a contiguous copy its address differs from Out's, so the pixels are copied
    // even if both came from one array.
    if (SameBytes(In.Array, Out) || Out.nbytes() == 0) return;
    // The pointer and the size are taken from the Python object while the GIL is still held.
    void* Dest = Out.mutable_data();
    const auto Bytes = static_cast<size_t>(Out.nbytes());
    // A picture's copy takes milliseconds: other threads run meanwhile.
    py::gil_scoped_release Release;
    std::memcpy(Dest, In.Data, Bytes);
}

void BorrowArray(TBitmap& B, py::array& A, bool Gray) {
    const auto H = static_cast<int32_t>(A.shape(0)), W = static_cast<int32_t>(A.shape(1));
    if (A.nbytes() == 0) {
        B.SetSize(W, H);
        return;
    }
    B.Borrow(static_cast<uint8_t*>(A.mutable_data()), W, H, Gray ? pf8bit : pf32bit,
             static_cast<size_t>(Gray ? W : 4 * W));
}

void Settle(const TBitmap& B, py::array& A) {
    // Still borrowed with its first row at A's start means the pixels were written straight into
    // A.
    if (A.nbytes() == 0 || (B.Borrowed() && B.ScanLine(0) == A.data())) return;
    const auto H = static_cast<int32_t>(A.shape(0));
    // H cannot be zero here, as nbytes is not. Rows are copied singly because B's stride may be
    // wider than A's packed row.
    const size_t Row = static_cast<size_t>(A.nbytes()) / static_cast<size_t>(H);
    auto* Dest = static_cast<uint8_t*>(A.mutable_data());
    for (int32_t y = 0; y < H; ++y) std::memcpy(Dest + Row * y, B.ScanLine(y), Row);
}

py::array AdoptBitmap(std::unique_ptr<TBitmap> Bitmap, bool Gray) {
    const int32_t W = Bitmap->Width(), H = Bitmap->Height();
    const size_t Row = static_cast<size_t>(W) * (Gray ? 1 : 4);
    // A gray bitmap 5 wide with a stride of 8 has padding and is copied; with a stride equal to
    // its width it is adopted.
    if (Bitmap->Empty() || Bitmap->Stride() != Row) {
        py::array A = TakeOutput(py::none(), H, W, Gray ? 0 : 4);
        auto* Dest = static_cast<uint8_t*>(A.mutable_data());
        for (int32_t y = 0; y < H && W > 0; ++y)
            std::memcpy(Dest + Row * y, Bitmap->ScanLine(y), Row);
        return A;
    }
    // Must come before release() below, which leaves Bitmap null.
    uint8_t* Bits = Bitmap->ScanLine(0);
    // The capsule becomes the array's base, so the bitmap is deleted once the last array or view
    // using its pixels is gone. Without a base pybind11 would copy the pixels.
    py::capsule Owner(Bitmap.release(), [](void* P) { delete static_cast<TBitmap*>(P); });
    const std::vector<py::ssize_t> Shape =
        Gray ? std::vector<py::ssize_t>{H, W} : std::vector<py::ssize_t>{H, W, 4};
    const std::vector<py::ssize_t> Strides =
        Gray ? std::vector<py::ssize_t>{W, 1} : std::vector<py::ssize_t>{4 * W, 4, 1};
    return py::array(py::dtype::of<uint8_t>(), Shape, Strides, Bits, Owner);
}

void ApplyMask(TEffects& E, const TMaskArgs& Args, int32_t Height, int32_t Width,
               std::optional<TArrayIn>& Holder) {
    E.PositivePixel(Args.Positive);
    E.NegativePixel(Args.Negative);
    if (Args.Mask.is_none()) return;
    if (!py::isinstance<py::array>(Args.Mask))
        throw py::type_error("mask: expected a numpy array, got " +
                             std::string(py::str(py::type::handle_of(Args.Mask).attr("__name__"))));
    auto A = py::reinterpret_borrow<py::array>(Args.Mask);
    const bool Flag = A.dtype().is(py::dtype::of<bool>());
    if (!Flag && !A.dtype().is(py::dtype::of<uint8_t>()))
        throw py::type_error("mask: expected dtype bool or uint8, got " +
                             std::string(py::str(A.dtype())));
    // A three-dimensional bool array is not taken as pixels, so it fails the shape test below.
    // That test reads shape(2) only for pixels, and the other sizes only once the dimensions are
    // known.
    const bool Pixels = A.ndim() == 3 && !Flag;
    if ((A.ndim() != 2 && !Pixels) || (Pixels && A.shape(2) != 4) || A.shape(0) != Height ||
        A.shape(1) != Width)
        throw py::value_error("mask: expected shape (" + std::to_string(Height) + ", " +
                              std::to_string(Width) + ") or (" + std::to_string(Height) + ", " +
                              std::to_string(Width) + ", 4), the image's size, got " +
                              ShapeText(A));
    E.Masked(true);
    // Holder belongs to the caller because the mask bitmap only borrows: a contiguous copy made of
    // a strided mask would otherwise be freed on return.
    if (Pixels) {
        // Compared with the positive pixel as it is: borrowed, never written.
        Holder = TakePicture(A, "mask");
        if (!Holder->Empty())
            E.MaskBitmap()->Borrow(Holder->Data, Width, Height, pf32bit,
                                   static_cast<size_t>(Width) * 4);
        return;
    }
    // A selection mask: the positive pixel where it is set, another pixel elsewhere.
    const auto C = py::array::ensure(A, py::array::c_style);
    const auto* Src = static_cast<const uint8_t*>(C.data());
    TPixel Off = Args.Negative;
    // If both pixels are equal, unselected places would match the positive pixel too. Flipping one
    // byte keeps them apart: FF FF FF FF becomes 00 FF FF FF.
    if (Off == Args.Positive) Off[0] = static_cast<uint8_t>(~Off[0]);
    uint32_t On32, Off32;
    std::memcpy(&On32, Args.Positive.data(), 4);
    std::memcpy(&Off32, Off.data(), 4);
    TBitmap* M = E.MaskBitmap();
    M->SetSize(Width, Height);
    // Declared after C, so it is destroyed first and the GIL is held again when C drops its
    // reference.
    py::gil_scoped_release Release; // C's view of the array is held in C below
    for (int32_t y = 0; y < Height; ++y) {
        uint8_t* Row = M->ScanLine(y);
        // The source rows are packed, while the bitmap's are found through ScanLine, whatever its
        // stride.
        const uint8_t* S = Src + static_cast<size_t>(y) * static_cast<size_t>(Width);
        for (int32_t x = 0; x < Width; ++x) std::memcpy(Row + 4 * x, S[x] ? &On32 : &Off32, 4);
    }
}

// pybind11 turns this into a Python RuntimeError.
[[noreturn]] void NoResult(const std::string& What) {
    throw std::runtime_error(What + " produced no result");
}

} // namespace pyeffects
