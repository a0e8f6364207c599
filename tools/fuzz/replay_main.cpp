// Runs a libFuzzer entry point without libFuzzer: every file of a corpus
// folder, then deterministic mutations of those inputs, up to a count and,
// when given, a time budget (whichever ends first), so that the replays in
// the test suite stay short; the long runs are scripts/fuzz's.
// A crash or a sanitizer report fails the CTest run that calls this; the
// input that caused it is written to ./fuzz-crash-input as the process
// dies. Inputs stay in memory until then: writing each one to a file
// before running it cost more than most targets take.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run, for the handlers below.
const Bytes* gCurrent = nullptr;
volatile sig_atomic_t gWritten = 0;

// Writes the current input with async-signal-safe calls only: it runs from
// signal handlers and from the sanitizers' death callback.
void WriteCurrentInput() {
  if (gWritten || !gCurrent) return;
  gWritten = 1;
  const int fd = open("fuzz-crash-input", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const uint8_t* p = gCurrent->data();
  size_t left = gCurrent->size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  close(fd);
  static const char kNote[] = "the failing input is in ./fuzz-crash-input\n";
  [[maybe_unused]] const ssize_t n = write(2, kNote, sizeof kNote - 1);
}

void OnFatalSignal(int sig) {
  WriteCurrentInput();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

// The sanitizers end the process without a signal; they call this first
// when it is there (weak: plain builds have no sanitizer runtime).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

void InstallCrashHandlers() {
  signal(SIGABRT, OnFatalSignal);
  std::set_terminate([] {
    WriteCurrentInput();
    std::abort();
  });
  if (__sanitizer_set_death_callback) {
    // The sanitizer reports faults itself, with its stack, then calls back.
    __sanitizer_set_death_callback(WriteCurrentInput);
  } else {
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, OnFatalSignal);
  }
}

void Run(const Bytes& input) {
  gCurrent = &input;
  // As libFuzzer does, an empty input still comes with a valid pointer:
  // targets may hand it to functions that refuse null.
  static const uint8_t kEmpty[1] = {0};
  LLVMFuzzerTestOneInput(input.empty() ? kEmpty : input.data(), input.size());
  gCurrent = nullptr;
}

Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& rng) {
  Bytes out = seeds.empty() ? Bytes{} : seeds[rng() % seeds.size()];
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    const size_t at = out.empty() ? 0 : rng() % (out.size() + 1);
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!out.empty()) out[at % out.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // random byte
        if (!out.empty()) out[at % out.size()] = static_cast<uint8_t>(rng());
        break;
      case 2:  // insert bytes
        for (int k = static_cast<int>(rng() % 4); k >= 0; --k) out.insert(out.begin() + at, static_cast<uint8_t>(rng()));
        break;
      case 3:  // truncate
        out.resize(at);
        break;
      case 4:  // delete a run
        if (at < out.size()) out.erase(out.begin() + at, out.begin() + std::min(out.size(), at + 1 + rng() % 16));
        break;
      case 5: {  // splice in a piece of another seed
        if (seeds.empty()) break;
        const Bytes& other = seeds[rng() % seeds.size()];
        if (other.empty()) break;
        const size_t from = rng() % other.size();
        const size_t len = std::min<size_t>(other.size() - from, 1 + rng() % 64);
        out.insert(out.begin() + at, other.begin() + from, other.begin() + from + len);
        break;
      }
      default:  // duplicate a run
        if (at < out.size()) {
          const size_t len = std::min<size_t>(out.size() - at, 1 + rng() % 32);
          Bytes piece(out.begin() + at, out.begin() + at + len);
          out.insert(out.begin() + at, piece.begin(), piece.end());
        }
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER [MUTATIONS [SECONDS]]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  // No budget (0): all the mutations run.
  const double seconds = argc > 3 ? std::strtod(argv[3], nullptr) : 0;
  std::vector<Bytes> seeds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1], ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (ec) {
    std::fprintf(stderr, "cannot read corpus folder %s: %s\n", argv[1], ec.message().c_str());
    return 2;
  }
  InstallCrashHandlers();
  // A crash input of an earlier run is stale once this run starts.
  std::filesystem::remove("fuzz-crash-input", ec);
  Run(Bytes{});
  for (const Bytes& seed : seeds) Run(seed);
  std::mt19937 rng(20261212);
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::duration<double>(seconds);
  long ran = 0;
  for (; ran < mutations; ++ran) {
    // The clock is read every 64 inputs: cheap, and fine-grained enough.
    if (seconds > 0 && ran % 64 == 0 && std::chrono::steady_clock::now() - start >= budget) break;
    const Bytes input = Mutate(seeds, rng);
    Run(input);
  }
  std::printf("%zu corpus inputs and %ld mutations ran without a crash\n", seeds.size(), ran);
  return 0;
}
