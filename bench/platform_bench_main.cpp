#include <benchmark/benchmark.h>

#include "platform/platform.h"

// The benchmarks that reach the platform start it first, as the programs do.
int main(int argc, char** argv) {
  platform::initialize();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
