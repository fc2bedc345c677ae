// Image files through the companion library Effects::io: load, decode, encode, with the
// tool's rules for metadata.
#include <cstring>

#include "../Arrays.h"
#include "../Bindings.h"
#include <map>
#include <new>
#include <optional>

#include "OptionChecks.h"
#include "OptionGroups.h"
#include "io/ImageFile.h"
#include "io/internal/IccProfile.h"
#include "io/internal/OutputMetadata.h"

namespace pyeffects {

namespace {

// A damaged profile still travels as it is: only its name is missing (the tool's info says
// why).
std::string IccName(const std::vector<uint8_t>& Icc) {
    if (Icc.empty()) return {};
    try {
        return io::IccDescription(Icc.data(), Icc.size()).value_or("");
    } catch (const EImageFile&) {
        return {};
    }
}

py::dict InfoDict(const TImageInfo& I) {
    py::dict D;
    D["format"] = FormatName(I.Format);
    D["has_alpha"] = I.HasAlpha;
    D["description"] = I.Description;
    D["exif"] =
        py::bytes(reinterpret_cast<const char*>(I.Metadata.Exif.data()), I.Metadata.Exif.size());
    D["icc"] =
        py::bytes(reinterpret_cast<const char*>(I.Metadata.Icc.data()), I.Metadata.Icc.size());
    D["xmp"] = I.Metadata.Xmp;
    D["orientation"] = I.Orientation;
    D["icc_description"] = IccName(I.Metadata.Icc);
    D["notes"] = I.Notes;
    return D;
}

// Shared by load and decode. The two int64_t limits and the two flags sit side by side, so swapped
// arguments would still compile.
TLoadOptions LoadOptions(int64_t MaxPixels, int64_t MaxInputBytes, bool Metadata, bool AutoOrient) {
    TLoadOptions O;
    O.MaxPixels = MaxPixels;
    O.MaxInputBytes = MaxInputBytes;
    O.Metadata = Metadata;
    O.AutoOrient = AutoOrient;
    return O;
}

// Reads with Load(Options), turning a failed allocation into the file's error: a caller
// catches ImageFileError naming the file, not a MemoryError from somewhere inside.
template <class F> TImageInfo Loading(const std::string& Name, TLoadOptions Options, F&& Load) {
    int64_t Width = 0, Height = 0;
    Options.Allocate = [&](TBitmap&, int32_t W, int32_t H) {
        Width = W;
        Height = H;
    };
    const auto OutOfMemory = [&] {
        std::string Message = "'" + Name + "': out of memory";
        if (Width > 0)
            Message += " for its " + std::to_string(Width) + " x " + std::to_string(Height) +
                       " pixels (" + std::to_string((Width * Height * 4 + (1 << 20) - 1) >> 20) +
                       " MiB; see max_pixels)";
        return EImageFile(Message);
    };
    try {
        return Load(Options);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    } catch (const EInvalidGraphicOperation& E) {
        // The bitmap's allocation failure; the class also covers bad sizes and rows.
        if (E.Message().rfind("Out of memory", 0) != 0) throw;
        throw OutOfMemory();
    }
}

// Copies by length, not up to a terminator: b"\x00\x01" gives two elements and b"" an empty
// vector. The result no longer depends on the Python object, so encode can use it without the GIL.
std::vector<uint8_t> Bytes(const py::bytes& B) {
    const std::string S = B;
    return std::vector<uint8_t>(S.begin(), S.end());
}

} // namespace

void RegisterFiles(py::module_& m) {
    // A file that cannot be read or written is an OSError, as the standard library's are.
    static py::exception<EImageFile> FileError(m, "ImageFileError", PyExc_OSError);
    py::register_exception_translator([](std::exception_ptr P) {
        try {
            if (P) std::rethrow_exception(P);
        } catch (const EImageFile& E) {
            PyErr_SetString(FileError.ptr(), E.what());
        }
    });
    m.def("load", [](const std::string& Path, int64_t MaxPixels, int64_t MaxInputBytes,
                     bool Metadata, bool AutoOrient) {
        auto B = std::make_unique<TBitmap>();
        const TLoadOptions O = LoadOptions(MaxPixels, MaxInputBytes, Metadata, AutoOrient);
        const TImageInfo Info = Released([&] {
            return Loading(Path, O,
                           [&](const TLoadOptions& Own) { return LoadImage(Path, *B, Own); });
        });
        return py::make_tuple(AdoptBitmap(std::move(B), false), InfoDict(Info));
    });
    m.def("decode", [](py::handle Data, const std::string& Name, int64_t MaxPixels,
                       int64_t MaxInputBytes, bool Metadata, bool AutoOrient) {
        const TBytesIn Buf(Data, "data");
        auto B = std::make_unique<TBitmap>();
        const TLoadOptions O = LoadOptions(MaxPixels, MaxInputBytes, Metadata, AutoOrient);
        const size_t Size = Buf.Size();
        const TImageInfo Info = Released([&] {
            return Loading(Name, O, [&](const TLoadOptions& Own) {
                return LoadImage(Buf.Data(), Size, *B, Own, Name);
            });
        });
        return py::make_tuple(AdoptBitmap(std::move(B), false), InfoDict(Info));
    });
    // The writing options arrive as the tool's text by the tool's names (quality, effort,
    // ...), read by the tool's parser with Python's names in the messages.
    m.def("encode", [](py::handle Img, const std::string& Extension,
                       const std::map<std::string, std::string>& Values, bool Alpha,
                       const py::bytes& Exif, const py::bytes& Icc, const std::string& Xmp,
                       const std::string& Name) {
        const std::optional<TFileFormat> Format = FormatFromExtension("." + Extension);
        if (!Format || !CanWrite(*Format))
            throw py::value_error("format: " + Extension + " is no format this library writes");
        const TOptions Writing = WritingOptions();
        const TArgs Args("encode", Writing, Values, TNaming::Python);
        Args.Check();
        // The tool's rule: an option the format would ignore is a mistake, not silence.
        CheckOutputOptions(Args, *Format, Name);
        TSaveOptions O;
        O.Format = *Format;
        O = WritingOf(Args, O);
        O.Alpha = Alpha;
        const bool Strip = Args.Flag("strip");
        TMetadata Source;
        Source.Exif = Bytes(Exif);
        Source.Icc = Bytes(Icc);
        Source.Xmp = Xmp;
        // The tool's rule for what an output keeps, and its notes for what it leaves out.
        io::TOutputMetadata Carried = io::OutputMetadata(Source, O.Format, Strip);
        O.Metadata = std::move(Carried.Metadata);
        const bool Gray =
            py::isinstance<py::array>(Img) && py::reinterpret_borrow<py::array>(Img).ndim() == 2;
        TArrayIn In = Gray ? TakeGray(Img, "img") : TakePicture(Img, "img");
        if (In.Empty()) throw py::value_error("img: the picture is empty");
        std::unique_ptr<TBitmap> B =
            Gray ? std::unique_ptr<TBitmap>(new TGrayBitmap) : std::make_unique<TBitmap>();
        if (!Gray || In.Width % 4 == 0) {
            B->Borrow(In.Data, In.Width, In.Height, Gray ? pf8bit : pf32bit,
                      static_cast<size_t>(In.Width) * (Gray ? 1 : 4));
        } else {
            B->SetSize(In.Width, In.Height);
            for (int32_t y = 0; y < In.Height; ++y)
                std::memcpy(B->ScanLine(y), In.Data + static_cast<size_t>(y) * In.Width,
                            static_cast<size_t>(In.Width));
        }
        const std::vector<uint8_t> Out = Released([&] { return EncodeImage(*B, O, Name); });
        return py::make_tuple(py::bytes(reinterpret_cast<const char*>(Out.data()), Out.size()),
                              Carried.Notes);
    });
    // The formats, for load's and save's names of them: (name, extensions, written).
    m.def("formats", [] {
        py::list All;
        for (TFileFormat F : AllFormats())
            All.append(py::make_tuple(FormatName(F), FormatExtensions(F), CanWrite(F)));
        return All;
    });
    m.attr("DEFAULT_MAX_PIXELS") = DefaultMaxPixels;
    m.attr("MAX_MAX_PIXELS") = MaxMaxPixels;
    m.attr("DEFAULT_MAX_INPUT_BYTES") = DefaultMaxInputBytes;
}

} // namespace pyeffects
