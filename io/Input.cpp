#include "io/internal/Input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/ImageFile.h"

namespace effects::io {

namespace {
constexpr size_t Block = size_t(1) << 16;
}

TInput::TInput(const void* Data, size_t Size, std::string Name, int64_t MaxBytes)
    : FName(std::move(Name)), FMaxBytes(MaxBytes), FData(static_cast<const uint8_t*>(Data)),
      FSize(Size), FEnd(true) {}

TInput::TInput(int Fd, std::string Name, int64_t MaxBytes)
    : FName(std::move(Name)), FMaxBytes(MaxBytes), FFd(Fd) {
    // A regular file tells its length: one over the limit is refused before it is read.
    struct stat St;
    const off_t Here = lseek(Fd, 0, SEEK_CUR);
    if (fstat(Fd, &St) == 0 && S_ISREG(St.st_mode) && Here >= 0 && St.st_size - Here > MaxBytes)
        OverCap();
}

int64_t TInput::Cap() const {
    return std::min(FMaxBytes, FBound);
}

void TInput::OverCap() const {
    if (FBound < FMaxBytes)
        throw EImageFile("'" + FName + "' goes on past " + std::to_string(FBound) + " bytes, " +
                         FBoundWhy);
    throw EImageLimit("'" + FName + "' is larger than the input limit of " +
                          std::to_string(FMaxBytes) + " bytes",
                      EImageLimit::MaxInputBytes);
}

void TInput::Bound(int64_t Total, const std::string& Why) {
    FBound = std::max<int64_t>(Total, 0);
    FBoundWhy = Why;
}

void TInput::Fill(size_t N) {
    if (FFd < 0 || FSize - FPos >= N || FEnd) return;
    // Keep the unread bytes at the front, then read until N are there, the input ends or the
    // cap is passed by one byte (which tells a stream that ends at the cap from a longer one).
    if (FPos > 0) {
        std::memmove(FBuffer.data(), FBuffer.data() + FPos, FSize - FPos);
        FSize -= FPos;
        FPos = 0;
    }
    // A regular file tells how much is left: the whole rest then takes one buffer. A pipe's
    // buffer grows by doubling, so memory follows the bytes that actually arrive.
    size_t Grow = std::max(FBuffer.size(), Block);
    struct stat St;
    const off_t Here = lseek(FFd, 0, SEEK_CUR);
    const bool Regular = fstat(FFd, &St) == 0 && S_ISREG(St.st_mode) && Here >= 0;
    if (N == SIZE_MAX && Regular && St.st_size >= Here)
        Grow = std::max<size_t>(static_cast<size_t>(St.st_size - Here) + 1, Block);
    // A stream's buffer is reserved up to the cap at once: address space only, so memory
    // follows what arrives, and growing never copies (a copy would need the old and the new
    // buffer at the same time).
    if (!Regular && FBuffer.capacity() == 0)
        FBuffer.reserve(static_cast<size_t>(std::min<int64_t>(Cap() + 1, int64_t(1) << 30)));
    while (FSize - FPos < N && !FEnd) {
        const int64_t Left = Cap() + 1 - (FConsumed + static_cast<int64_t>(FSize));
        if (Left <= 0) break;
        if (FBuffer.size() == FSize) {
            FBuffer.resize(FSize + std::min<size_t>(Grow, static_cast<size_t>(Left)));
            Grow = FBuffer.size();
        }
        const size_t Ask = std::min<size_t>(FBuffer.size() - FSize, static_cast<size_t>(Left));
        const ssize_t Got = read(FFd, FBuffer.data() + FSize, Ask);
        if (Got < 0 && errno == EINTR) continue;
        if (Got < 0) throw EImageFile("cannot read '" + FName + "': " + std::strerror(errno));
        if (Got == 0) FEnd = true;
        FSize += static_cast<size_t>(Got);
    }
    FData = FBuffer.data();
}

std::span<const uint8_t> TInput::Peek(size_t N) {
    Fill(N);
    const int64_t Visible = std::max<int64_t>(Cap() - FConsumed, 0);
    const size_t Have = FSize - FPos;
    const size_t Give = std::min(N, Have);
    // Bytes past the cap that are there are refused; at the end there are just fewer.
    if (static_cast<int64_t>(Give) > Visible) OverCap();
    return {FData + FPos, Give};
}

size_t TInput::Read(void* Out, size_t N) {
    const std::span<const uint8_t> Bytes = Peek(N);
    if (!Bytes.empty()) std::memcpy(Out, Bytes.data(), Bytes.size());
    FPos += Bytes.size();
    FConsumed += static_cast<int64_t>(Bytes.size());
    return Bytes.size();
}

size_t TInput::Skip(size_t N) {
    size_t Done = 0;
    while (Done < N) {
        const std::span<const uint8_t> Bytes = Peek(std::min(N - Done, Block));
        if (Bytes.empty()) break;
        FPos += Bytes.size();
        FConsumed += static_cast<int64_t>(Bytes.size());
        Done += Bytes.size();
    }
    return Done;
}

std::span<const uint8_t> TInput::Rest() {
    // Up to the bound the header allows, and no further: what a stream carries past it is
    // not this picture's. Past the byte limit, though, the input is refused.
    Fill(SIZE_MAX);
    const int64_t Visible = std::max<int64_t>(Cap() - FConsumed, 0);
    const size_t Have = FSize - FPos;
    if (static_cast<int64_t>(Have) > Visible && FMaxBytes <= FBound) OverCap();
    const size_t Give = std::min<size_t>(Have, static_cast<size_t>(Visible));
    const std::span<const uint8_t> Bytes{FData + FPos, Give};
    FPos += Give;
    FConsumed += static_cast<int64_t>(Give);
    return Bytes;
}

} // namespace effects::io
