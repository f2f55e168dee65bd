// The window's logic through an in-memory toolkit: the port-list refresh, the Download rule,
// the history, the settings round trip and closing during a download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "support/form1_fakes.h"
#include "utils/translate.h"

namespace fs = std::filesystem;
using namespace lumetra;
using namespace lumetra::fakes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// What a download reports to the window, in its order, with the pump in the middle.
DownloadOutcome StreamingDownload(DownloadObserver& observer) {
    // LinkOpened is what makes the window move the image to the end of its history, so it comes
    // before the rest.
    observer.LinkOpened();
    observer.SetProgressMax(512);
    for (int page = 1; page <= 3; ++page) {
        observer.SetProgressPosition(page);
        // Runs the events a test has posted while the window is still inside its click handler,
        // which is how the tests reach the busy window.
        observer.ProcessMessages();
    }
    observer.SetStatus("sent in 0 seconds");
    return DownloadOutcome::Done;
}

}  // namespace

// Each case plays its ticks on one form and checks the box after each. The order of the entries
// counts: once COM1 has gone from COM2, COM1, QZ1 and comes back, the box reads COM2, QZ1, COM1,
// whatever order the system gives.
TEST(Form1Refresh, FollowsThePortsTickByTick) {
    struct Tick {
        TStringList ports;
        TStringList items;     // the port box afterwards
        std::string selected;  // its text
    };
    // Neighbouring ports that vanish together are a case of their own because a loop that removes
    // by rising index would skip the entry sliding into the freed place: COM2 goes, COM3 takes its
    // index.
    struct Case {
        const char* name;
        std::string savedPort;  // empty: none stored
        std::vector<Tick> ticks;
    } cases[] = {
        {"no port at all", "", {{{}, {}, ""}, {{}, {}, ""}}},
        {"saved port there at start", "QZ1", {{{"COM1", "QZ1"}, {"COM1", "QZ1"}, "QZ1"}}},
        {"saved port arrives after the first tick: added, not selected",
         "QZ1",
         {{{"COM1"}, {"COM1"}, ""}, {{"COM1", "QZ1"}, {"COM1", "QZ1"}, ""}}},
        {"saved COM3, system reports com3", "COM3", {{{"com3"}, {"com3"}, "com3"}}},
        {"names differing in case are listed once, as first seen",
         "",
         {{{"COM1", "com1"}, {"COM1"}, ""}, {{"com1", "Com2"}, {"COM1", "Com2"}, ""}}},
        {"the selected port vanishes",
         "COM2",
         {{{"COM1", "COM2"}, {"COM1", "COM2"}, "COM2"}, {{"COM1"}, {"COM1"}, ""}}},
        {"another port vanishes: the selection stays",
         "COM2",
         {{{"COM1", "COM2", "COM3"}, {"COM1", "COM2", "COM3"}, "COM2"},
          {{"COM2", "COM3"}, {"COM2", "COM3"}, "COM2"}}},
        {"neighbours vanish together",
         "COM4",
         {{{"COM1", "COM2", "COM3", "COM4"}, {"COM1", "COM2", "COM3", "COM4"}, "COM4"},
          {{"COM1", "COM4"}, {"COM1", "COM4"}, "COM4"}}},
        {"a port that comes back goes last, never sorted",
         "",
         {{{"COM2", "COM1", "QZ1"}, {"COM2", "COM1", "QZ1"}, ""},
          {{"COM2", "QZ1"}, {"COM2", "QZ1"}, ""},
          {{"COM1", "COM2", "QZ1"}, {"COM2", "QZ1", "COM1"}, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeForm f;
        if (!c.savedPort.empty()) {
            // FormCreate does not read this value; the first tick that gets a port list does, and
            // selects the port if it is there.
            f.Store.Values["com"] = c.savedPort;
        }
        f.Form.FormCreate();
        for (std::size_t t = 0; t < c.ticks.size(); ++t) {
            SCOPED_TRACE("tick " + std::to_string(t + 1));
            f.Ports = c.ticks[t].ports;
            f.Form.Timer1Timer();
            EXPECT_THAT(f.ComboBox1.Items, ElementsAreArray(c.ticks[t].items));
            EXPECT_EQ(f.ComboBox1.Text(), c.ticks[t].selected);
            // The Download rule ends every tick.
            EXPECT_EQ(f.Button15.Enabled, !c.ticks[t].selected.empty());
        }
        EXPECT_THAT(f.Application.Reports, IsEmpty());
    }
}

// The one attempt to restore counts as made even if the read of the value throws, so a failure
// uses it up.
TEST(Form1Refresh, RestoresTheSavedPortOnceOnlyEvenWhenTheReadFails) {
    FakeForm f;
    f.Store.Values["com"] = std::string("COM1");
    f.Store.Unreadable = {"com"};
    f.Form.FormCreate();
    f.Ports = {"COM1"};
    f.Button15.Enabled = true;  // shows whether the failing tick reached the Download rule

    f.Form.Timer1Timer();
    EXPECT_THAT(f.Application.Reports, ElementsAre("value com has the wrong type"));
    EXPECT_EQ(f.ComboBox1.Text(), "");
    EXPECT_TRUE(f.Button15.Enabled) << "the failing tick ended before the Download rule";

    // Readable again, so an empty box after the next tick can only mean that the value was not
    // asked for.
    f.Store.Unreadable.clear();
    f.Form.Timer1Timer();
    EXPECT_EQ(f.ComboBox1.Text(), "") << "the restore is not tried again";
    EXPECT_FALSE(f.Button15.Enabled) << "the next tick applies the Download rule";
    EXPECT_EQ(std::count(f.Store.Reads.begin(), f.Store.Reads.end(), "com"), 1);
}

// A failing port list ends the tick before the restore is tried, so the restore is left for a
// later tick, unlike after a failing read of the value.
TEST(Form1Refresh, AFailingPortListKeepsTheBoxAndDefersTheRestore) {
    FakeForm f;
    f.Store.Values["com"] = std::string("COM2");
    f.Form.FormCreate();
    f.PortListFails = true;
    f.Form.Timer1Timer();
    EXPECT_THAT(f.Application.Reports, ElementsAre("serial port entry of wrong type"));
    EXPECT_THAT(f.Store.Reads, ::testing::Not(::testing::Contains("com")));

    f.PortListFails = false;
    f.Ports = {"COM1", "COM2"};
    f.Form.Timer1Timer();
    EXPECT_EQ(f.ComboBox1.Text(), "COM2") << "the first tick that succeeds restores the port";
    EXPECT_TRUE(f.Button15.Enabled);

    // With the restore done, a failing list must leave entries and selection as they were rather
    // than empty the box.
    f.PortListFails = true;
    f.Form.Timer1Timer();
    EXPECT_THAT(f.ComboBox1.Items, ElementsAre("COM1", "COM2"));
    EXPECT_EQ(f.ComboBox1.Text(), "COM2");
}

TEST(Form1Refresh, ReportsOfTheRefreshNeverPileUp) {
    FakeForm f;
    f.Form.FormCreate();
    f.PortListFails = true;
    // While the report is on the screen, its modal loop goes on handling three more ticks.
    for (int i = 0; i < 3; ++i) {
        f.Application.Post([&] { f.Form.Timer1Timer(); });
    }
    // This tick fails and shows its report; the three posted ticks run under it and fail too
    // without showing theirs: four calls of the port list, one report.
    f.Form.Timer1Timer();
    EXPECT_EQ(f.PortListCalls, 4) << "the ticks under the report still ran";
    EXPECT_EQ(f.Application.Reports.size(), 1u);

    // Dismissed: the next failure is reported again.
    f.Form.Timer1Timer();
    EXPECT_EQ(f.Application.Reports.size(), 2u);
}

TEST(Form1Refresh, TicksDoNothingWhileADownloadRuns) {
    FakeForm f;
    f.Form.FormCreate();
    f.Ports = {"COM1"};
    f.Form.Timer1Timer();
    f.ComboBox1.SetItemIndex(0);
    f.Form.ComboBox1Change();
    f.ComboBox4.SetText("/img/os.bin");

    f.Download = [&](DownloadObserver& observer) {
        f.Ports = {"QZ1"};
        for (int i = 0; i < 3; ++i) {
            f.Application.Send([&] { f.Form.Timer1Timer(); });
        }
        return StreamingDownload(observer);
    };
    const int callsBefore = f.PortListCalls;
    f.Form.Button15Click();
    EXPECT_EQ(f.PortListCalls, callsBefore);
    EXPECT_THAT(f.ComboBox1.Items, ElementsAre("COM1"));
    EXPECT_EQ(f.ComboBox1.Text(), "COM1");

    f.Form.Timer1Timer();
    EXPECT_THAT(f.ComboBox1.Items, ElementsAre("QZ1")) << "refreshes again once it ended";
}

// The rule looks at the selection, not at the list: with two ports listed and none selected the
// button is still off.
TEST(Form1DownloadRule, EnabledExactlyWhenAPortIsSelected) {
    FakeForm f;
    f.Form.FormCreate();
    f.Ports = {"COM1", "QZ1"};
    f.Form.Timer1Timer();
    EXPECT_FALSE(f.Button15.Enabled);
    f.ComboBox1.SetItemIndex(1);
    f.Form.ComboBox1Change();
    EXPECT_TRUE(f.Button15.Enabled);
    f.ComboBox1.SetItemIndex(-1);
    f.Form.ComboBox1Change();
    EXPECT_FALSE(f.Button15.Enabled);
}

TEST(Form1Settings, CreationRestoresPlacementHistoryAndLastFile) {
    FakeForm f;
    // No height is stored, and the last file is not among the history entries, so both get checked
    // on their own. The history is one string with CR LF after each entry, which must not yield an
    // empty third entry.
    f.Store.Values = {{"top", 40},
                      {"left", 60},
                      {"width", 400},
                      {"osdownloaded", std::string("/a.bin\r\n/b.bin\r\n")},
                      {"lastosdownloaded", std::string("/typed.bin")}};
    f.Form.FormCreate();
    EXPECT_EQ(f.OpenedKey, "Software\\Orlenda\\Lumetra");
    EXPECT_EQ(f.Window.T, 40);
    EXPECT_EQ(f.Window.L, 60);
    EXPECT_EQ(f.Window.W, 400);
    EXPECT_EQ(f.Window.H, 198) << "a missing value keeps the laid-out one";
    EXPECT_THAT(f.ComboBox4.Items, ElementsAre("/a.bin", "/b.bin"));
    EXPECT_EQ(f.ComboBox4.Text(), "/typed.bin");
    // The order matters when a read fails, since those after it are then left out. The port is not
    // in the list: it is read at the first tick.
    EXPECT_THAT(f.Store.Reads,
                ElementsAre("top", "width", "left", "height", "osdownloaded", "lastosdownloaded"));
    EXPECT_THAT(f.Application.Reports, IsEmpty());
}

TEST(Form1Settings, AnUnreadableValueStopsTheRestoreWhereItIs) {
    FakeForm f;
    f.Store.Values = {
        {"top", 40}, {"width", 400}, {"left", 60}, {"osdownloaded", std::string("/a.bin\r\n")}};
    // left is read third: top and width are already applied, while left keeps its laid-out 195 and
    // the height and history are not reached.
    f.Store.Unreadable = {"left"};
    f.Form.FormCreate();
    EXPECT_THAT(f.Application.Reports, ElementsAre("value left has the wrong type"));
    EXPECT_EQ(f.Window.T, 40);
    EXPECT_EQ(f.Window.W, 400);
    EXPECT_EQ(f.Window.L, 195);
    EXPECT_THAT(f.ComboBox4.Items, IsEmpty());

    // The window still works: the refresh runs and the close saves.
    f.Ports = {"COM1"};
    f.Form.Timer1Timer();
    EXPECT_THAT(f.ComboBox1.Items, ElementsAre("COM1"));
    f.Form.Button1Click();
    EXPECT_TRUE(f.Window.Closed);
    // The close writes the position in use, which replaces the value that could not be read.
    EXPECT_EQ(std::get<std::int32_t>(f.Store.Values["left"]), 195);
}

TEST(Form1Settings, CloseSavesEverythingThenReleasesTheStore) {
    FakeForm f;
    f.Form.FormCreate();
    f.Ports = {"COM1", "QZ1"};
    f.Form.Timer1Timer();
    f.ComboBox1.SetItemIndex(1);
    f.ComboBox4.SetItems({"/a.bin", "/b.bin"});
    f.ComboBox4.SetText("/c.bin");
    f.Window.L = 10;
    f.Window.T = -5;

    f.Form.Button1Click();
    EXPECT_TRUE(f.Window.Closed);
    EXPECT_EQ(f.Application.Terminated, 1);
    // Placement goes first and the port last; a write that fails leaves the ones after it undone,
    // as the next test relies on.
    EXPECT_THAT(f.Store.Writes, ElementsAre("top", "width", "left", "height", "osdownloaded",
                                            "lastosdownloaded", "com"));
    EXPECT_EQ(std::get<std::int32_t>(f.Store.Values["top"]), -5);
    EXPECT_EQ(std::get<std::int32_t>(f.Store.Values["left"]), 10);
    EXPECT_EQ(std::get<std::int32_t>(f.Store.Values["width"]), 321);
    EXPECT_EQ(std::get<std::int32_t>(f.Store.Values["height"]), 198);
    EXPECT_EQ(std::get<std::string>(f.Store.Values["osdownloaded"]), "/a.bin\r\n/b.bin\r\n");
    EXPECT_EQ(std::get<std::string>(f.Store.Values["lastosdownloaded"]), "/c.bin");
    EXPECT_EQ(std::get<std::string>(f.Store.Values["com"]), "QZ1");
    EXPECT_EQ(f.Store.Released, 1);
}

// The values are written in a fixed order and the fifth is refused: four are stored, the window
// stays open, and the store is not released, because the next close still needs it.
TEST(Form1Settings, AFailedSaveKeepsTheWindowAndTheNextCloseSavesItAll) {
    FakeForm f;
    f.Form.FormCreate();
    f.Store.Unwritable = {"osdownloaded"};
    f.Form.Button1Click();
    EXPECT_FALSE(f.Window.Closed);
    EXPECT_EQ(f.Application.Terminated, 0);
    EXPECT_THAT(f.Application.Reports, ElementsAre("cannot write osdownloaded"));
    EXPECT_EQ(f.Store.Released, 0);
    EXPECT_THAT(f.Store.Writes, ElementsAre("top", "width", "left", "height"));

    f.Store.Unwritable.clear();
    f.Store.Writes.clear();
    f.Form.Button1Click();
    EXPECT_TRUE(f.Window.Closed);
    // Seven again, not the three that were missing: a close starts over with the window's present
    // state.
    EXPECT_EQ(f.Store.Writes.size(), 7u);
    EXPECT_EQ(f.Store.Released, 1);
}

TEST(Form1Download, CloseDuringTheStreamSavesAtOnceAndEndsAfterTheDownload) {
    FakeForm f;
    f.Form.FormCreate();
    f.Ports = {"QZ1"};
    f.Form.Timer1Timer();
    f.ComboBox1.SetItemIndex(0);
    f.Form.ComboBox1Change();
    f.ComboBox4.SetItems({"/img/os.bin", "/img/other.bin"});
    f.ComboBox4.SetText("/IMG/OS.BIN");

    bool savedDuringDownload = false;
    int terminatedDuringDownload = -1;
    f.Download = [&](DownloadObserver& observer) {
        // While its link is open: a close, a second close, a second Download and a tick.
        observer.LinkOpened();
        f.Application.Send([&] {
            f.Window.Close();
            savedDuringDownload = f.Store.Released == 1;
        });
        f.Application.Send([&] { f.Window.Close(); });
        f.Application.Send([&] { f.Form.Button15Click(); });
        f.Application.Send([&] { f.Form.Timer1Timer(); });
        const DownloadOutcome outcome = StreamingDownload(observer);
        terminatedDuringDownload = f.Application.Terminated;
        return outcome;
    };
    f.Form.Button15Click();

    EXPECT_TRUE(savedDuringDownload);
    EXPECT_EQ(terminatedDuringDownload, 0) << "the program ends only after the download";
    EXPECT_FALSE(f.Window.Closed) << "the window stays until the download has returned";
    EXPECT_EQ(f.Application.Terminated, 1);
    // Saved once, with the image already last in the history; the second close left the
    // released store alone.
    EXPECT_EQ(f.Store.Opened, 1);
    EXPECT_EQ(f.Store.Released, 1);
    EXPECT_EQ(f.Store.Writes.size(), 7u);
    EXPECT_EQ(std::get<std::string>(f.Store.Values["osdownloaded"]),
              "/img/other.bin\r\n/IMG/OS.BIN\r\n");
    EXPECT_EQ(f.Label33.Caption, "sent in 0 seconds");
}

TEST(Form1Download, ASecondDownloadDuringThePumpEndsNothing) {
    FakeForm f;
    f.Form.FormCreate();
    f.ComboBox4.SetText("/os.bin");
    int runs = 0;
    f.Download = [&](DownloadObserver& observer) {
        if (++runs == 1) {
            f.Application.Send([&] { f.Form.Button15Click(); });
        }
        return StreamingDownload(observer);
    };
    f.Form.Button15Click();
    EXPECT_EQ(runs, 1) << "the busy window turned the second click away";
    EXPECT_THAT(f.ComboBox4.Items, ElementsAre("/os.bin")) << "only the first run changed it";
    EXPECT_EQ(f.Application.Terminated, 0);
    EXPECT_EQ(f.Store.Released, 0);
}

TEST(Form1Download, AnErrorOfTheDownloadIsReportedAndTheWindowGoesOn) {
    FakeForm f;
    f.Form.FormCreate();
    f.Download = [&](DownloadObserver&) -> DownloadOutcome {
        throw std::runtime_error("cannot open /img/os.bin: Permission denied");
    };
    f.Log.clear();
    f.Form.Button15Click();
    EXPECT_THAT(f.Application.Reports, ElementsAre("cannot open /img/os.bin: Permission denied"));
    EXPECT_EQ(f.Application.Terminated, 0);
    // Unlocked once, after the lock, although the download raised; not busy any more.
    EXPECT_THAT(f.Log, ElementsAre("ComboBox1.enabled=0", "Button1.enabled=0", "Button14.enabled=0",
                                   "Button15.enabled=0", "ComboBox4.enabled=0",
                                   "ComboBox1.enabled=1", "Button1.enabled=1", "Button14.enabled=1",
                                   "Button15.enabled=1", "ComboBox4.enabled=1", "Button15.focus"));
    f.Ports = {"COM1"};
    f.Form.Timer1Timer();
    EXPECT_THAT(f.ComboBox1.Items, ElementsAre("COM1")) << "the refresh runs again";
}

// A good download, then a failing one in the same window, each step's failure as the core reports
// it: the time and a full bar stay after the good one; after the failure (once its box is gone)
// the status line says so and the bar is empty, also where the core left its time behind.
TEST(Form1Download, EveryFailedDownloadLeavesTheStatusLineSayingSoAndTheBarEmpty) {
    struct Case {
        const char* name;
        std::function<DownloadOutcome(DownloadObserver&)> fail;
    } cases[] = {
        {"the file",
         [](DownloadObserver& o) {
             o.ShowMessageBox("Can not find the file", "error");
             return DownloadOutcome::FileMissing;
         }},
        {"the image's size",
         [](DownloadObserver& o) {
             o.ShowMessageBox("The image must be 130817 to 131072 bytes", "error");
             return DownloadOutcome::ImageSize;
         }},
        {"the port",
         [](DownloadObserver& o) {
             o.ShowMessageBox("Error, cound not connect to calculator", "error");
             return DownloadOutcome::PortUnavailable;
         }},
        {"a silent device",
         [](DownloadObserver& o) {
             o.LinkOpened();
             o.ShowMessageBox("Unable to connect", "Error");
             return DownloadOutcome::MonitorSilent;
         }},
        {"the register read",
         [](DownloadObserver& o) {
             o.LinkOpened();
             o.ShowMessageBox("the device did not answer the register read", "Error");
             return DownloadOutcome::PrepareFailed;
         }},
        {"the loader",
         [](DownloadObserver& o) {
             o.LinkOpened();
             o.ShowMessageBox("Unable to init XModem", "Error");
             return DownloadOutcome::UploadFailed;
         }},
        {"the page stream, its time left behind",
         [](DownloadObserver& o) {
             o.LinkOpened();
             o.SetProgressMax(512);
             o.SetProgressPosition(100);
             o.SetStatus("sent 25/128KB");
             o.ShowMessageBox("timeout waiting for ACK", "Error");
             o.SetStatus("sent in 12 seconds");
             return DownloadOutcome::StreamFailed;
         }},
        {"an image that cannot be read",
         [](DownloadObserver&) -> DownloadOutcome {
             throw ImageReadError("cannot open /os.bin: Permission denied");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeForm f;
        f.Form.FormCreate();
        f.ComboBox4.SetText("/os.bin");
        f.Download = [](DownloadObserver& observer) {
            observer.LinkOpened();
            observer.SetProgressMax(512);
            observer.SetProgressPosition(511);
            observer.SetStatus("sent in 12 seconds");
            return DownloadOutcome::Done;
        };
        f.Form.Button15Click();
        ASSERT_EQ(f.Label33.Caption, "sent in 12 seconds");
        ASSERT_EQ(f.ProgressBar3.Position, 512) << "the bar full once the image is sent";

        f.Download = c.fail;
        f.Form.Button15Click();
        EXPECT_EQ(f.Label33.Caption, "download failed");
        EXPECT_EQ(f.ProgressBar3.Position, 0);
        EXPECT_EQ(f.Application.Boxes.size() + f.Application.Reports.size(), 1u);
        EXPECT_TRUE(f.Button15.Enabled);
    }
}

// Under each failure's box text, the lines lumetra-cli prints under the same message: the window
// gives them its own port and file, and its port list tells whether a lost pipe's emulator is
// still there.
TEST(Form1Download, EachFailureBoxSaysUnderItsTextWhatFailedAndWhatToDo) {
    const fs::path folder =
        fs::temp_directory_path() / ("lumetra-form1-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const std::string small = (folder / "small.bin").string();
    std::ofstream(small, std::ios::binary) << std::string(1000, 'x');
    const auto lost = [](DownloadOutcome outcome) {
        DownloadResult result(outcome);
        result.PortLost = true;
        return result;
    };
    DownloadResult refused(DownloadOutcome::StreamFailed);
    refused.Stream = StreamResult{StreamEnd::Refused, 100};
    const std::string recover = "reset the calculator into its boot monitor and flash again";

    struct Case {
        const char* name;
        std::string file;
        DownloadResult failure;
        bool stillListed;  // the port list still shows the port when the box comes
        std::string cause;
    } cases[] = {
        {"an empty file box", "", DownloadOutcome::FileMissing, true,
         "the file box is empty: type the image's path, choose it with Browse or drop it on the "
         "window"},
        {"a folder", folder.string(), DownloadOutcome::FileMissing, true,
         folder.string() + " is a folder: name the image file in it"},
        {"the image's own size", small, DownloadOutcome::ImageSize, true,
         small + " holds 1,000 bytes; an image holds 130,817 to 131,072 bytes (512 pages of 256)"},
        {"a silent device", small, DownloadOutcome::MonitorSilent, true,
         "no answer from the boot monitor on QZ01 (3 attempts):\n"
         "  is the calculator in its boot monitor?\n"
         "  is QZ01 the calculator's port? the 'Connect to' box lists them\n"
         "  after an interrupted download, reset the calculator into its boot monitor first"},
        {"a pipe its emulator serves to another host", small, lost(DownloadOutcome::MonitorSilent),
         true,
         "QZ01 is held by another program: the emulator serves one host at a time; close the "
         "other program and try again"},
        {"a pipe whose emulator has gone", small, lost(DownloadOutcome::MonitorSilent), false,
         "the emulator closed QZ01 during the handshake: start it again; the 'Connect to' box "
         "lists the ports again every second"},
        {"a page rejected ten times", small, refused, true,
         "page 101 of 512 was rejected ten times (its check byte did not match): the flash is "
         "partly written\ncheck the cable, then " +
             recover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeForm f;
        f.Form.FormCreate();
        f.Ports = {"QZ01"};
        f.Form.Timer1Timer();
        f.ComboBox1.SetItemIndex(0);
        f.ComboBox4.SetText(c.file);
        if (!c.stillListed) {
            f.Ports = {};
        }
        f.Download = [&](DownloadObserver& observer) {
            observer.ShowFailure("the system's text", "Error", c.failure);
            observer.ShowMessageBox("a message of no failure", "Error");
            return c.failure.Outcome;
        };
        f.Form.Button15Click();
        EXPECT_THAT(f.Application.Boxes,
                    ElementsAre("Error: the system's text", "Error: a message of no failure"));
        EXPECT_THAT(f.Application.Causes, ElementsAre(c.cause, ""));
    }
    fs::remove_all(folder);
}

TEST(Form1Download, ReportsReachTheWindowsControlsInsideTheLock) {
    FakeForm f;
    f.Form.FormCreate();
    f.Ports = {"QZ1"};
    f.Form.Timer1Timer();
    f.ComboBox1.SetItemIndex(0);
    f.ComboBox4.SetItems({"C:\\IMG.BIN", "/b.bin"});
    f.ComboBox4.SetText("typed");
    f.Log.clear();

    f.Download = [&](DownloadObserver& observer) {
        f.Log.push_back("download");
        observer.SetStatus("status");
        observer.SetProgressMax(512);
        observer.SetProgressPosition(7);
        observer.ShowMessageBox("Unable to connect", "Error");
        f.Log.push_back(f.Label33.Caption + " " + std::to_string(f.ProgressBar3.Max) + " " +
                        std::to_string(f.ProgressBar3.Position));
        return DownloadOutcome::MonitorSilent;
    };
    f.Form.Button15Click();

    EXPECT_EQ(f.Request.PortName, "QZ1");
    EXPECT_EQ(f.Request.ImagePath, "typed");
    EXPECT_THAT(f.Log,
                ElementsAre("ComboBox1.enabled=0", "Button1.enabled=0", "Button14.enabled=0",
                            "Button15.enabled=0", "ComboBox4.enabled=0", "download", "status 512 7",
                            "ComboBox1.enabled=1", "Button1.enabled=1", "Button14.enabled=1",
                            "Button15.enabled=1", "ComboBox4.enabled=1", "Button15.focus"));
    EXPECT_EQ(f.Label33.Caption, "download failed") << "the failure's last word";
    EXPECT_EQ(f.ProgressBar3.Max, 512);
    EXPECT_THAT(f.Application.Boxes, ElementsAre("Error: Unable to connect"));
    EXPECT_THAT(f.ComboBox4.Items, ElementsAre("C:\\IMG.BIN", "/b.bin"))
        << "no link, no change to the history";
}

// After a failure's box is gone, its message and the lines under it stay on the status line's
// details, until the next download starts; a download that sent the image leaves none.
TEST(Form1Download, AFailuresLinesStayUnderTheStatusLineUntilTheNextDownload) {
    FakeForm f;
    f.Form.FormCreate();
    f.ComboBox4.SetText("/img/missing.bin");
    f.Download = [](DownloadObserver& observer) {
        observer.ShowFailure("Can not find the file", "error", DownloadOutcome::FileMissing);
        return DownloadOutcome::FileMissing;
    };
    f.Form.Button15Click();
    ASSERT_EQ(f.Application.Boxes.size(), 1u);
    EXPECT_EQ(f.Label33.Caption, "download failed");
    EXPECT_EQ(f.Label33.Details, "Can not find the file\n" + f.Application.Causes.at(0));
    EXPECT_NE(f.Label33.Details.find("/img/missing.bin"), std::string::npos) << f.Label33.Details;

    std::string detailsWhileRunning = "unset";
    f.Download = [&](DownloadObserver& observer) {
        f.Application.Send([&] { detailsWhileRunning = f.Label33.Details; });
        return StreamingDownload(observer);
    };
    f.Form.Button15Click();
    EXPECT_EQ(detailsWhileRunning, "") << "gone once the next download starts";
    EXPECT_EQ(f.Label33.Details, "");
    EXPECT_EQ(f.ProgressBar3.Position, 512);
}

// Each step of a download on the status line in the reader's language, from the download's own
// thread; in English each is the window's own text, byte for byte. A download that ends well
// leaves its last step's text standing, so each step is the last of a download of its own.
TEST(Form1Download, EachStepOnTheStatusLineInTheReadersLanguage) {
    struct Step {
        std::optional<DownloadPhase> phase;  // none: the port is being opened
        int attempt;
    };
    const Step steps[] = {{std::nullopt, 0},
                          {DownloadPhase::WakingMonitor, 2},
                          {DownloadPhase::PreparingDevice, 1},
                          {DownloadPhase::UploadingLoader, 1},
                          {DownloadPhase::StreamingPages, 1}};
    struct Case {
        const char* language;
        std::array<const char*, std::size(steps)> texts;
    } cases[] = {
        {"en",
         {"opening QZ1", "waking the calculator (attempt 2 of 3)", "preparing the calculator",
          "uploading the flash loader", "starting the flash loader"}},
        {"fr",
         {"ouverture de QZ1", "réveil de la calculatrice (tentative 2 sur 3)",
          "préparation de la calculatrice", "envoi du chargeur flash",
          "démarrage du chargeur flash"}},
        {"de",
         {"QZ1 wird geöffnet", "Taschenrechner wird geweckt (Versuch 2 von 3)",
          "Taschenrechner wird vorbereitet", "Flash-Ladeprogramm wird hochgeladen",
          "Flash-Ladeprogramm wird gestartet"}},
        {"es",
         {"abriendo QZ1", "despertando la calculadora (intento 2 de 3)",
          "preparando la calculadora", "enviando el cargador de flash",
          "iniciando el cargador de flash"}},
    };
    struct EnglishAfterwards {
        ~EnglishAfterwards() { UseLanguage(Language()); }
    } englishAfterwards;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        UseLanguage(Language::Best({c.language}));
        ASSERT_EQ(ReaderLanguage().Code(), c.language);
        FakeForm f;
        f.Form.FormCreate();
        f.Ports = {"QZ1"};
        f.Form.Timer1Timer();
        f.ComboBox1.SetItemIndex(0);
        for (std::size_t i = 0; i < std::size(steps); ++i) {
            f.Download = [&](DownloadObserver& observer) {
                if (steps[i].phase) {
                    observer.PhaseStarted(*steps[i].phase, steps[i].attempt);
                }
                return DownloadOutcome::Done;
            };
            f.Form.Button15Click();
            EXPECT_EQ(f.Label33.Caption, c.texts[i]);
        }
    }
}

// The image is compared whole and without regard to case: c:\img.bin removes C:\IMG.BIN and is
// added last in its own spelling, while b.bin does not match /b.bin and makes a third entry.
TEST(Form1Download, TheImageGoesLastInTheHistoryOnceTheLinkIsOpen) {
    struct Case {
        const char* name;
        std::string image;
        TStringList history;  // afterwards
    } cases[] = {
        {"an entry in another letter case is replaced", "c:\\img.bin", {"/b.bin", "c:\\img.bin"}},
        {"whole names only", "b.bin", {"C:\\IMG.BIN", "/b.bin", "b.bin"}},
        {"already last", "/b.bin", {"C:\\IMG.BIN", "/b.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeForm f;
        f.Form.FormCreate();
        f.ComboBox4.SetItems({"C:\\IMG.BIN", "/b.bin"});
        f.ComboBox4.SetText(c.image);
        f.Download = [&](DownloadObserver& observer) {
            observer.LinkOpened();
            // Checked inside the download, so a history updated only after its return would fail.
            EXPECT_THAT(f.ComboBox4.Items, ElementsAreArray(c.history)) << "moved at once";
            return DownloadOutcome::MonitorSilent;
        };
        f.Form.Button15Click();
        EXPECT_THAT(f.ComboBox4.Items, ElementsAreArray(c.history));
        EXPECT_EQ(f.ComboBox4.Text(), c.image) << "the history leaves the edit text";
    }
}

TEST(Form1Browse, ChosenFileGoesIntoTheFileBoxAndCancelChangesNothing) {
    FakeForm f;
    f.Form.FormCreate();
    f.ComboBox4.SetItems({"/a.bin"});
    f.ComboBox4.SetText("/typed.bin");

    // No answer is set, which the dialog returns as a cancel; the text typed before must stay.
    f.Form.Button14Click();
    EXPECT_EQ(f.ComboBox4.Text(), "/typed.bin");

    f.OpenDialog1.Answer = "/home/u/images/os.bin";
    f.Form.Button14Click();
    EXPECT_EQ(f.ComboBox4.Text(), "/home/u/images/os.bin");
    EXPECT_THAT(f.ComboBox4.Items, ElementsAre("/a.bin"));
    EXPECT_THAT(f.OpenDialog1.Shown, ElementsAre("*.bin", "*.bin"));
}

TEST(Form1Drop, ADroppedFileFillsTheFileBoxAsIfTypedButNotDuringADownload) {
    FakeForm f;
    f.Form.FormCreate();
    f.ComboBox4.SetItems({"/a.bin"});
    f.ComboBox4.SetText("/typed.bin");

    f.Form.FileDropped("/home/u/Downloads/os 1.2.bin");
    EXPECT_EQ(f.ComboBox4.Text(), "/home/u/Downloads/os 1.2.bin");
    EXPECT_THAT(f.ComboBox4.Items, ElementsAre("/a.bin")) << "the history is not changed";

    bool acceptedDuringDownload = true;
    f.Download = [&](DownloadObserver& observer) {
        f.Application.Send([&] {
            acceptedDuringDownload = f.Form.AcceptsDroppedFile();
            f.Form.FileDropped("/other.bin");
        });
        return StreamingDownload(observer);
    };
    f.Form.Button15Click();
    EXPECT_FALSE(acceptedDuringDownload);
    EXPECT_EQ(f.ComboBox4.Text(), "/home/u/Downloads/os 1.2.bin");
    EXPECT_TRUE(f.Form.AcceptsDroppedFile());
}
