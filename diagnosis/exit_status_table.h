// lumetra-cli's exit statuses, what a script may rely on: the one table that the constants
// (exit_status.h), the lists that each command's --help shows and the man page's EXIT STATUS
// section (made from it when the build is configured, cmake/exit_status_man.cmake) come from.
// A row of LUMETRA_EXIT_STATUSES: the constant, the status, what it says; "\n" breaks the line
// in --help. A status has one cause: DestinationProblem shares ImageProblem's number, the
// file named on the command line. The texts say a POSIX system's interrupts; Windows says its
// own (LUMETRA_EXIT_STATUS_WINDOWS).
#pragma once

#include "utils/translate.h"

#define LUMETRA_EXIT_STATUSES(ROW)                                                                \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(Success, 0,                                                                               \
        N_("the image was sent (probe: every calculator answers; read: the flash is in\nFILE; "   \
           "verify: the flash holds the image)"))                                                 \
    ROW(Usage, 1, N_("usage: bad arguments, or no single port to choose"))                        \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(ImageProblem, 2,                                                                          \
        N_("the image is missing, unreadable, not 130817 to 131072 bytes, or not the\nSHA-256 "   \
           "of --expect-sha256"))                                                                 \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(DestinationProblem, 2,                                                                    \
        N_("read FILE, flash --backup FILE: it exists (without --force), or its folder\n"         \
           "is missing or does not take it"))                                                     \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(PortProblem, 3,                                                                           \
        N_("the port: it could not be opened, another program holds it, or it went away\n(the "   \
           "second line says which)"))                                                            \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(MonitorProblem, 4,                                                                        \
        N_("the boot monitor did not answer, the register read failed, a read-word\nstopped "     \
           "answering, or the reading program stopped sending (the second line\nnames where)"))   \
    ROW(UploadProblem, 5, N_("the loader upload failed"))                                         \
    ROW(StreamProblem, 6, N_("the page stream failed: the flash is partly written"))              \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(SomeFailed, 7,                                                                            \
        N_("several calculators (flash with several ports, or watch): some failed; the\nsummary " \
           "says which"))                                                                         \
    ROW(FlashDiffers, 8,                                                                          \
        N_("the flash differs from the image (verify): the second line names the pages"))         \
    ROW(InternalProblem, 70, N_("lumetra-cli itself failed unexpectedly (the message says how)")) \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                        \
    ROW(Interrupted, 130,                                                                         \
        N_("interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): a second line says whether the\n"    \
           "flash was touched; with several calculators, when an interrupt stopped one"))

// Each command's own list in its --help: LINE(constant, the commands, N_(what it means there)),
// where a text of nullptr is the row's above. The commands are those of CommandOf.
#define LUMETRA_EXIT_STATUS_HELP(LINE)                                                             \
    LINE(Success, OfFlash, N_("the image was sent (several ports: to every calculator)"))          \
    LINE(Success, OfWatch, N_("every calculator flashed was sent its image (or none came)"))       \
    LINE(Success, OfProbe, N_("every calculator answers"))                                         \
    LINE(Success, OfRead, N_("the whole flash is in FILE"))                                        \
    LINE(Success, OfVerify, N_("the flash holds the image"))                                       \
    LINE(Success, OfDoctor, N_("nothing is wrong"))                                                \
    LINE(Success, OfPorts, N_("the ports were listed (none at all is no error)"))                  \
    LINE(Usage, OfFlash | OfProbe | OfRead | OfVerify, nullptr)                                    \
    LINE(Usage, OfWatch, N_("usage: bad arguments, or the log cannot be opened"))                  \
    LINE(Usage, OfDoctor, N_("something is wrong: its line says what to do"))                      \
    LINE(Usage, OfPorts, N_("usage: bad arguments"))                                               \
    LINE(ImageProblem, OfFlash | OfWatch | OfVerify, nullptr)                                      \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                         \
    LINE(DestinationProblem, OfFlash,                                                              \
         N_("--backup FILE: it exists (without --force), or its folder is missing or\ndoes not "   \
            "take it; nothing was written to the flash"))                                          \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                         \
    LINE(DestinationProblem, OfRead,                                                               \
         N_("FILE exists (without --force), or its folder is missing or does not take\nit "        \
            "(nothing of it is left)"))                                                            \
    LINE(PortProblem, OfFlash | OfRead | OfVerify, nullptr)                                        \
    LINE(PortProblem, OfProbe,                                                                     \
         N_("one port: it could not be opened, or another program holds it"))                      \
    LINE(MonitorProblem, OfFlash, nullptr)                                                         \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                         \
    LINE(MonitorProblem, OfRead | OfVerify,                                                        \
         N_("the boot monitor did not answer, a read-word stopped answering, or the\nreading "     \
            "program stopped sending (the second line names where)"))                              \
    LINE(MonitorProblem, OfProbe, N_("one port: the boot monitor did not answer"))                 \
    LINE(UploadProblem, OfFlash, nullptr)                                                          \
    LINE(StreamProblem, OfFlash, nullptr)                                                          \
    LINE(SomeFailed, OfFlash, N_("several ports: some failed; the summary says which"))            \
    LINE(SomeFailed, OfWatch, N_("some calculators failed; their lines say which"))                \
    LINE(SomeFailed, OfProbe, N_("several ports: some did not answer; the last line counts them")) \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                         \
    LINE(SomeFailed, OfVerify,                                                                     \
         N_("several ports: some calculators do not hold the image, or could not be asked;\n"      \
            "the last line counts those that do"))                                                 \
    LINE(FlashDiffers, OfVerify, nullptr)                                                          \
    LINE(InternalProblem, OfFlash | OfWatch | OfProbe | OfRead | OfVerify | OfPorts, nullptr)      \
    LINE(Interrupted, OfFlash, nullptr)                                                            \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                         \
    LINE(Interrupted, OfWatch,                                                                     \
         N_("an interrupt (143 SIGTERM, 129 SIGHUP) stopped a download: its line says whether "    \
            "the\nflash was touched"))                                                             \
    LINE(Interrupted, OfProbe | OfVerify,                                                          \
         N_("interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP); nothing was written"))               \
    LINE(Interrupted, OfRead,                                                                      \
         N_("interrupted by Ctrl-C (143 SIGTERM, 129 SIGHUP): no FILE, nothing written"))

// Windows has no signals: Ctrl-C and Ctrl-Break end a run with 130, the console window closed
// under it with 129, and nothing sends 143. The Windows build says these in place of the
// Interrupted texts above, as LINE(constant, the commands, N_(text)), the commands 0 for the row.
#define LUMETRA_EXIT_STATUS_WINDOWS(LINE)                                                      \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                     \
    LINE(Interrupted, 0,                                                                       \
         N_("interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed): a\n"    \
            "second line says whether the flash was touched; with several calculators, when\n" \
            "an interrupt stopped one"))                                                       \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                     \
    LINE(Interrupted, OfWatch,                                                                 \
         N_("Ctrl-C, Ctrl-Break or the console window closed (129) stopped a download: its\n"  \
            "line says whether the flash was touched"))                                        \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                     \
    LINE(Interrupted, OfProbe | OfVerify,                                                      \
         N_("interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed);\n"      \
            "nothing was written"))                                                            \
    /* TRANSLATORS: break the lines ("\n") where yours fit: 74 columns. */                     \
    LINE(Interrupted, OfRead,                                                                  \
         N_("interrupted by Ctrl-C or Ctrl-Break (129: the console window was closed): no\n"   \
            "FILE, nothing written"))
