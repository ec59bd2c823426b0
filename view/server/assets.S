// The page's gzip-compressed files as read-only data of the program. The
// build passes each file's path (VIEW_INDEX_HTML, VIEW_APP_JS, VIEW_APP_CSS,
// VIEW_PLOTS_JS, VIEW_BOARD_JS).

#define FILE(name, path) \
    .globl name, name##End; \
    .balign 16; \
name:; \
    .incbin path; \
name##End:

    .section .rodata.view_assets, "a"
FILE(ViewIndexHtml, VIEW_INDEX_HTML)
FILE(ViewAppJs, VIEW_APP_JS)
FILE(ViewAppCss, VIEW_APP_CSS)
FILE(ViewPlotsJs, VIEW_PLOTS_JS)
FILE(ViewBoardJs, VIEW_BOARD_JS)

    .section .note.GNU-stack, "", %progbits
