// The bytes of one input, from memory or from a descriptor (a file or a pipe), read on
// demand: a decoder pulls what it needs, so a stream is never read further than its picture
// goes, and never past the options' byte limit or the bound its header allows.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace effects::io {

// An allocator whose elements made without a value are left uninitialised: a buffer that
// read() fills at once is not zeroed first (milliseconds for a file of some megabytes).
template <class T> struct TUninitialised : std::allocator<T> {
    template <class U> struct rebind { using other = TUninitialised<U>; };
    TUninitialised() = default;
    template <class U> TUninitialised(const TUninitialised<U>&) noexcept {}
    template <class U> void construct(U* P) noexcept { ::new (static_cast<void*>(P)) U; }
    template <class U, class... A> void construct(U* P, A&&... Args) {
        ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
    }
};

class TInput {
public:
    TInput(const void* Data, size_t Size, std::string Name, int64_t MaxBytes);
    TInput(int Fd, std::string Name, int64_t MaxBytes);
    TInput(const TInput&) = delete;
    TInput& operator=(const TInput&) = delete;

    const std::string& Name() const { return FName; }

    // Up to N bytes from the current position, without consuming them; fewer at the end.
    std::span<const uint8_t> Peek(size_t N);
    // Copies up to N bytes to Out and consumes them; fewer only at the end of the input.
    size_t Read(void* Out, size_t N);
    // Consumes up to N bytes; fewer only at the end.
    size_t Skip(size_t N);
    // The rest of the input up to its end or the bound, consumed (for codecs that want a
    // file whole). Throws EImageLimit when the input goes on past the byte limit.
    std::span<const uint8_t> Rest();
    // Bytes consumed so far.
    int64_t Position() const { return FConsumed; }

    // From now on nothing past Total bytes from the start is read: a decoder sets what its
    // header allows. Reading past it throws EImageFile with Why in the message; Rest stops
    // there.
    void Bound(int64_t Total, const std::string& Why);

private:
    // Makes at least N bytes available past the current position, if the input has them.
    void Fill(size_t N);
    int64_t Cap() const;
    [[noreturn]] void OverCap() const;

    std::string FName;
    int64_t FMaxBytes;
    int64_t FBound = INT64_MAX;
    std::string FBoundWhy;
    int FFd = -1;
    const uint8_t* FData = nullptr; // memory: the whole input; descriptor: FBuffer's bytes
    size_t FSize = 0;               // bytes at FData
    size_t FPos = 0;                // the current position within FData
    int64_t FConsumed = 0;          // bytes consumed from the start
    bool FEnd = false;              // the descriptor reported its end
    // Bytes past FSize are not yet read, and not initialised.
    std::vector<uint8_t, TUninitialised<uint8_t>> FBuffer;
};

} // namespace effects::io
