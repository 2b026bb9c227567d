// The debug screen: text in an 8x8 font, white on black, 60 columns by 34
// rows, drawn straight into the frame buffer. "\n" starts a new line, a line
// that reaches the right edge goes on on the next one, and the row below the
// last is the first again: the screen wraps rather than scrolls.

#include <stdarg.h>
#include <stdint.h>

#include "../platform.h"
#include "format.h"
#include "trace.h"

extern "C" {
// imports.S
int sceDisplaySetMode(int mode, int width, int height);
int sceDisplaySetFrameBuf(void* address, int lineWidth, int pixelFormat, int when);
// font.S: 256 glyphs of 8 rows, bit 7 the leftmost pixel
extern const uint8_t debugScreenFont[256 * 8];
}

namespace {

// The display: 480 x 272 visible pixels of 32 bits (bytes R, G, B, A), in
// lines 512 pixels apart, at the start of video memory.
constexpr uintptr_t kVideoMemory = 0x04000000;
constexpr uintptr_t kUncached = 0x40000000;  // the alias the display sees at once
constexpr int kDisplayMode = 0;              // the LCD
constexpr int kVisibleWidth = 480;
constexpr int kVisibleHeight = 272;
constexpr int kLineWidth = 512;
constexpr int kPixelFormat8888 = 3;
constexpr int kFromNextFrame = 1;

constexpr int kGlyphSize = 8;
constexpr int kColumns = kVisibleWidth / kGlyphSize;  // 60
constexpr int kRows = kVisibleHeight / kGlyphSize;    // 34
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;

// Longer texts are cut: one format fills the whole screen.
constexpr int kMaxText = kColumns * kRows;

int column = 0;
int row = 0;

// NOLINTNEXTLINE(performance-no-int-to-ptr): the video memory is at a fixed address
uint32_t* frameBuffer() { return reinterpret_cast<uint32_t*>(kVideoMemory | kUncached); }

// The whole cell, background too, so that a character replaces the one below.
// Its one caller passes the cursor's column and row, under those names.
void drawCharacter(char character, int atColumn, int atRow) {  // NOLINT(bugprone-easily-swappable-parameters)
    const uint8_t* glyph = &debugScreenFont[static_cast<uint8_t>(character) * kGlyphSize];
    uint32_t* line = frameBuffer() + atRow * kGlyphSize * kLineWidth + atColumn * kGlyphSize;
    for (int y = 0; y < kGlyphSize; y++, line += kLineWidth) {
        for (int x = 0; x < kGlyphSize; x++) line[x] = (glyph[y] & (0x80 >> x)) != 0 ? kWhite : kBlack;
    }
}

void newLine() {
    column = 0;
    row = (row + 1) % kRows;
}

void print(char character) {
    if (character == '\n') {
        newLine();
        return;
    }
    drawCharacter(character, column, row);
    column = column + 1;
    if (column == kColumns) newLine();
}

}  // namespace

void pspDebugScreenInit(void) {
    column = 0;
    row = 0;
    sceDisplaySetMode(kDisplayMode, kVisibleWidth, kVisibleHeight);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): as in frameBuffer
    sceDisplaySetFrameBuf(reinterpret_cast<void*>(kVideoMemory), kLineWidth, kPixelFormat8888, kFromNextFrame);
}

void pspDebugScreenClear(void) {
    uint32_t* pixels = frameBuffer();
    for (int i = 0; i < kLineWidth * kVisibleHeight; i++) pixels[i] = kBlack;
    column = 0;
    row = 0;
}

void pspDebugScreenPrintf(const char* format, ...) {
    char text[kMaxText + 1];
    va_list arguments;
    va_start(arguments, format);
    const size_t length = formatText(text, sizeof text, format, arguments);
    va_end(arguments);
    for (size_t i = 0; i < length; i++) print(text[i]);
    traceText(text, length);
    tracePrinted();
}
