// lumetra-cli's exit statuses, what a script may rely on: the one table that the constants
// (exit_status.h), the list that --help shows and the man page's EXIT STATUS section (made from
// it when the build is configured, cmake/exit_status_man.cmake) come from. A row: the
// constant, the status, what it says; "\n" breaks the line in --help.
#pragma once

#define LUMETRA_EXIT_STATUSES(ROW)                                                             \
    ROW(Success, 0,                                                                            \
        "the image was sent (probe: every calculator answers; read: the flash is in\nFILE; "   \
        "verify: the flash holds the image)")                                                  \
    ROW(Usage, 1, "usage: bad arguments, or no single port to choose")                         \
    ROW(ImageProblem, 2,                                                                       \
        "the image is missing, unreadable, not 130817 to 131072 bytes, or not the\nSHA-256 "   \
        "of --expect-sha256; read: FILE could not be written")                                 \
    ROW(PortProblem, 3,                                                                        \
        "the port: it could not be opened, another program holds it, or it went away\n(the "   \
        "second line says which)")                                                             \
    ROW(MonitorProblem, 4,                                                                     \
        "the boot monitor did not answer, the register read failed, a read-word\nstopped "     \
        "answering, or the reading program stopped sending (the second line\nnames where)")    \
    ROW(UploadProblem, 5, "the loader upload failed")                                          \
    ROW(StreamProblem, 6, "the page stream failed: the flash is partly written")               \
    ROW(SomeFailed, 7,                                                                         \
        "several calculators (flash with several ports, or watch): some failed; the\nsummary " \
        "says which")                                                                          \
    ROW(FlashDiffers, 8,                                                                       \
        "the flash differs from the image (verify): the second line names the pages")          \
    ROW(InternalProblem, 70, "lumetra-cli itself failed unexpectedly (the message says how)")  \
    ROW(Interrupted, 130,                                                                      \
        "interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): a second line says whether the\n"    \
        "flash was touched; with several calculators, when an interrupt stopped one")
