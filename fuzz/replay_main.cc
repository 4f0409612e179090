// SPDX-License-Identifier: MIT
// Runs a fuzz target once on every file of a corpus directory: every build of the tests,
// on every architecture, checks the target's properties on its checked-in seeds.
// Each input sits in a heap block of exactly its size, as libFuzzer gives it.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    fprintf(stderr, "input %s\n", entry.path().c_str());
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string read{std::istreambuf_iterator<char>(file), {}};
    if (!file) return 1;
    std::unique_ptr<uint8_t[]> data(new uint8_t[read.size()]);
    read.copy(reinterpret_cast<char*>(data.get()), read.size());
    LLVMFuzzerTestOneInput(data.get(), read.size());
    ++inputs;
  }
  return inputs > 0 ? 0 : 1;  // no seeds would check nothing
}
