// Every configuration record class of the library, for the contract they all keep.
#pragma once
#include <vector>

#include "cfgdevice/cfgdevice_classes.h"
#include "cfgpicture/cfg_picture_classes.h"
#include "cfgrecords/cfg_classes.h"
#include "cfgrecordsuser/cfg_user_classes.h"

namespace cfg_test {

inline const std::vector<RecordCase>& EveryCase()
{
    static const std::vector<RecordCase> every = [] {
        std::vector<RecordCase> cases = AllCases();
        for (const std::vector<RecordCase>* area : {&cfgdevice_test::DeviceCases(), &cfguser_test::UserCases()})
            cases.insert(cases.end(), area->begin(), area->end());
        return cases;
    }();
    return every;
}

} // namespace cfg_test
