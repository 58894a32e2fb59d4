#pragma once
// Data-parallel loops on one shared set of worker threads, started once for the process: short
// loops run many times (a tile's conversion, a reduction) would otherwise pay for starting threads
// each time, which costs more than the work on a virtual machine.

#include <cstddef>
#include <functional>

namespace vorla {

// Runs f(begin, end) over consecutive parts of [0, n), each of at least `grain` items (but the
// last), on the workers and the calling thread, and returns when every part is done. A call made
// from within such a loop runs inline. The first exception a part throws is rethrown here once
// every part has ended.
void parallelFor(size_t n, size_t grain, const std::function<void(size_t begin, size_t end)>& f);

// How many threads such loops use at most (the machine's cores, at least 1).
size_t parallelForThreads();

} // namespace vorla
