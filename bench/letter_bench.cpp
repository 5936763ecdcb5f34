// Figures for the letter: filling in the editor's name and removing the name
// token for the test mail, on a letter of 1 MiB that is nothing but tokens,
// the worst a plan's letter can be. Both are linear in the letter's size;
// a fill whose result would pass 1 MiB is refused before anything is copied.
// No pass or fail.
#include <benchmark/benchmark.h>

#include <string>

#include "api/tougao_api/engine/letter.h"

namespace {

std::string letter_of_tokens(size_t bytes)
{
    std::string letter;
    while (letter.size() + kNamePlaceholder.size() <= bytes) letter += kNamePlaceholder;
    return letter;
}

void BM_FillLetterOfTokensWithAShortName(benchmark::State& state)
{
    // A short name, so the filled letter stays under the limit and is built.
    const std::string letter = letter_of_tokens(kMaxLetterBytes);
    for (auto _ : state) benchmark::DoNotOptimize(fill_letter(letter, "张"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * letter.size()));
}
BENCHMARK(BM_FillLetterOfTokensWithAShortName)->Unit(benchmark::kMillisecond);

void BM_FillLetterOfTokensWithALongNameIsRefused(benchmark::State& state)
{
    const std::string letter = letter_of_tokens(kMaxLetterBytes);
    const std::string name(100000, 'n');
    for (auto _ : state) benchmark::DoNotOptimize(fill_letter(letter, name));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * letter.size()));
}
BENCHMARK(BM_FillLetterOfTokensWithALongNameIsRefused)->Unit(benchmark::kMillisecond);

void BM_RemoveEveryTokenForTheTestMail(benchmark::State& state)
{
    const std::string letter = letter_of_tokens(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(letter_without_name_token(letter));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * letter.size()));
}
BENCHMARK(BM_RemoveEveryTokenForTheTestMail)->Arg(256 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
