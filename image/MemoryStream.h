// A growable in-memory byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace effects {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TMemoryStream {
public:
    TMemoryStream() = default;
    virtual ~TMemoryStream() = default;

    int64_t Size() const { return static_cast<int64_t>(FData.size()); }
    // Resizing keeps the contents up to the new size; new bytes are zero.
    void Size(int64_t NewSize);
    int64_t Position() const { return FPosition; }
    void Position(int64_t NewPosition);
    void* Memory() { return FData.empty() ? nullptr : FData.data(); }
    const void* Memory() const { return FData.empty() ? nullptr : FData.data(); }

    // Reads up to Count bytes from Position; returns the number read.
    int64_t Read(void* Buffer, int64_t Count);
    // Writes Count bytes at Position, growing the stream as needed.
    int64_t Write(const void* Buffer, int64_t Count);
    int64_t Seek(int64_t Offset, TSeekOrigin Origin);
    void Clear();

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

} // namespace effects
