// The cost of the terminal renderer on a run that writes many window lines:
// 100,000 lines into the three windows of the backup screen, with the
// screen in memory only, and with the renderer attached to a pseudo-terminal
// whose other end a reader thread drains.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "os2/terminal.h"
#include "os2/console/terminal_render.h"
#include "screen/screen.h"

namespace {

constexpr int LINES = 100000;

void write_lines() {
    char line[64];
    for (int i = 0; i < LINES; ++i) {
        std::snprintf(line, sizeof line, "C:\\WORK\\PROJECT\\SOURCE\\FILE%05d.CPP", i);
        switch (i % 3) {
            case 0: add_read_line(line); break;
            case 1: add_compress_line(line); break;
            default: add_write_line(line); break;
        }
        if (i % 100 == 0) show_files(static_cast<std::uint32_t>(i));
    }
}

void prepare_screen() {
    terminal_use_buffer_only();
    screen_select(screen_program::backup);
    paint_screen("Benchmark");
}

void BM_WindowLines_BufferOnly(benchmark::State& state) {
    prepare_screen();
    for (auto _ : state) write_lines();
    state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_WindowLines_RenderedToPty(benchmark::State& state) {
    prepare_screen();
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    std::atomic<long long> drained{0};
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            drained += n;
        }
    });
    render_start(slave);
    for (auto _ : state) {
        write_lines();
        render_flush();
    }
    render_stop();
    close(slave);
    close(master);
    reader.join();
    state.SetItemsProcessed(state.iterations() * LINES);
    state.counters["terminal_bytes_per_iteration"] =
        static_cast<double>(drained.load()) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_WindowLines_BufferOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WindowLines_RenderedToPty)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
