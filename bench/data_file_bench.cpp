// Figures for reading the data files: a sent-mail ledger of 1,000 and 10,000
// entries (the largest file a long run grows) read through the program's
// bounded JSON reader, beside the JSON library's plain reader. The two
// should grow alike, in step with the file. No pass or fail.
#include <benchmark/benchmark.h>

#include <string>

#include "utils/json_parse.h"

namespace {

std::string ledger_text(int entries)
{
    Json ledger = Json::array();
    for (int i = 0; i < entries; ++i) {
        ledger.push_back(
            {{"planid", 57},
             {"channelid", 100000 + i},
             {"bianji_email", "editor" + std::to_string(i) + "@163.com"},
             {"time", "2025-03-03 09:00:00"},
             {"works_name", "长夜"},
             {"record",
              {{"cid", "1234567890"}, {"email", "author@qq.com"}, {"planid", 57}, {"channelid", 100000 + i}}}});
    }
    return ledger.dump(4, ' ', false);
}

void BM_ReadLedger(benchmark::State& state)
{
    const std::string text = ledger_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Result<Json> parsed = parse_json(text);
        if (!parsed) state.SkipWithError(parsed.error().c_str());
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLedger)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadLedgerPlainReader(benchmark::State& state)
{
    const std::string text = ledger_text(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLedgerPlainReader)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
