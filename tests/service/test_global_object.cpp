// The global object: one object however many threads ask for it first, never built by
// the log path, and the attribute proxy of the exports is its member.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "attributeproxy.h"
#include "globalobject.h"
#include "trace.h"

TEST(GlobalObject, FirstCallsFromManyThreadsBuildOneObject)
{
    ZEP_System::Trace("a log line before the global object exists\n");
    ASSERT_EQ(GetGlobalObjectIfBuilt(), nullptr);
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<CZEP_GlobalObject*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            seen[static_cast<size_t>(i)] = &GetGlobalObject();
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    for (CZEP_GlobalObject* object : seen)
        EXPECT_EQ(object, seen[0]);
    EXPECT_EQ(GetGlobalObjectIfBuilt(), seen[0]);
    EXPECT_EQ(&ZEP_Attribute::GetAttributeProxy(), &seen[0]->GetAttributeProxy());
}
