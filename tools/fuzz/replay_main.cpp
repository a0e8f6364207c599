// Runs a libFuzzer entry point without libFuzzer: every file of a corpus
// folder, then a fixed number of deterministic mutations of those inputs.
// A crash or a sanitizer report fails the CTest run that calls this; the
// input that caused it is written to ./fuzz-crash-input first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

void Run(const Bytes& input) {
  {
    std::ofstream keep("fuzz-crash-input", std::ios::binary | std::ios::trunc);
    keep.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  }
  // As libFuzzer does, an empty input still comes with a valid pointer:
  // targets may hand it to functions that refuse null.
  static const uint8_t kEmpty[1] = {0};
  LLVMFuzzerTestOneInput(input.empty() ? kEmpty : input.data(), input.size());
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
    std::fprintf(stderr, "usage: %s CORPUS-FOLDER [MUTATIONS]\n", argv[0]);
    return 2;
  }
  const long mutations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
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
  Run(Bytes{});
  for (const Bytes& seed : seeds) Run(seed);
  std::mt19937 rng(20261212);
  for (long i = 0; i < mutations; ++i) Run(Mutate(seeds, rng));
  std::filesystem::remove("fuzz-crash-input", ec);
  std::printf("%zu corpus inputs and %ld mutations ran without a crash\n", seeds.size(), mutations);
  return 0;
}
