// Helpers of the codec tests: a temporary folder, running the real image
// tools, and reading and writing raw files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; true when it exits with 0.
inline bool RunTool(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "g32codecXXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) FPath = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// A netpbm PAM file: Channels samples per pixel of MaxVal range (two bytes
// big-endian each when MaxVal > 255).
inline Bytes MakePAM(int W, int H, int Channels, int MaxVal, const std::vector<uint16_t>& Samples) {
  static const char* const types[] = {"", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB", "RGB_ALPHA"};
  std::string head = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                     std::to_string(Channels) + "\nMAXVAL " + std::to_string(MaxVal) + "\nTUPLTYPE " + types[Channels] +
                     "\nENDHDR\n";
  Bytes out(head.begin(), head.end());
  for (uint16_t s : Samples) {
    if (MaxVal > 255) out.push_back(static_cast<uint8_t>(s >> 8));
    out.push_back(static_cast<uint8_t>(s));
  }
  return out;
}

}  // namespace codec_test
