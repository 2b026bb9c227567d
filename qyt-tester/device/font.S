# The debug screen's font: 256 glyphs of 8 bytes, one byte a pixel row, top
# row first, bit 7 the leftmost pixel; glyph index = character code. The
# build makes font.bin from a console font (see CMakeLists.txt).

        .section .rodata
        .globl  debugScreenFont
        .type   debugScreenFont, @object
        .balign 4
debugScreenFont:
        .incbin "font.bin"
        .size   debugScreenFont, . - debugScreenFont
