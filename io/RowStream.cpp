// OpenRows and CreateRows: the formats' streaming readers and writers where they take the
// input or the options, else the whole picture decoded or encoded behind the same rows.
#include "io/RowStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "image/GrayBitmap.h"
#include "io/internal/Codecs.h"
#include "io/internal/RowCodecs.h"

namespace effects {

// The position moves only after DoRead returns, so DoRead finds its first row at Position(), and a
// read that throws leaves the position where it was.
void TRowReader::Read(uint8_t* const* Rows, int32_t Count) {
    // Compared with the rows left rather than by adding Count to the position, which could
    // overflow: with 10 rows and 8 read, a Count of 3 is over the 2 left and throws.
    if (Count < 0 || Count > FHeader.Height - FPosition)
        throw std::logic_error("rows asked past the last row");
    // Without this return, an empty read after the last row would make the PNG reader run its
    // end-of-file step again.
    if (Count == 0) return;
    DoRead(Rows, Count);
    FPosition += Count;
}

void TRowWriter::Write(const uint8_t* const* Rows, int32_t Count) {
    // Once finished, even a Count of 0 is refused, because this test comes before the return for
    // it.
    if (FFinished || Count < 0 || Count > FHeight - FPosition)
        throw std::logic_error("rows written past the last row");
    if (Count == 0) return;
    DoWrite(Rows, Count);
    // DoWrite has used the old position as the index of the band's first row, so it may move only
    // now.
    FPosition += Count;
}

void TRowWriter::Finish() {
    if (FFinished) throw std::logic_error("a writer finished twice");
    // Thrown before the flag is set: the rows still missing can be written and Finish called
    // again.
    if (FPosition != FHeight)
        throw EImageFile("cannot finish the picture: " + std::to_string(FPosition) + " of " +
                         std::to_string(FHeight) + " rows written");
    // Set before DoFinish, so that an end that failed halfway cannot be run a second time onto the
    // same output.
    FFinished = true;
    DoFinish();
}

namespace io {

// Stops at the largest int64 instead of overflowing. The first test keeps Width * Bytes in range
// for the division in the second; Bytes must be above 0. For example, 3 x 2 pixels of 4 bytes give
// 24.
int64_t PictureBytes(int64_t Width, int64_t Height, int64_t Bytes) {
    const int64_t Max = std::numeric_limits<int64_t>::max();
    if (Width <= 0 || Height <= 0) return 0;
    if (Width > Max / Bytes || Height > Max / (Width * Bytes)) return Max;
    return Width * Height * Bytes;
}

TRowSource::TRowSource(int AFd, bool AOwned, const std::string& Name, int64_t MaxBytes)
    : Fd(AFd), Owned(AOwned), Seekable(false), Start(0), In(AFd, Name, MaxBytes) {
    struct stat St;
    // A descriptor may be handed over part way through its file, so the offset found here counts
    // as the start. On a pipe lseek gives -1, which becomes 0 below.
    Start = lseek(Fd, 0, SEEK_CUR);
    // Some devices accept lseek without being files, hence the test for a regular file as well.
    Seekable = fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && Start >= 0;
    if (!Seekable) Start = 0;
}

TRowSource::~TRowSource() {
    if (Owned) close(Fd);
}

namespace {

// The picture decoded whole when the reader is made; rows are copied out of it.
class TWholeReader : public TRowReader {
public:
    TWholeReader(TRowSource& Source, const TLoadOptions& Options, const TRowHeaderCheck& Check) {
        // A copy, since the limit and the Allocate hook are replaced for this decode only.
        TLoadOptions Whole = Options;
        Whole.MaxPixels = std::min(Options.MaxPixels, MaxMaxPixels);
        int64_t Held = 0; // the input's bytes, which the whole-file codecs keep while decoding
        struct stat St;
        if (Source.Seekable && fstat(Source.Fd, &St) == 0) Held = St.st_size;
        bool Checked = false;
        // Called from within LoadInput once the size is known, so Check can refuse the picture by
        // throwing before its pixels are decoded. It captures locals by reference and must not
        // outlive this constructor.
        Whole.Allocate = [&](TBitmap&, int32_t W, int32_t H) {
            FHeader = {W, H, false, PictureBytes(W, H) + Held};
            Checked = true;
            if (Check) Check(FHeader);
        };
        FInfo = LoadInput(Source.In, FBitmap, Whole);
        // A decoder that makes its bitmap without asking is checked once it is done.
        if (!Checked) {
            FHeader = {FBitmap.Width(), FBitmap.Height(), false,
                       PictureBytes(FBitmap.Width(), FBitmap.Height()) + Held};
            if (Check) Check(FHeader);
        }
    }

private:
    void DoRead(uint8_t* const* Rows, int32_t Count) override {
        const size_t Bytes = 4 * static_cast<size_t>(FHeader.Width);
        for (int32_t i = 0; i < Count; ++i)
            std::memcpy(Rows[i], FBitmap.ScanLine(Position() + i), Bytes);
    }
    TBitmap FBitmap;
};

// The format is told from the leading bytes, not from the name. A streaming reader takes Source
// over only if it accepts the input; one that declines returns null and leaves Source for the
// whole reader.
std::unique_ptr<TRowReader> Open(std::unique_ptr<TRowSource> Source, const TLoadOptions& Options,
                                 const TRowHeaderCheck& Check) {
    if (Options.MaxPixels < 1) throw EImageFile("the pixel limit must be at least 1");
    const std::span<const uint8_t> Head = Source->In.Peek(ContentBytes);
    if (Head.empty()) throw EImageFile("'" + Source->In.Name() + "' is empty");
    const std::optional<TFileFormat> Format = FormatFromContent(Head.data(), Head.size());
    std::unique_ptr<TRowReader> Reader;
    // Turning a picture needs it whole.
    if (Format && !Options.AutoOrient) {
        switch (*Format) {
        case TFileFormat::Png:
            Reader = StreamPng(Source, Options, Check);
            break;
        case TFileFormat::Jpeg:
            Reader = StreamJpeg(Source, Options, Check);
            break;
        case TFileFormat::Tiff:
            Reader = StreamTiff(Source, Options, Check);
            break;
        case TFileFormat::Bmp:
            Reader = StreamBmp(Source, Options, Check);
            break;
        default:
            break;
        }
    }
    // Null here means an unknown format, one with no streaming reader, AutoOrient, or an input its
    // reader declined, such as an interlaced PNG.
    if (Reader) return Reader;
    // The whole reader only borrows Source: decoding ends in its constructor, and Source is
    // destroyed when this function returns.
    return std::make_unique<TWholeReader>(*Source, Options, Check);
}

// Rows gathered into a bitmap and encoded whole at Finish.
class TWholeWriter : public TRowWriter {
public:
    TWholeWriter(std::FILE* Out, int32_t Width, int32_t Height, bool Gray,
                 const TSaveOptions& Options, const std::string& Name)
        : FOut(Out), FGray(Gray), FOptions(Options), FName(Name) {
        FWidth = Width;
        FHeight = Height;
        // The picture and, about as large at most, its encoded file.
        FMemoryHeld = 2 * PictureBytes(Width, Height, Gray ? 1 : 4);
    }

private:
    // Made at the first row rather than in the constructor, so that a caller can look at
    // MemoryHeld() before the memory is taken.
    TBitmap& Picture() {
        if (!FBitmap) {
            FBitmap = FGray ? std::make_unique<TGrayBitmap>() : std::make_unique<TBitmap>();
            if (!FGray) FBitmap->PixelFormat(pf32bit);
            FBitmap->SetSize(FWidth, FHeight);
        }
        return *FBitmap;
    }
    void DoWrite(const uint8_t* const* Rows, int32_t Count) override {
        TBitmap& B = Picture();
        const size_t Bytes = static_cast<size_t>(FWidth) * (FGray ? 1 : 4);
        for (int32_t i = 0; i < Count; ++i) std::memcpy(B.ScanLine(Position() + i), Rows[i], Bytes);
    }
    // The first use of FOut in this class: an encoder's failure shows up here, not while rows are
    // being written.
    void DoFinish() override { SaveImage(Picture(), FOut, FOptions, FName); }

    std::FILE* FOut;
    bool FGray;
    TSaveOptions FOptions;
    std::string FName;
    std::unique_ptr<TBitmap> FBitmap;
};

} // namespace

} // namespace io

std::unique_ptr<TRowReader> OpenRows(const std::string& Path, const TLoadOptions& Options,
                                     const TRowHeaderCheck& Check) {
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) throw EImageFile("cannot open '" + Path + "': " + std::strerror(errno));
    std::unique_ptr<io::TRowSource> Source;
    try {
        // If this throws, no TRowSource exists whose destructor would close Fd, so the handler
        // does it; afterwards Source owns the descriptor.
        Source = std::make_unique<io::TRowSource>(Fd, true, Path, Options.MaxInputBytes);
    } catch (...) {
        close(Fd);
        throw;
    }
    return io::Open(std::move(Source), Options, Check);
}

std::unique_ptr<TRowReader> OpenRows(int Fd, const std::string& Name, const TLoadOptions& Options,
                                     const TRowHeaderCheck& Check) {
    // Not owned: the descriptor stays open when the reader goes.
    return io::Open(std::make_unique<io::TRowSource>(Fd, false, Name, Options.MaxInputBytes),
                    Options, Check);
}

std::unique_ptr<TRowWriter> CreateRows(std::FILE* Out, int32_t Width, int32_t Height, bool Gray,
                                       const TSaveOptions& Options, const std::string& Name) {
    if (Width <= 0 || Height <= 0)
        throw EImageFile("cannot write '" + Name + "': the picture is empty");
    std::unique_ptr<TRowWriter> Writer;
    // A streaming writer may decline by returning null, as PNG does for a compression level
    // outside 0 to 9; the whole writer then takes the picture.
    switch (Options.Format) {
    case TFileFormat::Png:
        Writer = io::StreamPngWriter(Out, Width, Height, Gray, Options, Name);
        break;
    case TFileFormat::Jpeg:
        Writer = io::StreamJpegWriter(Out, Width, Height, Gray, Options, Name);
        break;
    case TFileFormat::Tiff:
        Writer = io::StreamTiffWriter(Out, Width, Height, Gray, Options, Name);
        break;
    default:
        break;
    }
    if (Writer) return Writer;
    // Binds only pictures written whole. The product is taken in 64 bits, since 100000 x 100000 is
    // already too large for an int32_t.
    if (int64_t(Width) * Height > MaxMaxPixels)
        throw EImageFile("cannot write '" + Name + "': " + FormatName(Options.Format) +
                         " is written whole, and " + std::to_string(Width) + " x " +
                         std::to_string(Height) + " is more than a whole picture may hold (" +
                         std::to_string(MaxMaxPixels) + " pixels)");
    return std::make_unique<io::TWholeWriter>(Out, Width, Height, Gray, Options, Name);
}

} // namespace effects
