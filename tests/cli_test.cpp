// lumetra-cli's own pieces: the bar's fit, the permission hint, the port descriptions and the
// default port, the live-pipe check, when an interrupt stops a download, and the status of a
// failure of lumetra-cli itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "cli/commands/command_line.h"
#include "cli/fleet/fleet_sink.h"
#include "cli/fleet/live_lines.h"
#include "cli/output/cli_observer.h"
#include "cli/output/download_log.h"
#include "cli/output/port_listing.h"
#include "cli/output/progress_line.h"
#include "cli/output/progress_mode.h"
#include "cli/ports/port_catalog.h"
#include "cli/ports/port_match.h"
#include "diagnosis/diagnosis.h"
#include "diagnosis/latency_hint.h"
#include "diagnosis/modem_probe.h"
#include "diagnosis/permission_hint.h"
#include "link/pipe_directory.h"
#include "link/serial_node.h"
#include "support/pipe_device.h"

using namespace lumetra;
namespace fs = std::filesystem;

TEST(ProgressLine, FieldsDropOutUntilTheLineFits) {
    struct Case {
        int width;
        std::vector<std::string> shown, dropped;
    } cases[] = {
        {120, {"[#", "216/512 pages", "54/128KB", "KB/s", "s left"}, {}},
        {60, {"[#", "216/512 pages", "54/128KB", "KB/s"}, {"s left"}},
        {45, {"[#", "216/512 pages", "54/128KB"}, {"KB/s", "s left"}},
        {30, {"[#", "216/512 pages"}, {"KB", "s left"}},
        {20, {"216/512 pages"}, {"[", "KB"}},
        {10, {"216/512"}, {"pages"}},
        {4, {"216/"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string line = ProgressLine(216, 512, 5.0, c.width);
        EXPECT_LE(static_cast<int>(line.size()), c.width) << line;
        for (const std::string& field : c.shown) {
            EXPECT_NE(line.find(field), std::string::npos) << line;
        }
        for (const std::string& field : c.dropped) {
            EXPECT_EQ(line.find(field), std::string::npos) << line;
        }
    }
    // The bar's share follows the pages: half of it filled at page 256.
    const std::string half = ProgressLine(256, 512, 5.0, 60);
    const auto inside = half.substr(1, half.find(']') - 1);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), '#'), static_cast<long>(inside.size() / 2));
}

TEST(PermissionHint, NamesTheNodeAndSuggestsOnlyAGroupThatOpensIt) {
    const unsigned me = 1000;
    struct Case {
        const char* name;
        NodeAccess node;
        std::vector<std::string> said, unsaid;
        GroupMembership group = GroupMembership::Outside;
        FrontEnd speaker = FrontEnd::CommandLine;
    } cases[] = {
        {"a dialout port",
         {0, 20, 0660, "root", "dialout"},
         {"permission denied on /dev/ttyUSB0 (owner root, group dialout, mode 0660)",
          "join the group 'dialout'", "sudo usermod -aG dialout $USER"},
         {"only root"}},
        {"a dialout port, the group given since the login",
         {0, 20, 0660, "root", "dialout"},
         {"permission denied on /dev/ttyUSB0 (owner root, group dialout, mode 0660)",
          "you were added to the group 'dialout' after you logged in: log out and in again"},
         {"join", "usermod"},
         GroupMembership::JoinedSinceLogin},
        {"a dialout port the process has the group of: a policy refuses it",
         {0, 20, 0660, "root", "dialout"},
         {"permission denied on /dev/ttyUSB0 (owner root, group dialout, mode 0660) although you "
          "are in the group 'dialout'",
          "something around lumetra-cli refuses the port", "a service's device policy"},
         {"join", "usermod", "log out"},
         GroupMembership::Member},
        {"root's alone",
         {0, 0, 0600, "root", "root"},
         {"only root can open /dev/ttyUSB0 (owner root, group root, mode 0600)",
          "run lumetra-cli as root", "have a udev rule give the port a group"},
         {"join"}},
        {"root's alone, refused to the window",
         {0, 0, 0600, "root", "root"},
         {"run lumetra as root"},
         {"lumetra-cli"},
         GroupMembership::Outside,
         FrontEnd::Window},
        {"root's pseudo-terminal: no udev rule ever sees it",
         {0, 0, 0600, "root", "root", true},
         {"only root can open", "start the program that serves the pseudo-terminal as yourself"},
         {"udev", "join"}},
        {"root's group is no group to join",
         {0, 0, 0660, "root", "root"},
         {"only root can open"},
         {"join"}},
        {"a group that may only write",
         {0, 20, 0620, "root", "dialout"},
         {"only root can open", "mode 0620"},
         {"join"}},
        {"another user's pseudo-terminal",
         {1001, 5, 0620, "alice", "tty"},
         {"/dev/ttyUSB0 belongs to alice (owner alice, group tty, mode 0620)",
          "only alice and root can open it"},
         {"join"}},
        {"one's own node without read and write",
         {me, 1000, 0200, "me", "me"},
         {"chmod u+rw /dev/ttyUSB0"},
         {"join", "only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hint = PermissionHint("/dev/ttyUSB0", c.node, me, c.group, c.speaker);
        for (const std::string& text : c.said) {
            EXPECT_NE(hint.find(text), std::string::npos) << hint;
        }
        for (const std::string& text : c.unsaid) {
            EXPECT_EQ(hint.find(text), std::string::npos) << hint;
        }
    }
}

class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumetra-sysfs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "class/tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A tty whose device folder is `device` (under devices/), with attribute files in `files`.
    void Tty(const std::string& name, const std::string& device,
             const std::vector<std::pair<std::string, std::string>>& files) {
        fs::create_directories(root_ / "devices" / device);
        fs::create_directories(root_ / "class/tty" / name);
        fs::create_directory_symlink(root_ / "devices" / device,
                                     root_ / "class/tty" / name / "device");
        for (const auto& [path, text] : files) {
            std::ofstream(root_ / "devices" / path) << text << "\n";
        }
    }
    std::string ClassTty() const { return (root_ / "class/tty").string(); }

    fs::path root_;
};

TEST_F(FakeSysfs, UsbAdaptersAreDescribedFromTheirDeviceAndTheRestAreBuiltIn) {
    Tty("ttyUSB0", "pci0/usb1/1-2/1-2:1.0/ttyUSB0",
        {{"pci0/usb1/1-2/idVendor", "0403"},
         {"pci0/usb1/1-2/idProduct", "6001"},
         {"pci0/usb1/1-2/manufacturer", "FTDI"},
         {"pci0/usb1/1-2/product", "FT232R USB UART"},
         {"pci0/usb1/1-2/serial", "A6008isP"},
         {"pci0/usb1/idVendor", "1d6b"}});
    Tty("ttyACM0", "pci0/usb1/1-3/1-3:1.0",
        {{"pci0/usb1/1-3/idVendor", "2341"}, {"pci0/usb1/1-3/idProduct", "0043"}});
    Tty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", {});

    const PortEntry usb = DescribeSerialPort("ttyUSB0", ClassTty());
    EXPECT_EQ(usb.Kind, PortKind::UsbSerial);
    EXPECT_EQ(Describe(usb),
              "USB serial adapter: FTDI FT232R USB UART, 0403:6001, serial A6008isP");
    const PortEntry acm = DescribeSerialPort("ttyACM0", ClassTty());
    EXPECT_EQ(Describe(acm), "USB serial adapter: 2341:0043") << "the nearest device, not the hub";
    const PortEntry builtIn = DescribeSerialPort("ttyS0", ClassTty());
    EXPECT_EQ(Describe(builtIn), "built-in serial port");

    const std::vector<PortEntry> entries = {builtIn, usb, {"QZ01", PortKind::Pipe}};
    EXPECT_EQ(PortTable(entries),
              "ttyS0    built-in serial port\n"
              "ttyUSB0  USB serial adapter: FTDI FT232R USB UART, 0403:6001, serial A6008isP  "
              "--match 0403:6001:A6008isP\n"
              "QZ01     emulator pipe\n");
    const auto json = nlohmann::json::parse(PortsJson(entries));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[1], nlohmann::json({{"port", "ttyUSB0"},
                                       {"kind", "usb"},
                                       {"description", Describe(usb)},
                                       {"manufacturer", "FTDI"},
                                       {"product", "FT232R USB UART"},
                                       {"vid", "0403"},
                                       {"pid", "6001"},
                                       {"serial", "A6008isP"},
                                       {"match", "0403:6001:A6008isP"}}));
    EXPECT_EQ(json[2]["kind"], "pipe");
    const PortEntry bluetooth{"COM5", PortKind::Bluetooth};
    EXPECT_EQ(
        nlohmann::json::parse(PortsJson({bluetooth}))[0],
        nlohmann::json(
            {{"port", "COM5"}, {"kind", "bluetooth"}, {"description", "Bluetooth serial port"}}));
}

namespace {

// The words a POSIX shell makes of `text`, as a program started by it would get them.
std::vector<std::string> ShellWords(const std::string& text) {
    FILE* shell = ::popen(("printf '%s\\0' " + text).c_str(), "r");
    std::string out;
    char buffer[256];
    for (std::size_t n;
         shell != nullptr && (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
        out.append(buffer, n);
    }
    if (shell != nullptr) {
        ::pclose(shell);
    }
    std::vector<std::string> words;
    for (std::size_t start = 0, end; (end = out.find('\0', start)) != out.npos; start = end + 1) {
        words.push_back(out.substr(start, end - start));
    }
    return words;
}

}  // namespace

// A serial number is what the device says: the --match that `ports` suggests for it, pasted
// into a shell, runs nothing and chooses that adapter; LUMETRA_MATCH takes such a serial in
// quotes.
TEST_F(FakeSysfs, TheSuggestedMatchOfAnySerialIsQuotedAndChoosesItsAdapter) {
    const fs::path touched = root_ / "touched";
    const std::string serials[] = {
        "A1 $(touch " + touched.string() + ")",
        "A1 `touch " + touched.string() + "`;B",
        "it's, \"mine\" *",
        "A6008isP",
    };
    for (const std::string& serial : serials) {
        SCOPED_TRACE(serial);
        fs::remove_all(root_ / "devices");
        fs::remove_all(root_ / "class/tty");
        Tty("ttyUSB0", "pci0/usb1/1-2/1-2:1.0/ttyUSB0",
            {{"pci0/usb1/1-2/idVendor", "0403"},
             {"pci0/usb1/1-2/idProduct", "6001"},
             {"pci0/usb1/1-2/serial", serial}});
        Tty("ttyUSB1", "pci0/usb1/1-3/1-3:1.0/ttyUSB1",
            {{"pci0/usb1/1-3/idVendor", "0403"},
             {"pci0/usb1/1-3/idProduct", "6001"},
             {"pci0/usb1/1-3/serial", "A1"}});
        const std::vector<PortEntry> entries = {DescribeSerialPort("ttyUSB0", ClassTty()),
                                                DescribeSerialPort("ttyUSB1", ClassTty())};
        const std::string table = PortTable(entries);
        const std::size_t at = table.find("--match ");
        ASSERT_NE(at, std::string::npos) << table;
        const std::string suggestion = table.substr(at, table.find('\n', at) - at);

        const std::vector<std::string> words = ShellWords(suggestion);
        EXPECT_FALSE(fs::exists(touched)) << suggestion;
        ASSERT_EQ(words.size(), 2u) << suggestion;
        EXPECT_EQ(words[0], "--match");
        const auto match = ParsePortMatch(words[1]);
        ASSERT_TRUE(match.has_value()) << words[1];
        EXPECT_EQ(MatchingPorts(entries, {*match}), std::vector<std::string>{"ttyUSB0"})
            << suggestion;
    }
}

TEST(PortMatch, MatchListsKeepQuotedSpacesAndCommas) {
    struct Case {
        const char* list;
        std::optional<std::vector<std::string>> items;
    } cases[] = {
        {" 0403:6001, 1a86:7523:*,,2341:0043\t",
         std::vector<std::string>{"0403:6001", "1a86:7523:*", "2341:0043"}},
        {"0403:6001:'A1 B,2' 1a86:7523", std::vector<std::string>{"0403:6001:A1 B,2", "1a86:7523"}},
        {"\"0403:6001:it's\",0403:6001:A\\ 1",
         std::vector<std::string>{"0403:6001:it's", "0403:6001:A 1"}},
        {"0403:6001:'$(x)'\"`y`\"", std::vector<std::string>{"0403:6001:$(x)`y`"}},
        {"''", std::vector<std::string>{""}},
        {"", std::vector<std::string>{}},
        {"0403:6001:'A1 B", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitMatchList(c.list), c.items) << c.list;
    }
}

TEST(DescribePort, AnAdapterThatTellsNothingOfItselfIsNamedFromTheTable) {
    struct Case {
        std::string manufacturer, product, vid, pid, description;
    };
    const std::vector<Case> cases = {
        {"", "", "0403", "6001", "USB serial adapter: FTDI FT232R, 0403:6001"},
        {"", "", "1A86", "7523", "USB serial adapter: CH340, 1A86:7523"},
        {"", "", "10c4", "ea60", "USB serial adapter: Silicon Labs CP210x, 10c4:ea60"},
        {"", "", "1234", "abcd", "USB serial adapter: 1234:abcd"},
        {"", "USB Serial", "067b", "2303", "USB serial adapter: USB Serial, 067b:2303"},
        {"FTDI", "", "0403", "6001", "USB serial adapter: FTDI, 0403:6001"},
    };
    for (const Case& c : cases) {
        PortEntry entry{"ttyUSB0", PortKind::UsbSerial};
        entry.Manufacturer = c.manufacturer;
        entry.Product = c.product;
        entry.VendorId = c.vid;
        entry.ProductId = c.pid;
        EXPECT_EQ(Describe(entry), c.description);
    }
}

TEST(PortMatch, ChoosesAdaptersByTheIdentityThatPortsShows) {
    PortEntry ftdi{"ttyUSB0", PortKind::UsbSerial}, ch340{"ttyUSB1", PortKind::UsbSerial},
        noSerial{"ttyACM0", PortKind::UsbSerial};
    ftdi.VendorId = "0403", ftdi.ProductId = "6001", ftdi.SerialNumber = "A6008isP";
    ch340.VendorId = "1A86", ch340.ProductId = "7523", ch340.SerialNumber = "x:1";
    noSerial.VendorId = "2341", noSerial.ProductId = "0043";
    const PortEntry pipe{"QZ01", PortKind::Pipe}, builtIn{"ttyS0", PortKind::BuiltIn};
    const std::vector<PortEntry> entries = {builtIn, ftdi, ch340, noSerial, pipe};
    EXPECT_EQ(Identity(ftdi), "0403:6001:A6008isP");
    EXPECT_EQ(Identity(ch340), "1a86:7523:x:1");
    EXPECT_EQ(Identity(noSerial), "2341:0043");
    EXPECT_EQ(Identity(pipe), "");

    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> chosen;
    } cases[] = {
        {{"0403:6001"}, {"ttyUSB0"}},
        {{"0403:6001:*"}, {"ttyUSB0"}},
        {{"0403:6001:A6008isP"}, {"ttyUSB0"}},
        {{"0403:6001:a6008isp"}, {}},  // a serial number is compared as the device tells it
        {{"1a86:7523:x:1"}, {"ttyUSB1"}},
        {{"1A86:7523"}, {"ttyUSB1"}},
        {{"2341:0043:*", "0403:6001"}, {"ttyUSB0", "ttyACM0"}},
        {{"2341:0043:123"}, {}},  // no serial number is not any serial number
        {{"ffff:ffff"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<PortMatch> matches;
        for (const std::string& text : c.texts) {
            const auto match = ParsePortMatch(text);
            ASSERT_TRUE(match.has_value()) << text;
            matches.push_back(*match);
        }
        EXPECT_EQ(MatchingPorts(entries, matches), c.chosen) << c.texts.front();
    }
    // Every identity `ports` shows chooses its own adapter.
    for (const PortEntry* entry : {&ftdi, &ch340, &noSerial}) {
        EXPECT_EQ(MatchingPorts(entries, {*ParsePortMatch(Identity(*entry))}),
                  std::vector<std::string>{entry->Name});
    }
    for (const char* bad : {"", "0403", "0403:", "0403:6001:", "403:6001", "04030:6001",
                            "0403:600g", "ttyUSB0", ":6001", "0403-6001"}) {
        EXPECT_FALSE(ParsePortMatch(bad).has_value()) << bad;
    }
}

// A pseudo-terminal of the test's own, for a port named through links.
class Pty {
  public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char name[64] = "";
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0) {
            slave_ = name;
        }
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { ::close(master_); }
    const std::string& Slave() const { return slave_; }

  private:
    int master_;
    std::string slave_;
};

// However a port is named, it is the device the name leads to: links are followed, and the
// device's sysfs name comes from its number, never from the name's last part.
TEST_F(FakeSysfs, APortIsTheDeviceItsNameLeadsTo) {
    const Pty pty, other;
    ASSERT_FALSE(pty.Slave().empty() || other.Slave().empty());
    const std::string cable = (root_ / "ttyCable").string();
    const std::string chain = (root_ / "usb-Lumetra_Cable-if00-port0").string();
    fs::create_symlink(pty.Slave(), cable);
    fs::create_symlink(cable, chain);

    for (const std::string& name : {pty.Slave(), cable, chain}) {
        SCOPED_TRACE(name);
        const std::optional<SerialNode> node = FindSerialNode(name);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ(node->Path, pty.Slave());
        EXPECT_TRUE(node->PseudoTerminal);
        EXPECT_EQ(node->Tty, "") << "sysfs knows no pty";
        EXPECT_EQ(Describe(DescribeNamedPort(name)), "pseudo-terminal");
        EXPECT_EQ(DescribeNamedPort(name).Name, name);
        EXPECT_TRUE(SamePort(name, pty.Slave()));
        EXPECT_FALSE(SamePort(name, other.Slave()));
    }
    EXPECT_FALSE(FindSerialNode((root_ / "none").string()).has_value());
    EXPECT_FALSE(FindSerialNode(ClassTty()).has_value()) << "a folder is no port";
    EXPECT_TRUE(SamePort("QZ01", "QZ01"));
    EXPECT_FALSE(SamePort("QZ01", "QZ02"));
    EXPECT_FALSE(SamePort("ttyLumetraNone1", "ttyLumetraNone2")) << "two names of nothing";

    // A by-id link to an adapter: its sysfs name by the device's number.
    Tty("ttyUSB3", "pci0/usb1/1-4/1-4:1.0/ttyUSB3",
        {{"pci0/usb1/1-4/idVendor", "0403"},
         {"pci0/usb1/1-4/idProduct", "6015"},
         {"pci0/usb1/1-4/serial", "DN05XYZ"}});
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const fs::path devChar = root_ / "dev/char";
    fs::create_directories(devChar);
    fs::create_symlink("../../devices/pci0/usb1/1-4/1-4:1.0/ttyUSB3/tty/ttyUSB3",
                       devChar / (std::to_string(::major(null.st_rdev)) + ":" +
                                  std::to_string(::minor(null.st_rdev))));
    const std::string byId = (root_ / "usb-FTDI_FT230X_Basic_UART_DN05XYZ-if00-port0").string();
    fs::create_symlink("/dev/null", byId);
    const std::optional<SerialNode> adapter = FindSerialNode(byId, devChar.string());
    ASSERT_TRUE(adapter.has_value());
    EXPECT_FALSE(adapter->PseudoTerminal);
    ASSERT_EQ(adapter->Tty, "ttyUSB3");
    EXPECT_EQ(Identity(DescribeSerialPort(adapter->Tty, ClassTty())), "0403:6015:DN05XYZ");
}

TEST(ChooseDefaultPort, TheOneLikelyPortNeverABuiltInOne) {
    const PortEntry s0{"ttyS0", PortKind::BuiltIn}, s1{"ttyS1", PortKind::BuiltIn},
        usb0{"ttyUSB0", PortKind::UsbSerial}, usb1{"ttyUSB1", PortKind::UsbSerial},
        pipe{"QZ01", PortKind::Pipe}, bluetooth{"COM5", PortKind::Bluetooth};
    struct Case {
        std::vector<PortEntry> entries;
        std::optional<std::string> chosen;
    } cases[] = {
        {{s0, usb0}, "ttyUSB0"},  {{s0, s1, pipe}, "QZ01"},     {{s0}, std::nullopt},
        {{s0, s1}, std::nullopt}, {{usb0, usb1}, std::nullopt}, {{usb0, pipe}, std::nullopt},
        {{}, std::nullopt},       {{bluetooth}, std::nullopt},  {{bluetooth, usb0}, "ttyUSB0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseDefaultPort(c.entries), c.chosen) << PortTable(c.entries);
    }
    // --all and watch take every USB adapter and pipe, in the list's order, never a built-in
    // port, a Bluetooth port or one the system says nothing about.
    const PortEntry serial{"ttyACM0", PortKind::Serial};
    EXPECT_EQ(CalculatorPorts({s0, usb1, serial, bluetooth, pipe, usb0}),
              (std::vector<std::string>{"ttyUSB1", "QZ01", "ttyUSB0"}));
}

// The hint comes only when enough answers were measured and they came late on average; its
// cost is what the lateness added up to; its remedy is the adapter's own command, and only
// where there is one: late answers on an emulator's line are the emulator's.
TEST(LatencyHint, OnlyForAnswersConsistentlyLateWithTheirCostAndTheRemedy) {
    const LatencySource ftdi{false,
                             "lower the adapter's latency timer to 1 ms: echo 1 | sudo tee "
                             "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer"};
    struct Case {
        ReplyLateness late;
        bool hint;
    } cases[] = {
        {{0, 0}, false},   {{511, 0.25}, false}, {{511, 7.9}, false},
        {{15, 30}, false}, {{16, 8}, true},      {{511, 16.2}, true},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = LatencyHint(c.late, "ttyUSB0", ftdi);
        EXPECT_EQ(!lines.empty(), c.hint) << c.late.Replies << " at " << c.late.MeanMs;
        EXPECT_EQ(FiguresOf(c.late).Late, c.hint);
    }
    EXPECT_NEAR(FiguresOf({511, 16.2}).Seconds, 8.28, 0.01);
    const std::string held =
        "hint: the calculator's answers came 16.2 ms late on average: the adapter holds them "
        "back, which cost this download 8.3 s";
    EXPECT_EQ(LatencyHint({511, 16.2}, "ttyUSB0", ftdi),
              (std::vector<std::string>{held, "  " + ftdi.Remedy}));
    EXPECT_EQ(LatencyHint({511, 16.2}, "ttyUSB1", {false, ""}), std::vector<std::string>{held})
        << "no timer to lower: no command";
    EXPECT_EQ(LatencyHint({511, 16.2}, "/dev/pts/3", {true, ""}),
              std::vector<std::string>{
                  "hint: the calculator's answers came 16.2 ms late on average, which cost this "
                  "download 8.3 s: the emulator behind /dev/pts/3 is slow to answer, no adapter "
                  "holds them back"});

    // What a port is, for its late answers: a pipe's and a pty's are the emulator's; a device
    // without a latency timer in sysfs gets no command (/dev/null stands for a CP210x here).
    const Pty pty;
    struct Source {
        std::string port;
        bool emulator;
    } sources[] = {
        {"QZ01", true}, {pty.Slave(), true}, {"/dev/null", false}, {"ttyLumetraNone", false}};
    for (const Source& c : sources) {
        const LatencySource source = LatencySourceOf(c.port);
        EXPECT_EQ(source.Emulator, c.emulator) << c.port;
        EXPECT_EQ(source.Remedy, "") << c.port;
    }

    // doctor's reading of a timer: above 1 ms, its cost and the remedy.
    EXPECT_EQ(ReadingOf(1, ftdi.Remedy).Line, "the adapter's latency timer is 1 ms");
    EXPECT_FALSE(ReadingOf(1, ftdi.Remedy).Slow);
    EXPECT_EQ(ReadingOf(16, ftdi.Remedy).Line,
              "the adapter's latency timer is 16 ms: each page's reply waits up to that, up to 8 "
              "s a download; " +
                  ftdi.Remedy);
    EXPECT_TRUE(ReadingOf(2, ftdi.Remedy).Slow);
}

// A stream that failed on a port ModemManager may probe names it, with what to do; a port it
// leaves alone, or one pulled out, does not.
TEST(Diagnose, AFailedStreamOnAPortModemManagerMayProbeSaysSo) {
    const auto failedStream = [](bool portLost) {
        DownloadResult result(DownloadOutcome::StreamFailed);
        result.Stream = StreamResult{StreamEnd::NoAnswer, 100};
        result.PortLost = portLost;
        return result;
    };
    const DownloadResult stalled = failedStream(false), pulled = failedStream(true);
    struct Case {
        const DownloadResult& result;
        bool probes, hint;
    } cases[] = {{stalled, true, true}, {stalled, false, false}, {pulled, true, false}};
    for (const Case& c : cases) {
        FlashFacts facts{"ttyUSB0", "os.bin"};
        facts.ModemManagerProbes = c.probes;
        const Diagnosis diagnosis = Diagnose(c.result, facts);
        EXPECT_EQ(diagnosis.Status, 6);
        const bool hinted = diagnosis.Lines.back() ==
                            "hint: ModemManager runs and may open ttyUSB0 to probe it for a "
                            "modem, writing to the calculator on the way: " +
                                std::string(ModemManagerRemedy);
        EXPECT_EQ(hinted, c.hint) << diagnosis.Lines.back();
    }
}

TEST(PipeIsServed, OnlyWhileSomeoneListensOnTheSocket) {
    const lumetra::test::PipeFolder folder;
    EXPECT_FALSE(PipeIsServed("QZ01")) << "no socket at all";

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder.PipePath("QZ01");
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(PipeIsServed("QZ01")) << "bound, not yet listening";
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_TRUE(PipeIsServed("QZ01"));
    // An emulator that was killed leaves its socket behind.
    ::close(listener);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(PipeIsServed("QZ01"));
}

namespace {
Interrupts pending;
Interrupts Pending() {
    return pending;
}
}  // namespace

TEST(CliObserver, InterruptsStopAtOnceBeforeTheLoaderAndOnlyTheSecondCtrlCAfter) {
    struct Case {
        const char* name;
        bool loaderStarted;
        Interrupts interrupts;
        bool stops, warns;
    } cases[] = {
        {"nothing", true, {0, 0}, false, false},
        {"Ctrl-C before the loader", false, {1, 0}, true, false},
        {"SIGTERM before the loader", false, {0, 15}, true, false},
        {"first Ctrl-C in the stream", true, {1, 0}, false, true},
        {"second Ctrl-C in the stream", true, {2, 0}, true, false},
        {"SIGHUP in the stream", true, {0, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliObserver observer(SinkAlone(ProgressMode::None), "QZ01", Pending);
        pending = {};
        observer.PhaseStarted(DownloadPhase::WakingMonitor, 1);
        if (c.loaderStarted) {
            observer.PhaseStarted(DownloadPhase::StreamingPages, 1);
        }
        pending = c.interrupts;
        EXPECT_EQ(observer.StopRequested(), c.stops);
        EXPECT_EQ(observer.StopRequested(), c.stops) << "the same answer when asked again";
        EXPECT_EQ(observer.Said().size(), c.warns ? 2u : 0u) << "one warning, once";
    }
    EXPECT_EQ(InterruptedStatus({2, 0}), 130);
    EXPECT_EQ(InterruptedStatus({1, 15}), 143);
    EXPECT_EQ(InterruptedStatus({0, 1}), 129);
}

// On a terminal the block holds a line per device, in the order of their ports whenever each
// came, each step beginning in the same column.
TEST(FleetObserver, LiveLinesAreInTheOrderOfTheirPortsAndAligned) {
    pending = {};
    const std::vector<std::string> ports = {"/dev/pts/11", "QZ01", "/dev/pts/6", "/dev/pts/100"};
    std::string drawn;
    testing::internal::CaptureStderr();
    {
        LiveLines lines(true);
        std::vector<std::shared_ptr<CliObserver>> devices;
        std::vector<std::unique_ptr<LiveLines::Shown>> shown;
        for (const std::string& port : ports) {
            devices.push_back(std::make_shared<CliObserver>(
                FleetSink(ProgressMode::Bar, lines, port), port, Pending));
            devices.back()->PhaseStarted(DownloadPhase::PreparingDevice, 1);
            shown.push_back(std::make_unique<LiveLines::Shown>(lines, devices.back()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        drawn = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
    }
    testing::internal::GetCapturedStderr();
    // The last block drawn: what follows the last wipe.
    const std::string block = drawn.substr(drawn.rfind("\x1b[J") + 3);
    const std::string step = "preparing the device";
    EXPECT_EQ(block, "/dev/pts/6    " + step + "\n/dev/pts/11   " + step + "\n/dev/pts/100  " +
                         step + "\nQZ01          " + step + "\n")
        << drawn;
}

TEST(FleetObserver, LiveLinesFitTheirWidthAndTheFirstCtrlCWarnsOnceForAll) {
    LiveLines lines(false);
    CliObserver first(FleetSink(ProgressMode::Bar, lines, "/dev/pts/12"), "/dev/pts/12", Pending);
    CliObserver second(FleetSink(ProgressMode::Bar, lines, "QZ02"), "QZ02", Pending);
    pending = {};
    first.PhaseStarted(DownloadPhase::WakingMonitor, 1);
    second.PhaseStarted(DownloadPhase::StreamingPages, 1);
    second.SetProgressMax(512);
    second.SetProgressPosition(99);
    for (const int width : {100, 40, 16, 3}) {
        SCOPED_TRACE(width);
        for (const CliObserver* device : {&first, &second}) {
            const std::string line = device->LiveLine(width, 0);
            EXPECT_LE(static_cast<int>(line.size()), width) << line;
            EXPECT_EQ(line.rfind(device->Port().substr(0, static_cast<std::size_t>(width)), 0), 0u)
                << line;
        }
    }
    EXPECT_NE(first.LiveLine(100, 0).find("waking the boot monitor"), std::string::npos);
    EXPECT_NE(second.LiveLine(100, 0).find("100/512 pages"), std::string::npos);

    first.PhaseStarted(DownloadPhase::StreamingPages, 1);
    pending = {1, 0};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(first.StopRequested());
    EXPECT_FALSE(second.StopRequested());
    EXPECT_FALSE(first.StopRequested());
    first.Say("error: a line of its own");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("warning:"), said.rfind("warning:")) << said;
    EXPECT_NE(said.find("warning:"), std::string::npos) << said;
    EXPECT_NE(said.find("/dev/pts/12: error: a line of its own\n"), std::string::npos) << said;
    pending = {2, 0};
    EXPECT_TRUE(first.StopRequested());
    EXPECT_TRUE(second.StopRequested());
}

namespace {
// A command that fails as lumetra-cli itself may, outside any download.
class Failing : public Command {
  public:
    explicit Failing(std::function<void()> fail) : fail_(std::move(fail)) {}
    std::string Name() const override { return "fail"; }
    std::string Description() const override { return "Fails"; }
    PortNeed Ports() const override { return PortNeed::None; }
    void AddOptions(CLI::App&) override {}
    int Run(const PortOptions&) override {
        fail_();
        return 0;
    }

  private:
    std::function<void()> fail_;
};
}  // namespace

TEST(CommandLine, AFailureOfLumetraCliItselfEndsInStatus70WithAnErrorLine) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        std::string line;
    } cases[] = {
        {"no memory", [] { throw std::bad_alloc(); }, "error: std::bad_alloc\n"},
        // What std::thread raises when the system starts no more threads.
        {"a thread that cannot start",
         [] {
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again),
                 "cannot start the download");
         },
         "error: cannot start the download: " +
             std::make_error_code(std::errc::resource_unavailable_try_again).message() + "\n"},
        {"not even an exception", [] { throw 42; }, "error: an unknown failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Command>> commands;
        commands.push_back(std::make_unique<Failing>(c.fail));
        const char* const argv[] = {"lumetra-cli", "fail"};
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunCommandLine(commands, "lumetra-cli 0", 2, argv), 70);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// A download that failed in lumetra-cli itself has no end object worth the name: its line is
// written all the same. A log that cannot be written to is said once, and the downloads go on.
TEST(DownloadLog, EveryEndGetsItsLineAndAFullDiskIsSaidOnce) {
    const fs::path path = fs::temp_directory_path() / ("lumetra-log-" + std::to_string(::getpid()));
    {
        const auto log = DownloadLog::Open(path.string());
        ASSERT_NE(log, nullptr);
        log->Append(nlohmann::ordered_json(), "QZ01", "");
        log->Append({{"port", "QZ02"}, {"event", "end"}, {"status", 0}}, "QZ02", "0403:6001");
    }
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    fs::remove(path);
    const auto one = nlohmann::json::parse(first), two = nlohmann::json::parse(second);
    EXPECT_EQ(one["port"], "QZ01");
    EXPECT_EQ(one["identity"], nullptr);
    EXPECT_EQ(two["port"], "QZ02");
    EXPECT_EQ(two["identity"], "0403:6001");
    EXPECT_EQ(two["status"], 0);
    EXPECT_EQ(second.find("\"port\""), second.rfind("\"port\"")) << "one port: " << second;

    const auto full = DownloadLog::Open("/dev/full");
    ASSERT_NE(full, nullptr);
    testing::internal::CaptureStderr();
    full->Append({{"status", 0}}, "QZ01", "");
    full->Append({{"status", 0}}, "QZ02", "");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("error: cannot write to /dev/full"), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
}
