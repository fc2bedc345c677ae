// numpy arrays as bitmaps: checking what Python hands in, borrowing its memory where the
// layout allows (C-contiguous uint8) and copying it once where not, and the arrays handed
// back.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "effects/Effects.h"

namespace pyeffects {

namespace py = pybind11;
using namespace effects;

// A picture (H x W x 4) or gray bitmap (H x W) taken from Python. Array keeps the pixels
// alive: the caller's own array, or the one contiguous copy made of it.
struct TArrayIn {
    py::array Array;
    uint8_t* Data = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    bool Empty() const { return Width == 0 || Height == 0; }
};

// Raises TypeError for anything but a uint8 numpy array, ValueError for the wrong shape
// or a picture the library cannot address. Name is the argument, for the messages.
TArrayIn TakePicture(py::handle Obj, const char* Name);
TArrayIn TakeGray(py::handle Obj, const char* Name);

// The bytes of a buffer argument (bytes, bytearray, a memoryview, an array), which must lie
// in one piece: a strided or reversed view's bytes are not where its pointer and length
// say, and reading them so would take bytes from outside it. Raises TypeError for an
// object without a buffer, ValueError for one not in one piece.
class TBytesIn {
public:
    TBytesIn(py::handle Obj, const char* Name);
    ~TBytesIn() { PyBuffer_Release(&FView); }
    TBytesIn(const TBytesIn&) = delete;
    TBytesIn& operator=(const TBytesIn&) = delete;
    const void* Data() const { return FView.buf; }
    size_t Size() const { return static_cast<size_t>(FView.len); }

private:
    Py_buffer FView{};
};

// The array an operation writes: Out when given (checked: uint8, the expected shape,
// C-contiguous and writable), else a new one. Channels 4 for a picture, 0 for gray.
py::array TakeOutput(py::handle Out, int32_t Height, int32_t Width, int Channels);

// Whether two arrays' bytes overlap, and whether they are the very same bytes.
bool Overlap(const py::array& A, const py::array& B);
bool SameBytes(const py::array& A, const py::array& B);
// Refuses an out= that overlaps an input without being it.
void CheckOverlap(const py::array& Out, const py::array& In, const char* Name);

// Copies In's pixels into Out (same shape) unless they are already the same bytes.
void CopyPixels(const TArrayIn& In, py::array& Out);

// Makes B a view of the C-contiguous array A (a picture, or gray when Gray).
void BorrowArray(TBitmap& B, py::array& A, bool Gray);
// After an operation on a borrowed bitmap: when the library moved it to storage of its own,
// its pixels are copied back into A so that the caller sees the result either way.
void Settle(const TBitmap& B, py::array& A);

// A new array holding Bitmap's pixels (32-bit, or 8-bit gray when Gray): adopted without a
// copy when its rows follow each other without padding, else copied once.
py::array AdoptBitmap(std::unique_ptr<TBitmap> Bitmap, bool Gray);

// The masking settings that every operation takes: the mask array (None, H x W x 4 uint8
// compared with Positive, or H x W bool/uint8 where nonzero selects) and the two pixels.
struct TMaskArgs {
    py::object Mask;
    TPixel Positive{0xFF, 0xFF, 0xFF, 0xFF};
    TPixel Negative{0, 0, 0, 0};
};
// Installs the mask in E, which must stay alive no longer than Holder; a mask whose size
// is not Height x Width raises ValueError.
void ApplyMask(TEffects& E, const TMaskArgs& Args, int32_t Height, int32_t Width,
               std::optional<TArrayIn>& Holder);

// pybind11 signatures share these arguments: mask, positive, negative.
#define PYEFFECTS_MASK_ARGS                                                                        \
    py::arg("mask") = py::none(), py::arg("positive") = TPixel{0xFF, 0xFF, 0xFF, 0xFF},            \
    py::arg("negative") = TPixel {                                                                 \
        0, 0, 0, 0                                                                                 \
    }

// The threads the next operation called from this Python thread runs on (the functions'
// threads=, set just before the call): -1 leaves the component's default.
inline int& CallThreads() {
    thread_local int Threads = -1;
    return Threads;
}
inline void UseCallThreads(TEffects& E) {
    if (CallThreads() >= 0) E.Threads(CallThreads());
}

// The GIL is released while Body runs; library exceptions propagate as Python ones.
template <class F> auto Released(F&& Body) {
    py::gil_scoped_release Release;
    return Body();
}

// "invert produced no result": the library declined a call the checks let through.
[[noreturn]] void NoResult(const std::string& What);

} // namespace pyeffects
