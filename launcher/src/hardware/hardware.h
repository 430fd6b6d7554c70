#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/result/result.h"
#include "launcher/src/paths/game_dir.h"

// Measuring the machine (memory, processor cores, graphics adapter) and the
// quality preset derived from it.
namespace hardware {

// Field order is the order of hardware-preset.json and of every reply.
struct HardwarePreset {
  std::uint64_t total_ram_mb = 0;
  std::uint64_t cpu_cores = 0;
  std::string gpu;                // "" when no adapter was found
  std::uint64_t gpu_vram_mb = 0;  // 0 when no figure was found
  std::string preset;             // "laag", "normaal" or "hoog"
  std::uint32_t ram_mb = 0;
  std::uint32_t render_distance = 0;
  bool shaders = false;
  bool operator==(const HardwarePreset&) const = default;
  static const base::json::Table<HardwarePreset>& table();
};

// The answer of `system_info`: the memory in MiB, the Java programs found,
// and the detected hardware with its preset.
struct SystemInfo {
  std::uint64_t total_ram_mb = 0;
  std::vector<std::string> detected_java;
  HardwarePreset hardware;
  static const base::json::Table<SystemInfo>& table();
};

// One graphics adapter of a detection.
struct Adapter {
  std::string name;
  std::uint64_t vram_mb = 0;
  bool operator==(const Adapter&) const = default;
};

// ---- The rules (pure) ----------------------------------------------------

// Reads the probes' "name|bytes" lines: lines without "|" are skipped, an
// unreadable figure is 0, a name seen before keeps the larger figure.
std::vector<Adapter> parse_adapter_lines(std::string_view output);

// The adapter that counts: names without "intel" first, then the most video
// memory; on a tie the later one. An empty list gives {"", 0}.
Adapter choose_adapter(const std::vector<Adapter>& adapters);

bool is_integrated(std::string_view gpu);
bool is_strong(std::string_view gpu, std::uint64_t vram_mb);

// The whole record from the measured figures (memory in bytes).
HardwarePreset preset_for(std::uint64_t total_ram_bytes, std::uint64_t cpu_cores,
                          const Adapter& adapter);

// ---- Measuring -----------------------------------------------------------

// Where the measurements come from. Tests point them at fake trees and
// scripts.
struct ProbeOptions {
  std::filesystem::path sys_root = "/sys";
  std::filesystem::path lspci = "lspci";
  std::filesystem::path nvidia_smi = "nvidia-smi";
  // A probe program that has not ended by then is killed; its output is lost.
  std::chrono::milliseconds time_limit{10'000};
};

// Physical memory in bytes (sysinfo); 0 when it cannot be read.
std::uint64_t total_memory_bytes();

// Physical cores from the processor topology under <sys_root>/devices/system/cpu;
// the logical processor count (at least 1) when the topology cannot be read.
std::uint64_t physical_cores(const ProbeOptions& options = {});

// The adapters as "name|bytes" lines: the display devices lspci names (with
// the video memory the kernel reports for them under class/drm), drm cards
// lspci did not name, then nvidia-smi's adapters. Probes that are missing,
// fail or hang give no lines.
std::string graphics_query_output(const ProbeOptions& options = {});

// Measures and applies the rules. Never fails.
HardwarePreset detect_hardware(const ProbeOptions& options = {});

// ---- Output ---------------------------------------------------------------

// The eight members in their order.
nlohmann::ordered_json hardware_preset_json(const HardwarePreset& preset);

// The exact bytes of hardware-preset.json (two-space pretty, no final LF).
std::string write_hardware_preset(const HardwarePreset& preset);

// Command system_info: {totalRamMb, detectedJava, hardware}, Java looked for
// in the game folder's runtime folder too (none: no game folder to look in).
// No error of its own.
SystemInfo system_info(const paths::GameDir* game, const ProbeOptions& options = {});

}  // namespace hardware
