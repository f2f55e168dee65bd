// The device IDs Windows gives for the devices behind COM ports, read on any system.
#include <gtest/gtest.h>

#include "cli/ports/hardware_id.h"

using namespace lumetra;

namespace {

struct IdCase {
    const char* id;
    DeviceBus bus;
    const char* vid;
    const char* pid;
    const char* serial;
};

const IdCase Cases[] = {
    // FTDI FT232R under Windows' own USB serial driver, and under FTDI's bus driver, whose
    // channel letter A is not part of the serial number.
    {R"(USB\VID_0403&PID_6001\A50285BI)", DeviceBus::Usb, "0403", "6001", "A50285BI"},
    {R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", DeviceBus::Usb, "0403", "6001", "A50285BI"},
    // The second channel of an FT2232H; a serial number that ends in A in the USB form stays.
    {R"(FTDIBUS\VID_0403+PID_6010+FT5Q2WXYB\0000)", DeviceBus::Usb, "0403", "6010", "FT5Q2WXY"},
    {R"(USB\VID_0403&PID_6015\DA00AAAA)", DeviceBus::Usb, "0403", "6015", "DA00AAAA"},
    // FTDI's bus without a serial number: the instance Windows made up, no letter to take off.
    {R"(FTDIBUS\VID_0403+PID_6001+5&2A1B3C4D&0&2\0000)", DeviceBus::Usb, "0403", "6001", ""},
    // CH340 and PL2303 have no serial number: Windows makes up the instance.
    {R"(USB\VID_1A86&PID_7523\5&2A1B3C4D&0&2)", DeviceBus::Usb, "1a86", "7523", ""},
    {R"(USB\VID_067B&PID_2303\6&1F0E2D3C&0&1)", DeviceBus::Usb, "067b", "2303", ""},
    {R"(USB\VID_10C4&PID_EA60\0001)", DeviceBus::Usb, "10c4", "ea60", "0001"},
    // A CDC ACM interface of a composite device: the instance is the parent's, never a serial.
    {R"(USB\VID_2341&PID_8036&MI_00\6&3A1B2C4D&0&0000)", DeviceBus::Usb, "2341", "8036", ""},
    {R"(usb\vid_2e8a&pid_000a&mi_00\7&1a2b3c&0&0000)", DeviceBus::Usb, "2e8a", "000a", ""},
    // Hardware and compatible IDs: the bus and the IDs, no instance.
    {R"(USB\VID_1A86&PID_7523&REV_0264)", DeviceBus::Usb, "1a86", "7523", ""},
    {R"(USB\Class_02&SubClass_02&Prot_01)", DeviceBus::Usb, "", "", ""},
    {R"(USB\VID_12&PID_XYZW\0001)", DeviceBus::Usb, "", "", ""},
    {R"(ACPI\PNP0501\1)", DeviceBus::BuiltIn, "", "", ""},
    {R"(*PNP0501)", DeviceBus::BuiltIn, "", "", ""},
    {R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\7&2B3C4D&0&000000000000_00000001)",
     DeviceBus::Bluetooth, "", "", ""},
    {R"(ROOT\PORTS\0000)", DeviceBus::Other, "", "", ""},
    {R"(com0com\port\CNCA0)", DeviceBus::Other, "", "", ""},
    {"", DeviceBus::Other, "", "", ""},
};

TEST(HardwareId, EachFormGivesItsBusIdsAndSerialNumber) {
    for (const IdCase& c : Cases) {
        const DeviceIdentity identity = ParseDeviceId(c.id);
        EXPECT_EQ(identity.Bus, c.bus) << c.id;
        EXPECT_EQ(identity.VendorId, c.vid) << c.id;
        EXPECT_EQ(identity.ProductId, c.pid) << c.id;
        EXPECT_EQ(identity.SerialNumber, c.serial) << c.id;
    }
}

}  // namespace

// An interface of a composite device has the serial number of its parent, the USB device, as on
// Linux; a parent of another vendor or product, or none, gives it none.
TEST(HardwareId, AnInterfaceTakesItsParentsSerialNumber) {
    const char* const arduino = R"(USB\VID_2341&PID_8036&MI_00\6&3A1B2C4D&0&0000)";
    struct Case {
        const char *id, *parentId, *serial;
    } cases[] = {
        {arduino, R"(USB\VID_2341&PID_8036\85736323838351F0E1C1)", "85736323838351F0E1C1"},
        {R"(usb\vid_2e8a&pid_000a&mi_00\7&1a2b3c&0&0000)", R"(USB\VID_2E8A&PID_000A\E6614103E7)",
         "E6614103E7"},
        // A device without a serial number: Windows made up its parent's instance too.
        {arduino, R"(USB\VID_2341&PID_8036\5&1B2C3D4E&0&3)", ""},
        {arduino, R"(USB\VID_2341&PID_8037\85736323838351F0E1C1)", ""},
        {arduino, R"(USB\ROOT_HUB30\4&2A1B3C4D&0&0)", ""},
        {arduino, "", ""},
        // Not an interface: its own instance, whatever the parent.
        {R"(USB\VID_0403&PID_6001\A50285BI)", R"(USB\VID_0403&PID_6001\OTHER)", "A50285BI"},
    };
    for (const Case& c : cases) {
        const DeviceIdentity identity = ParseDeviceId(c.id, c.parentId);
        EXPECT_EQ(identity.Bus, DeviceBus::Usb) << c.id;
        EXPECT_EQ(identity.SerialNumber, c.serial) << c.id << " under " << c.parentId;
    }
}
