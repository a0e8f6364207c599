// PNG and JPEG decoding and encoding of a 1400 x 1000 photograph-like image
// with our codecs and with the plainest use of libpng and libjpeg, in one
// run. Throughput counts the image's ARGB bytes (4 per pixel); after the
// runs the speed ratios ours / library are printed (>1: ours is faster).
// The *InTurn benchmarks time ours and the library's alternately in one
// loop and report both medians and their ratio: on a shared machine the
// ratio to trust.
#include <benchmark/benchmark.h>
#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_in_turn.h"
#include "libs/g32/g32_commonclasses.h"
#include "libs/g32/g32_jpeg.h"
#include "libs/g32/g32_png.h"

namespace {

constexpr int W = 1400, H = 1000;
using Bytes = std::vector<uint8_t>;

// Smooth colour fields with fine noise: compresses like a photograph.
const std::vector<uint32_t>& Photo() {
  static const std::vector<uint32_t> px = [] {
    std::vector<uint32_t> v(size_t(W) * H);
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const double fx = x / double(W), fy = y / double(H);
        const double base[3] = {128 + 90 * std::sin(6 * fx + 2 * fy) * std::cos(3 * fy),
                                128 + 80 * std::sin(4 * fy - 3 * fx + 1), 110 + 70 * std::cos(5 * (fx + fy))};
        uint32_t c = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
          const int s = std::clamp(static_cast<int>(base[k] + noise(rng)), 0, 255);
          c |= uint32_t(s) << (16 - 8 * k);
        }
        v[size_t(y) * W + x] = c;
      }
    return v;
  }();
  return px;
}

void Count(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * W * H * 4); }

Bytes OursPNG() {
  g32::TPNGWriter w;
  w.LoadARGBAutoFmt(W, H, Photo().data());
  g32::TG32DynMemoryStream s;
  w.WriteToStream(&s, nullptr);
  const uint8_t* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

Bytes OursJPEG() {
  g32::TJPEGWriter w;
  w.LoadXRGB(W, H, Photo().data());
  g32::TG32DynMemoryStream s;
  w.WriteToStream(&s);
  const uint8_t* m = static_cast<const uint8_t*>(s.Memory());
  return Bytes(m, m + s.Size());
}

// --- PNG -------------------------------------------------------------------

void BM_PNGEncode_Ours(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) size = OursPNG().size();
  state.counters["file_KiB"] = double(size) / 1024;
  Count(state);
}

void LibpngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void BM_PNGEncode_Libpng(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, LibpngWrite, nullptr);
    png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);                          // ARGB words are B, G, R, A in memory
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // and the fourth byte is dropped
    for (int y = 0; y < H; ++y) png_write_row(png, reinterpret_cast<png_const_bytep>(Photo().data() + size_t(y) * W));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    size = out.size();
  }
  state.counters["file_KiB"] = double(size) / 1024;
  Count(state);
}

// One decode of the file into `out` (W x H ARGB words), by our reader and by
// libpng's simplified interface.
void DecodePNGOurs(benchmark::State& state, const Bytes& file, std::vector<uint32_t>& out) {
  g32::TG32BufferStream s(file.data(), int32_t(file.size()));
  g32::TPNGReader r;
  if (!r.LoadFromStream(&s, nullptr)) state.SkipWithError("decode failed");
  r.SaveToARGB8(out.data(), 0);
}

void DecodePNGLibpng(benchmark::State& state, const Bytes& file, std::vector<uint32_t>& out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&img, file.data(), file.size());
  img.format = PNG_FORMAT_BGRA;
  if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) state.SkipWithError("decode failed");
  png_image_free(&img);
}

void BM_PNGDecode_Ours(benchmark::State& state) {
  const Bytes file = OursPNG();
  std::vector<uint32_t> out(size_t(W) * H);
  for (auto _ : state) DecodePNGOurs(state, file, out);
  Count(state);
}

void BM_PNGDecode_Libpng(benchmark::State& state) {
  const Bytes file = OursPNG();
  std::vector<uint32_t> out(size_t(W) * H);
  for (auto _ : state) DecodePNGLibpng(state, file, out);
  Count(state);
}

// --- JPEG ------------------------------------------------------------------

void BM_JPEGEncode_Ours(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) size = OursJPEG().size();
  state.counters["file_KiB"] = double(size) / 1024;
  Count(state);
}

// The plainest libjpeg encode of the photo at quality 80, from RGB rows made
// one at a time; gives the file's size.
size_t LibjpegEncode(std::vector<JSAMPLE>& row) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = W;
  c.image_height = H;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint32_t* src = Photo().data() + size_t(c.next_scanline) * W;
    for (int x = 0; x < W; ++x) {
      row[3 * x] = JSAMPLE(src[x] >> 16), row[3 * x + 1] = JSAMPLE(src[x] >> 8), row[3 * x + 2] = JSAMPLE(src[x]);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return memSize;
}

void BM_JPEGEncode_Libjpeg(benchmark::State& state) {
  std::vector<JSAMPLE> row(size_t(W) * 3);
  size_t size = 0;
  for (auto _ : state) size = LibjpegEncode(row);
  state.counters["file_KiB"] = double(size) / 1024;
  Count(state);
}

// A reader per image, as the program loads one; the library writes into a
// buffer made once. Ours can keep its buffer too by reusing the reader, and
// the library can be given a new buffer per image: both ways are measured.
void DecodeJPEGOurs(benchmark::State& state, const Bytes& file) {
  g32::TG32BufferStream s(file.data(), int32_t(file.size()));
  g32::TJPEGReader r;
  if (!r.LoadFromStream(&s)) state.SkipWithError("decode failed");
  benchmark::DoNotOptimize(r.FrameBuffer().data());
}

void BM_JPEGDecode_Ours(benchmark::State& state) {
  const Bytes file = OursJPEG();
  for (auto _ : state) DecodeJPEGOurs(state, file);
  Count(state);
}

void BM_JPEGDecode_OursReused(benchmark::State& state) {
  const Bytes file = OursJPEG();
  g32::TJPEGReader r;
  for (auto _ : state) {
    g32::TG32BufferStream s(file.data(), int32_t(file.size()));
    if (!r.LoadFromStream(&s)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(r.FrameBuffer().data());
  }
  Count(state);
}

// Same settings as our reader: defaults, blue, green, red, alpha per pixel.
void LibjpegDecode(const Bytes& file, JSAMPLE* out) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = out + size_t(d.output_scanline) * W * 4;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
}

void BM_JPEGDecode_Libjpeg(benchmark::State& state) {
  const Bytes file = OursJPEG();
  std::vector<JSAMPLE> out(size_t(W) * H * 4);
  for (auto _ : state) {
    LibjpegDecode(file, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  Count(state);
}

void BM_JPEGDecode_LibjpegFresh(benchmark::State& state) {
  const Bytes file = OursJPEG();
  for (auto _ : state) {
    std::unique_ptr<JSAMPLE[]> out(new JSAMPLE[size_t(W) * H * 4]);
    LibjpegDecode(file, out.get());
    benchmark::DoNotOptimize(out.get());
  }
  Count(state);
}

// --- In turn ----------------------------------------------------------------
// Ours and the library's timed in turn in one loop (see bench_in_turn.h).

void BM_PNGDecodeInTurn(benchmark::State& state) {
  const Bytes file = OursPNG();
  std::vector<uint32_t> out(size_t(W) * H), libOut(size_t(W) * H);
  bench::TimeInTurn(
      state, "lib", [&] { DecodePNGOurs(state, file, out); }, [&] { DecodePNGLibpng(state, file, libOut); });
}

void BM_JPEGDecodeInTurn(benchmark::State& state) {
  const Bytes file = OursJPEG();
  std::vector<JSAMPLE> libOut(size_t(W) * H * 4);
  bench::TimeInTurn(
      state, "lib", [&] { DecodeJPEGOurs(state, file); },
      [&] {
        LibjpegDecode(file, libOut.data());
        benchmark::DoNotOptimize(libOut.data());
      });
}

void BM_JPEGEncodeInTurn(benchmark::State& state) {
  std::vector<JSAMPLE> row(size_t(W) * 3);
  bench::TimeInTurn(
      state, "lib", [] { benchmark::DoNotOptimize(OursJPEG().size()); },
      [&] { benchmark::DoNotOptimize(LibjpegEncode(row)); });
}

// Keeps each benchmark's times (the median when repeated) and prints the
// speed ratios ours / library, in real and in CPU time, after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = r.run_name.function_name;
      if (!median && Medians.count(name) != 0) continue;
      if (median) Medians.insert(name);
      Times[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %-28s %10s %10s\n", "ours", "library", "real", "cpu");
    const std::pair<const char*, const char*> pairs[] = {
        {"PNGDecode_Ours", "PNGDecode_Libpng"},         {"PNGEncode_Ours", "PNGEncode_Libpng"},
        {"JPEGDecode_Ours", "JPEGDecode_Libjpeg"},      {"JPEGDecode_OursReused", "JPEGDecode_Libjpeg"},
        {"JPEGDecode_Ours", "JPEGDecode_LibjpegFresh"}, {"JPEGEncode_Ours", "JPEGEncode_Libjpeg"},
    };
    for (const auto& [ours, lib] : pairs) {
      auto o = Times.find(std::string("BM_") + ours), l = Times.find(std::string("BM_") + lib);
      if (o == Times.end() || l == Times.end() || o->second.first <= 0 || o->second.second <= 0) continue;
      std::printf("%-28s %-28s %10.2f %10.2f\n", ours, lib, l->second.first / o->second.first,
                  l->second.second / o->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> Times;  // real, CPU per iteration
  std::set<std::string> Medians;
};

}  // namespace

BENCHMARK(BM_PNGDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGDecode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGEncode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_OursReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGDecode_LibjpegFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JPEGEncode_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGDecodeInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGDecodeInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGEncodeInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
