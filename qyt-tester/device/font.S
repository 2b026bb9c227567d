# The debug screen's font: 256 glyphs of 8 bytes, one byte a pixel row, top
# row first, bit 7 the leftmost pixel; glyph index = character code. The
# build makes font.bin from a console font (see CMakeLists.txt). The font's
# copyright line, as its COPYRIGHT property gives it, goes with the glyphs
# in every copy, as the font's notice asks; the glyphs follow it at the
# next word, where a reader of the module finds them.

        .section .rodata
        .balign 4
debugScreenFontCopyright:
        .asciz  "Copyright 1989 Dale Schumacher."
        .globl  debugScreenFont
        .type   debugScreenFont, @object
        .balign 4
debugScreenFont:
        .incbin "font.bin"
        .size   debugScreenFont, . - debugScreenFont
