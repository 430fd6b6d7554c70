/*
 * Checks how the game's arguments are divided between the Java command line and a private argument
 * file, and how that file is quoted, read back and removed. Most cases hand a GameArguments to
 * prepare_game_command with a folder from TempEnv, then look at the resulting command, the file
 * and what is left on disk. The RealJvm cases compile a small probe class and start an installed
 * Java with such a file, so that the launcher's parser and Java are held to the same expected
 * list. The probe prints what it received as hexadecimal lines, which parse_probe turns back into
 * arguments and properties.
 */
#include "launcher/src/launch/argument_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/process/process.h"
#include "testing/temp_env.h"

namespace launch {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testkit::TempEnv;

// Reads the entry itself with lstat, so a symbolic link is not followed to its target. A path that
// cannot be read gives 0, which fails a comparison with 0700 or 0600. The mask keeps the setuid,
// setgid and sticky bits too, so a stray one of those also shows up as a difference.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// An argument file as a person or another program may write it, and the
// arguments Java reads from it, its odd corners included: an argument cut
// by a "#" loses what came unquoted before it and keeps what was quoted, and
// a line break ends an argument even inside quotes.
const std::string kJavaForms = std::string(R"(# a comment, then arguments
plain  --gameDir=/home/speler/.zelk)") +
                               "\t" + R"('two words' "double 'and' single")" + "\r\n" +
                               R"(mid"dle part"s back\slash a#b dropped with the rest of the line
  # an indented comment "with quotes
"esc\ta\\pe\"q" 'joined \
      line' '' "q"#cut
f "open
last)";
// Must stay in step with kJavaForms, piece by piece. The "a" of a#b is absent because it stood
// unquoted before the "#". The quoted "q" survives its "#cut" and, as the comment does not end the
// argument, joins the f of the next line to make "qf". The backslash at the end of a line inside
// quotes joins the lines and drops the indent after it, giving "joined line".
const std::vector<std::string> kJavaFormsRead = {"plain",
                                                 "--gameDir=/home/speler/.zelk",
                                                 "two words",
                                                 "double 'and' single",
                                                 "middle parts",
                                                 "back\\slash",
                                                 "esc\ta\\pe\"q",
                                                 "joined line",
                                                 "",
                                                 "qf",
                                                 "open",
                                                 "last"};

TEST(ArgumentFileText, QuotesEveryArgument) {
  EXPECT_EQ(argument_file_text({}), "");
  // A line feed and a carriage return are written as the escapes \n and \r, so an argument stays
  // on one line of the file, while a tab goes in as it is. Quotes and backslashes each get a
  // backslash in front. The empty argument still needs its pair of quotes, or it would vanish on
  // reading.
  EXPECT_EQ(argument_file_text({"a b", "", "#x", R"(say "hi" \ )", "1\n2\r3", "tab\there"}),
            "\"a b\"\n"
            "\"\"\n"
            "\"#x\"\n"
            "\"say \\\"hi\\\" \\\\ \"\n"
            "\"1\\n2\\r3\"\n"
            "\"tab\there\"\n");
}

// What the launcher writes reads back the same; an argument file of
// another program is read as Java reads it (the real JVM agrees below).
TEST(ParseArgumentFile, ReadsBackWhatIsWrittenAndJavasOwnForms) {
  // Each entry would change meaning if written bare: "#x" would start a comment, the single quotes
  // would be stripped, and "a b" would fall apart into two arguments.
  const std::vector<std::string> written = {
      "a b", "", "#x", R"(say "hi" \ )", "1\n2\r3", "tab\there", "'single'", "@file", "--gameDir"};
  EXPECT_EQ(parse_argument_file(argument_file_text(written)), written);
  EXPECT_EQ(parse_argument_file(""), std::vector<std::string>{});
  EXPECT_EQ(parse_argument_file(kJavaForms), kJavaFormsRead);
}

// TOKEN and ACCESS stand out as markers, so a test can tell from plain text where the two secrets
// ended up. The launcher program property and the classpath are not secret and may stay visible.
GameArguments sample_arguments() {
  GameArguments a;
  a.flags = {"-Xmx512M", "-Xms512M"};
  a.token_property = "-Dtavenmoor.launchToken=TOKEN";
  a.launcher_exe_property = "-Dtavenmoor.launcherExe=/opt/l";
  a.version_jvm = {"-cp", "/g/a.jar"};
  a.main_class = "Main";
  a.game = {"--accessToken", "ACCESS", "--quickPlayMultiplayer", "host"};
  return a;
}

TEST(PrepareGameCommand, SecretsGoToAPrivateFile) {
  TempEnv env;
  const GameArguments args = sample_arguments();
  // An unknown Java version is treated like version 9 and later: it gets an argument file. Version
  // 9 is the lowest that reads one, so it guards the boundary with the Java 8 case below.
  for (std::optional<std::uint32_t> major :
       {std::optional<std::uint32_t>(), std::optional(9u), std::optional(21u)}) {
    auto command = prepare_game_command(args, major, env.runtime_dir());
    ASSERT_TRUE(command) << command.error();
    ASSERT_TRUE(command->argument_file);
    const fs::path file = *command->argument_file;
    // The token property leaves its place between the flags and the launcher property and moves
    // into the file. The main class moves along with the game arguments, because Java no longer
    // expands an "@" argument once it has seen the main class. The file therefore has to come last
    // on the command line.
    EXPECT_THAT(command->args,
                ::testing::ElementsAre("-Xmx512M", "-Xms512M", "-Dtavenmoor.launcherExe=/opt/l",
                                       "-cp", "/g/a.jar", "@" + file.string()));
    EXPECT_FALSE(command->log_line);
    // The file sits in a folder of its own directly under the root, hence two steps up.
    EXPECT_EQ(file.parent_path().parent_path(), env.runtime_dir());
    EXPECT_TRUE(file.parent_path().filename().string().starts_with(kArgumentFolderPrefix));
    // Both modes are for the owner alone: the folder keeps other users from reaching the file, and
    // the file itself is closed to them as well.
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    // The order inside the file matters: the token property has to come before the main class, or
    // it would be passed to the game as an ordinary argument.
    EXPECT_EQ(testkit::read_text(file),
              argument_file_text({"-Dtavenmoor.launchToken=TOKEN", "Main", "--accessToken",
                                  "ACCESS", "--quickPlayMultiplayer", "host"}));
    // Takes the path of the file but removes its folder too, so no empty folder is left behind
    // after each round.
    remove_argument_file(file);
    EXPECT_FALSE(fs::exists(file.parent_path()));
  }
}

TEST(PrepareGameCommand, OldJavaGetsEverythingOnTheCommandLine) {
  TempEnv env;
  const GameArguments args = sample_arguments();
  // Version 8 is just below the first Java that reads argument files, so the secrets can travel
  // only on the command line here.
  auto command = prepare_game_command(args, 8u, env.runtime_dir());
  ASSERT_TRUE(command);
  EXPECT_EQ(command->args, args.in_order());
  EXPECT_FALSE(command->argument_file);
  // The line for the log is set in this case and was absent with an argument file. It must explain
  // the situation without repeating the token.
  ASSERT_TRUE(command->log_line);
  EXPECT_THAT(*command->log_line, ::testing::StartsWith("Java 8 leest geen argumentbestand"));
  EXPECT_THAT(*command->log_line, ::testing::Not(::testing::HasSubstr("TOKEN")));
  // Nothing may be created on this path, since the caller gets no argument file to remove
  // afterwards.
  EXPECT_TRUE(fs::is_empty(env.runtime_dir()));
}

TEST(PrepareGameCommand, UnwritableRootIsAnError) {
  TempEnv env;
  // The root does not exist and is not created on the way: the system's "no such file" error,
  // number 2, comes back as the result.
  auto command = prepare_game_command(sample_arguments(), 17u, env.root() / "missing");
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().text(), "bestand of map niet gevonden (os error 2)");
}

TEST(LeftoverArgumentFiles, OnlyOurFoldersGo) {
  TempEnv env;
  const fs::path run = env.runtime_dir();
  auto first = prepare_game_command(sample_arguments(), 17u, run);
  auto second = prepare_game_command(sample_arguments(), 17u, run);
  // Both commands use the same root, so this also needs each call to make a folder with a name of
  // its own.
  ASSERT_TRUE(first && second);
  // Look-alikes that must stay: a file, a link to a folder, another name.
  testkit::write_text(run / "tavenmoor-args-file", "x");
  // The file in the link's target shows whether the clean-up followed the link: it would be lost
  // if the removal went through it.
  fs::create_directories(env.root() / "elsewhere");
  testkit::write_text(env.root() / "elsewhere/keep", "x");
  fs::create_directory_symlink(env.root() / "elsewhere", run / "tavenmoor-args-link");
  fs::create_directories(run / "other-folder");
  // One more in the temporary folder.
  auto in_tmp = prepare_game_command(sample_arguments(), 17u, env.tmp_dir());
  ASSERT_TRUE(in_tmp);

  // Three is the two folders in the runtime folder plus the one in the temporary folder. The call
  // names no root, so it has to search both places by itself.
  EXPECT_EQ(remove_leftover_argument_files(), 3u);
  EXPECT_FALSE(fs::exists(first->argument_file->parent_path()));
  EXPECT_FALSE(fs::exists(second->argument_file->parent_path()));
  EXPECT_FALSE(fs::exists(in_tmp->argument_file->parent_path()));
  EXPECT_TRUE(fs::exists(run / "tavenmoor-args-file"));
  EXPECT_TRUE(fs::is_symlink(run / "tavenmoor-args-link"));
  EXPECT_TRUE(fs::exists(env.root() / "elsewhere/keep"));
  EXPECT_TRUE(fs::exists(run / "other-folder"));
  // A second round finds nothing: the look-alikes that stayed are not counted as removed either.
  EXPECT_EQ(remove_leftover_argument_files(), 0u);
}

// The file of a game that still runs stays: a game just started may not
// have read it yet.
TEST(LeftoverArgumentFiles, ThoseOfRunningGamesStay) {
  TempEnv env;
  auto running = prepare_game_command(sample_arguments(), 17u, env.runtime_dir());
  auto ended = prepare_game_command(sample_arguments(), 17u, env.runtime_dir());
  ASSERT_TRUE(running && ended);
  // The list holds the paths of the files, not of their folders, just as prepare_game_command
  // returned them. Only the folder of the ended game goes, which makes the count 1.
  EXPECT_EQ(remove_leftover_argument_files(std::vector<fs::path>{*running->argument_file}), 1u);
  EXPECT_TRUE(fs::exists(*running->argument_file));
  EXPECT_FALSE(fs::exists(ended->argument_file->parent_path()));
}

TEST(ArgumentFileRoot, RuntimeFolderElseTemporaryFolder) {
  TempEnv env;
  EXPECT_EQ(argument_file_root(), env.runtime_dir());
  // Without the variable there is no runtime folder to use, so the root moves to the temporary
  // folder.
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(argument_file_root(), env.tmp_dir());
  // A relative path is treated as if the variable were unset. Used as it stands, it would depend
  // on the working directory of the process.
  env.set("XDG_RUNTIME_DIR", "relative/run");
  EXPECT_EQ(argument_file_root(), env.tmp_dir());
}

TEST(Utf8LocaleOverrides, Table) {
  using Env = std::map<std::string, std::string>;
  using Overrides = std::vector<std::pair<std::string, std::string>>;
  // The usual answer: setting LC_CTYPE alone is enough as long as no LC_ALL overrules it.
  const Overrides ctype = {{"LC_CTYPE", "C.UTF-8"}};
  struct Case {
    Env env;
    Overrides expected;
  };
  // The rows follow the precedence of the C library: LC_ALL, then LC_CTYPE, then LANG, where an
  // empty value counts as unset. With LANG=nl_NL.UTF-8 and LC_ALL=C the result needs both
  // variables, because LC_CTYPE has no effect while LC_ALL says C. The spelling "utf8" and a
  // suffix such as "@euro" still count as UTF-8, while ISO-8859-1 does not.
  const Case cases[] = {
      {{}, ctype},
      {{{"LANG", "nl_NL.UTF-8"}}, {}},
      {{{"LANG", "en_US.utf8"}}, {}},
      {{{"LANG", "de_DE.UTF-8@euro"}}, {}},
      {{{"LANG", "C"}}, ctype},
      {{{"LANG", "nl_NL.ISO-8859-1"}}, ctype},
      {{{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, {}},
      {{{"LANG", "nl_NL.UTF-8"}, {"LC_CTYPE", "POSIX"}}, ctype},
      {{{"LANG", ""}, {"LC_CTYPE", ""}}, ctype},
      {{{"LANG", "nl_NL.UTF-8"}, {"LC_ALL", "C"}},
       {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}}},
      {{{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, {}},
  };
  for (const Case& c : cases) {
    // Stands in for getenv: null for a name that is not in the map. The returned text belongs to
    // the case's own map, which outlives the call.
    auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(utf8_locale_overrides(get), c.expected) << ::testing::PrintToString(c.env);
  }
}

// ---- The real JVM ------------------------------------------------------------

constexpr const char* kProbeSource = R"(import java.nio.charset.StandardCharsets;
public class ArgsProbe {
  static String hex(String s) {
    StringBuilder b = new StringBuilder();
    for (byte x : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", x));
    return b.toString();
  }
  public static void main(String[] args) {
    StringBuilder out = new StringBuilder();
    for (String a : args) out.append("A ").append(hex(a)).append('\n');
    for (String p : new String[] {"tavenmoor.launchToken", "tavenmoor.launcherExe", "java.library.path"}) {
      String v = System.getProperty(p);
      out.append("P ").append(v == null ? "-" : hex(v)).append('\n');
    }
    System.out.print(out);
  }
}
)";

// Hexadecimal keeps one argument on one output line even when it contains a line break, and keeps
// the result independent of Java's output encoding. "c3ab" becomes the two bytes of "ë". An odd
// last digit is ignored.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The properties keep the order in which the probe asks for them: launch token, launcher program,
// library path. nullopt means that Java did not have the property, which differs from one set to
// an empty text.
struct ProbeOutput {
  std::vector<std::string> args;
  std::vector<std::optional<std::string>> properties;
};

ProbeOutput parse_probe(std::string_view text) {
  ProbeOutput out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    // Without a final line feed the rest becomes empty, which ends the loop after the last line.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    // An empty argument prints as "A " with nothing after it and gives an empty string, so it
    // keeps its place in the list.
    if (line.starts_with("A ")) out.args.push_back(unhex(line.substr(2)));
    if (line.starts_with("P ")) {
      const std::string_view v = line.substr(2);
      // A lone "-" marks a missing property. It cannot be mistaken for a value, as hexadecimal
      // text has no dash.
      out.properties.push_back(v == "-" ? std::nullopt : std::optional(unhex(v)));
    }
  }
  return out;
}

// Walks PATH from left to right and returns the first entry the process may execute. An unset or
// empty PATH gives nullopt, which makes the RealJvm tests skip instead of fail.
std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
}

// Compiles the probe into `classes`.
::testing::AssertionResult compile_probe(const fs::path& javac, const TempEnv& env,
                                         const fs::path& classes) {
  fs::create_directories(classes);
  testkit::write_text(env.root() / "ArgsProbe.java", kProbeSource);
  auto compiled = platform::run_process({.program = javac,
                                         .args = {"-encoding", "UTF-8", "-d", classes.string(),
                                                  (env.root() / "ArgsProbe.java").string()},
                                         .stdout_to = platform::Output::capture,
                                         .stderr_to = platform::Output::capture},
                                        {.time_limit = std::chrono::seconds(90)});
  // First the case that the compiler could not be run, then the case that it ran and refused the
  // source, with its own messages as the explanation.
  if (!compiled) return ::testing::AssertionFailure() << compiled.error();
  if (!compiled->status.success()) return ::testing::AssertionFailure() << compiled->stderr_text;
  return ::testing::AssertionSuccess();
}

// Java reads an argument file of its own forms as the launcher reads it.
TEST(RealJvm, ReadsJavasOwnFormsAsTheLauncherDoes) {
  const auto javac = find_on_path("javac");
  const auto java = find_on_path("java");
  if (!javac || !java) GTEST_SKIP() << "javac or java is not installed (scripts/setup installs it)";
  TempEnv env;
  const fs::path classes = env.root() / "klassen";
  ASSERT_TRUE(compile_probe(*javac, env, classes));
  const fs::path file = env.root() / "vormen.args";
  // The file also carries the classpath and the main class, so whatever follows in kJavaForms
  // reaches the probe as program arguments. The line feed after ArgsProbe puts the opening "#" at
  // the start of a line.
  testkit::write_text(file, "-cp '" + classes.string() + "' ArgsProbe\n" + kJavaForms);
  auto result = platform::run_process({.program = *java,
                                       .args = {"@" + file.string()},
                                       .stdout_to = platform::Output::capture,
                                       .stderr_to = platform::Output::capture},
                                      {.time_limit = std::chrono::seconds(90)});
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(result->status.success()) << result->stderr_text;
  // The same list that parse_argument_file is compared with above, so the two readers cannot drift
  // apart unnoticed.
  EXPECT_EQ(parse_probe(result->stdout_text).args, kJavaFormsRead);
}

TEST(RealJvm, SeesEveryArgumentOfTheArgumentFile) {
  const auto javac = find_on_path("javac");
  const auto java = find_on_path("java");
  if (!javac || !java) GTEST_SKIP() << "javac or java is not installed (scripts/setup installs it)";

  TempEnv env;
  // A game folder with spaces, quotes and letters beyond ASCII.
  const fs::path game = env.root() / "Spel map 'met' \"aanhalingstekens\" Zoë ü";
  // The classes lie inside the awkward game folder, so the probe starts only if the classpath also
  // survives its spaces, quotes and letters.
  const fs::path classes = game / "klassen ä";
  ASSERT_TRUE(compile_probe(*javac, env, classes));

  GameLaunch launch;
  launch.ram_mb = 512;
  launch.player_name = "Zoë";
  launch.player_uuid = "0123456789abcdef0123456789abcdef";
  launch.access_token = "eyJ.geheim";
  launch.xuid = "2535";
  launch.classpath = {classes};
  launch.asset_index_id = "19";
  // The fixed game arguments each test one hazard of the file: a leading "#", quotes with a
  // closing backslash, a tab, a line break and a leading "@" that must not be expanded.
  launch.version_json = Value::parse(R"({
    "mainClass": "ArgsProbe",
    "arguments": {
      "jvm": ["-cp", "${classpath}", "-Djava.library.path=${natives_directory}"],
      "game": ["--username", "${auth_player_name}", "--gameDir", "${game_directory}",
               "--accessToken", "${auth_access_token}", "--clientId", "${clientid}",
               "#geen commentaar", "say \"hi\" \\ back\\", "tab\there", "regel\neen", "@niet-uitpakken"]
    }})");
  // An empty profile adds no arguments and names no main class, so build_game_arguments falls back
  // to the one in the version record.
  launch.fabric_profile = Value::object();
  launch.game_dir = game;
  launch.assets_dir = game / "assets";
  launch.libraries_dir = game / "libraries";
  launch.natives_dir = game / "natives ß";
  launch.host = "play.example.org";
  launch.port = 25570;
  launch.launch_token = "djE.c2ln-_";
  launch.launcher_exe = env.root() / "Launcher Zoë/tavenmoor-launcher";
  auto args = build_game_arguments(launch);
  ASSERT_TRUE(args) << args.error();

  // The version is fixed at 17 whatever Java is found on PATH, so the run needs one that reads
  // argument files.
  auto command = prepare_game_command(*args, 17u, env.runtime_dir());
  ASSERT_TRUE(command) << command.error();
  // What the launcher reads back of the file is what the JVM is given in it.
  const std::vector<std::string> in_file =
      parse_argument_file(testkit::read_text(*command->argument_file));
  // Entry 0 is the token property, entry 1 the main class, and the game arguments start at 2. The
  // check also keeps the begin() + 2 further down within the list.
  ASSERT_GE(in_file.size(), 2u);
  EXPECT_EQ(in_file[1], "ArgsProbe");
  // Looks for a distinctive part of each secret in every visible argument, so a token hidden
  // inside a longer argument is found as well.
  for (const std::string& a : command->args) {
    EXPECT_THAT(a, ::testing::Not(::testing::HasSubstr("geheim")));
    EXPECT_THAT(a, ::testing::Not(::testing::HasSubstr("djE.c2ln")));
  }

  // The empty text after "--clientId" comes from a placeholder with an empty value and must arrive
  // as an argument of its own. The last two entries are added by build_game_arguments, with the
  // port because it is not 25565.
  const std::vector<std::string> expected_args = {"--username",
                                                  "Zoë",
                                                  "--gameDir",
                                                  game.string(),
                                                  "--accessToken",
                                                  "eyJ.geheim",
                                                  "--clientId",
                                                  "",
                                                  "#geen commentaar",
                                                  "say \"hi\" \\ back\\",
                                                  "tab\there",
                                                  "regel\neen",
                                                  "@niet-uitpakken",
                                                  "--quickPlayMultiplayer",
                                                  "play.example.org:25570"};
  const std::vector<std::optional<std::string>> expected_properties = {
      "djE.c2ln-_", (env.root() / "Launcher Zoë/tavenmoor-launcher").string(),
      (game / "natives ß").string()};

  // env_args are the words given to the env program before the Java program itself.
  struct Run {
    const char* name;
    std::vector<std::string> env_args;
  };
  // Once in a UTF-8 locale, once with LANG and the other locale variables
  // unset, where the game gets the launcher's locale override.
  std::vector<std::string> no_locale = {"-u", "LANG", "-u", "LC_ALL", "-u", "LC_CTYPE"};
  // A lookup that answers null for every name describes an environment without locale variables.
  // The resulting NAME=value words come after the -u options, because env reads its options first.
  for (const auto& [name, value] :
       utf8_locale_overrides([](const char*) -> const char* { return nullptr; }))
    no_locale.push_back(name + "=" + value);
  const Run runs[] = {
      {"UTF-8 locale", {"-u", "LC_ALL", "-u", "LC_CTYPE", "LANG=C.UTF-8"}},
      {"LANG unset", no_locale},
  };
  for (const Run& run : runs) {
    std::vector<std::string> env_args = run.env_args;
    env_args.push_back(java->string());
    env_args.insert(env_args.end(), command->args.begin(), command->args.end());
    auto result = platform::run_process({.program = "/usr/bin/env",
                                         .args = env_args,
                                         .stdout_to = platform::Output::capture,
                                         .stderr_to = platform::Output::capture},
                                        {.time_limit = std::chrono::seconds(90)});
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->status.success()) << run.name << ": " << result->stderr_text;
    const ProbeOutput seen = parse_probe(result->stdout_text);
    EXPECT_EQ(seen.args, expected_args) << run.name;
    // Compares the launcher's own reading of the file with what Java passed on, apart from the
    // expected list.
    EXPECT_EQ(std::vector<std::string>(in_file.begin() + 2, in_file.end()), seen.args);
    EXPECT_EQ(seen.properties, expected_properties) << run.name;
  }
  // Both runs read the same file, so it may go only after the loop.
  remove_argument_file(*command->argument_file);
}

}  // namespace
}  // namespace launch
