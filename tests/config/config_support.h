// A fixture for the configuration tests against the emulated device: a started
// library logged in, a capture of the library's log lines, host blocks of both
// layouts, and the device's store read back through its control lines.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_support.h"
#include "commands/commands_support.h"
#include "config/config_tables.h"
#include "kestrion.h"
#include "trace.h"

namespace config_test {

// The library's log lines, as the remote-command tests capture them.
using LibraryLog = commands_test::LibraryLog;

// A block of the second layout with room for `room` data bytes and a canary after them.
class BlockV2 {
public:
    static constexpr uint32_t kCanary = 64;
    BlockV2(uint32_t main, uint32_t assist, uint32_t configLen, uint32_t room)
        : m_Bytes(sizeof(KestrionCfgInfoBlockV2) + room + kCanary, 0xCC), m_dwRoom(room)
    {
        std::memset(m_Bytes.data() + sizeof(KestrionCfgInfoBlockV2), 0xA5, room);
        Head()->mainCommand = main;
        Head()->assistCommand = assist;
        Head()->configLen = configLen;
        std::memset(Head()->reserved, 0xEE, sizeof Head()->reserved);
    }
    KestrionCfgInfoBlockV2* Head() { return reinterpret_cast<KestrionCfgInfoBlockV2*>(m_Bytes.data()); }
    uint8_t* Data() { return m_Bytes.data() + sizeof(KestrionCfgInfoBlockV2); }
    bool CanaryIntact() const
    {
        for (uint32_t i = 0; i < kCanary; ++i)
            if (m_Bytes[sizeof(KestrionCfgInfoBlockV2) + m_dwRoom + i] != 0xCC)
                return false;
        return true;
    }
    bool DataIs(uint8_t value, uint32_t from = 0) const
    {
        for (uint32_t i = from; i < m_dwRoom; ++i)
            if (m_Bytes[sizeof(KestrionCfgInfoBlockV2) + i] != value)
                return false;
        return true;
    }

private:
    std::vector<uint8_t> m_Bytes;
    uint32_t m_dwRoom;
};

// A block of the first layout on the heap, data 0xA5.
inline std::unique_ptr<KestrionCfgInfoBlock> BlockV1(uint32_t main, uint32_t assist, uint32_t configLen)
{
    std::unique_ptr<KestrionCfgInfoBlock> block(new KestrionCfgInfoBlock);
    std::memset(block.get(), 0xA5, sizeof *block);
    block->mainCommand = main;
    block->assistCommand = assist;
    block->configLen = configLen;
    return block;
}

// An element as one line of text, without indentation.
inline std::string CompactXml(const TiXmlElement* e)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e->Accept(&printer);
    return printer.Str();
}

class ConfigFixture : public client_test::LoginFixture {
protected:
    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ZEP_System::SetDebugOutputHook(&LibraryLog::Hook);
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        LibraryLog::Get().Clear();
    }
    void TearDown() override
    {
        client_test::LoginFixture::TearDown();
        ZEP_System::SetDebugOutputHook(nullptr);
    }

    // Writes `size` bytes of host data through V2; the result.
    uint32_t SetV2(uint32_t login, uint32_t id, uint32_t selector, const void* data, uint32_t size)
    {
        BlockV2 block(id, selector, size, size);
        std::memcpy(block.Data(), data, size);
        return Kestrion_SetConfigV2(login, block.Head());
    }
    // Reads `size` bytes through V2 into *out; the result.
    uint32_t GetV2(uint32_t login, uint32_t id, uint32_t selector, std::vector<uint8_t>* out, uint32_t size,
                   uint32_t* configLen = nullptr)
    {
        BlockV2 block(id, selector, size, size);
        const uint32_t result = Kestrion_GetConfigV2(login, block.Head());
        EXPECT_TRUE(block.CanaryIntact());
        out->assign(block.Data(), block.Data() + size);
        if (configLen != nullptr)
            *configLen = block.Head()->configLen;
        return result;
    }
    // The elements the device keeps under (read id, selector), parsed; its ConfigLen.
    std::vector<std::unique_ptr<TiXmlDocument>> Stored(uint32_t getId, uint32_t selector, std::string* len = nullptr)
    {
        std::vector<std::string> data;
        std::vector<std::unique_ptr<TiXmlDocument>> docs;
        const std::string answer =
            m_Emulator.Control("config dump " + std::to_string(getId) + " " + std::to_string(selector), &data);
        EXPECT_EQ(answer.compare(0, 2, "OK"), 0) << answer;
        for (const std::string& line : data) {
            if (line.compare(0, 4, "LEN ") == 0 && len != nullptr)
                *len = line.substr(4);
            if (line.compare(0, 4, "XML ") != 0)
                continue;
            std::unique_ptr<TiXmlDocument> doc(new TiXmlDocument);
            doc->Parse(line.substr(4).c_str());
            docs.push_back(std::move(doc));
        }
        return docs;
    }
    bool Device(const std::string& line)
    {
        const bool ok = m_Emulator.Ok(line);
        EXPECT_TRUE(ok) << line << ": " << m_Emulator.LastError();
        return ok;
    }

    uint32_t m_dwLogin = 0;
};

} // namespace config_test
