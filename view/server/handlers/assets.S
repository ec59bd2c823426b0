// The page's gzip-compressed files as read-only data of the program, one
// for each line of page_files.inc (made by CMakeLists.txt).

#define FILE(name, path) \
    .globl name, name##End; \
    .balign 16; \
name:; \
    .incbin path; \
name##End:

#define VIEW_PAGE_FILE(symbol, path, type, file) FILE(symbol, file)

    .section .rodata.view_assets, "a"
#include "page_files.inc"

    .section .note.GNU-stack, "", %progbits
