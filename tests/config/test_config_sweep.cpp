// The sweep over tables A and B through the exports and the emulated device: every
// row written with a seeded host block, its document at the device checked field by
// field, read back byte for byte; read-only rows from their fixtures; the idle rows
// with their exact lines; the static record of a login, two devices and many threads.
#include <atomic>
#include <thread>

#include "cfginfotranslation.h"
#include "cfgrecords/cfg_golden.h"
#include "config/config_support.h"

namespace config_test {
namespace {

class ConfigSweep : public ConfigFixture {};

// Checks every field of a stored document against the seeded block.
struct DocumentCheck : Visitor {
    DocumentCheck(const TiXmlElement* root, const uint8_t* host) : m_pRoot(root), m_pHost(host) {}
    void Visit(const Field& f, uint32_t at, const std::string& path) override
    {
        if (*f.attr == '\0' || f.kind == VALID || f.kind == ONE)
            return;
        const char* value = AttributeOf(m_pRoot, path, f);
        if (value == nullptr) {
            ADD_FAILURE() << path << " @" << f.attr << " missing";
            return;
        }
        EXPECT_EQ(std::string(value), Expected(f, m_pHost + at)) << path << " @" << f.attr;
        ++checked;
    }
    const TiXmlElement* m_pRoot;
    const uint8_t* m_pHost;
    size_t checked = 0;
};

TEST_F(ConfigSweep, EveryRowWritesItsDocumentAndReadsBackByteForByte)
{
    size_t rows = 0;
    for (const Row& row : Rows()) {
        if (row.setId == 0 || row.getId == 0)
            continue;
        SCOPED_TRACE(std::string(row.element) + " selector " + std::to_string(row.selector));
        const Form* form = FindForm(row.form);
        ASSERT_NE(form, nullptr) << row.form;
        std::vector<uint8_t> host(form->size, 0), expect(form->size, 0);
        Seeder seeder(host.data(), expect.data(), row.selector ^ row.setId);
        Walk(row.form, 0, row.element, seeder);
        ASSERT_EQ(SetV2(m_dwLogin, row.setId, row.selector, host.data(), form->size), 0u);

        std::string len;
        std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(row.getId, row.selector, &len);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(len, std::to_string(form->size));
        DocumentCheck check(stored[0]->RootElement(), host.data());
        Walk(row.form, 0, row.element, check);
        EXPECT_GT(check.checked, 0u);

        std::vector<uint8_t> back;
        uint32_t configLen = 0;
        ASSERT_EQ(GetV2(m_dwLogin, row.getId, row.selector, &back, form->size, &configLen), 0u);
        EXPECT_EQ(configLen, form->size);
        for (uint32_t i = 0; i < form->size; ++i)
            ASSERT_EQ(back[i], expect[i]) << "byte " << i;
        ++rows;
    }
    EXPECT_GE(rows, 18u);
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());
}

TEST_F(ConfigSweep, ReadOnlyRowsReadTheirFixtures)
{
    for (const Fixture& fixture : Fixtures()) {
        SCOPED_TRACE(fixture.name);
        ASSERT_TRUE(Device(std::string("config fixture ") + fixture.name));
        const Row* row = nullptr;
        for (const Row& r : Rows())
            if (r.getId == fixture.getId && r.selector == fixture.selector)
                row = &r;
        ASSERT_NE(row, nullptr);
        const Form* form = FindForm(row->form);
        std::vector<uint8_t> back;
        ASSERT_EQ(GetV2(m_dwLogin, fixture.getId, fixture.selector, &back, form->size), 0u);
        // Every valid word of the form is 1: the fixture fills every item.
        struct Valid : Visitor {
            explicit Valid(const uint8_t* b) : bytes(b) {}
            void Visit(const Field& f, uint32_t at, const std::string& path) override
            {
                if (f.kind != VALID && f.kind != ONE)
                    return;
                uint32_t v;
                std::memcpy(&v, bytes + at, 4);
                EXPECT_EQ(v, 1u) << path;
            }
            const uint8_t* bytes;
        } valid(back.data());
        Walk(row->form, 0, row->element, valid);
    }
}

TEST_F(ConfigSweep, IdleRowsCarryOnlyTheLengthAndLogTheirLine)
{
    for (const Idle& idle : Idles()) {
        SCOPED_TRACE(std::to_string(idle.get) + " " + std::to_string(idle.id) + " " + std::to_string(idle.selector));
        ASSERT_TRUE(Device("config clear"));
        LibraryLog::Get().Clear();
        if (idle.get) {
            // A record of the id's neighbours in the reply must not be read.
            ASSERT_TRUE(Device("config put " + std::to_string(idle.id & 0xFFFF) + " " + std::to_string(idle.selector) +
                               " len=55 <DHCPCfg DhcpEnable=\"1\"/><NetCfg/>"));
            std::vector<uint8_t> back;
            uint32_t configLen = 0;
            ASSERT_EQ(GetV2(m_dwLogin, idle.id, idle.selector, &back, 64, &configLen), 0u);
            EXPECT_EQ(configLen, 55u);
            for (uint8_t b : back)
                ASSERT_EQ(b, 0u);
        } else {
            std::vector<uint8_t> host(64, 1);
            ASSERT_EQ(SetV2(m_dwLogin, idle.id, idle.selector, host.data(), 64), 0u);
            const std::vector<std::string> lines = m_Emulator.LogLines("CONFIG ");
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find("records=[]"), std::string::npos) << lines.back();
        }
        const char* piece = "";
        switch (idle.log) {
        case FAILED: piece = idle.get ? "CCfgInfoTranslation::CfgPacketToStruct " : "CCfgInfoTranslation::CfgStructToPacket "; break;
        case IPC: piece = "Unprocessed IPC Configure assist command ["; break;
        case ISP: piece = "Unprocess isp assist command ["; break;
        case ISP_EX: piece = "Unprocess isp ex assist command ["; break;
        case PREVIEW: piece = "KESTRION_SET_PREVIEW_LIST received\n"; break;
        default: break;
        }
        size_t translationLines = 0;
        for (const std::string& line : LibraryLog::Get().Lines())
            translationLines += line.find("CCfgInfoTranslation") != std::string::npos ||
                                line.find("Unprocess") != std::string::npos ||
                                line.find("PREVIEW") != std::string::npos;
        if (*piece == '\0') {
            EXPECT_EQ(translationLines, 0u);
        } else {
            EXPECT_EQ(translationLines, 1u);
            EXPECT_EQ(LibraryLog::Get().Count(piece), 1u) << piece;
            if (idle.log == IPC || idle.log == ISP || idle.log == ISP_EX) {
                EXPECT_EQ(LibraryLog::Get().Count("[" + std::to_string(idle.selector) + "]\n"), 1u);
            }
        }
    }
}

TEST_F(ConfigSweep, DroppingEachRequiredAttributeGivesWhatTheShapeSays)
{
    size_t probes = 0;
    for (const Group& group : Groups()) {
        const Row* row = nullptr;
        for (const Row& r : Rows())
            if (r.place == LOCAL && r.setId != 0 && r.getId != 0 && std::string(r.element) == group.element)
                row = &r;
        ASSERT_NE(row, nullptr) << group.element;
        const Form* form = FindForm(row->form);
        std::vector<uint8_t> host(form->size, 0), expect(form->size, 0);
        Seeder seeder(host.data(), expect.data(), 77);
        Walk(row->form, 0, row->element, seeder);
        ASSERT_EQ(SetV2(m_dwLogin, row->setId, row->selector, host.data(), form->size), 0u);
        const std::vector<std::string> attrs = Words(group.attrs);
        for (size_t k = 0; k < attrs.size(); ++k) {
            SCOPED_TRACE(std::string(group.element) + " without " + attrs[k]);
            std::vector<uint8_t> want = expect;
            const uint32_t zero = 0;
            std::memcpy(want.data() + group.validOffset, &zero, 4);
            std::vector<std::string> reset(attrs.begin() + static_cast<long>(k), attrs.end());
            for (const std::string& t : Words(group.tail))
                reset.push_back(t);
            for (size_t j = 0; j < reset.size(); ++j) {
                for (const Field* f : FieldsOf(row->form)) {
                    if (reset[j] != f->attr)
                        continue;
                    int32_t value = 0;
                    for (const Default& d : Defaults())
                        if (std::string(d.element) == group.element && reset[j] == d.attr)
                            value = d.value;
                    std::memset(want.data() + f->offset, 0, f->width);
                    std::memcpy(want.data() + f->offset, &value, f->width < 4 ? f->width : 4);
                }
            }
            ASSERT_TRUE(Device("config script get dropattr=" + attrs[k] + " count=1"));
            std::vector<uint8_t> back;
            ASSERT_EQ(GetV2(m_dwLogin, row->getId, row->selector, &back, form->size), 0u);
            for (uint32_t i = 0; i < form->size; ++i)
                ASSERT_EQ(back[i], want[i]) << "byte " << i;
            ++probes;
        }
    }
    EXPECT_GT(probes, 60u);
}

TEST_F(ConfigSweep, AReplyWithoutTheRecordGivesDefaultsOrTheLoginsLastValues)
{
    for (const Row& row : Rows()) {
        if (row.getId == 0)
            continue;
        SCOPED_TRACE(std::string(row.element) + " selector " + std::to_string(row.selector));
        const Form* form = FindForm(row.form);
        if (row.setId != 0) {
            std::vector<uint8_t> host(form->size, 0);
            Seeder seeder(host.data(), nullptr, 5);
            Walk(row.form, 0, row.element, seeder);
            ASSERT_EQ(SetV2(m_dwLogin, row.setId, row.selector, host.data(), form->size), 0u);
        } else {
            for (const Fixture& f : Fixtures()) {
                if (f.getId == row.getId && f.selector == row.selector) {
                    ASSERT_TRUE(Device(std::string("config fixture ") + f.name));
                }
            }
        }
        std::vector<uint8_t> first, again;
        ASSERT_EQ(GetV2(m_dwLogin, row.getId, row.selector, &first, form->size), 0u);
        ASSERT_TRUE(Device(std::string("config script get dropelem=") + row.element + " count=1"));
        ASSERT_EQ(GetV2(m_dwLogin, row.getId, row.selector, &again, form->size), 0u);
        // A login keeps a read's record only where a later set of the area takes
        // fields from it; any other reply without the record gives the defaults, as
        // a record made for the call does.
        const ZEP_CmdPacket::CfgRow* pRow = ZEP_CmdPacket::CfgFindRow(true, row.getId, row.selector);
        ASSERT_NE(pRow, nullptr);
        if (row.place == STATIC && ZEP_CmdPacket::CCfgLoginRecords::Kept(pRow->staticIndex)) {
            EXPECT_EQ(again, first);
            continue;
        }
        std::vector<uint8_t> defaults(form->size, 0);
        for (const Default& d : Defaults()) {
            if (std::string(d.element) != row.element)
                continue;
            for (const Field* f : FieldsOf(row.form))
                if (std::string(f->attr) == d.attr)
                    std::memcpy(defaults.data() + f->offset, &d.value, f->width < 4 ? f->width : 4);
        }
        // The words a read sets to 1 whatever the reply holds.
        struct Ones : Visitor {
            explicit Ones(uint8_t* b) : bytes(b) {}
            void Visit(const Field& f, uint32_t at, const std::string&) override
            {
                const uint32_t one = 1;
                if (f.kind == ONE)
                    std::memcpy(bytes + at, &one, 4);
            }
            uint8_t* bytes;
        } ones(defaults.data());
        Walk(row.form, 0, row.element, ones);
        for (uint32_t i = 0; i < form->size; ++i)
            ASSERT_EQ(again[i], defaults[i]) << "byte " << i;
    }
}

TEST_F(ConfigSweep, GoldenDocumentsComeBackAsTheyWentThroughTheHostForms)
{
    // The device answers a golden document (written after the records' order tables);
    // the host's block, written back, must give the device the same document.
    std::unique_ptr<TiXmlElement> golden(cfg_test::WriteNetCfg());
    struct Case {
        uint32_t selector;
        const char* element; // the part of the golden document; "" the whole
        uint32_t size;
    };
    const Case kCases[] = {
        {0xFFFFFFFF, "", sizeof(KestrionCfgNetwork)},
        {0x40, "DDNSCfg", sizeof(KestrionCfgDdns)},
        {0x80000, "Eth0", sizeof(KestrionCfgEth0)},
        {0x10000, "WIFIConnect", sizeof(KestrionCfgWifiConnect)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.selector);
        const TiXmlElement* part = *c.element == '\0' ? golden.get() : golden->FirstChildElement(c.element);
        ASSERT_NE(part, nullptr);
        const std::string text = CompactXml(part);
        const std::string sel = std::to_string(c.selector);
        ASSERT_TRUE(Device("config put 101 " + sel + " len=" + std::to_string(c.size) + " " + text));
        std::vector<uint8_t> host;
        ASSERT_EQ(GetV2(m_dwLogin, 101, c.selector, &host, c.size), 0u);
        ASSERT_TRUE(Device("config clear"));
        ASSERT_EQ(SetV2(m_dwLogin, 102, c.selector, host.data(), c.size), 0u);
        std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(101, c.selector);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(CompactXml(stored[0]->RootElement()), text);
    }
}

KestrionCfgNetwork SeededNetwork(uint32_t seed)
{
    KestrionCfgNetwork net;
    std::vector<uint8_t> host(sizeof net, 0);
    Seeder seeder(host.data(), nullptr, seed);
    Walk("Network", 0, "NetCfg", seeder);
    std::memcpy(&net, host.data(), sizeof net);
    return net;
}

TEST_F(ConfigSweep, TheWholeRecordOfALoginKeepsItsLastValuesAndNoOtherDevicesOnes)
{
    // Device A: a read fills the login's record; a later reply without "NetCfg" hands
    // back those values (the record is the login's own).
    const KestrionCfgNetwork a = SeededNetwork(11);
    ASSERT_EQ(SetV2(m_dwLogin, 102, 0xFFFFFFFF, &a, sizeof a), 0u);
    std::vector<uint8_t> first, again;
    ASSERT_EQ(GetV2(m_dwLogin, 101, 0xFFFFFFFF, &first, sizeof a), 0u);
    ASSERT_TRUE(Device("config script get dropelem=NetCfg count=1"));
    ASSERT_EQ(GetV2(m_dwLogin, 101, 0xFFFFFFFF, &again, sizeof a), 0u);
    EXPECT_EQ(first, again);

    // Device B on another address: its reply without "NetCfg" never shows A's values.
    kst_emu::Emulator other;
    ASSERT_TRUE(other.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword, "--also-bind",
                             "127.0.0.2"}))
        << other.LastError();
    KestrionLoginInfo info =
        client_test::LoginInfo(other.CommandPort(), client_test::kUser, client_test::kPassword, "127.0.0.2");
    uint32_t b = 0;
    ASSERT_EQ(Kestrion_UserLogin(&b, &info), 0u);
    std::vector<uint8_t> fromB;
    ASSERT_EQ(GetV2(b, 101, 0xFFFFFFFF, &fromB, sizeof a), 0u);
    KestrionCfgNetwork nb;
    std::memcpy(&nb, fromB.data(), sizeof nb);
    EXPECT_EQ(nb.valid, 0u);
    EXPECT_EQ(nb.mail.valid, 0u);
    EXPECT_STREQ(nb.mail.senderPassword, "");
    EXPECT_STREQ(nb.pppoe.password, "");
    EXPECT_NE(std::memcmp(fromB.data(), first.data(), sizeof a), 0);

    // Only the record that served an id was made; a logout wipes and frees it, and a
    // new login starts from the defaults.
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetConfigRecords()->Count(), 1u);
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    EXPECT_EQ(client->GetConfigRecords()->Count(), 0u);
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    ASSERT_TRUE(Device("config script get dropelem=NetCfg count=1"));
    std::vector<uint8_t> fresh;
    ASSERT_EQ(GetV2(m_dwLogin, 101, 0xFFFFFFFF, &fresh, sizeof a), 0u);
    KestrionCfgNetwork nf;
    std::memcpy(&nf, fresh.data(), sizeof nf);
    EXPECT_EQ(nf.valid, 0u);
    EXPECT_STREQ(nf.mail.senderPassword, "");
    EXPECT_EQ(Kestrion_UserLogout(b), 0u);
    other.Stop();
}

TEST_F(ConfigSweep, EightThreadsOnTwoDevicesStayConsistent)
{
    kst_emu::Emulator other;
    ASSERT_TRUE(other.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword, "--also-bind",
                             "127.0.0.2"}))
        << other.LastError();
    KestrionLoginInfo info =
        client_test::LoginInfo(other.CommandPort(), client_test::kUser, client_test::kPassword, "127.0.0.2");
    uint32_t b = 0;
    ASSERT_EQ(Kestrion_UserLogin(&b, &info), 0u);
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 5000);

    const uint32_t logins[2] = {m_dwLogin, b};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const uint32_t login = logins[t % 2];
            const int kind = t / 2; // 0..2 a part of its own, 3 the whole record
            const uint32_t selectors[3] = {0x20, 0x4000, 0x40000};
            for (int i = 0; i < 15; ++i) {
                if (kind < 3) {
                    const uint32_t sel = selectors[kind];
                    const Row* row = nullptr;
                    for (const Row& r : Rows())
                        if (r.selector == sel && r.setId == 102)
                            row = &r;
                    const Form* form = FindForm(row->form);
                    std::vector<uint8_t> host(form->size, 0), expect(form->size, 0), back;
                    Seeder seeder(host.data(), expect.data(), static_cast<uint32_t>(t * 100 + i));
                    Walk(row->form, 0, row->element, seeder);
                    if (SetV2(login, 102, sel, host.data(), form->size) != 0 ||
                        GetV2(login, 101, sel, &back, form->size) != 0 || back != expect)
                        ++failures;
                } else {
                    const KestrionCfgNetwork net = SeededNetwork(static_cast<uint32_t>(t * 100 + i));
                    std::vector<uint8_t> back;
                    if (SetV2(login, 102, 0xFFFFFFFF, &net, sizeof net) != 0 ||
                        GetV2(login, 101, 0xFFFFFFFF, &back, sizeof net) != 0)
                        ++failures;
                    KestrionCfgNetwork got;
                    std::memcpy(&got, back.data(), sizeof got);
                    // One whole record: every part of it from the same write.
                    if (got.valid != 1 || got.eth0.ip != net.eth0.ip || got.mail.smtpPort != net.mail.smtpPort)
                        ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Kestrion_UserLogout(b), 0u);
    other.Stop();
}

} // namespace
} // namespace config_test
