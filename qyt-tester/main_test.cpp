// Unit tests of the self-test against a fake platform layer. main.cpp is
// compiled in here whole, with its main renamed as the desktop build renames
// it; the eight operations are defined below and record every call.
#define main qyt_tester_main
#include "main.cpp"
#undef main

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The tests set the inputs here before a run, and the operations below read them and log into
// `calls` and `screen`. The defaults pass both checks: 0x1800000 is 25165824 bytes, above the
// 20971520 needed, and 333 is in the middle of the accepted range.
struct FakeDevice {
    int32_t freeBytes = 0x1800000;
    int cpuMHz = 333;
    std::vector<uint32_t> buttons;  // one word per sample
    // Index of the next word in `buttons`. It stops at the size of the list, since a read past the
    // end returns before the increment.
    size_t samplesTaken = 0;
    bool samplesRanOut = false;  // more samples were read than given
    // One entry per call, in a single list for all the operations, so that the order between
    // different operations can be compared too.
    std::vector<std::string> calls;
    std::string screen;
};

// Global because the platform functions have fixed C signatures with no room for a context; hence
// the reset in SetUp.
FakeDevice fake;

}  // namespace

extern "C" {
void pspDebugScreenInit(void) { fake.calls.push_back("pspDebugScreenInit"); }

void pspDebugScreenClear(void) { fake.calls.push_back("pspDebugScreenClear"); }

// The texts hold no conversion, so the format is what is printed.
void pspDebugScreenPrintf(const char* format, ...) {
    // Each print is an entry of its own, line end kept, while `screen` joins them: a label and its
    // verdict are two calls but one line of text.
    fake.calls.push_back(std::string("pspDebugScreenPrintf ") + format);
    fake.screen += format;
}

int32_t sceKernelMaxFreeMemSize(void) {
    fake.calls.push_back("sceKernelMaxFreeMemSize");
    return fake.freeBytes;
}

// The clock asked for is only logged and leaves `fake.cpuMHz` alone, so a test can have the
// read-back differ from the 333 that was set.
int scePowerSetClockFrequency(int cpuMHz, int ramMHz, int busMHz) {
    fake.calls.push_back("scePowerSetClockFrequency " + std::to_string(cpuMHz) + " " + std::to_string(ramMHz) + " " +
                         std::to_string(busMHz));
    return 0;
}

int scePowerGetCpuClockFrequency(void) {
    fake.calls.push_back("scePowerGetCpuClockFrequency");
    return fake.cpuMHz;
}

// Every byte but the button word is set, the Cross bit with them, so that
// reading the wrong word shows. Past the last sample Cross is held, which ends
// a wait that would otherwise go on, and the overrun is noted.
int sceCtrlReadBufferPositive(SceCtrlData* samples, int count) {
    fake.calls.push_back("sceCtrlReadBufferPositive " + std::to_string(count));
    std::memset(samples, 0xFF, sizeof *samples);
    // Tested before the list is indexed; with `buttons` empty, the very first read ends here.
    if (fake.samplesTaken == fake.buttons.size()) {
        fake.samplesRanOut = true;
        samples->Buttons = kCrossButton;
        return 1;
    }
    samples->Buttons = fake.buttons[fake.samplesTaken++];
    return 1;
}

// Comes back, as the program allows for.
void sceKernelExitGame(void) { fake.calls.push_back("sceKernelExitGame"); }
}

namespace {

// Binary mode keeps the line ends as stored. A file that cannot be opened gives an empty string,
// which then fails the comparison with the screen.
std::string fixture(const std::string& name) {
    std::ifstream file(std::string(FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Tester : public ::testing::Test {
protected:
    void SetUp() override {
        // main.cpp only ever adds to `nbErrors`, so without this reset a run with two failed
        // checks would leave the next test starting at 2.
        fake = FakeDevice{};
        nbErrors = 0;
    }
};

// ---------------------------------------------------------------------------
// The free-memory check.

struct MemoryCase {
    const char* why;  // the test's name: what the case catches
    int32_t freeBytes;
    bool passes;
};

// Tester brings SetUp and WithParamInterface brings GetParam. TestWithParam would not do here, as
// it would add a second ::testing::Test base.
class FreeRam : public Tester, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(FreeRam, ComparesSignedWithTwentyMebibytes) {
    const MemoryCase& test = GetParam();
    fake.freeBytes = test.freeBytes;
    EXPECT_EQ(testFreeRam(), test.passes ? 1 : 0) << test.why;
    EXPECT_EQ(fake.screen, std::string("sceKernelMaxFreeMemSize > 20MB...") + (test.passes ? "ok\n" : "ERROR\n"));
    EXPECT_EQ(nbErrors, test.passes ? 0 : 1);
    // An ASSERT, so that the test stops here when there are fewer than two calls: the iterator
    // range below would run past the end.
    ASSERT_GE(fake.calls.size(), 2U);
    const std::vector<std::string> labelFirst = {"pspDebugScreenPrintf sceKernelMaxFreeMemSize > 20MB...",
                                                 "sceKernelMaxFreeMemSize"};
    EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + 2), labelFirst);
}

// The negative sizes show why the comparison must be signed: read as unsigned, -1 would be
// 4294967295 and INT32_MIN 2147483648, and both would pass. The names become parts of test names,
// so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FreeRam,
    ::testing::Values(MemoryCase{"Exactly20MiB", 20971520, true}, MemoryCase{"OneByteShort", 20971519, false},
                      MemoryCase{"AllOfTheUserMemory", 0x1800000, true},
                      MemoryCase{"LargestSignedValue", INT32_MAX, true}, MemoryCase{"AnErrorCode", -1, false},
                      MemoryCase{"TopBitSet", INT32_MIN, false}, MemoryCase{"NothingFree", 0, false}),
    [](const ::testing::TestParamInfo<MemoryCase>& row) { return std::string(row.param.why); });

// ---------------------------------------------------------------------------
// The clock check.

struct ClockCase {
    const char* why;  // the test's name
    int cpuMHz;
    bool passes;
};

class Frequencies : public Tester, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(Frequencies, AcceptsOneEitherSideOf333) {
    const ClockCase& test = GetParam();
    fake.cpuMHz = test.cpuMHz;
    EXPECT_EQ(testFrequencies(), test.passes ? 1 : 0) << test.cpuMHz;
    EXPECT_EQ(fake.screen, std::string("scePowerGetCpuClockFrequency = 333...") + (test.passes ? "ok\n" : "ERROR\n"));
    EXPECT_EQ(nbErrors, test.passes ? 0 : 1);
    ASSERT_GE(fake.calls.size(), 3U);
    // The clock must be set before it is read back, and the label printed between the two.
    const std::vector<std::string> setFirst = {"scePowerSetClockFrequency 333 333 166",
                                               "pspDebugScreenPrintf scePowerGetCpuClockFrequency = 333...",
                                               "scePowerGetCpuClockFrequency"};
    EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + 3), setFirst);
}

// The check subtracts 332 as unsigned and wants less than 3: 332 gives 0 and 334 gives 2, which
// pass; 335 gives 3, and 331 wraps to 4294967295, which fail. -1 becomes 4294966963 and fails as
// well.
INSTANTIATE_TEST_SUITE_P(ReadBack, Frequencies,
                         ::testing::Values(ClockCase{"OneBelow332", 331, false}, ClockCase{"Exactly332", 332, true},
                                           ClockCase{"Exactly333", 333, true}, ClockCase{"Exactly334", 334, true},
                                           ClockCase{"OneAbove334", 335, false},
                                           ClockCase{"StartingClock222", 222, false}, ClockCase{"Zero", 0, false},
                                           ClockCase{"AnErrorCode", -1, false},
                                           ClockCase{"SmallestInt", INT_MIN, false}),
                         [](const ::testing::TestParamInfo<ClockCase>& row) { return std::string(row.param.why); });

// ---------------------------------------------------------------------------
// The whole run.

TEST_F(Tester, CallsThePlatformInOrder) {
    // The first sample lacks Cross, so the loop has to go round once more: hence two controller
    // reads in the list below.
    fake.buttons = {0x0000, 0x4000};
    // A null argv will do, as main uses neither of its parameters.
    EXPECT_EQ(qyt_tester_main(0, nullptr), 0) << "main returns 0 when the exit comes back";
    const std::vector<std::string> expected = {
        "pspDebugScreenInit",
        "pspDebugScreenClear",
        "pspDebugScreenPrintf Testing QYT\n\n",
        "pspDebugScreenPrintf sceKernelMaxFreeMemSize > 20MB...",
        "sceKernelMaxFreeMemSize",
        "pspDebugScreenPrintf ok\n",
        "scePowerSetClockFrequency 333 333 166",
        "pspDebugScreenPrintf scePowerGetCpuClockFrequency = 333...",
        "scePowerGetCpuClockFrequency",
        "pspDebugScreenPrintf ok\n",
        "pspDebugScreenPrintf \nPress X to exit\n\n",
        "sceCtrlReadBufferPositive 1",
        "sceCtrlReadBufferPositive 1",
        "pspDebugScreenPrintf Exiting...\n",
        "sceKernelExitGame",
    };
    EXPECT_EQ(fake.calls, expected);
    EXPECT_EQ(fake.screen, fixture("all-pass.txt"));
    EXPECT_EQ(nbErrors, 0);
}

// Each value is one step past its limit. main still returns 0, so the failures show only on the
// screen and in `nbErrors`.
TEST_F(Tester, BothChecksFailingStillWaitsAndExits) {
    fake.freeBytes = 20971519;
    fake.cpuMHz = 335;
    fake.buttons = {0x0000, 0x4000};
    EXPECT_EQ(qyt_tester_main(0, nullptr), 0);
    EXPECT_EQ(fake.screen, fixture("both-fail.txt"));
    EXPECT_EQ(nbErrors, 2);
    EXPECT_EQ(fake.samplesTaken, 2U);
    EXPECT_FALSE(fake.samplesRanOut);
    EXPECT_EQ(fake.calls.back(), "sceKernelExitGame");
}

// ---------------------------------------------------------------------------
// The wait for Cross.

struct WaitCase {
    const char* why;  // the test's name: what the case catches
    std::vector<uint32_t> buttons;
    // Counts the sample with Cross itself; words behind it in `buttons` must stay unread.
    size_t samplesTaken;  // when the wait ends
};

class WaitForCross : public Tester, public ::testing::WithParamInterface<WaitCase> {};

// The wait tests one bit, not the whole word: 0x6000 & 0x4000 is not zero and ends it, while
// 0xFFFFBFFF & 0x4000 is zero and lets it go on.
TEST_P(WaitForCross, EndsAtTheFirstSampleWithCross) {
    const WaitCase& test = GetParam();
    fake.buttons = test.buttons;
    qyt_tester_main(0, nullptr);
    // The fake holds Cross once the list is used up, so main returns even when it missed the
    // sample meant to end the wait; this flag tells the two apart.
    EXPECT_FALSE(fake.samplesRanOut) << test.why << ": the wait did not end";
    EXPECT_EQ(fake.samplesTaken, test.samplesTaken) << test.why;
    const std::vector<std::string> last = {"sceCtrlReadBufferPositive 1", "pspDebugScreenPrintf Exiting...\n",
                                           "sceKernelExitGame"};
    // Going back three entries is within the list, since main has logged its opening calls by
    // then. The final read must be followed directly by the farewell and the exit.
    EXPECT_EQ(std::vector<std::string>(fake.calls.end() - 3, fake.calls.end()), last) << test.why;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Samples, WaitForCross, ::testing::Values(
    WaitCase{"NoButton", {0x0000, 0x0000, 0x4000, 0x0000}, 3},
    WaitCase{"OtherButtonsAlone",
             {0x0001, 0x0008, 0x0010, 0x0020, 0x0040, 0x0080, 0x0100, 0x0200, 0x1000, 0x2000, 0x8000, 0x4000}, 12},
    WaitCase{"OtherButtonsTogether", {0x0000BFFF, 0xFFFFBFFF, 0x3000, 0x4000}, 4},
    WaitCase{"CrossWithOtherButtons", {0x2000, 0x6000, 0x0000}, 2},
    WaitCase{"EveryBit", {0x0000, 0xFFFFFFFF}, 2},
    WaitCase{"CrossHeldAtTheFirstSample", {0x4000, 0x0000}, 1},
    WaitCase{"CrossAndMoreHeldAtTheFirstSample", {0x5001}, 1}),
    [](const ::testing::TestParamInfo<WaitCase>& row) { return std::string(row.param.why); });
// clang-format on

}  // namespace
