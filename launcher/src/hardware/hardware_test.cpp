/*
 * Checks the hardware rules against fixed tables, and the probes against fake sysfs trees and
 * shell scripts in temporary folders. The rule tests follow the path of a detection: adapter lines
 * are parsed, one adapter is chosen, its name and memory are classed, and a preset is derived and
 * written out. The probe tests pass a ProbeOptions whose paths lead into the temporary tree, so
 * this machine's own graphics card does not affect them. The last two tests use the machine's real
 * memory, so they compare figures with each other or check only their shape.
 */
#include "launcher/src/hardware/hardware.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>

#include "launcher/src/command/command_call_test_support.h"
#include "launcher/src/gamedir/game_dir.h"
#include "launcher/src/hardware/commands.h"
#include "testing/eventually.h"
#include "testing/temp_env.h"

namespace {

using hardware::Adapter;
namespace fs = std::filesystem;

TEST(AdapterLines, ParsingAndRepeatedNames) {
  struct Case {
    const char* output;
    std::vector<Adapter> expected;
  };
  // Figures are bytes in and whole MiB out: 4293918720 becomes 4095, which then loses to the
  // repeated name's 12288. V holds 2^64, one more than 64 bits can carry, and so counts as
  // unreadable (0), while U, one less, gives 2^44 - 1. Blanks around name and figure go, as does
  // the CR of a CRLF ending.
  const Case cases[] = {
      {"Intel(R) UHD Graphics 630|1073741824\r\nNVIDIA GeForce RTX 3060|4293918720\n"
       "NVIDIA GeForce RTX 3060|12884901888\n",
       {{"Intel(R) UHD Graphics 630", 1024}, {"NVIDIA GeForce RTX 3060", 12288}}},
      // The larger figure wins whichever comes first.
      {"A|12884901888\nA|1073741824", {{"A", 12288}}},
      {"|2147483648\n", {{"", 2048}}},
      {"X|abc\nno bar here\nY|+3145728\nZ|-1048576\nW|+\nV|18446744073709551616\n"
       "U|18446744073709551615\n  T  |  2097152  \n",
       {{"X", 0}, {"Y", 3}, {"Z", 0}, {"W", 0}, {"V", 0}, {"U", 17592186044415}, {"T", 2}}},
      // Names compare byte for byte.
      {"gpu|1048576\nGPU|2097152", {{"gpu", 1}, {"GPU", 2}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hardware::parse_adapter_lines(c.output), c.expected) << c.output;
  }
}

TEST(AdapterChoice, NonIntelFirstThenMemoryThenLater) {
  EXPECT_EQ(hardware::choose_adapter({}), (Adapter{"", 0}));
  EXPECT_EQ(hardware::choose_adapter(
                {{"Intel(R) UHD Graphics 630", 1024}, {"NVIDIA GeForce RTX 3060", 12288}}),
            (Adapter{"NVIDIA GeForce RTX 3060", 12288}));
  // Being Intel outweighs memory: 16384 MiB loses to a single MiB on another make.
  EXPECT_EQ(hardware::choose_adapter(
                {{"Intel(R) Arc(TM) A770 Graphics", 16384}, {"AMD Radeon RX 580", 1}}),
            (Adapter{"AMD Radeon RX 580", 1}));
  // The name rule only orders the list. An Intel adapter that stands alone is still chosen.
  EXPECT_EQ(hardware::choose_adapter({{"Intel(R) Arc(TM) A770 Graphics", 16384}}),
            (Adapter{"Intel(R) Arc(TM) A770 Graphics", 16384}));
  EXPECT_EQ(hardware::choose_adapter({{"first", 4096}, {"second", 4096}}),
            (Adapter{"second", 4096}));
  EXPECT_EQ(hardware::choose_adapter({{"big", 8192}, {"small", 4096}}), (Adapter{"big", 8192}));
}

TEST(AdapterClass, IntegratedAndStrong) {
  struct Case {
    const char* name;
    std::uint64_t vram;
    bool integrated;
    bool strong;
  };
  // The rows come in pairs around each limit. An RTX 3050 is weak at 4608 MiB and strong at 4609,
  // but a GTX 1060 needs 6000, so the lower limit does not hold for every name. Rows with 0 MiB
  // and a strong result show that the name alone can be enough, which matters when no memory
  // figure was found. An integrated name rules out strength even with 8192 MiB.
  const Case cases[] = {
      {"Intel(R) UHD Graphics 620", 1024, true, false},
      {"Intel(R) Arc(TM) A770 Graphics", 16384, false, true},
      {"AMD Radeon(TM) Graphics", 512, true, false},
      {"AMD Radeon RX Vega 56", 8192, false, true},
      {"Radeon Vega 8", 2048, true, false},
      {"Microsoft Basic Display Adapter", 0, true, false},
      {"Some UHD thing", 8192, true, false},
      {"NVIDIA GeForce GTX 1660 SUPER", 6144, false, true},
      {"AMD Radeon RX 580", 4096, false, false},
      {"NVIDIA GeForce RTX 2060", 0, false, true},
      {"NVIDIA GeForce GTX 1050", 0, false, false},
      {"NVIDIA GeForce RTX 3050", 4608, false, false},
      {"NVIDIA GeForce RTX 3050", 4609, false, true},
      {"NVIDIA GeForce GTX 1060", 5999, false, false},
      {"NVIDIA GeForce GTX 1060", 6000, false, true},
      {"AMD Radeon RX 6600", 5000, false, true},
      {"AMD Radeon RX 7600", 5000, false, true},
      {"AMD Radeon RX 9070", 0, false, true},
      {"Intel Arc B580", 0, false, true},
      {"Intel Arc A750", 0, false, true},
      {"Intel Arc A380", 0, false, false},
      // The name test is a plain substring test: "(TM)" in between breaks it.
      {"Intel(R) Arc(TM) B580", 0, false, false},
      {"", 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hardware::is_integrated(c.name), c.integrated) << c.name;
    // The memory is part of the message because several names occur twice with different figures.
    EXPECT_EQ(hardware::is_strong(c.name, c.vram), c.strong) << c.name << " " << c.vram;
  }
}

TEST(Preset, Rules) {
  const Adapter strong{"NVIDIA GeForce RTX 3060", 12288};
  const Adapter integrated{"Intel(R) UHD Graphics 620", 1024};
  const Adapter none{"", 0};
  struct Case {
    std::uint64_t total;
    std::uint64_t cores;
    Adapter adapter;
    const char* preset;
    std::uint32_t ram;
    std::uint32_t distance;
    bool shaders;
  };
  // The limits are whole MiB: 15'728'640'000 bytes is 15000 MiB, and one byte less falls from
  // "hoog" to "normaal", as does a fifth core in place of a sixth. 7'340'032'000 is 7000 MiB,
  // where "normaal" begins and half the memory, 3500, is given to the game. With an integrated
  // adapter that step comes only at 12000 MiB. 2048 MiB still gives 1536, more than half, so there
  // is a floor. Two cores force "laag" whatever the rest.
  const Case cases[] = {
      {17'105'829'888, 8, strong, "hoog", 6144, 14, true},
      {15'728'640'000, 6, strong, "hoog", 6144, 14, true},
      {15'728'639'999, 6, strong, "normaal", 4096, 10, false},
      {15'728'640'000, 5, strong, "normaal", 4096, 10, false},
      {34'359'738'368, 16, none, "normaal", 4096, 10, false},
      {8'589'934'592, 4, integrated, "laag", 2560, 6, false},
      {12'884'901'888, 4, integrated, "normaal", 4096, 10, false},
      {12'582'911'999, 4, integrated, "laag", 2560, 6, false},
      {7'340'031'999, 16, strong, "laag", 2560, 6, false},
      {7'340'032'000, 4, none, "normaal", 3500, 10, false},
      {2'147'483'648, 8, strong, "laag", 1536, 6, false},
      {0, 1, none, "laag", 1536, 6, false},
      {34'359'738'368, 2, strong, "laag", 2560, 6, false},
  };
  for (const Case& c : cases) {
    const hardware::HardwarePreset p = hardware::preset_for(c.total, c.cores, c.adapter);
    EXPECT_EQ(p.preset, c.preset) << c.total << " " << c.cores;
    EXPECT_EQ(p.ram_mb, c.ram) << c.total;
    EXPECT_EQ(p.render_distance, c.distance) << c.total;
    EXPECT_EQ(p.shaders, c.shaders) << c.total;
    // The shift rounds down, so 15'728'639'999 bytes is reported as 14999 MiB.
    EXPECT_EQ(p.total_ram_mb, c.total >> 20);
    EXPECT_EQ(p.cpu_cores, c.cores);
    EXPECT_EQ(p.gpu, c.adapter.name);
    EXPECT_EQ(p.gpu_vram_mb, c.adapter.vram_mb);
  }
}

TEST(Preset, FileBytes) {
  // The quotes in the name check the escaping, and 17'105'829'888 bytes is 16313 MiB and a
  // remainder that is dropped.
  const auto p = hardware::preset_for(17'105'829'888, 8, {"NVIDIA \"X\"", 12288});
  EXPECT_EQ(hardware::write_hardware_preset(p),
            "{\n  \"totalRamMb\": 16313,\n  \"cpuCores\": 8,\n  \"gpu\": \"NVIDIA \\\"X\\\"\",\n"
            "  \"gpuVramMb\": 12288,\n  \"preset\": \"hoog\",\n  \"ramMb\": 6144,\n"
            "  \"renderDistance\": 14,\n  \"shaders\": true\n}");
}

// The probes start these files as programs, so each needs its interpreter line and the execute
// permission.
void write_script(const fs::path& path, const std::string& body) {
  testkit::write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// Writes only the package and core ids, each ending in a newline as in sysfs. Without a sibling
// list the cores can be told apart only by that pair of ids.
void make_cpu(const fs::path& sys, int cpu, const char* package, const char* core) {
  const fs::path topo = sys / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
  testkit::write_text(topo / "physical_package_id", std::string(package) + "\n");
  testkit::write_text(topo / "core_id", std::string(core) + "\n");
}

TEST(Probes, PhysicalCoresFromTopology) {
  testkit::TempEnv env;
  const fs::path sys = env.root() / "sys";
  // Two cores with two threads each, and an offline processor without topology.
  make_cpu(sys, 0, "0", "0");
  make_cpu(sys, 1, "0", "1");
  make_cpu(sys, 2, "0", "0");
  make_cpu(sys, 3, "0", "1");
  // Neither folder may count as a core: cpu4 has no topology, and cpufreq merely starts with the
  // same letters.
  fs::create_directories(sys / "devices/system/cpu/cpu4");
  fs::create_directories(sys / "devices/system/cpu/cpufreq");
  hardware::ProbeOptions o{.sys_root = sys};
  EXPECT_EQ(hardware::physical_cores(o), 2u);
  // Same core id on a second package is another core.
  make_cpu(sys, 5, "1", "0");
  EXPECT_EQ(hardware::physical_cores(o), 3u);
  o.sys_root = env.root() / "missing";
  // The fallback is this machine's logical processor count, so only its lower bound can be tested.
  EXPECT_GE(hardware::physical_cores(o), 1u);
}

TEST(Probes, PhysicalCoresAcrossClustersWithRepeatedCoreIds) {
  testkit::TempEnv env;
  const fs::path sys = env.root() / "sys";
  // Two clusters of three cores on one package: core_id restarts at 0 in
  // each, the sibling lists tell the cores apart. cpu6 and cpu7 share a core.
  const char* siblings[] = {"0", "1", "2", "3", "4", "5", "6-7", "6-7"};
  const char* core_ids[] = {"0", "1", "2", "0", "1", "2", "3", "3"};
  for (int cpu = 0; cpu < 8; ++cpu) {
    make_cpu(sys, cpu, "0", core_ids[cpu]);
    testkit::write_text(
        sys / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology/core_cpus_list",
        std::string(siblings[cpu]) + "\n");
  }
  hardware::ProbeOptions o{.sys_root = sys};
  // Six single lists and the shared "6-7" make 7. Counting package and core id pairs would give
  // only 4, ids 0 to 3.
  EXPECT_EQ(hardware::physical_cores(o), 7u);
  // Older kernels name the siblings thread_siblings_list.
  for (int cpu = 0; cpu < 8; ++cpu) {
    const fs::path topo = sys / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
    fs::rename(topo / "core_cpus_list", topo / "thread_siblings_list");
  }
  EXPECT_EQ(hardware::physical_cores(o), 7u);
}

// A fake machine for the graphics probes. The members are initialised in the order they are
// declared, so env must stay first and options last, since each builds on the ones before it.
// Until a test writes the scripts, both program paths lead to nothing.
struct GraphicsTree {
  testkit::TempEnv env;
  fs::path sys = env.root() / "sys";
  fs::path bin = env.root() / "bin";
  hardware::ProbeOptions options{.sys_root = sys,
                                 .lspci = bin / "lspci",
                                 .nvidia_smi = bin / "nvidia-smi",
                                 .time_limit = std::chrono::milliseconds(3000)};

  // Lays out a card as sysfs does: the files are in the PCI device's folder, and class/drm reaches
  // them through the "device" link. The slot must match the one in the lspci script for the memory
  // to be joined to its name. An empty `vram` leaves the memory file out.
  void card(const std::string& name, const std::string& slot, const std::string& vendor,
            const std::string& vram) {
    const fs::path dev = sys / "devices/pci0000:00" / slot;
    testkit::write_text(dev / "vendor", vendor + "\n");
    if (!vram.empty()) testkit::write_text(dev / "mem_info_vram_total", vram + "\n");
    fs::create_directories(sys / "class/drm" / name);
    fs::create_symlink(dev, sys / "class/drm" / name / "device");
  }
};

TEST(Probes, GraphicsLinesFromDrmLspciAndNvidiaSmi) {
  GraphicsTree t;
  t.card("card0", "0000:00:02.0", "0x8086", "");
  t.card("card1", "0000:03:00.0", "0x1002", "8589934592");
  t.card("card2", "0000:04:00.0", "0x10de", "");
  // A connector of card1, not a card, so it must add no line.
  fs::create_directories(t.sys / "class/drm/card1-DP-1");
  // Exits with 3 unless called with exactly "-mm -D", so changed arguments show up as missing
  // names. The audio device must be left out.
  write_script(t.bin / "lspci",
               "[ \"$1 $2\" = \"-mm -D\" ] || exit 3\n"
               "echo '0000:00:02.0 \"VGA compatible controller\" \"Intel Corporation\" "
               "\"CometLake-S GT2 [UHD Graphics 630]\" -r05 \"Dell\" \"Device 09a4\"'\n"
               "echo '0000:00:1f.3 \"Audio device\" \"Intel Corporation\" \"Comet Lake PCH cAVS\" "
               "\"\" \"\"'\n"
               "echo '0000:03:00.0 \"VGA compatible controller\" \"Advanced Micro Devices, Inc. "
               "[AMD/ATI]\" \"Navi 23 [Radeon RX 6600]\" -rc7 \"\" \"\"'\n");
  // nvidia-smi's 12288 is in MiB and comes out as 12884901888 bytes, while "[N/A]" leaves the
  // figure empty. card2 is absent from the lspci output, so its vendor id alone yields "NVIDIA
  // Graphics".
  write_script(t.bin / "nvidia-smi",
               "[ \"$1\" = \"--query-gpu=name,memory.total\" ] || exit 3\n"
               "echo 'NVIDIA GeForce RTX 3060, 12288'\necho 'NVIDIA Odd, [N/A]'\n");
  const std::string out = hardware::graphics_query_output(t.options);
  EXPECT_EQ(out,
            "Intel Corporation CometLake-S GT2 [UHD Graphics 630]|\n"
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 23 [Radeon RX 6600]|8589934592\n"
            "NVIDIA Graphics|\n"
            "NVIDIA GeForce RTX 3060|12884901888\n"
            "NVIDIA Odd|\n");
  // Runs the probe text through the rules: 12288 MiB beats the Radeon's 8192, and the Intel
  // adapter is passed over.
  const Adapter chosen = hardware::choose_adapter(hardware::parse_adapter_lines(out));
  EXPECT_EQ(chosen, (Adapter{"NVIDIA GeForce RTX 3060", 12288}));
}

TEST(Probes, MissingFailingAndHangingProbesGiveNoLines) {
  GraphicsTree t;
  EXPECT_EQ(hardware::graphics_query_output(t.options), "");  // no programs, no drm
  t.card("card0", "0000:01:00.0", "0x1002", "4294967296");
  write_script(t.bin / "lspci",
               "echo '0000:01:00.0 \"VGA compatible controller\" \"AMD\" \"RX 580\"'\nexit 1\n");
  // With exec, sleep takes over the shell's process, so killing the started program ends the sleep
  // too and leaves no child holding the output open. The line printed before it must still be
  // lost.
  write_script(t.bin / "nvidia-smi", "echo 'NVIDIA Late, 8192'\nexec sleep 600\n");
  const auto start = std::chrono::steady_clock::now();
  // The failing lspci still counts (its status is not looked at); the hung
  // nvidia-smi counts as silent.
  EXPECT_EQ(hardware::graphics_query_output(t.options), "AMD RX 580|4294967296\n");
  // The 3000 ms time limit has to end the call, not the 600 second sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, testkit::kHangGuard);
}

TEST(SystemInfo, FiguresOfThisMachine) {
  testkit::TempEnv env;
  GraphicsTree t;
  // A null game folder is allowed. The tree has no cards or programs, so the adapter is empty on
  // any machine.
  const auto info = hardware::system_info(nullptr, t.options);
  EXPECT_EQ(info.total_ram_mb, hardware::total_memory_bytes() >> 20);
  EXPECT_GT(info.total_ram_mb, 0u);
  EXPECT_EQ(info.hardware.gpu, "");
  EXPECT_EQ(info.hardware.gpu_vram_mb, 0u);
  EXPECT_EQ(info.hardware.total_ram_mb, info.total_ram_mb);
  EXPECT_NE(info.hardware.preset, "hoog");  // no adapter can be strong
}

// What the page receives through the command: the machine's own figures in
// this shape and key order.
TEST(SystemInfoCommand, ReplyShape) {
  testkit::TempEnv env;
  command::test_support::CommandBench bench({hardware::commands()});
  bench.shared->resolve_game_dir = [] { return gamedir::resolve_game_dir(); };
  auto got = bench.call("system_info");
  ASSERT_TRUE(got.ok) << got.text;
  // regex_match must cover the whole reply, so an extra, missing or reordered key fails. The Java
  // list may be empty.
  const std::regex shape(
      R"re(\{"totalRamMb":\d+,"detectedJava":\[("[^"]*",?)*\],"hardware":\{"totalRamMb":\d+,)re"
      R"re("cpuCores":\d+,"gpu":"[^"]*","gpuVramMb":\d+,"preset":"(laag|normaal|hoog)",)re"
      R"re("ramMb":\d+,"renderDistance":\d+,"shaders":(true|false)\}\})re");
  EXPECT_TRUE(std::regex_match(got.text, shape)) << got.text;
}

}  // namespace
