// Pictures read and written a band of rows at a time, top row first, so that a picture
// need not be held whole in memory: where a format allows it, rows are decoded as they are
// asked for and encoded as they come; other formats are decoded or encoded whole behind the
// same interface. The pixels and bytes are those of LoadImage and EncodeImage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ImageFile.h"

namespace effects {

// What is known of an input once its header is read, before any pixel memory is taken.
struct TRowHeader {
    int32_t Width = 0, Height = 0;
    // Whether rows are decoded as they are asked for; false: the picture is decoded whole
    // (into memory the reader holds) before the first row is handed out.
    bool Streams = false;
    // The most bytes the reader holds at once besides the rows it is given: its buffers and
    // the codec's, or the whole picture and the input when it does not stream.
    int64_t MemoryHeld = 0;
};

// The rows of one input, pf32bit BGRA (alpha 255 where the file has none), top first.
class TRowReader {
public:
    virtual ~TRowReader() = default;
    TRowReader(const TRowReader&) = delete;
    TRowReader& operator=(const TRowReader&) = delete;

    const TRowHeader& Header() const { return FHeader; }
    int32_t Width() const { return FHeader.Width; }
    int32_t Height() const { return FHeader.Height; }
    // The format, alpha, description and metadata once opened; notes may be added until
    // the last row has been read.
    const TImageInfo& Info() const { return FInfo; }
    // Rows handed out so far.
    int32_t Position() const { return FPosition; }

    // Decodes the next Count rows into Rows[0] .. Rows[Count - 1], each of 4 x Width bytes.
    // Throws EImageFile naming the input for damage found on the way (a file cut short:
    // when the missing rows are reached), std::logic_error past the last row.
    void Read(uint8_t* const* Rows, int32_t Count);

protected:
    TRowReader() = default;
    virtual void DoRead(uint8_t* const* Rows, int32_t Count) = 0;
    TRowHeader FHeader;
    TImageInfo FInfo;

private:
    int32_t FPosition = 0;
};

// Called once an input's header is read, before any pixel memory is taken; throws to refuse
// the input (a memory budget, say).
using TRowHeaderCheck = std::function<void(const TRowHeader&)>;

// Opens the file Path ("-" is not a path: use the descriptor form for standard input) and
// reads its header. Options as for LoadImage, except that a streamed picture is not bound by
// MaxMaxPixels (only by Options.MaxPixels, which may be as large as int64 holds) and that
// Allocate is not used; AutoOrient with an orientation other than 1 reads the picture whole.
// Throws EImageFile (EImageLimit for the limits) naming the file.
std::unique_ptr<TRowReader> OpenRows(const std::string& Path, const TLoadOptions& Options,
                                     const TRowHeaderCheck& Check = {});
// The same from an open descriptor, read up to the end of the picture; neither closed nor
// rewound. A descriptor that cannot seek (a pipe) may make a format read whole that would
// stream from a file.
std::unique_ptr<TRowReader> OpenRows(int Fd, const std::string& Name, const TLoadOptions& Options,
                                     const TRowHeaderCheck& Check = {});

// A Width x Height picture written to a file as its rows come.
class TRowWriter {
public:
    virtual ~TRowWriter() = default;
    TRowWriter(const TRowWriter&) = delete;
    TRowWriter& operator=(const TRowWriter&) = delete;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // Whether rows are encoded as they come (false: they are gathered and the picture is
    // encoded whole at Finish).
    bool Streams() const { return FStreams; }
    // The most bytes the writer holds at once: its buffers and the encoder's, or the whole
    // picture and its encoded file when it does not stream.
    int64_t MemoryHeld() const { return FMemoryHeld; }
    // Rows taken so far.
    int32_t Position() const { return FPosition; }

    // Takes the next Count rows, Rows[0] .. Rows[Count - 1]: 4 x Width bytes of BGRA each, or
    // Width bytes of gray for a gray writer. Throws EImageFile naming the output when the
    // encoder or the file fails, std::logic_error past the last row.
    void Write(const uint8_t* const* Rows, int32_t Count);
    // After the last row: the end of the file written to the output. Throws EImageFile when
    // rows are missing or writing fails. Until then the output holds no complete file.
    void Finish();

protected:
    TRowWriter() = default;
    virtual void DoWrite(const uint8_t* const* Rows, int32_t Count) = 0;
    virtual void DoFinish() = 0;
    int32_t FWidth = 0, FHeight = 0;
    bool FStreams = false;
    int64_t FMemoryHeld = 0;

private:
    int32_t FPosition = 0;
    bool FFinished = false;
};

// A writer of Width x Height pixels to Out in Options.Format, with Options' metadata and
// settings; Gray: 8-bit gray rows, as EncodeImage writes a pf8bit gray bitmap. The bytes are
// those EncodeImage gives for the same pixels and options. Nothing large is allocated here:
// MemoryHeld() tells what writing will take. Throws EImageFile naming Name.
std::unique_ptr<TRowWriter> CreateRows(std::FILE* Out, int32_t Width, int32_t Height, bool Gray,
                                       const TSaveOptions& Options, const std::string& Name);

} // namespace effects
