// lumetra-cli's exit statuses, what a script may rely on: the one table that the constants
// (exit_status.h), the lists that each command's --help shows and the man page's EXIT STATUS
// section (made from it when the build is configured, cmake/exit_status_man.cmake) come from.
// A row of LUMETRA_EXIT_STATUSES: the constant, the status, what it says; "\n" breaks the line
// in --help. A status has one cause: DestinationProblem shares ImageProblem's number, the
// file named on the command line. The texts say a POSIX system's interrupts; Windows says its
// own (LUMETRA_EXIT_STATUS_WINDOWS).
#pragma once

#define LUMETRA_EXIT_STATUSES(ROW)                                                             \
    ROW(Success, 0,                                                                            \
        "the image was sent (probe: every calculator answers; read: the flash is in\nFILE; "   \
        "verify: the flash holds the image)")                                                  \
    ROW(Usage, 1, "usage: bad arguments, or no single port to choose")                         \
    ROW(ImageProblem, 2,                                                                       \
        "the image is missing, unreadable, not 130817 to 131072 bytes, or not the\nSHA-256 "   \
        "of --expect-sha256")                                                                  \
    ROW(DestinationProblem, 2,                                                                 \
        "read FILE, flash --backup FILE: it exists (without --force), or its folder\n"         \
        "is missing or does not take it")                                                      \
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

// Each command's own list in its --help: LINE(constant, the commands, what it means there),
// where a text of nullptr is the row's above. The commands are those of CommandOf.
#define LUMETRA_EXIT_STATUS_HELP(LINE)                                                          \
    LINE(Success, OfFlash, "the image was sent (several ports: to every calculator)")           \
    LINE(Success, OfWatch, "every calculator flashed was sent its image (or none came)")        \
    LINE(Success, OfProbe, "every calculator answers")                                          \
    LINE(Success, OfRead, "the whole flash is in FILE")                                         \
    LINE(Success, OfVerify, "the flash holds the image")                                        \
    LINE(Success, OfDoctor, "nothing is wrong")                                                 \
    LINE(Success, OfPorts, "the ports were listed (none at all is no error)")                   \
    LINE(Usage, OfFlash | OfProbe | OfRead | OfVerify, nullptr)                                 \
    LINE(Usage, OfWatch, "usage: bad arguments, or the log cannot be opened")                   \
    LINE(Usage, OfDoctor, "something is wrong: its line says what to do")                       \
    LINE(Usage, OfPorts, "usage: bad arguments")                                                \
    LINE(ImageProblem, OfFlash | OfWatch | OfVerify, nullptr)                                   \
    LINE(DestinationProblem, OfFlash,                                                           \
         "--backup FILE: it exists (without --force), or its folder is missing or\ndoes not "   \
         "take it; nothing was written to the flash")                                           \
    LINE(DestinationProblem, OfRead,                                                            \
         "FILE exists (without --force), or its folder is missing or does not take\nit "        \
         "(nothing of it is left)")                                                             \
    LINE(PortProblem, OfFlash | OfRead | OfVerify, nullptr)                                     \
    LINE(PortProblem, OfProbe, "one port: it could not be opened, or another program holds it") \
    LINE(MonitorProblem, OfFlash, nullptr)                                                      \
    LINE(MonitorProblem, OfRead | OfVerify,                                                     \
         "the boot monitor did not answer, a read-word stopped answering, or the\nreading "     \
         "program stopped sending (the second line names where)")                               \
    LINE(MonitorProblem, OfProbe, "one port: the boot monitor did not answer")                  \
    LINE(UploadProblem, OfFlash, nullptr)                                                       \
    LINE(StreamProblem, OfFlash, nullptr)                                                       \
    LINE(SomeFailed, OfFlash, "several ports: some failed; the summary says which")             \
    LINE(SomeFailed, OfWatch, "some calculators failed; their lines say which")                 \
    LINE(SomeFailed, OfProbe, "several ports: some did not answer; the last line counts them")  \
    LINE(SomeFailed, OfVerify,                                                                  \
         "several ports: some calculators do not hold the image, or could not be asked;\n"      \
         "the last line counts those that do")                                                  \
    LINE(FlashDiffers, OfVerify, nullptr)                                                       \
    LINE(InternalProblem, OfFlash | OfWatch | OfProbe | OfRead | OfVerify | OfPorts, nullptr)   \
    LINE(Interrupted, OfFlash, nullptr)                                                         \
    LINE(Interrupted, OfWatch,                                                                  \
         "an interrupt (143 SIGTERM, 129 SIGHUP) stopped a download: its line says whether "    \
         "the\nflash was touched")                                                              \
    LINE(Interrupted, OfProbe | OfVerify,                                                       \
         "interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP); nothing was written")                \
    LINE(Interrupted, OfRead,                                                                   \
         "interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): no FILE, nothing written")

// Windows has no signals: Ctrl-C and Ctrl-Break end a run with 130, the console window closed
// under it with 129, and nothing sends 143. The Windows build says these in place of the
// Interrupted texts above, as LINE(constant, the commands, text), the commands 0 for the row.
#define LUMETRA_EXIT_STATUS_WINDOWS(LINE)                                                   \
    LINE(Interrupted, 0,                                                                    \
         "interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed): a\n"    \
         "second line says whether the flash was touched; with several calculators, when\n" \
         "an interrupt stopped one")                                                        \
    LINE(Interrupted, OfWatch,                                                              \
         "Ctrl-C, Ctrl-Break or the console window closed (129) stopped a download: its\n"  \
         "line says whether the flash was touched")                                         \
    LINE(Interrupted, OfProbe | OfVerify,                                                   \
         "interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed);\n"      \
         "nothing was written")                                                             \
    LINE(Interrupted, OfRead,                                                               \
         "interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed): no\n"   \
         "FILE, nothing written")
