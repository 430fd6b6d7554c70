#include "launcher/src/logupload/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using logupload::redact_log_line;

const std::string k40(40, 'a');
const std::string k39(39, 'b');

TEST(Redact, WordTable) {
  const std::string b64 = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+/abc";  // 40, with "+" and "/"
  ASSERT_EQ(b64.size(), 40u);
  const std::pair<std::string, std::string> cases[] = {
      {"10.0.0.5:25565,", "<ip>:25565,"},
      {"(192.168.1.20)", "(<ip>)"},
      {"127.0.0.1", "127.0.0.1"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"999.1.1.1", "<ip>"},
      {"1.20.4.1", "<ip>"},  // a four-group version looks like an address
      {"1.2.3", "1.2.3"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"1..3.4", "1..3.4"},
      {"1.2.3.4567", "1.2.3.4567"},
      {"", ""},
      {"---", "---"},
      {k40, "<verborgen>"},
      {k39, k39},
      {"\"" + k40 + "\"==", "\"<verborgen>\"=="},
      {"abc-def_ghi.jkl" + std::string(25, 'x'), "<verborgen>"},
      {k39 + "+", k39 + "+"},  // the "+" is outside the core
      // Base64 with "+" and "/" and its padding.
      {b64, "<verborgen>"},
      {b64 + "==", "<verborgen>=="},
      {"aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbb.c", "aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbb.c"},
      // name=token and name:token keep the name.
      {"token=" + k40, "token=<verborgen>"},
      {"apiKey:" + b64 + "=", "apiKey:<verborgen>="},
      {"Authorization:\"Bearer=" + k40 + "\",", "Authorization:\"Bearer=<verborgen>\","},
      {"key=" + k39, "key=" + k39},
      // A token with a query's, a list's or a quote's punctuation right after it.
      {"https://x.example/cb?code=" + k40 + "&state=1",
       "https://x.example/cb?code=<verborgen>&state=1"},
      {"a=" + k40 + ",b=" + k40 + ";c=1", "a=<verborgen>,b=<verborgen>;c=1"},
      {"['" + k40 + "','x']", "['<verborgen>','x']"},
      {"token\"" + k40 + "\"}", "token\"<verborgen>\"}"},
      {k40 + "'s", "<verborgen>'s"},
      {"key=" + k39 + "&x=" + k39, "key=" + k39 + "&x=" + k39},
      // The launcher log's escapes of control characters part a token from
      // what stands before it, and stay.
      {"Steve\\n" + k40, "Steve\\n<verborgen>"},
      {"a\\x00" + k40 + "\\t", "a\\x00<verborgen>\\t"},
      {"host.example.org:25565", "host.example.org:25565"},
      {"https://zelk.example/api/launcher/logs/upload/abc",
       "https://zelk.example/api/launcher/logs/upload/abc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_log_line(in), out) << in;
}

// Secrets in their usual forms go; paths and file names of the same
// characters stay readable.
TEST(Redact, TokensHiddenPathsAndFileNamesReadable) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_"
      "adQssw5c";
  const std::string b64 = "EwBwA8l6BAAU/7p9Vh2tH3wQ+2aXqJ0kWmZyLb4cR1sTnPo";  // "+", "/"
  const std::string slashes = "/7p9Vh2tH3wQ2aXqJ0kWmZyLb4cR1sTnPoEwBwA8l6BAAU";
  const std::string path = "/usr/lib/jvm/java21openjdkamd64/bin/java";
  const std::string jar = "fabric-api-0.92.2-1.20.4-with-a-long-build.jar";
  ASSERT_GE(path.size(), 40u);
  ASSERT_GE(jar.size(), 40u);
  const std::pair<std::string, std::string> hidden[] = {
      {jwt, "<verborgen>"},
      {"0123456789abcdef0123456789abcdef01234567", "<verborgen>"},
      {b64, "<verborgen>"},
      {b64 + "=", "<verborgen>="},
      {"token=" + b64, "token=<verborgen>"},
      {"Bearer:" + jwt + ",", "Bearer:<verborgen>,"},
      // Base64 that happens to start with "/": not a path.
      {slashes, "/<verborgen>"},
      {"/" + b64, "/<verborgen>"},
      {slashes + "==", "/<verborgen>=="},
      {"secret=" + jwt + ".", "secret=<verborgen>."},
  };
  for (const auto& [in, out] : hidden) EXPECT_EQ(redact_log_line(in), out) << in;
  const std::string readable[] = {
      path,
      "\"" + path + "\",",
      "(" + path + ")",
      "java=" + path,
      "/home/speler/minecraft/zelk/versions/1204/mods/voicechat",
      jar,
      "mods/" + jar,
      "/opt/zelk/" + jar,
      "sodium-fabric-mc1.20.4-0.5.8-some-long-build.json:",
  };
  for (const auto& word : readable) EXPECT_EQ(redact_log_line(word), word);
}

TEST(Redact, TextLinesUserAndSpacing) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Users\\speler1\\AppData x", "C:\\Users\\<gebruiker>\\AppData x\n"},
      {"/home/speler1/.zelk /home/speler1/", "/home/<gebruiker>/.zelk /home/<gebruiker>/\n"},
      {"/home/Speler1/ speler1: \\speler1", "/home/Speler1/ speler1: \\speler1\n"},
      {"  two  spaces ", "  two  spaces \n"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"no final lf", "no final lf\n"},
      {"a\n\nb\n", "a\n\nb\n"},
      {"", ""},
      {"x 10.1.2.3 y", "x <ip> y\n"},
      {"lone\rcr", "lone\rcr\n"},
      // Any white space ends a word, and stays as it was.
      {"token\t" + k40 + "\tend", "token\t<verborgen>\tend\n"},
      {"\t" + k40 + "\v" + k40 + "\f" + k40 + "\r" + k40 + "\r\n",
       "\t<verborgen>\v<verborgen>\f<verborgen>\r<verborgen>\n"},
      {"a\u00A0" + k40 + "\u3000b\u2003" + k40, "a\u00A0<verborgen>\u3000b\u2003<verborgen>\n"},
      {"x\t10.1.2.3\ty", "x\t<ip>\ty\n"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, "speler1"), out) << in;
  EXPECT_EQ(logupload::redact_log_text("/x/a/ \\a\\", "a"), "/x/a/ \\a\\\n");  // one byte: never
}

// Tokens as logs carry them: percent-encoded in an address, with the game's
// JSON escapes, holding "!", "*" or "$", shorter than 40 characters, or
// named by the word before. Each goes; names and punctuation stay.
TEST(Redact, TokenForms) {
  const std::string ms = "M.C531_BAY.0.U.-Cm*fZ!0gRk2s9LbQ$vT7pXy3NwJd4hEaK8uFo6cI1rG5zWq";  // 63
  const std::string short_key = "a8Fk2LqP9xZ3mN7vR1tY6wE4uI0oS5dG";                          // 32
  const std::pair<std::string, std::string> cases[] = {
      // Percent-encoded, alone and as a query value.
      {"rt=M.C531%21BAY.0.U.-Cm%2AfZ%210gRk2s9LbQ%24vT7pXy3NwJd4hEaK8uFo6c", "rt=<verborgen>"},
      {"https://x.example/t?refresh_token=QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo%2B%2Fabc%3D%3D&a=1",
       "https://x.example/t?refresh_token=<verborgen>%3D%3D&a=1"},
      // The game's JSON: "=" written as \u003d, "/" as \/.
      {"{\"accessToken\":\"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo+\\/abc\\u003d\\u003d\"}",
       "{\"accessToken\":\"<verborgen>\\u003d\\u003d\"}"},
      {"token\\u003dAbc123xyz987", "token\\u003d<verborgen>"},
      // Microsoft's tokens hold "!", "*" and "$".
      {ms, "<verborgen>"},
      {"\"refresh_token\":\"" + ms + "$$\",", "\"refresh_token\":\"<verborgen>$$\","},
      // Shorter than 40 characters.
      {short_key, "<verborgen>"},
      {"key=" + short_key + ";", "key=<verborgen>;"},
      {"password=hunter22", "password=<verborgen>"},
      {"\"sessionId\":\"Xy7kP2mQ9r\"", "\"sessionId\":\"<verborgen>\""},
      // The value in the next word.
      {"Authorization: Bearer eyJ0eXAiOiJKV1Qi.x9Zk", "Authorization: Bearer <verborgen>"},
      {"--accessToken Ab12Cd34Ef --version 1.21.1", "--accessToken <verborgen> --version 1.21.1"},
      {"token = Q9w8E7r6T5", "token = <verborgen>"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, ""), out + "\n") << in;
}

// A token behind one character that cannot stand in a token, split into
// words, in a webhook's address, or after a name a log spells otherwise.
TEST(Redact, TokensBehindAForeignCharacter) {
  const std::string jwt =
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_"
      "adQssw5c";
  const std::string hook = "Xy7kP2mQ9r_aB3-dE5fG7hJ9kL1mN3pQ5rS7tU9vW1xY3zA5bC7dE9fG1hJ3kL5mN7p";
  const std::string zwsp = "\u200B";
  const std::pair<std::string, std::string> cases[] = {
      {"Steve|069a79f4-44e9-4726-a5be-fca90e38aaf5|" + jwt,
       "Steve|069a79f4-44e9-4726-a5be-fca90e38aaf5|<verborgen>"},
      {"<accessToken>Ab12Cd34Ef</accessToken>", "<accessToken><verborgen></accessToken>"},
      {"(token)Ab12Cd34Ef", "(token)<verborgen>"},
      {"token->Ab12Cd34Ef", "token-><verborgen>"},
      {"token -> Ab12Cd34Ef", "token -> <verborgen>"},
      {"Bearer" + zwsp + "Ab12Cd34Ef", "Bearer" + zwsp + "<verborgen>"},
      {"Bearer" + zwsp + " Ab12Cd34Ef", "Bearer" + zwsp + " <verborgen>"},
      {"Bea" + zwsp + "rer Ab12Cd34Ef", "Bea" + zwsp + "rer <verborgen>"},
      {"acc\u00ADessToken=Ab12Cd34Ef", "acc\u00ADessToken=<verborgen>"},
      // Split into words: every made-up word after the name goes.
      {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9 eyJzdWIiOiIxMjM0NTY3ODkwIn0 SflKxwRJSMeKKF2 "
       "voor Steve",
       "Authorization: Bearer <verborgen> <verborgen> <verborgen> voor Steve"},
      {"https://discord.com/api/webhooks/123456789012345678/" + hook,
       "https://discord.com/api/webhooks/123456789012345678/<verborgen>"},
      {"\"https://discordapp.com/api/webhooks/1/" + hook + "?wait=true\",",
       "\"https://discordapp.com/api/webhooks/1/<verborgen>?wait=true\","},
      {"Authorization: Basic dXNlcjpodW50ZXIy", "Authorization: Basic <verborgen>"},
      {"password=hunter", "password=<verborgen>"},
      {"Password: hunter", "Password: <verborgen>"},
      {"pwd=x", "pwd=<verborgen>"},
      {"db_passwd='geheim'", "db_passwd='<verborgen>'"},
      {"wachtwoord=geheim", "wachtwoord=<verborgen>"},
      {"Wachtwoord: geheim", "Wachtwoord: <verborgen>"},
      {"PW=hunter", "PW=<verborgen>"},
      {"secret=swordfish", "secret=<verborgen>"},
      {"client_secret=swordfish&x=1", "client_secret=<verborgen>&x=1"},
      {"api_key=swordfish", "api_key=<verborgen>"},
      {"apikey=swordfish apiKey: swordfish", "apikey=<verborgen> apiKey: <verborgen>"},
      // The password in an address's user part; the user name stays.
      {"https://speler:hunter2@zelk.example/api", "https://speler:<verborgen>@zelk.example/api"},
      {"\"jdbc:mysql://admin:p@ss@db.example:3306\",",
       "\"jdbc:mysql://admin:<verborgen>@db.example:3306\","},
      {"proxy=http://u:x@proxy.example:8080?y", "proxy=http://u:<verborgen>@proxy.example:8080?y"},
      {"https://pw:geheim@h.example/", "https://pw:<verborgen>@h.example/"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, ""), out + "\n") << in;
  // What only looks like those forms stays.
  const std::string readable[] = {
      "password: null password=****** password: undefined",
      "Basic settings loaded",
      "[Worker-Main-4|INFO] chunk 12|34 ready",
      "<mods>sodium</mods>",
      "https://discord.com/api/webhooks/123456789012345678",
      "fabric-api -> 0.92.2+1.20.4",
      "https://speler@zelk.example/a:b@c ftp://anon:@h.example/ secret: null pwned",
  };
  for (const auto& line : readable)
    EXPECT_EQ(logupload::redact_log_text(line, ""), line + "\n") << line;
}

// A secret's remaining forms: values of several words, on the next line,
// of any length, in a header of cookies, or quoted with an escaped quote.
TEST(Redact, ValuesOverWordsLinesAndQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      // Every word of a passphrase, up to what starts something new.
      {"password=correct horse battery staple",
       "password=<verborgen> <verborgen> <verborgen> <verborgen>"},
      {"secret_key=correct horse --version 1.21 user=bob",
       "secret_key=<verborgen> <verborgen> --version 1.21 user=bob"},
      {"Password: paard batterij nietje\tuser: Steve",
       "Password: <verborgen> <verborgen> <verborgen>\tuser: Steve"},
      {"password: null next", "password: null next"},
      // The later words of a token.
      {"access_token=EwB0A8l6BAAU 7p9Vh2tH3wQ 2aXqJ0kWmZ voor Steve",
       "access_token=<verborgen> <verborgen> <verborgen> voor Steve"},
      // A password on the line after its name, and only there.
      {"Enter password:\nhunter2 en meer\nhunter2",
       "Enter password:\n<verborgen> <verborgen> <verborgen>\nhunter2"},
      {"Passwort:\r\n  geheim\r\n", "Passwort:\n  <verborgen>"},
      {"password\ngeheim", "password\ngeheim"},
      {"Wachtwoord gewijzigd:\nja", "Wachtwoord <verborgen>:\nja"},
      // More names of passwords, values of any length.
      {"Passwort: geheim", "Passwort: <verborgen>"},
      {"--pass x --user y", "--pass <verborgen> --user y"},
      {"https://h.example/login?user=a&pass=x&next=1",
       "https://h.example/login?user=a&pass=<verborgen>&next=1"},
      {"pass:x", "pass:<verborgen>"},
      {"secret_key=hunter private_key=abc", "secret_key=<verborgen> private_key=<verborgen>"},
      {"Authorization: Basic YTpi", "Authorization: Basic <verborgen>"},
      {"authorization=Basic dXNlcjpodW50ZXIy", "authorization=Basic <verborgen>"},
      // Cookies: every value goes, the names stay.
      {"Cookie: session=abc; theme=dark", "Cookie: session=<verborgen>; theme=<verborgen>"},
      {"Set-Cookie: id=a1; Path=/; HttpOnly", "Set-Cookie: id=<verborgen>; Path=/; <verborgen>"},
      {"cookie jar loaded", "cookie jar loaded"},
      // The password in an address's user part without a scheme.
      {"//speler:hunter2@zelk.example/api", "//speler:<verborgen>@zelk.example/api"},
      {"mirror=//u:p@h.example:8080", "mirror=//u:<verborgen>@h.example:8080"},
      // A quoted password holding an escaped quote, also over words.
      {R"({"password":"abc\"def","user":"bob"})", R"({"password":"<verborgen>","user":"bob"})"},
      {R"({"password":"a \"b c","user":"bob"})",
       R"({"password":"<verborgen> \"<verborgen> <verborgen>","user":"bob"})"},
      {R"({"password": "correct horse", "user": "bob"})",
       R"({"password": "<verborgen> <verborgen>", "user": "bob"})"},
      // A short password does not take the name's letters with it.
      {"password=a", "password=<verborgen>"},
      // A password of signs alone, in the word, the next one or quotes.
      {"password=!@#$%^&*()", "password=<verborgen>"},
      {"Wachtwoord: !@#$%^&*(), user: Steve", "Wachtwoord: <verborgen>, user: Steve"},
      {R"x({"password":"!@#$%^&*()","user":"bob"})x", R"({"password":"<verborgen>","user":"bob"})"},
      {"pass=(!@#)&user=bob", "pass=(<verborgen>)&user=bob"},
      {"Password := geheim password=****** -> x", "Password := <verborgen> password=****** -> x"},
      // A name spelled with an accent.
      {"pássword=accentwacht", "pássword=<verborgen>"},
      {"WÁCHTWOORD: accentwacht", "WÁCHTWOORD: <verborgen>"},
      // The password option of the programs that take one after "-p".
      {"mysql -u root -pwachtrij zelk", "mysql -u root -p<verborgen> zelk"},
      {"/usr/bin/mysqldump -p zelk -pwachtrij", "/usr/bin/mysqldump -p zelk -p<verborgen>"},
      {"sshpass -p sshwacht ssh -p 22 speler@zelk.example",
       "sshpass -p <verborgen> ssh -p 22 speler@zelk.example"},
      {"sshpass -psshwacht scp a b", "sshpass -p<verborgen> scp a b"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(logupload::redact_log_text(in, ""), out + "\n") << in;
}

// What a game log is read for stays readable.
TEST(Redact, OrdinaryLinesStay) {
  const std::string lines[] = {
      "[12:34:56] [Render thread/INFO]: Setting user: Steve",
      "[12:34:56] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.5",
      "\tat net.minecraft.client.MinecraftClient.run(MinecraftClient.java:845)",
      "Mixin apply failed for net.fabricmc.fabric.mixin.client.rendering.WorldRendererMixin$Inner",
      "Caused by: java.lang.IllegalStateException: net.minecraft.class_310$class_5678",
      "Loaded mods: fabric-rendering-fluids-v1 fabric-api-base sodium-fabric-0.5.11+mc1.21.1",
      "Player uuid 069a79f4-44e9-4726-a5be-fca90e38aaf5 joined",
      "CPU: 16x AMD Ryzen 7 5800X3D 8-Core Processor",
      "[LWJGL] GLFW_PLATFORM_ERROR x86_64-linux-gnu 2024-05-01_12.30.45",
      "key_key.attack:key.mouse.left",
      "launcher 0.3.39 gestart (auth: own-azure)",
      "token: null session: undefined password: ******",
      "Exit code: 137",
      "mkdir -p /home/speler/.zelk/mods && ssh -p 2222 speler@zelk.example",
      "java -p /opt/zelk/modules -m zelk.client/zelk.Main",
      "Café geopend, pré-release geïnstalleerd",
  };
  for (const auto& line : lines) EXPECT_EQ(logupload::redact_log_text(line, ""), line + "\n");
}

}  // namespace
