#include <gtest/gtest.h>

#include "protocol/loader_image.h"
#include "protocol/xmodem.h"
#include "support/fake_observer.h"
#include "support/scripted_link.h"

using namespace lumetra;
using lumetra::test::Message;
using lumetra::test::ScriptedLink;

namespace {

constexpr std::uint8_t ACK = 0x06, NAK = 0x15;

// The receiver's own CRC, written from the definition a byte at a time over a 16-bit register
// widened to 32 bits, so that a shared mistake with the sender's loop is unlikely.
std::uint32_t ReceiverCrc(const std::string& bytes) {
    std::uint32_t reg = 0;
    for (unsigned char byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            // The mask drops the higher message bits that the shift leaves in place. From a zero
            // register, byte 0x01 passes seven zero bits unchanged, and its last bit sets the
            // register to 0x1021.
            const std::uint32_t top = ((reg >> 15) ^ (byte >> bit)) & 1;
            reg = ((reg << 1) & 0xFFFF) ^ (top != 0 ? 0x1021 : 0);
        }
    }
    return reg;
}

// Builds the 133 bytes of one packet: three of header, 128 of data, two of CRC with the high byte
// first. The caller passes data already padded to 128 bytes; the CRC covers the data alone. The
// number wraps at 256, so block 256 gives 0x00 and its complement 0xFF.
std::string Packet(std::uint32_t block, const std::string& data) {
    const std::uint32_t crc = ReceiverCrc(data);
    std::string packet{'\x01', static_cast<char>(block & 0xFF),
                       static_cast<char>(0xFF - (block & 0xFF))};
    return packet + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

struct Upload : lumetra::test::ScriptedSession {
    XModemResult Send(const TAB& data) { return XModemSend(*link, observer, data, 0x00200B40); }
    bool Sent(const TAB& data) { return Send(data).End == XModemEnd::Sent; }
    // Checks that from write `first` on, the writes are `packet` in its three parts.
    void ExpectPacketAt(std::size_t first, const std::string& packet) const {
        ASSERT_GE(link->writes.size(), first + 4);
        EXPECT_EQ(link->writes[first], packet.substr(0, 3));
        EXPECT_EQ(link->writes[first + 1], packet.substr(3, 128));
        EXPECT_EQ(link->writes[first + 2], packet.substr(131, 1));
        EXPECT_EQ(link->writes[first + 3], packet.substr(132, 1));
    }
};

// Positions past the end of the source stay zero, which gives the padding expected in a short last
// block.
std::string Text(const TAB& bytes, std::size_t from, std::size_t count) {
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count && from + i < bytes.size(); ++i) {
        text[i] = static_cast<char>(bytes[from + i]);
    }
    return text;
}

}  // namespace

TEST(Crc16Xmodem, CheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16Xmodem(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()),
              0x31C3);
    // Ties the test's own CRC to the same published check value, so the packet comparisons rest on
    // a verified reference.
    EXPECT_EQ(ReceiverCrc(digits), 0x31C3u);
}

TEST(LoaderImage, IsTheLoaderByteForByte) {
    // CRC-32 as zlib computes it: reflected polynomial 0xEDB88320, all ones in and out.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : LoaderImage) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320 : 0);
        }
    }
    // Pins the image contents: changing a single byte of the loader changes this value.
    EXPECT_EQ(crc ^ 0xFFFFFFFF, 0x979B72C8u);
    EXPECT_EQ(LoaderAddress, 0x00200B40u);
}

TEST(XModemSend, LoaderGoesAsThreePaddedBlocks) {
    Upload up;
    up.link->Reply("C");
    up.link->Reply(ACK, 4);
    const TAB loader(LoaderImage.begin(), LoaderImage.end());
    ASSERT_TRUE(up.Sent(loader));

    const auto& writes = up.link->writes;
    ASSERT_EQ(writes.size(), 1 + 3 * 4 + 1u);
    EXPECT_EQ(writes[0], "S00200B40,00000180#");
    for (std::uint32_t block = 1; block <= 3; ++block) {
        up.ExpectPacketAt(1 + (block - 1) * 4, Packet(block, Text(loader, (block - 1) * 128, 128)));
    }
    EXPECT_EQ(writes[1 + 2 * 4 + 1].substr(48), std::string(80, '\0')) << "the zero fill";
    EXPECT_EQ(writes.back(), "\x04");
    EXPECT_TRUE(up.observer.messages.empty());

    // 'C' and the final ACK may take a second, each block's ACK a quarter.
    std::vector<std::int32_t> timeouts;
    for (const auto& read : up.link->reads) {
        timeouts.push_back(read.timeout);
    }
    EXPECT_EQ(timeouts, (std::vector<std::int32_t>{1024, 256, 256, 256, 1024}));
}

TEST(XModemSend, EmptyArrayGoesStraightToEot) {
    Upload up;
    up.link->Reply("C");
    up.link->Reply(ACK);
    EXPECT_TRUE(up.Sent({}));
    EXPECT_EQ(up.link->writes, (std::vector<std::string>{"S00200B40,00000000#", "\x04"}));
}

TEST(XModemSend, RefusedPacketGoesAgainIdentically) {
    Upload up;
    up.link->Reply("C");
    up.link->Reply(NAK);
    up.link->Reply("?");  // noise is a refusal too
    up.link->Reply(ACK, 2);
    const TAB data(100, 0xA5);
    ASSERT_TRUE(up.Sent(data));
    const std::string packet = Packet(1, Text(data, 0, 128));
    for (std::size_t first : {1, 5, 9}) {
        up.ExpectPacketAt(first, packet);
    }
    EXPECT_EQ(up.link->writes.size(), 1 + 3 * 4 + 1u);
}

TEST(XModemSend, Block256IsNumberedZero) {
    Upload up;
    up.link->Reply("C");
    up.link->Reply(ACK, 258);
    TAB data(257 * 128);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i / 128 * 7 + i);
    }
    ASSERT_TRUE(up.Sent(data));
    EXPECT_EQ(up.link->writes[0], "S00200B40,00008080#");
    up.ExpectPacketAt(1 + 255 * 4, Packet(256, Text(data, 255 * 128, 128)));
    EXPECT_EQ(up.link->writes[1 + 255 * 4], std::string("\x01\x00\xFF", 3));
    EXPECT_EQ(up.link->writes[1 + 256 * 4], std::string("\x01\x01\xFE", 3));
}

TEST(XModemSend, Failures) {
    const std::string C = "C", Ack(1, ACK), Nak(1, NAK), Quiet = "<silence>";
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        XModemEnd end;
        std::uint32_t block;  // the block that failed
        const char* message;
        std::size_t packetsSent;
    } cases[] = {
        {"four stray bytes before C", {"abcd", C, Ack, Ack}, XModemEnd::Sent, 0, nullptr, 1},
        {"five stray bytes before C",
         {"abcde", C},
         XModemEnd::NoStart,
         0,
         "Unable to init XModem",
         0},
        {"five silent tries",
         {Quiet, Quiet, Quiet, Quiet, Quiet, C},
         XModemEnd::NoStart,
         0,
         "Unable to init XModem",
         0},
        {"no answer to a packet",
         {C, Quiet, Ack, Ack},
         XModemEnd::NoAnswer,
         1,
         "timeout waiting for ACK",
         1},
        {"nine refusals are borne",
         {C, std::string(9, NAK), Ack, Ack},
         XModemEnd::Sent,
         0,
         nullptr,
         10},
        {"the tenth refusal ends it",
         {C, std::string(10, NAK), Ack, Ack},
         XModemEnd::Refused,
         1,
         "timeout waiting for ACK",
         10},
        {"EOT answered with NAK",
         {C, Ack, Nak},
         XModemEnd::NoFinalAck,
         0,
         "timeout waiting for final ACK",
         1},
        {"EOT unanswered", {C, Ack}, XModemEnd::NoFinalAck, 0, "timeout waiting for final ACK", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Upload up;
        for (const std::string& reply : c.replies) {
            if (reply == Quiet) {
                up.link->Silence();
            } else {
                up.link->Reply(reply);
            }
        }
        const XModemResult result = up.Send(TAB(128, 0x11));
        EXPECT_EQ(result.End, c.end);
        EXPECT_EQ(result.Block, c.block);
        if (c.message != nullptr) {
            EXPECT_EQ(up.observer.messages, (std::vector<Message>{{c.message, "Error"}}));
        } else {
            EXPECT_TRUE(up.observer.messages.empty());
        }
        std::size_t packets = 0;
        for (const std::string& write : up.link->writes) {
            packets += write.size() == 128 ? 1 : 0;
        }
        EXPECT_EQ(packets, c.packetsSent);
    }
}

TEST(XModemSend, AStopWhileWaitingForTheReceiverEndsItQuietly) {
    Upload up;
    up.link->Silence(2);
    up.link->Reply("C");
    int questions = 0;
    up.observer.stopWhen = [&] { return ++questions == 2; };
    EXPECT_EQ(up.Send(TAB(128, 0x11)).End, XModemEnd::Stopped);
    EXPECT_TRUE(up.observer.messages.empty());
    EXPECT_EQ(up.link->reads.size(), 2u) << "asked after each silent wait";
    EXPECT_EQ(up.link->writes, std::vector<std::string>{"S00200B40,00000080#"}) << "no packet";
}
