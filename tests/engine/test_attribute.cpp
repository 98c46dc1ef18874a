// The library's four settings: defaults, the proxy's table and the two exports.
#include <gtest/gtest.h>

#include "attributeproxy.h"
#include "kestrion.h"
#include "kit/kit_support.h"

using ZEP_Attribute::CAttribute;
using ZEP_Attribute::CAttributeProxy;

// Whether a value was set is kept apart from the value itself, so no number is reserved to mean
// "unset": 0 and 0xFFFFFFFF are stored like the others.
TEST(Attribute, GetFailsUntilSetAndAcceptsEveryValue)
{
    kit_test::LogCapture log;
    CAttribute attribute;
    // The start values 77 and 9 make writes visible: a failed Get must leave 77 alone, while State
    // succeeds on an unset attribute and must overwrite 9 with 0.
    uint32_t value = 77;
    uint8_t flag = 9;
    EXPECT_EQ(attribute.Get(&value), 1u);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(log.Count({"CAttribute::Get", "Failed."}), 1u);
    EXPECT_EQ(attribute.State(&flag), 0u);
    EXPECT_EQ(flag, 0u);
    for (uint32_t v : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(attribute.Set(v), 0u);
        EXPECT_EQ(attribute.Get(&value), 0u);
        EXPECT_EQ(value, v);
    }
    EXPECT_EQ(attribute.State(&flag), 0u);
    EXPECT_EQ(flag, 1u);
}

TEST(AttributeProxy, DefaultsAndTheEmptyEntries)
{
    kit_test::LogCapture log;
    CAttributeProxy proxy;
    // Indexed by attribute number. Entry 0 only fills the place, since the loop starts at 1;
    // attribute 4, for example, must read 3000.
    const uint32_t defaults[] = {0, 10000, 3000, 30000, 3000};
    for (uint32_t index = 1; index <= 4; ++index) {
        uint32_t value = 0;
        uint8_t flag = 0;
        EXPECT_EQ(proxy.Get(index, &value), 0u);
        EXPECT_EQ(value, defaults[index]) << "attribute " << index;
        EXPECT_EQ(proxy.State(index, &flag), 0u);
        EXPECT_EQ(flag, 1u);
    }
    // The neighbours of the valid range 1 to 4 and the largest index, where a signed or wrapping
    // comparison would slip.
    for (uint32_t index : {0u, 5u, 0xFFFFFFFFu}) {
        uint32_t value = 123;
        uint8_t flag = 7;
        log.Clear();
        EXPECT_EQ(proxy.Get(index, &value), 1u);
        EXPECT_EQ(proxy.Set(index, 1), 1u);
        EXPECT_EQ(proxy.State(index, &flag), 1u);
        EXPECT_EQ(value, 123u);
        EXPECT_EQ(flag, 7u);
        // Get, Set and State each log one line ending in the index, and the text matched stops
        // before the method name, hence three. The Clear at the start of each round keeps earlier
        // lines out of the count.
        EXPECT_EQ(log.Count({"[Velmarkit] client/src/src/attributeproxy.cpp ZEP_Attribute::CAttributeProxy::",
                             (" " + std::to_string(index) + ".\n").c_str()}),
                  3u);
    }
}

TEST(AttributeExports, ArgumentChecksAndRoundTrip)
{
    kit_test::LogCapture log;
    uint32_t value = 55;
    // The library is not started in this test: the exports do not need it.
    EXPECT_EQ(Kestrion_GetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, &value), 0u);
    EXPECT_EQ(value, 3000u);

    struct Case {
        uint32_t index;
        bool nullValue;
        const char* logged;
    } cases[] = {
        {0, false, " 0.\n"},
        {5, false, " 5.\n"},
        {2, true, "Failed.\n"},
    };
    for (const Case& c : cases) {
        log.Clear();
        value = 55;
        // The exports report bad arguments as 4, whereas the proxy returns 1. The row with the
        // null pointer uses the valid index 2, so the pointer alone causes that failure.
        EXPECT_EQ(Kestrion_GetAttribute(c.index, c.nullValue ? nullptr : &value), 4u) << c.index;
        EXPECT_EQ(value, 55u);
        EXPECT_EQ(log.Count({"Kestrion_GetAttribute", c.logged}), 1u) << c.index;
    }
    EXPECT_EQ(Kestrion_SetAttribute(0, 1), 4u);
    EXPECT_EQ(Kestrion_SetAttribute(5, 1), 4u);

    // Every value is accepted, 0 included; restore the default afterwards.
    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 0), 0u);
    EXPECT_EQ(Kestrion_GetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, &value), 0u);
    EXPECT_EQ(value, 0u);
    // Starts at 1 so that the 0 expected below can only come from the proxy.
    uint32_t proxyValue = 1;
    EXPECT_EQ(ZEP_Attribute::GetAttributeProxy().Get(1, &proxyValue), 0u);
    EXPECT_EQ(proxyValue, 0u) << "the exports and the proxy share the values";
    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 10000), 0u);
}
