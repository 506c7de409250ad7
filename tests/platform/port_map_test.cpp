/*
 * Tests the mapping from Windows COM names to Linux serial devices. A name is turned into a number
 * from 1 to 256, and the number is looked up among the listed devices before the built-in default
 * is used. Entries come from the ports section of an INI object, from a file in the program folder
 * or from setDevice.
 */
#include "platform/ini_file.h"
#include "platform/port_map.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using platform::PortMap;

TEST(PortMap, UnlistedPortsAreTheBuiltInUarts)
{
    const PortMap map;
    // COM ports count from 1 and the ttyS devices from 0, so port n is ttyS(n-1): 12 gives ttyS11.
    // Outside 1 to 256 the path is empty.
    EXPECT_EQ(map.devicePath(1), "/dev/ttyS0");
    EXPECT_EQ(map.devicePath(12), "/dev/ttyS11");
    EXPECT_EQ(map.devicePath(256), "/dev/ttyS255");
    EXPECT_EQ(map.devicePath(0), "");
    EXPECT_EQ(map.devicePath(-3), "");
    EXPECT_EQ(map.devicePath(257), "");
}

TEST(PortMap, PortNames)
{
    // Case, a closing colon, the device prefix and leading zeros do not matter: COM007 is 7.
    const std::pair<const char*, int> good[] = {
        {"COM1", 1}, {"com3", 3}, {"Com12", 12}, {"COM3:", 3}, {"\\\\.\\COM10", 10}, {"COM256", 256}, {"COM007", 7},
    };
    for (const auto& [name, n] : good) EXPECT_EQ(PortMap::portNumber(name), n) << name;
    // The digits must follow at once and end the name, so a space, a sign or a letter after them
    // spoils it.
    const char* bad[] = {"", "COM", "COM0", "COM257", "COM-1", "COM1x", "LPT1", "COM 1", "/dev/ttyS0", "COM1234"};
    for (const char* name : bad) EXPECT_FALSE(PortMap::portNumber(name).has_value()) << name;

    const PortMap map;
    EXPECT_EQ(map.devicePath(std::string_view("com4")), "/dev/ttyS3");
    EXPECT_EQ(map.devicePath(std::string_view("PRN")), "");
}

TEST(PortMap, ReadsThePortsSection)
{
    platform::IniFile ini;
    ini.loadFromBytes(
        "; serial adapters of the bridge PC\r\n"
        "[Other]\r\n"
        "COM2=/dev/wrong\r\n"
        "[ports]\r\n"
        "COM1=/dev/ttyUSB0\r\n"
        "com5 = /dev/serial/by-id/usb-FTDI-if00-port0 \r\n"
        "Com7=\r\n"
        "COM8=ttyUSB1\r\n"
        "COM0=/dev/ttyUSB9\r\n"
        "LPT1=/dev/lp0\r\n");
    const PortMap map = PortMap::fromIni(ini);
    EXPECT_EQ(map.devicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(map.devicePath(2), "/dev/ttyS1");  // other sections do not count
    EXPECT_EQ(map.devicePath(5), "/dev/serial/by-id/usb-FTDI-if00-port0");
    EXPECT_EQ(map.devicePath(7), "/dev/ttyS6");  // empty value: default
    EXPECT_EQ(map.devicePath(8), "/dev/ttyS7");  // relative value: refused
    // COM1 and COM5 count. The empty and the relative value, port 0 and the LPT name are not
    // listed.
    EXPECT_EQ(map.listed().size(), 2u);
}

TEST(PortMap, ReadsPortsIniOfTheProgramFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A missing file is no error; the map is just empty.
    EXPECT_EQ(PortMap(dir.path()).devicePath(3), "/dev/ttyS2");  // no file

    QFile file(dir.filePath("Ports.INI"));  // found whatever its case
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[PORTS]\nCOM3=/dev/ttyACM0\n");
    file.close();
    const PortMap map(dir.path());
    EXPECT_EQ(map.devicePath(3), "/dev/ttyACM0");
    EXPECT_EQ(map.devicePath(4), "/dev/ttyS3");
}

TEST(PortMap, SetDevice)
{
    PortMap map;
    EXPECT_TRUE(map.setDevice(2, "/dev/pts/7"));
    EXPECT_EQ(map.devicePath(2), "/dev/pts/7");
    EXPECT_FALSE(map.setDevice(2, "pts/7"));
    EXPECT_FALSE(map.setDevice(0, "/dev/x"));
    // Refused calls leave the earlier entry in place.
    EXPECT_EQ(map.devicePath(2), "/dev/pts/7");
    // An empty device removes the entry, which brings the default back.
    EXPECT_TRUE(map.setDevice(2, ""));
    EXPECT_EQ(map.devicePath(2), "/dev/ttyS1");
}
