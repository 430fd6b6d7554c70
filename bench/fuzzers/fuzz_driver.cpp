// A small stand-in for libFuzzer's driver, for the fuzz targets built in the
// sanitizer tree (its modules carry no libFuzzer coverage): it reads every input of
// the folders or files it is given, then feeds random mutations of them to
// the target until its time is up. It knows no coverage, so it finds less
// than libFuzzer does; CI uses it so that the targets build and run on the
// objects the sanitizer tests compiled already, and bench/fuzz without
// --sanitize-tree still runs the real libFuzzer build for long runs.
//
// It takes the libFuzzer flags that bench/fuzz passes:
//   -max_total_time=S   stop after S seconds (default 10)
//   -timeout=S          one input running longer than S seconds is a fault
//   -artifact_prefix=P  where the input of a fault is written (P + "crash-<n>")
//   -print_final_stats=1, -seed=N
// and prints "stat::number_of_executed_units: N" at the end.

#include <sanitizer/common_interface_defs.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/files.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

namespace {

constexpr std::size_t kMaxInput = 1 << 20;

std::string g_prefix = "./";
// The input being run, for the fault's artifact; written by the death callback
// and the timeout handler, which may run at any point of a run.
const std::vector<unsigned char>* g_current = nullptr;

void write_current(const char* what) {
  if (g_current == nullptr) return;
  const std::string path = g_prefix + what + "-" + std::to_string(::getpid());
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "Test unit written to %s\n", path.c_str());
  }
}

void on_death() { write_current("crash"); }

void on_abort(int) {
  write_current("crash");
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void on_timeout(int) {
  std::fprintf(stderr, "ERROR: one input ran longer than the time limit\n");
  write_current("timeout");
  std::_Exit(70);
}

// Every regular file named or lying directly in a named folder; a link, FIFO
// or file over the input limit is left out, as base::read_file refuses it.
void collect(const std::filesystem::path& where, std::vector<std::vector<unsigned char>>& inputs) {
  auto add = [&](const std::filesystem::path& file) {
    if (auto text = base::read_file(file, kMaxInput))
      inputs.emplace_back(text->begin(), text->end());
  };
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(where, ec))) {
    add(where);
    return;
  }
  for (const auto& entry : std::filesystem::directory_iterator(where, ec)) add(entry.path());
}

// One random change of the kinds that find most faults in readers: a byte
// changed, inserted or removed, a run repeated, a piece of another input
// spliced in, or an interesting byte (a quote, a bracket, a digit) put in.
void mutate(std::vector<unsigned char>& data, const std::vector<std::vector<unsigned char>>& inputs,
            std::mt19937_64& random) {
  static constexpr std::string_view kInteresting = "\"{}[]:,0123456789-+.eE\\\n=#/ \x00\xff";
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::size_t(random() % n); };
  switch (random() % 7) {
    case 0:
      if (!data.empty()) data[pick(data.size())] = static_cast<unsigned char>(random());
      break;
    case 1:
      if (data.size() < kMaxInput)
        data.insert(data.begin() + pick(data.size() + 1), static_cast<unsigned char>(random()));
      break;
    case 2:
      if (!data.empty()) data.erase(data.begin() + pick(data.size()));
      break;
    case 3: {
      if (data.empty()) break;
      const std::size_t at = pick(data.size());
      const std::size_t len = 1 + pick(std::min<std::size_t>(64, data.size() - at));
      const std::vector<unsigned char> run(data.begin() + at, data.begin() + at + len);
      const std::size_t times = 1 + pick(16);
      for (std::size_t i = 0; i < times && data.size() + run.size() <= kMaxInput; ++i)
        data.insert(data.begin() + at, run.begin(), run.end());
      break;
    }
    case 4: {
      const auto& other = inputs[pick(inputs.size())];
      if (other.empty()) break;
      const std::size_t from = pick(other.size());
      const std::size_t len = 1 + pick(other.size() - from);
      if (data.size() + len > kMaxInput) break;
      data.insert(data.begin() + pick(data.size() + 1), other.begin() + from,
                  other.begin() + from + len);
      break;
    }
    case 5:
      if (data.size() < kMaxInput)
        data.insert(data.begin() + pick(data.size() + 1),
                    static_cast<unsigned char>(kInteresting[pick(kInteresting.size())]));
      break;
    default:
      if (!data.empty()) data.resize(pick(data.size()));
      break;
  }
}

bool flag(std::string_view arg, std::string_view name, std::string& value) {
  if (!arg.starts_with(name) || arg.size() <= name.size() || arg[name.size()] != '=') return false;
  value = std::string(arg.substr(name.size() + 1));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long max_seconds = 10;
  unsigned timeout = 0;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::vector<unsigned char>> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    if (flag(arg, "-max_total_time", value)) {
      max_seconds = std::strtol(value.c_str(), nullptr, 10);
    } else if (flag(arg, "-timeout", value)) {
      timeout = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (flag(arg, "-artifact_prefix", value)) {
      g_prefix = value;
    } else if (flag(arg, "-seed", value)) {
      seed = std::strtoull(value.c_str(), nullptr, 10);
    } else if (arg.starts_with("-")) {
      // Other libFuzzer flags (-print_final_stats, ...) change nothing here.
    } else {
      collect(argv[i], inputs);
    }
  }
  if (inputs.empty()) inputs.emplace_back();

  __sanitizer_set_death_callback(on_death);
  ::signal(SIGABRT, on_abort);
  ::signal(SIGALRM, on_timeout);
  std::fprintf(stderr, "fuzz driver: %zu inputs, seed %llu, %ld s\n", inputs.size(),
               static_cast<unsigned long long>(seed), max_seconds);

  std::uint64_t runs = 0;
  auto run = [&](const std::vector<unsigned char>& data) {
    g_current = &data;
    if (timeout > 0) ::alarm(timeout);
    LLVMFuzzerTestOneInput(data.data(), data.size());
    if (timeout > 0) ::alarm(0);
    g_current = nullptr;
    ++runs;
  };

  // Every given input as it is first, as libFuzzer does with its corpus.
  for (const auto& input : inputs) run(input);

  std::mt19937_64 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(max_seconds);
  std::vector<unsigned char> data;
  while (std::chrono::steady_clock::now() < end) {
    data = inputs[random() % inputs.size()];
    const std::uint64_t changes = 1 + random() % 8;
    for (std::uint64_t i = 0; i < changes; ++i) mutate(data, inputs, random);
    run(data);
  }
  std::printf("stat::number_of_executed_units: %llu\n", static_cast<unsigned long long>(runs));
  return 0;
}
