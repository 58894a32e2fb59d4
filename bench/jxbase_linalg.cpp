// Speed of the small linear algebra and of the data codecs of the interface library.
// Run by hand: build-*/bin/jxbase_linalg (or the folder's own output) [--benchmark_filter=...].

#include "JXAffineMatcher.h"
#include "JXLinearAlgebra.h"
#include "JXMatrix3.h"
#include "NSData+JXBase.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

void BM_Mat3Invert(benchmark::State& state) {
    const double H[9] = {1.2, 0.1, 30, -0.05, 0.9, -12, 0.0001, 0.0002, 1};
    double out[9];
    for (auto _ : state) {
        benchmark::DoNotOptimize(mat3_invert(out, H));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat3Invert);

void BM_HomographyChain(benchmark::State& state) {
    const double H[9] = {1.2, 0.1, 30, -0.05, 0.9, -12, 0.0001, 0.0002, 1};
    const JXMatrix3 m(H);
    for (auto _ : state) {
        JXMatrix3 chain;
        for (int i = 0; i < 6; ++i)
            chain = chain.matrixByPostMultiplyingWith(m);
        benchmark::DoNotOptimize(chain.inverseMatrix());
    }
}
BENCHMARK(BM_HomographyChain);

void BM_SimilarityFit(benchmark::State& state) {
    JXAffineMatcher matcher;
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1000);
    for (int i = 0; i < state.range(0); ++i) {
        const double s[2] = {u(rng), u(rng)};
        const double d[2] = {0.9 * s[0] - 0.2 * s[1] + 5, 0.2 * s[0] + 0.9 * s[1] - 3};
        matcher.addPointWithSourceCoords(s, d);
    }
    _JXAffineTransform2 t;
    for (auto _ : state)
        benchmark::DoNotOptimize(matcher.evalAffineTranform(&t));
}
BENCHMARK(BM_SimilarityFit)->Arg(4)->Arg(64);

QByteArray sampleBytes(qsizetype n) {
    std::mt19937 rng(2);
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i)
        out[i] = (rng() % 5 == 0) ? 0 : static_cast<char>(rng());
    return out;
}

void BM_COBSRoundTrip(benchmark::State& state) {
    const QByteArray data = sampleBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(jx_decodeCOBS(jx_encodeCOBS(data)));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_COBSRoundTrip)->Arg(1 << 20);

// A high ratio: the output buffer has to grow from one and a half times the input to about a
// thousand times it.
void BM_GzipInflateHighRatio(benchmark::State& state) {
    const QByteArray packed = jx_gzipDeflate(QByteArray(state.range(0), '\0'));
    for (auto _ : state)
        benchmark::DoNotOptimize(jx_gzipInflate(packed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GzipInflateHighRatio)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
