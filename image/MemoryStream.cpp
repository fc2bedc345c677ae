/*
 * Keeps the bytes in one vector and a position that reads, writes and seeks share. The position
 * may lie past the end: a read there yields nothing, while a write there first extends the data.
 * Size and Write both grow the vector through one helper, so that a failed allocation surfaces as
 * Exception.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "SysUtils.h"

namespace effects {

namespace {

// Growing past what memory allows is the stream's error, not the library's.
void Resize(std::vector<uint8_t>& Data, int64_t NewSize) {
    try {
        Data.resize(static_cast<size_t>(NewSize));
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory for a stream of " + std::to_string(NewSize) + " bytes");
    } catch (const std::length_error&) {
        throw Exception("Out of memory for a stream of " + std::to_string(NewSize) + " bytes");
    }
}

} // namespace

void TMemoryStream::Size(int64_t NewSize) {
    if (NewSize < 0) throw Exception("Stream size must not be negative");
    Resize(FData, NewSize);
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Position(int64_t NewPosition) {
    if (NewPosition < 0) throw Exception("Stream position must not be negative");
    FPosition = NewPosition;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0 || FPosition >= Size()) return 0;
    const int64_t N = std::min(Count, Size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return N;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    if (Count > INT64_MAX - FPosition) throw Exception("Stream would grow past its largest size");
    // The vector grows before anything else changes, so a failed growth leaves the stream as it
    // was. With size 4, position 10 and Count 2 the stream becomes 12 bytes long, and bytes 4 to 9
    // are zero.
    if (FPosition + Count > Size()) Resize(FData, FPosition + Count);
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : Size();
    // Base is never negative, so only a positive offset can overflow; that is tested before the
    // sum is formed.
    if ((Offset > 0 && Base > INT64_MAX - Offset) || Base + Offset < 0)
        throw Exception("Stream position out of range");
    Position(Base + Offset);
    return FPosition;
}

void TMemoryStream::Clear() {
    FData.clear();
    FPosition = 0;
}

} // namespace effects
