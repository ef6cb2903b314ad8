// Throughput of the record codec beside the classic Unix compress and
// uncompress, on the same bytes in the same run.
//
// The corpus (about 24 MB of files from /usr/include and /usr/share/doc,
// text and already-compressed documents as a backup meets them) is built
// once and cached in the temp folder. The codec runs the default mode as
// the compress thread does: 8186-byte records, pack, then compress the
// packed or the plain form, each result kept only when it pays. The decoder
// turns those records back into plain ones, each copied into a record
// buffer first as the stream reader does. All figures are plain bytes per
// second of processor time (the machine may be shared).
//
// compress -c and uncompress -c run as child processes on the corpus in a
// temp file, output to /dev/null, timed by the processor time the child
// used. The cost of starting the program is measured on an empty input and
// subtracted from each run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "compress/decode_record.h"
#include "compress/lzw_encode.h"
#include "compress/pack.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t CORPUS_SIZE = 24u << 20;

fs::path temp_path(const char* name) { return fs::temp_directory_path() / name; }

// Regular files of the two trees in name order, taken in turn from each
// tree until the size is reached.
std::vector<std::uint8_t> build_corpus() {
    std::vector<std::vector<fs::path>> trees;
    for (const char* root : {"/usr/include", "/usr/share/doc"}) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             it != end; it.increment(ec)) {
            if (ec) break;
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        trees.push_back(std::move(files));
    }
    std::vector<std::uint8_t> corpus;
    std::size_t next[2] = {0, 0};
    for (int turn = 0; corpus.size() < CORPUS_SIZE; turn ^= 1) {
        if (next[0] >= trees[0].size() && next[1] >= trees[1].size()) break;
        if (next[turn] >= trees[turn].size()) continue;
        std::ifstream in(trees[turn][next[turn]++], std::ios::binary);
        corpus.insert(corpus.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    corpus.resize(std::min(corpus.size(), CORPUS_SIZE));
    return corpus;
}

const std::vector<std::uint8_t>& corpus() {
    static const std::vector<std::uint8_t> data = [] {
        const fs::path cached = temp_path("zarn_bench_corpus.bin");
        std::error_code ec;
        if (fs::exists(cached, ec) && fs::file_size(cached, ec) == CORPUS_SIZE) {
            std::ifstream in(cached, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::vector<std::uint8_t> built = build_corpus();
        std::ofstream out(cached, std::ios::binary);
        out.write(reinterpret_cast<const char*>(built.data()), static_cast<std::streamsize>(built.size()));
        return built;
    }();
    return data;
}

// The compress thread's choice for one record in the default mode.
const std::uint8_t* encode_default(compress_state& state, std::uint8_t* input, std::uint8_t* spare) {
    std::uint8_t* current = input;
    std::uint8_t* other = spare;
    std::uint8_t type = REC_STORED;
    if (pack_record(current, other)) {
        type = REC_PACKED;
        std::swap(current, other);
    }
    if (compress_record(state, current, other)) {
        type = type == REC_PACKED ? REC_PACKED_COMPRESSED : REC_COMPRESSED;
        current = other;
    }
    record::set_type(current, type);
    return current;
}

// Cuts the corpus into records, encodes each; calls `sent` with the result.
template <typename Sink>
void encode_corpus(compress_state& state, Sink&& sent) {
    const auto& data = corpus();
    alignas(8) static std::uint8_t a[ELEMENT_SIZE], b[ELEMENT_SIZE];
    for (std::size_t at = 0; at < data.size(); at += MAX_PAYLOAD) {
        const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(MAX_PAYLOAD, data.size() - at));
        record::set_length(a, length, false);
        record::set_marker(a, RECORD_MARKER);
        record::set_type(a, REC_STORED);
        std::memcpy(record::payload(a), data.data() + at, length);
        sent(encode_default(state, a, b));
    }
}

const std::vector<std::vector<std::uint8_t>>& encoded_records() {
    static const std::vector<std::vector<std::uint8_t>> records = [] {
        auto state = create_compress_state();
        std::vector<std::vector<std::uint8_t>> out;
        encode_corpus(*state, [&](const std::uint8_t* r) {
            out.emplace_back(r, r + RECORD_HEADER_SIZE + record::payload_length(r));
        });
        return out;
    }();
    return records;
}

void codec_compress(benchmark::State& st) {
    auto state = create_compress_state();
    std::size_t stored = 0;
    for (auto _ : st) {
        stored = 0;
        encode_corpus(*state, [&](const std::uint8_t* r) { stored += RECORD_HEADER_SIZE + record::payload_length(r); });
        benchmark::DoNotOptimize(stored);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * corpus().size()));
    st.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(corpus().size());
    int types[4] = {};
    for (const auto& r : encoded_records()) {
        const std::uint8_t t = record::type(r.data());
        types[t == REC_STORED ? 0 : t == REC_PACKED ? 1 : t == REC_COMPRESSED ? 2 : 3] += 1;
    }
    st.counters["stored"] = types[0];
    st.counters["packed"] = types[1];
    st.counters["compressed"] = types[2];
    st.counters["packed_compressed"] = types[3];
}

void codec_decode(benchmark::State& st) {
    const auto& records = encoded_records();
    auto state = create_decoder_state();
    alignas(8) static std::uint8_t buffer[RECORD_BUFFER_SIZE];
    std::size_t plain_bytes = 0;
    for (auto _ : st) {
        plain_bytes = 0;
        for (const auto& r : records) {
            std::memcpy(buffer, r.data(), r.size());
            const std::uint8_t* plain = decode_record(*state, buffer);
            if (plain == nullptr) {
                st.SkipWithError("a record did not decode");
                return;
            }
            plain_bytes += record::payload_length(plain);
        }
        benchmark::DoNotOptimize(plain_bytes);
    }
    if (plain_bytes != corpus().size()) st.SkipWithError("decoded size differs from the corpus");
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * corpus().size()));
}

// Runs `argv` with stdout to /dev/null; the child's processor time (user
// and system) in seconds, or -1. Processor time, not wall-clock time, so
// that other load on the machine does not enter the comparison.
double run_child(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    const double seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // compress exits with 2 when the output is larger than the input.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) return -1;
    return seconds;
}

// Median start-and-exit time of `program` on an empty input.
double start_cost(const std::string& program, const fs::path& empty) {
    std::vector<double> t;
    for (int i = 0; i < 15; ++i) t.push_back(run_child({program, "-c", empty.string()}));
    std::sort(t.begin(), t.end());
    return std::max(0.0, t[t.size() / 2]);
}

struct unix_files {
    fs::path plain, packed, empty_plain, empty_packed;
    double compressed_size = 0;
};

const unix_files& unix_inputs() {
    static const unix_files files = [] {
        unix_files f{temp_path("zarn_bench_corpus.bin"), temp_path("zarn_bench_corpus.Z"),
                     temp_path("zarn_bench_empty"), temp_path("zarn_bench_empty.Z")};
        corpus();  // writes the cached corpus file
        std::ofstream(f.empty_plain, std::ios::binary).flush();
        const std::string make_z = "compress -c '" + f.plain.string() + "' > '" + f.packed.string() + "' 2>/dev/null; " +
                                   "compress -c '" + f.empty_plain.string() + "' > '" + f.empty_packed.string() + "' 2>/dev/null";
        if (std::system(make_z.c_str()) == -1) return f;
        std::error_code ec;
        f.compressed_size = static_cast<double>(fs::file_size(f.packed, ec));
        return f;
    }();
    return files;
}

void unix_program(benchmark::State& st, const std::string& program, bool decompress) {
    const unix_files& f = unix_inputs();
    if (f.compressed_size == 0) {
        st.SkipWithError("compress not found (apt-get install -y ncompress)");
        return;
    }
    const fs::path& input = decompress ? f.packed : f.plain;
    const double start = start_cost(program, decompress ? f.empty_packed : f.empty_plain);
    for (auto _ : st) {
        const double seconds = run_child({program, "-c", input.string()});
        if (seconds < 0) {
            st.SkipWithError("the child process failed");
            return;
        }
        st.SetIterationTime(std::max(1e-6, seconds - start));
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * corpus().size()));
    st.counters["start_ms"] = start * 1000;
    if (!decompress) st.counters["ratio"] = f.compressed_size / static_cast<double>(corpus().size());
}

void unix_compress(benchmark::State& st) { unix_program(st, "compress", false); }
void unix_uncompress(benchmark::State& st) { unix_program(st, "uncompress", true); }

}  // namespace

BENCHMARK(codec_compress)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(unix_compress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
BENCHMARK(codec_decode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(unix_uncompress)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

BENCHMARK_MAIN();
