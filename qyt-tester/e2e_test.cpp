// End-to-end tests: the built tester on the simulated device, its screen
// (standard output), messages, exit status and trace compared with what each
// case expects. The screens and the trace expected are files under fixtures/.
//
// The tester is QYT_TESTER (by default the one just built), started through
// QYT_TESTER_LAUNCHER when that is set (an emulator with its options: the
// words are split at spaces); QYT_TESTER_LINE_END=CRLF
// expects the screen line ends of Windows. A run that has not ended after a
// while is killed and fails its test: the tester must never hang.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSecondsBeforeHang = 30;
const char* const kDeviceVariables[] = {"QYT_FREE_MEM", "QYT_CPU_CLOCK", "QYT_BUTTONS", "QYT_TRACE"};

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string variable(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// The screen as the system under test writes it.
std::string withLineEnds(const std::string& text) {
    if (variable("QYT_TESTER_LINE_END", "LF") != "CRLF") return text;
    std::string converted;
    for (const char letter : text) {
        if (letter == '\n') converted += '\r';
        converted += letter;
    }
    return converted;
}

std::string expectedScreen(const char* fixture) {
    return withLineEnds(readFile(std::string(FIXTURES_DIR) + "/" + fixture));
}

std::string newScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qyt-tester-e2e-XXXXXX";
    return mkdtemp(pattern.data());
}

struct Variable {
    const char* name;
    std::string value;
};

struct Outcome {
    int status = -1;
    std::string screen;
    std::string errors;
};

// Runs the tester with the device variables given (and no others), and the
// arguments given. Standard input gets `input` and is then closed; for nullptr
// it stays open and empty, so that a run that reads it when it should not
// hangs. The screen goes to `screenPath` when one is given.
Outcome runTester(const std::vector<Variable>& variables, const char* input, const std::string& screenPath = "",
                  const std::vector<std::string>& arguments = {}) {
    const std::string scratch = newScratchFolder();
    const std::string screen = screenPath.empty() ? scratch + "/screen" : screenPath;
    const std::string errors = scratch + "/errors";
    std::vector<std::string> command;
    std::istringstream launcher(variable("QYT_TESTER_LAUNCHER", ""));
    for (std::string word; launcher >> word;) command.push_back(word);
    command.push_back(variable("QYT_TESTER", QYT_TESTER_PATH));
    command.insert(command.end(), arguments.begin(), arguments.end());

    int inputPipe[2];
    if (pipe(inputPipe) != 0) return {};
    // A tester that ends before reading its input must not kill the test.
    signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        for (const char* name : kDeviceVariables) unsetenv(name);
        for (const Variable& given : variables) setenv(given.name, given.value.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& part : command) argv.push_back(part.data());
        argv.push_back(nullptr);
        dup2(inputPipe[0], 0);
        close(inputPipe[0]);
        close(inputPipe[1]);
        dup2(open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        alarm(kSecondsBeforeHang);  // kept across exec: ends a run that hangs
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(inputPipe[0]);
    if (input != nullptr) {
        const ssize_t written = write(inputPipe[1], input, std::strlen(input));
        (void)written;  // a tester that did not read its input is judged by its output
        close(inputPipe[1]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (input == nullptr) close(inputPipe[1]);

    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (screenPath.empty()) outcome.screen = readFile(screen);
    outcome.errors = readFile(errors);
    std::filesystem::remove_all(scratch);
    return outcome;
}

// ---------------------------------------------------------------------------
// Runs and the screens they show.

struct ScreenCase {
    const char* name;  // the test's name: what the case catches
    std::vector<Variable> variables;
    const char* input;  // standard input, then closed; nullptr: left open and empty
    int status;
    const char* screen;   // the fixture with the screen expected
    const char* message;  // part of what standard error says; "" for nothing at all
};

std::ostream& operator<<(std::ostream& os, const ScreenCase& test) { return os << test.name; }

class Screen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(Screen, ShowsTheReportExpected) {
    const ScreenCase& test = GetParam();
    const Outcome outcome = runTester(test.variables, test.input);
    EXPECT_EQ(outcome.screen, expectedScreen(test.screen));
    EXPECT_EQ(outcome.status, test.status);
    if (*test.message == '\0') {
        EXPECT_EQ(outcome.errors, "");
    } else {
        EXPECT_NE(outcome.errors.find(test.message), std::string::npos) << outcome.errors;
    }
}

const char kRanOut[] = "qyt-tester: the controller samples ran out";

// clang-format off
const ScreenCase kScreenCases[] = {
    {"ExampleScreen",                 {{"QYT_BUTTONS", "0,0x4000"}},                   nullptr,          0, "all-pass.txt",     ""},
    {"CrossTypedOnStandardInput",     {},                                               "\nnothing\nx\n", 0, "all-pass.txt",     ""},
    {"CapitalXAndCrLfLines",          {},                                               "a\r\nX\r\n",     0, "all-pass.txt",     ""},
    {"LastLineWithoutLineEnd",        {},                                               "\nx",            0, "all-pass.txt",     ""},
    {"CrossWithOtherButtonsDecimal",  {{"QYT_BUTTONS", "8192,16385"}},                 nullptr,          0, "all-pass.txt",     ""},
    {"BothChecksFail",                {{"QYT_FREE_MEM", "20971519"}, {"QYT_CPU_CLOCK", "335"},
                                       {"QYT_BUTTONS", "0x4000"}},                      nullptr,          1, "both-fail.txt",    ""},
    {"ExactlyTwentyMebibytesInHex",   {{"QYT_FREE_MEM", "0x1400000"}, {"QYT_BUTTONS", "0x4000"}}, nullptr, 0, "all-pass.txt",  ""},
    {"NegativeFreeMemory",            {{"QYT_FREE_MEM", "-1"}, {"QYT_BUTTONS", "0x4000"}},       nullptr, 1, "memory-fails.txt", ""},
    {"TopBitSetIsNegative",           {{"QYT_FREE_MEM", "0x80000000"}, {"QYT_BUTTONS", "0x4000"}}, nullptr, 1, "memory-fails.txt", ""},
    {"LargestWordIsMinusOne",         {{"QYT_FREE_MEM", "4294967295"}, {"QYT_BUTTONS", "0x4000"}}, nullptr, 1, "memory-fails.txt", ""},
    {"ClockTwoBelow",                 {{"QYT_CPU_CLOCK", "331"}, {"QYT_BUTTONS", "0x4000"}},     nullptr, 1, "clock-fails.txt",  ""},
    {"NegativeClock",                 {{"QYT_CPU_CLOCK", "-333"}, {"QYT_BUTTONS", "0x4000"}},    nullptr, 1, "clock-fails.txt",  ""},
    {"ClockInHex",                    {{"QYT_CPU_CLOCK", "0X14e"}, {"QYT_BUTTONS", "0x4000"}},   nullptr, 0, "all-pass.txt",     ""},
    {"ButtonListUsedUp",              {{"QYT_BUTTONS", "0,0x2000,0xBFFF"}},            nullptr,          2, "waiting.txt",      kRanOut},
    {"StandardInputEnds",             {},                                               "a\nb\n",         2, "waiting.txt",      kRanOut},
    {"NoStandardInput",               {},                                               "",               2, "waiting.txt",      kRanOut},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Runs, Screen, ::testing::ValuesIn(kScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// Bad values: refused before the report starts.

struct BadValueCase {
    const char* name;
    const char* variable;
    const char* value;
};

std::ostream& operator<<(std::ostream& os, const BadValueCase& test) { return os << test.name; }

class BadValue : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(BadValue, IsRefusedBeforeTheReport) {
    const BadValueCase& test = GetParam();
    const Outcome outcome = runTester({{test.variable, test.value}}, nullptr);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.screen, "");
    const std::string named = std::string("qyt-tester: ") + test.variable + " is \"" + test.value + "\"";
    EXPECT_EQ(outcome.errors.rfind(named, 0), 0U) << outcome.errors;
    EXPECT_EQ(outcome.errors.find('\n'), outcome.errors.size() - 1) << "one line: " << outcome.errors;
}

// clang-format off
const BadValueCase kBadValues[] = {
    {"EmptyFreeMemory",          "QYT_FREE_MEM",  ""},
    {"FreeMemoryWithUnit",       "QYT_FREE_MEM",  "20MB"},
    {"FreeMemoryLeadingSpace",   "QYT_FREE_MEM",  " 20971520"},
    {"HexPrefixAlone",           "QYT_FREE_MEM",  "0x"},
    {"HexDigitInDecimal",        "QYT_FREE_MEM",  "12a"},
    {"AboveThirtyTwoBits",       "QYT_FREE_MEM",  "4294967296"},
    {"HexAboveThirtyTwoBits",    "QYT_FREE_MEM",  "0x100000000"},
    {"BelowThirtyTwoBits",       "QYT_FREE_MEM",  "-2147483649"},
    {"ClockAboveThirtyTwoBits",  "QYT_CPU_CLOCK", "4294967296"},
    {"ClockWithUnit",            "QYT_CPU_CLOCK", "333MHz"},
    {"ClockTwoSigns",            "QYT_CPU_CLOCK", "--333"},
    {"ClockSignAlone",           "QYT_CPU_CLOCK", "-"},
    {"EmptyButtonList",          "QYT_BUTTONS",   ""},
    {"ButtonListTrailingComma",  "QYT_BUTTONS",   "0x4000,"},
    {"ButtonListEmptySample",    "QYT_BUTTONS",   "0,,0x4000"},
    {"ButtonNamedNotNumbered",   "QYT_BUTTONS",   "x"},
    {"ButtonListWithSpaces",     "QYT_BUTTONS",   "0, 0x4000"},
    {"ButtonAboveThirtyTwoBits", "QYT_BUTTONS",   "0,0x100000000"},
    {"TraceInMissingFolder",     "QYT_TRACE",     "/nonexistent-folder/qyt-trace.txt"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Variables, BadValue, ::testing::ValuesIn(kBadValues),
                         [](const ::testing::TestParamInfo<BadValueCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------
// The trace, and a screen that cannot be written.

TEST(Trace, AppendsOneLinePerCall) {
    const std::string scratch = newScratchFolder();
    const std::string trace = scratch + "/trace.txt";
    writeFile(trace, "an earlier run\n");
    const Outcome outcome = runTester({{"QYT_TRACE", trace}, {"QYT_BUTTONS", "0x1000,0x4000"}}, nullptr);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.screen, expectedScreen("all-pass.txt"));
    EXPECT_EQ(readFile(trace), "an earlier run\n" + readFile(std::string(FIXTURES_DIR) + "/trace.txt"));
    std::filesystem::remove_all(scratch);
}

TEST(UnwritableScreen, GivesStatus2) {
    const Outcome outcome = runTester({{"QYT_BUTTONS", "0x4000"}}, nullptr, "/dev/full");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find("qyt-tester: the screen could not be written"), std::string::npos) << outcome.errors;
}

// Status 2 says more than 1: the screen failed, whatever the checks found.
TEST(UnwritableScreen, GivesStatus2AfterAFailedCheckToo) {
    const Outcome outcome = runTester({{"QYT_FREE_MEM", "-1"}, {"QYT_BUTTONS", "0x4000"}}, nullptr, "/dev/full");
    EXPECT_EQ(outcome.status, 2);
}

// ---------------------------------------------------------------------------
// The command line of the desktop program.

// The help comes before anything of the device, whatever its variables hold
// and whatever follows the option.
TEST(Options, HelpListsTheVariablesAndStatuses) {
    for (const char* option : {"--help", "-h"}) {
        const Outcome outcome = runTester({{"QYT_FREE_MEM", "20MB"}}, nullptr, "", {option, "more"});
        EXPECT_EQ(outcome.status, 0) << option;
        EXPECT_EQ(outcome.screen, expectedScreen("help.txt")) << option;
        EXPECT_EQ(outcome.errors, "") << option;
    }
}

TEST(Options, HelpOnAnUnwritableScreenGivesStatus2) {
    const Outcome outcome = runTester({}, nullptr, "/dev/full", {"--help"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find("qyt-tester: the screen could not be written"), std::string::npos) << outcome.errors;
}

// The version names the commit that the tester was built from, by the first
// seven digits of its hash, or says that the source had none; it comes before
// anything of the device, as the help does.
TEST(Options, VersionNamesTheCommit) {
    const Outcome outcome = runTester({{"QYT_FREE_MEM", "20MB"}}, nullptr, "", {"--version", "--help"});
    const std::string before = "qyt-tester " QYT_TESTER_VERSION " (";
    const std::string after = withLineEnds(")\n");
    ASSERT_GE(outcome.screen.size(), before.size() + after.size()) << outcome.screen;
    EXPECT_EQ(outcome.screen.substr(0, before.size()), before) << outcome.screen;
    EXPECT_EQ(outcome.screen.substr(outcome.screen.size() - after.size()), after) << outcome.screen;
    const std::string commit =
        outcome.screen.substr(before.size(), outcome.screen.size() - before.size() - after.size());
    const bool sevenDigits = commit.size() == 7 && commit.find_first_not_of("0123456789abcdef") == std::string::npos;
    EXPECT_TRUE(sevenDigits || commit == "unknown commit") << outcome.screen;
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
}

// As on the device, which takes no arguments.
TEST(Options, OtherArgumentsAreIgnored) {
    const Outcome outcome = runTester({{"QYT_BUTTONS", "0x4000"}}, nullptr, "", {"--run", "--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.screen, expectedScreen("all-pass.txt"));
}

TEST(UnwritableTrace, GivesStatus2) {
    const Outcome outcome = runTester({{"QYT_TRACE", "/dev/full"}, {"QYT_BUTTONS", "0x4000"}}, nullptr);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.errors.find("qyt-tester: the trace could not be written"), std::string::npos) << outcome.errors;
}

}  // namespace
