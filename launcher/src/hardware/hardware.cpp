/*
 * Probes the machine's memory, processor cores and graphics adapters and turns the figures into
 * suggested game settings. The graphics probes are first flattened into text lines of the form
 * name|bytes, which are then parsed, merged by name and reduced to one adapter. That adapter, the
 * total memory and the core count decide the preset. A probe that fails yields an empty or zero
 * value instead of an error, so a result always comes out, if need be the lowest preset. The
 * records reach JSON through static field tables, and the system report adds the Java candidates
 * found.
 */
#include "launcher/src/hardware/hardware.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/json/json.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "launcher/src/java/java_discovery.h"
#include "platform/process/process.h"

namespace hardware {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// An unsigned 64-bit decimal with one optional leading "+"; anything else
// (empty, a lone sign, "-", other characters, overflow) is 0.
std::uint64_t parse_figure(std::string_view text) {
  return base::parse_unsigned_decimal(text).value_or(0);
}

// The match is case-sensitive, so callers lower the text first and pass lowercase needles.
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// A figure or a short list of the kernel's (/sys, /proc).
std::string read_small_file(const fs::path& path) {
  auto text = base::read_file(path, 64 * 1024);
  return text ? std::string(base::trim(*text)) : std::string();
}

// Standard output of a probe program, or "" when it cannot be started or
// overran its time limit.
std::string probe_output(const fs::path& program, std::vector<std::string> args,
                         std::chrono::milliseconds limit) {
  platform::ProcessOptions options;
  options.program = program;
  options.args = std::move(args);
  options.stdout_to = platform::Output::capture;
  options.stderr_to = platform::Output::null;
  auto run = platform::run_process(options, platform::RunLimits{.time_limit = limit});
  if (!run || run->timed_out) return {};
  return base::utf8_lossy(run->stdout_text);
}

// The quoted fields of one "lspci -mm" line, the unquoted slot first.
std::vector<std::string> lspci_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    std::string field;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') field += line[i++];
      // With no closing quote this steps past the end, which the loop condition tolerates.
      ++i;  // closing quote
    } else {
      while (i < line.size() && line[i] != ' ') field += line[i++];
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

bool is_display_class(std::string_view cls) {
  return cls.starts_with("VGA compatible controller") || cls.starts_with("3D controller") ||
         cls.starts_with("Display controller");
}

struct DrmCard {
  std::string slot;  // PCI address, e.g. 0000:01:00.0
  std::string vendor;
  // Empty when the driver offers no such file, as opposed to a figure of 0.
  std::optional<std::uint64_t> vram_bytes;
};

// Lists the graphics cards the kernel knows, whether or not lspci is installed. A missing
// class/drm directory gives an empty list.
std::vector<DrmCard> drm_cards(const fs::path& sys_root) {
  std::vector<DrmCard> cards;
  std::vector<fs::path> names;
  std::error_code ec;
  fs::directory_iterator it(sys_root / "class/drm", ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // card0, card1 ...; connectors such as card0-DP-1 are skipped.
    if (name.size() > 4 && name.starts_with("card") &&
        name.find_first_not_of("0123456789", 4) == std::string::npos) {
      names.push_back(it->path());
    }
  }
  // Directory order is unspecified, and a later adapter wins ties in choose_adapter, so sorting
  // keeps the result repeatable. The order is textual: card10 comes before card2.
  std::sort(names.begin(), names.end());
  for (const fs::path& card : names) {
    const fs::path device = card / "device";
    // "device" is a symbolic link; its resolved last component is the PCI address that lspci
    // prints too, which lets the two sources be matched.
    fs::path real = fs::canonical(device, ec);
    if (ec) continue;
    DrmCard entry;
    entry.slot = real.filename().string();
    entry.vendor = read_small_file(device / "vendor");
    const std::string vram = read_small_file(device / "mem_info_vram_total");
    if (!vram.empty()) entry.vram_bytes = parse_figure(vram);
    cards.push_back(std::move(entry));
  }
  return cards;
}

std::string vendor_name(std::string_view vendor_id) {
  if (vendor_id == "0x8086") return "Intel Graphics";
  if (vendor_id == "0x1002") return "AMD Graphics";
  if (vendor_id == "0x10de") return "NVIDIA Graphics";
  return "Graphics " + std::string(vendor_id);
}

// An unknown size becomes an empty text after the bar, which parse_adapter_lines reads as 0.
std::string figure_text(const std::optional<std::uint64_t>& bytes) {
  return bytes ? std::to_string(*bytes) : std::string();
}

}  // namespace

// Reads the name|bytes lines of graphics_query_output. Lines without a bar are dropped, and sizes
// go from bytes to whole MiB: "X|8589934592" gives 8192.
std::vector<Adapter> parse_adapter_lines(std::string_view output) {
  std::vector<Adapter> adapters;
  while (!output.empty()) {
    const std::size_t lf = output.find('\n');
    std::string_view line = base::trim(output.substr(0, lf));
    output = lf == std::string_view::npos ? std::string_view() : output.substr(lf + 1);
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) continue;
    std::string name(base::trim(line.substr(0, bar)));
    const std::uint64_t vram = parse_figure(base::trim(line.substr(bar + 1))) >> 20;
    auto same = std::find_if(adapters.begin(), adapters.end(),
                             [&](const Adapter& a) { return a.name == name; });
    // One card can be reported by several probes, often with a size from only one of them. Keeping
    // the larger figure stops an unknown 0 from hiding a known size.
    if (same != adapters.end()) {
      same->vram_mb = std::max(same->vram_mb, vram);
    } else {
      adapters.push_back({std::move(name), vram});
    }
  }
  return adapters;
}

// Ranks by a pair: not Intel before Intel, then more memory. An Intel adapter with 8192 MiB has
// key (0, 8192) and loses to another make with no known size, key (1, 0). The starting key of -1
// is below both, so the first adapter is always taken; an empty list returns a default Adapter.
Adapter choose_adapter(const std::vector<Adapter>& adapters) {
  Adapter best;
  std::pair<int, std::uint64_t> best_key{-1, 0};
  for (const Adapter& a : adapters) {
    const std::pair<int, std::uint64_t> key{contains(base::to_lower(a.name), "intel") ? 0 : 1,
                                            a.vram_mb};
    if (key >= best_key) {  // ">=": on equal keys the later adapter wins
      best_key = key;
      best = a;
    }
  }
  return best;
}

// Judges by name alone. The exceptions keep separate cards out: "Intel Arc A770" and "RX Vega 56"
// are not integrated, while "Vega 8" is. An empty name is not integrated either.
bool is_integrated(std::string_view gpu) {
  const std::string n = base::to_lower(gpu);
  return (contains(n, "intel") && !contains(n, "arc")) ||
         (contains(n, "vega") && !contains(n, "rx")) || contains(n, "radeon(tm) graphics") ||
         contains(n, "uhd") || contains(n, "basic display");
}

// Memory overrules the name outside the middle band. An "RTX" card with 4096 MiB is not strong,
// any non-integrated card from 6000 MiB up is, and the name decides between 4609 and 5999 MiB.
bool is_strong(std::string_view gpu, std::uint64_t vram_mb) {
  if (is_integrated(gpu)) return false;
  const std::string n = base::to_lower(gpu);
  const bool name_test = contains(n, "rtx") || contains(n, "rx 6") || contains(n, "rx 7") ||
                         contains(n, "rx 9") || contains(n, "arc a7") || contains(n, "arc b");
  // 0 means that no size was found, not a card without memory, so only the name is left to go by.
  if (vram_mb == 0) return name_test;
  if (vram_mb <= 4608) return false;
  if (vram_mb >= 6000) return true;
  return name_test;
}

// Takes the total in bytes; the limits below equal 7000, 12000 and 15000 MiB. The low case is
// tested first, so too few cores or too little memory outweighs a strong card. A failed memory
// probe, with a total of 0, lands there too.
HardwarePreset preset_for(std::uint64_t total, std::uint64_t cores, const Adapter& adapter) {
  HardwarePreset p;
  p.total_ram_mb = total >> 20;
  p.cpu_cores = cores;
  p.gpu = adapter.name;
  p.gpu_vram_mb = adapter.vram_mb;
  const bool integrated = is_integrated(adapter.name);
  // Shifting by 21 gives half the memory in MiB: 20 bits for the unit and one for the halving.
  const std::uint64_t half = total >> 21;
  // The floor is applied last and so can exceed half the memory. In the low preset 4 GiB gives
  // 2048, while 2 GiB has a half of 1024 and is raised to 1536.
  auto capped = [&](std::uint64_t cap, std::uint64_t floor) {
    return static_cast<std::uint32_t>(std::max(std::min(half, cap), floor));
  };
  if (total < 7'340'032'000ull || cores < 3 || (integrated && total < 12'582'912'000ull)) {
    p.preset = "laag";
    p.ram_mb = capped(2560, 1536);
    p.render_distance = 6;
  } else if (total >= 15'728'640'000ull && cores >= 6 && is_strong(adapter.name, adapter.vram_mb)) {
    p.preset = "hoog";
    p.ram_mb = capped(6144, 1536);
    p.render_distance = 14;
    p.shaders = true;
  } else {
    p.preset = "normaal";
    // No floor is needed, since this branch has at least 7000 MiB and so a half of at least 3500.
    p.ram_mb = capped(4096, 0);
    p.render_distance = 10;
  }
  return p;
}

std::uint64_t total_memory_bytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts blocks of mem_unit bytes. Widening before multiplying avoids overflow where
  // unsigned long has 32 bits.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

// Counts distinct cores by collecting one key per logical processor in a set. If cpu0 and cpu4
// both report "0,4", they add a single entry. Without any topology it falls back to the online
// logical processors, and the result is never below 1.
std::uint64_t physical_cores(const ProbeOptions& options) {
  std::set<std::pair<std::string, std::string>> cores;
  std::error_code ec;
  fs::directory_iterator it(options.sys_root / "devices/system/cpu", ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Keeps cpu0, cpu1 and so on, and passes over neighbours such as cpufreq and cpuidle.
    if (name.size() <= 3 || !name.starts_with("cpu") ||
        name.find_first_not_of("0123456789", 3) != std::string::npos) {
      continue;
    }
    const fs::path topology = it->path() / "topology";
    // The logical processors sharing this one's core name the core across
    // the whole machine; core_id alone repeats per cluster or die on many
    // machines (ARM clusters among them).
    std::string siblings = read_small_file(topology / "core_cpus_list");
    if (siblings.empty()) siblings = read_small_file(topology / "thread_siblings_list");
    if (!siblings.empty()) {
      // The fixed word "cpus" keeps these keys apart from the package and core pairs added below.
      cores.emplace("cpus", siblings);
      continue;
    }
    const std::string package = read_small_file(topology / "physical_package_id");
    const std::string core = read_small_file(topology / "core_id");
    if (core.empty()) continue;  // offline processor: no topology
    cores.emplace(package, core);
  }
  if (!cores.empty()) return cores.size();
  const long logical = sysconf(_SC_NPROCESSORS_ONLN);
  return logical > 1 ? static_cast<std::uint64_t>(logical) : 1;
}

// Joins three sources: lspci for names, with sizes looked up by slot; the kernel's cards that
// lspci did not name; and nvidia-smi for names with sizes. A card may appear twice under different
// names, in which case the line with a size outranks the one without in choose_adapter.
std::string graphics_query_output(const ProbeOptions& options) {
  std::string out;
  const std::vector<DrmCard> cards = drm_cards(options.sys_root);
  std::map<std::string, std::optional<std::uint64_t>> vram_by_slot;
  for (const DrmCard& c : cards) vram_by_slot[c.slot] = c.vram_bytes;

  std::set<std::string> named_slots;
  // -D always prints the PCI domain, so slots have the same form as the kernel's, 0000:01:00.0,
  // and the lookup below can match.
  const std::string lspci = probe_output(options.lspci, {"-mm", "-D"}, options.time_limit);
  std::string_view rest = lspci;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    const std::vector<std::string> f = lspci_fields(line);
    if (f.size() < 4 || !is_display_class(f[1])) continue;
    named_slots.insert(f[0]);
    auto vram = vram_by_slot.find(f[0]);
    out += f[2] + " " + f[3] + "|" +
           (vram == vram_by_slot.end() ? std::string() : figure_text(vram->second)) + "\n";
  }
  for (const DrmCard& c : cards) {
    if (!named_slots.contains(c.slot))
      out += vendor_name(c.vendor) + "|" + figure_text(c.vram_bytes) + "\n";
  }

  const std::string smi = probe_output(
      options.nvidia_smi, {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"},
      options.time_limit);
  rest = smi;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    const std::string_view line = base::trim(rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    // Splits at the last comma, so a comma inside the name would stay with the name.
    const std::size_t comma = line.rfind(',');
    if (comma == std::string_view::npos) continue;
    const std::string_view mib = base::trim(line.substr(comma + 1));
    const std::uint64_t figure = parse_figure(mib);
    // nvidia-smi reports MiB; "[N/A]" and the like give no figure.
    const bool known = figure != 0 && figure <= std::numeric_limits<std::uint64_t>::max() / kMiB;
    out += std::string(base::trim(line.substr(0, comma))) + "|" +
           (known ? std::to_string(figure * kMiB) : std::string()) + "\n";
  }
  return out;
}

HardwarePreset detect_hardware(const ProbeOptions& options) {
  const std::uint64_t total = total_memory_bytes();
  const std::uint64_t cores = physical_cores(options);
  const Adapter adapter = choose_adapter(parse_adapter_lines(graphics_query_output(options)));
  return preset_for(total, cores, adapter);
}

const base::json::Table<HardwarePreset>& HardwarePreset::table() {
  namespace json = base::json;
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const json::Table<HardwarePreset> table{
      "HardwarePreset",
      {json::field("totalRamMb", &HardwarePreset::total_ram_mb),
       json::field("cpuCores", &HardwarePreset::cpu_cores),
       json::field("gpu", &HardwarePreset::gpu),
       json::field("gpuVramMb", &HardwarePreset::gpu_vram_mb),
       json::field("preset", &HardwarePreset::preset),
       json::field("ramMb", &HardwarePreset::ram_mb),
       json::field("renderDistance", &HardwarePreset::render_distance),
       json::field("shaders", &HardwarePreset::shaders)}};
  return table;
}

const base::json::Table<SystemInfo>& SystemInfo::table() {
  namespace json = base::json;
  static const json::Table<SystemInfo> table{
      "SystemInfo",
      {json::field("totalRamMb", &SystemInfo::total_ram_mb),
       json::field("detectedJava", &SystemInfo::detected_java),
       json::field("hardware", &SystemInfo::hardware, json::record(HardwarePreset::table()))}};
  return table;
}

nlohmann::ordered_json hardware_preset_json(const HardwarePreset& p) {
  return base::json::encode(p, HardwarePreset::table());
}

std::string write_hardware_preset(const HardwarePreset& preset) {
  return base::json::write(hardware_preset_json(preset), base::json::Layout::pretty);
}

// game may be null when there is no usable game folder; it is only handed on to the Java search.
// The hardware probes run programs, so a call can wait for up to their time limits.
SystemInfo system_info(const paths::GameDir* game, const ProbeOptions& options) {
  SystemInfo info{total_memory_bytes() >> 20, {}, detect_hardware(options)};
  for (const std::string& candidate : java::list_java_candidates(game)) {
    // Linux paths may hold any bytes, while JSON text must be valid Unicode.
    info.detected_java.push_back(base::utf8_lossy(candidate));
  }
  return info;
}

}  // namespace hardware
