// The process's one pool of worker threads and the bands of rows that the row loops of
// TEffects run on it. Private to the library.
#pragma once

#include <cstdint>
#include <functional>

namespace effects {

namespace ThreadPool {

// The cores this process may run on (its affinity mask), at least 1.
int32_t Cores();

// The threads a call asking for Threads (0: all the process may use) gets: 1 on a pool
// worker, so that a call made from inside a band, a batch worker or a Dask task running on
// the pool never waits for the pool itself.
int32_t ThreadsFor(int32_t Threads);

// Rows 0 .. Rows - 1 cut into Count bands of Height rows (the last one maybe fewer), Height a
// multiple of the granule, for Threads threads.
struct TBands {
    int32_t Rows = 0, Height = 0, Count = 0, Threads = 1;
    // The first row of band K.
    int32_t From(int32_t K) const { return K * Height; }
};

// Pixels a band is given at least: fewer take less time than waking a worker costs.
constexpr int64_t BandPixels = int64_t(1) << 15;

// The bands for a call asking for Threads over Rows rows of RowPixels pixels whose bands
// must start on multiples of Granule (rows of cells, say): one band per thread, no more
// threads than bands of BandPixels, or bands of the testing height. One thread and no
// testing height: the one band of all the rows.
TBands Split(int32_t Threads, int32_t Rows, int32_t Granule, int64_t RowPixels);

// Band(From, To) for every band of B, on up to B.Threads threads, the calling one among them;
// returns when all are done and rethrows the first exception a band threw. One band:
// Band(0, Rows) on the calling thread, nothing else.
void Run(const TBands& B, const std::function<void(int32_t From, int32_t To)>& Band);

inline void Bands(int32_t Threads, int32_t Rows, int32_t Granule, int64_t RowPixels,
                  const std::function<void(int32_t From, int32_t To)>& Band) {
    Run(Split(Threads, Rows, Granule, RowPixels), Band);
}
// The same for rows each worth a band of their own: the threads are not limited by the size.
inline void Bands(int32_t Threads, int32_t Rows, int32_t Granule,
                  const std::function<void(int32_t From, int32_t To)>& Band) {
    Bands(Threads, Rows, Granule, BandPixels, Band);
}

// Testing only: bands of this many rows (rounded up to the granule) whatever the threads,
// even on one thread; 0 restores the usual split. Not for concurrent use with the bands.
void TestingBandHeight(int32_t Rows);

} // namespace ThreadPool

} // namespace effects
