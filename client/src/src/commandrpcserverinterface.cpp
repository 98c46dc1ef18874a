// The console interfaces: the slot scheme, the argument conversions, the registry and
// the seven interface classes.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>
#include <tuple>
#include <utility>

#include "commandrpcinterface.h"
#include "commandrpcserver.h"
#include "globalobject.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_CommandRPC {

namespace {

bool IsBlank(char c)
{
    return CCommandToken::IsBlank(c);
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decimal, clamped to the 32-bit signed range; no digits give 0.
int32_t ReadInteger(const char* p)
{
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    // One sign is accepted at most. The comparison looks at the sign character, and the increment
    // then moves past it.
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; IsDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above the largest positive value, so that -2147483648 can still be
        // reached. For "99999999999" the value stays at the cap with each further digit, and the
        // end result is 2147483647.
        if (value > 2147483648LL)
            value = 2147483648LL; // enough to clamp either way, never overflows
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        value = 2147483647LL;
    if (value < -2147483648LL)
        value = -2147483648LL;
    return static_cast<int32_t>(value);
}

// Decimal floating point (sign, digits, point, fraction, exponent); nothing else is a
// number here (no hexadecimal, no "inf"), and the host's locale plays no part.
double ReadFloating(const char* p)
{
    while (IsBlank(*p))
        ++p;
    char number[80];
    uint32_t n = 0;
    // Keeps one byte of the buffer for the terminator; characters past that are not stored.
    auto put = [&](char c) {
        if (n < sizeof number - 1)
            number[n++] = c;
    };
    if (*p == '+' || *p == '-')
        put(*p++);
    // Digits on both sides of the point count together, so ".5" and "5." are numbers while "-" and
    // "." give 0.
    uint32_t digits = 0;
    for (; IsDigit(*p); ++p, ++digits)
        put(*p);
    if (*p == '.') {
        put(*p++);
        for (; IsDigit(*p); ++p, ++digits)
            put(*p);
    }
    if (digits == 0)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        // q looks ahead without moving p, because an exponent counts only when a digit follows it.
        // "1.5e3" gives 1500, while "2e" and "2e+" both give 2.
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (IsDigit(*q)) {
            put('e');
            if (p[1] == '+' || p[1] == '-')
                put(p[1]);
            for (; IsDigit(*q); ++q)
                put(*q);
        }
    }
    number[n] = '\0';
    // Created once, on the first number read, and kept for later calls. With a host locale that
    // uses a decimal comma, plain strtod would stop at the point and read "1.5" as 1.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Without the locale object the conversion still works, but then it follows the host's current
    // locale.
    if (cLocale == static_cast<locale_t>(nullptr))
        return strtod(number, nullptr);
    return strtod_l(number, nullptr, cLocale);
}

// The value a parameter of type T takes from a converted argument.
template <typename T>
T Pick(const tagArgument& a);
// Each specialization reads the field that ConvertArgument fills for that width. The general
// template has no body, so a slot method with another parameter type does not link until a
// specialization is added for it.
template <>
int8_t Pick<int8_t>(const tagArgument& a)
{
    return a.c;
}
template <>
int16_t Pick<int16_t>(const tagArgument& a)
{
    return a.s;
}
// Serves both ARG_INT and ARG_LONG, since the methods here take a long as int32_t.
template <>
int32_t Pick<int32_t>(const tagArgument& a)
{
    return a.i;
}
template <>
uint16_t Pick<uint16_t>(const tagArgument& a)
{
    return a.w;
}
template <>
uint32_t Pick<uint32_t>(const tagArgument& a)
{
    return a.dw;
}
template <>
float Pick<float>(const tagArgument& a)
{
    return a.f;
}
template <>
double Pick<double>(const tagArgument& a)
{
    return a.d;
}

// Left undefined on purpose of matching: only the shape in the specialization below is accepted,
// so a method that is const or returns another type fails to compile as a slot.
template <typename M>
struct MemberTraits;
// Takes a method pointer type apart. For &CCmdSayHi::SayHi2, Class is CCmdSayHi, Args is the tuple
// of int8_t and int16_t, and kCount is 2.
template <typename C, typename... A>
struct MemberTraits<uint32_t (C::*)(A...)> {
    using Class = C;
    using Args = std::tuple<A...>;
    static constexpr size_t kCount = sizeof...(A);
};

template <auto M, typename C, size_t... I>
void CallIndexed(C* self, const tagArgument* a, std::index_sequence<I...>)
{
    using Args = typename MemberTraits<decltype(M)>::Args;
    (void)a;
    (self->*M)(Pick<std::tuple_element_t<I, Args>>(a[I])...);
}

// The call of one bound slot: the converted arguments in order, the result dropped.
template <auto M>
void CallSlot(CCommandRPCIFBase* self, const tagArgument* a)
{
    using Traits = MemberTraits<decltype(M)>;
    // The downcast holds because a slot table is handed to the base by the class whose methods it
    // lists, and InvokeMethod passes its own object. A slot that names another class's method
    // would break this.
    CallIndexed<M>(static_cast<typename Traits::Class*>(self), a, std::make_index_sequence<Traits::kCount>{});
}

// A slot whose parameter list must agree with the method's arity.
template <auto M, typename... T>
constexpr tagMethodSlot Slot(const char* pszName, T... types)
{
    // Only the number is compared, so the kinds have to be matched by hand. ARG_INT given for a
    // double parameter would compile, but the method would receive 0, because ConvertArgument
    // fills d only for the floating kinds.
    static_assert(sizeof...(T) == MemberTraits<decltype(M)>::kCount, "one type name per parameter");
    return tagMethodSlot{pszName, static_cast<uint32_t>(sizeof...(T)), {types...}, &CallSlot<M>};
}

} // namespace

// Fills each field of the chosen family, so Pick can read whichever width the method takes; fields
// of the other family stay 0. Text without digits converts to 0 and is not an error: 1 is returned
// only for a null pArgument.
uint32_t ConvertArgument(eArgumentType eType, const char* pszToken, tagArgument* pArgument)
{
    if (pArgument == nullptr)
        return 1;
    *pArgument = tagArgument{};
    if (pszToken == nullptr)
        pszToken = "";
    if (eType == ARG_FLOAT || eType == ARG_DOUBLE) {
        const double value = ReadFloating(pszToken);
        pArgument->d = value;
        pArgument->f = static_cast<float>(value);
        return 0;
    }
    const int32_t value = ReadInteger(pszToken);
    // The narrower fields keep the low bits of the 32-bit value: 300 becomes 44 as a char, 70000
    // becomes 4464 as a WORD, and -1 becomes 4294967295 as a DWORD.
    pArgument->c = static_cast<int8_t>(value);
    pArgument->s = static_cast<int16_t>(value);
    pArgument->i = value;
    pArgument->w = static_cast<uint16_t>(value);
    pArgument->dw = static_cast<uint32_t>(value);
    return 0;
}

const char* ArgumentTypeName(eArgumentType eType)
{
    // The names are indexed by eArgumentType, so their order has to follow the enumerators.
    static const char* const kNames[] = {"char", "short", "int", "long", "WORD", "DWORD", "float", "double"};
    // The cast turns a negative value into a large one, so a single comparison covers both ends of
    // the range.
    return static_cast<uint32_t>(eType) < sizeof kNames / sizeof kNames[0] ? kNames[eType] : "int";
}

// ---- the slot scheme ------------------------------------------------------------------

CCommandRPCIFBase::CCommandRPCIFBase(const char* pszName, const tagMethodSlot* pSlots, uint32_t dwCount)
    : m_pszName(pszName), m_pSlots(pSlots), m_dwSlots(dwCount < SLOT_COUNT ? dwCount : SLOT_COUNT)
{
}

uint32_t CCommandRPCIFBase::GetName(const char** ppszName)
{
    if (ppszName == nullptr)
        return 1;
    *ppszName = m_pszName;
    return 0;
}

// Tries the slots in order until one answers with something other than 1. The answer 1 means "not
// this slot", 0 means the method ran, and 2 means the name matched but arguments were missing,
// which ends the search without the no-exist message.
uint32_t CCommandRPCIFBase::Invoke(const char* pszMethod, const char* pszArguments)
{
    for (uint32_t slot = 0; slot < SLOT_COUNT; ++slot) {
        const uint32_t result = InvokeMethod(slot, pszMethod, pszArguments);
        if (result != 1)
            return result;
    }
    ZEP_System::Trace("method no-exist:%s.\n", pszMethod != nullptr ? pszMethod : "");
    return 1;
}

// The method's own result does not come back from here: CallSlot drops it, so 0 says that the
// method was called, and a failure inside it shows only in what it prints.
uint32_t CCommandRPCIFBase::InvokeMethod(uint32_t dwSlot, const char* pszMethod, const char* pszArguments)
{
    if (dwSlot >= m_dwSlots || pszMethod == nullptr)
        return 1;
    const tagMethodSlot& slot = m_pSlots[dwSlot];
    if (strcasecmp(slot.pszName, pszMethod) != 0)
        return 1;
    // Text after the name of a method without parameters is not even split, so it cannot cause an
    // error.
    if (slot.dwCount == 0) {
        slot.pfnCall(this, nullptr);
        return 0;
    }
    if (pszArguments == nullptr)
        pszArguments = "";
    CCommandToken tokens(pszArguments, CCommandToken::kSeparators, CCommandToken::kDropped);
    // Too few arguments refuse the call, while surplus ones are ignored: a method with two
    // parameters given three tokens runs with the first two.
    if (tokens.Count() < slot.dwCount) {
        ZEP_System::Trace("method parameter error:%s.\n", pszArguments);
        return 2;
    }
    tagArgument arguments[PARAMETER_MAX] = {};
    for (uint32_t k = 0; k < slot.dwCount && k < PARAMETER_MAX; ++k)
        ConvertArgument(slot.aeTypes[k], tokens.At(k), &arguments[k]);
    slot.pfnCall(this, arguments);
    return 0;
}

uint32_t CCommandRPCIFBase::Depict()
{
    // Runs over the full slot range; DepictMethod prints nothing for slots the class does not
    // fill, and its result is not needed here.
    for (uint32_t slot = 0; slot < SLOT_COUNT; ++slot)
        DepictMethod(slot);
    return 0;
}

// Builds the whole line first and traces it in one call. A method with two int parameters appears
// as "int Name ( int, int );" and one without parameters as "int Name (void);".
uint32_t CCommandRPCIFBase::DepictMethod(uint32_t dwSlot)
{
    if (dwSlot >= m_dwSlots)
        return 1;
    const tagMethodSlot& slot = m_pSlots[dwSlot];
    char line[512];
    // snprintf returns the length the text needs, even when it was cut. The running sum therefore
    // has to stay below the size of line, or the remaining size computed from it would wrap.
    int used = snprintf(line, sizeof line, "\t%s %s ", "int", slot.pszName);
    if (slot.dwCount == 0) {
        snprintf(line + used, sizeof line - used, "(void);\n");
    } else {
        used += snprintf(line + used, sizeof line - used, "( %s", ArgumentTypeName(slot.aeTypes[0]));
        for (uint32_t k = 1; k < slot.dwCount && k < PARAMETER_MAX; ++k)
            used += snprintf(line + used, sizeof line - used, ", %s", ArgumentTypeName(slot.aeTypes[k]));
        snprintf(line + used, sizeof line - used, " );\n");
    }
    ZEP_System::Trace("%s", line);
    return 0;
}

// ---- the registry -------------------------------------------------------------------

CCommandRPCInterfaceSet::CCommandRPCInterfaceSet() : m_dwCount(0)
{
    // The order here is the order in which List prints and Find searches. INTERFACE_COUNT has to
    // agree with the number of entries: a larger value would leave null pointers at the end, and
    // Find calls through each pointer without a test.
    ICommandRPCIF* const order[INTERFACE_COUNT] = {&m_SayHi,         &m_Reconnect,      &m_ClientManager,
                                                    &m_SocketGuard,   &m_ClientService,  &m_AttributeProxy,
                                                    &m_RealStreamMonitor};
    for (ICommandRPCIF* item : order)
        m_apList[m_dwCount++] = item;
}

CCommandRPCInterfaceSet::~CCommandRPCInterfaceSet()
{
    m_dwCount = 0;
}

// Compares names without regard to case. ppInterface may be null when only existence matters, as
// in Exists; otherwise it receives a pointer to an object that this set owns.
uint32_t CCommandRPCInterfaceSet::Find(const char* pszName, ICommandRPCIF** ppInterface)
{
    if (pszName == nullptr)
        return 1;
    for (uint32_t i = 0; i < m_dwCount; ++i) {
        const char* name = nullptr;
        if (m_apList[i]->GetName(&name) != 0 || name == nullptr || strcasecmp(name, pszName) != 0)
            continue;
        if (ppInterface != nullptr)
            *ppInterface = m_apList[i];
        return 0;
    }
    return 1;
}

// Follows the result convention of the other methods: 0 means the interface exists, 1 that it does
// not.
uint32_t CCommandRPCInterfaceSet::Exists(const char* pszName)
{
    return Find(pszName, nullptr) == 0 ? 0 : 1;
}

uint32_t CCommandRPCInterfaceSet::List()
{
    ZEP_System::ConsoleTrace("interface list\n{");
    for (uint32_t i = 0; i < m_dwCount; ++i) {
        const char* name = nullptr;
        if (m_apList[i]->GetName(&name) == 0 && name != nullptr)
            ZEP_System::ConsoleTrace("\n\t%s", name);
    }
    ZEP_System::ConsoleTrace("\n};\n");
    return 0;
}

uint32_t CCommandRPCInterfaceSet::Depict(const char* pszName)
{
    ICommandRPCIF* item = nullptr;
    // Nothing is printed for an unknown name, so the caller's own error line is the only output.
    if (Find(pszName, &item) != 0)
        return 1;
    ZEP_System::ConsoleTrace("interface %s\n{", pszName);
    const uint32_t result = item->Depict();
    if (result == 0) {
        ZEP_System::ConsoleTrace("\n};\n");
        return 0;
    }
    ZEP_System::ConsoleTrace("\terror: unknown depict.\n};\n");
    return result;
}

// An unknown interface and an unknown method both give 1; 2 is left for a known method with too
// few arguments.
uint32_t CCommandRPCInterfaceSet::Call(const char* pszInterface, const char* pszMethod, const char* pszArguments)
{
    ICommandRPCIF* item = nullptr;
    if (Find(pszInterface, &item) != 0)
        return 1;
    return item->Invoke(pszMethod, pszArguments);
}

} // namespace ZEP_CommandRPC

// ---- the interfaces -------------------------------------------------------------------

namespace ZEP_CommandRPCInterface {

using ZEP_CommandRPC::ARG_CHAR;
using ZEP_CommandRPC::ARG_DOUBLE;
using ZEP_CommandRPC::ARG_DWORD;
using ZEP_CommandRPC::ARG_FLOAT;
using ZEP_CommandRPC::ARG_INT;
using ZEP_CommandRPC::ARG_LONG;
using ZEP_CommandRPC::ARG_SHORT;
using ZEP_CommandRPC::ARG_WORD;
using ZEP_CommandRPC::tagMethodSlot;
using ZEP_System::ConsoleTrace;
using ZEP_System::tagStateLine;
using ZEP_System::Trace;

namespace {

// Takes the size from the array type, so adding a slot to a table needs no change to a count
// elsewhere.
template <size_t N>
constexpr uint32_t CountOf(const tagMethodSlot (&)[N])
{
    return static_cast<uint32_t>(N);
}

// The pauses of the listings end when the console stops.
void ConsolePause(uint32_t dwMilliseconds)
{
    GetGlobalObject().GetCommandRPCServer().Pause(dwMilliseconds);
}

} // namespace

// ---- CCmdSayHi -----------------------------------------------------------------------

#define SAYHI_BASE ARG_CHAR, ARG_SHORT, ARG_INT, ARG_FLOAT, ARG_DOUBLE, ARG_LONG, ARG_WORD, ARG_DWORD
// The base keeps a pointer to this table and does not copy it, which static storage allows. Each
// entry ties the typed name to a method and to the kinds its text arguments are converted to, in
// parameter order.
static const tagMethodSlot kSayHiSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi0>("SayHi0"),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi1>("SayHi1", ARG_CHAR),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi2>("SayHi2", ARG_CHAR, ARG_SHORT),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi3>("SayHi3", ARG_CHAR, ARG_SHORT, ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi4>("SayHi4", ARG_CHAR, ARG_SHORT, ARG_INT, ARG_FLOAT),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi5>("SayHi5", ARG_CHAR, ARG_SHORT, ARG_INT, ARG_FLOAT, ARG_DOUBLE),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi6>("SayHi6", ARG_CHAR, ARG_SHORT, ARG_INT, ARG_FLOAT, ARG_DOUBLE, ARG_LONG),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi7>("SayHi7", ARG_CHAR, ARG_SHORT, ARG_INT, ARG_FLOAT, ARG_DOUBLE, ARG_LONG,
                                             ARG_WORD),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi8>("SayHi8", SAYHI_BASE),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi9>("SayHi9", SAYHI_BASE, ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdSayHi::SayHi10>("SayHi10", SAYHI_BASE, ARG_LONG, ARG_LONG),
};
#undef SAYHI_BASE

// The string passed here is the name that cd, ls and the registry search compare with, independent
// of the C++ class name.
CCmdSayHi::CCmdSayHi() : CCommandRPCIFBase("CCmdSayHi", kSayHiSlots, CountOf(kSayHiSlots))
{
}

uint32_t CCmdSayHi::SayHi0()
{
    Trace("[%s : %d].\n", KST_FUNC, __LINE__);
    return 0;
}
// The SayHi methods print what arrived after conversion, one more parameter each time, so the path
// from text to typed argument can be checked. An int8_t is promoted to int and printed as a
// number: the text "300" shows as a:44.
uint32_t CCmdSayHi::SayHi1(int8_t a)
{
    Trace("[%s : %d] a:%d.\n", KST_FUNC, __LINE__, a);
    return 0;
}
uint32_t CCmdSayHi::SayHi2(int8_t a, int16_t b)
{
    Trace("[%s : %d] a:%d b:%d.\n", KST_FUNC, __LINE__, a, b);
    return 0;
}
uint32_t CCmdSayHi::SayHi3(int8_t a, int16_t b, int32_t c)
{
    Trace("[%s : %d] a:%d b:%d c:%d.\n", KST_FUNC, __LINE__, a, b, c);
    return 0;
}
uint32_t CCmdSayHi::SayHi4(int8_t a, int16_t b, int32_t c, float d)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f.\n", KST_FUNC, __LINE__, a, b, c, static_cast<double>(d));
    return 0;
}
uint32_t CCmdSayHi::SayHi5(int8_t a, int16_t b, int32_t c, float d, double e)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f.\n", KST_FUNC, __LINE__, a, b, c, static_cast<double>(d), e);
    return 0;
}
uint32_t CCmdSayHi::SayHi6(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f f:%d.\n", KST_FUNC, __LINE__, a, b, c, static_cast<double>(d), e,
          f);
    return 0;
}
uint32_t CCmdSayHi::SayHi7(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f f:%d g:%d.\n", KST_FUNC, __LINE__, a, b, c,
          static_cast<double>(d), e, f, g);
    return 0;
}
// h is printed as signed to match its format, so an argument of -1, which arrives as 4294967295,
// is shown as -1 again.
uint32_t CCmdSayHi::SayHi8(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f f:%d g:%d h:%d.\n", KST_FUNC, __LINE__, a, b, c,
          static_cast<double>(d), e, f, g, static_cast<int32_t>(h));
    return 0;
}
uint32_t CCmdSayHi::SayHi9(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h,
                           int32_t i)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f f:%d g:%d h:%d i:%d.\n", KST_FUNC, __LINE__, a, b, c,
          static_cast<double>(d), e, f, g, static_cast<int32_t>(h), i);
    return 0;
}
uint32_t CCmdSayHi::SayHi10(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h,
                            int32_t i, int32_t j)
{
    Trace("[%s : %d] a:%d b:%d c:%d, d:%.3f, e:%.3f f:%d g:%d h:%d i:%d j:%d.\n", KST_FUNC, __LINE__, a, b, c,
          static_cast<double>(d), e, f, g, static_cast<int32_t>(h), i, j);
    return 0;
}

// ---- CCmdReconnect -----------------------------------------------------------------------

static const tagMethodSlot kReconnectSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdReconnect::ShowRecoverTick>("ShowRecoverTick"),
    ZEP_CommandRPC::Slot<&CCmdReconnect::GetCurrentRecover>("GetCurrentRecover"),
};

CCmdReconnect::CCmdReconnect() : CCommandRPCIFBase("CCmdReconnect", kReconnectSlots, CountOf(kReconnectSlots))
{
}

uint32_t CCmdReconnect::ShowRecoverTick()
{
    uint32_t recover = 0;
    if (GetGlobalObject().GetReconnect().GetRecoverTick(&recover) != 0) {
        ConsoleTrace("[%s : %d] GetRecoverTick failed.", KST_FUNC, __LINE__);
        return 1;
    }
    // Read after the recover tick, so the difference counts forward from it; being unsigned, it
    // also stays right when the tick counter wraps between the two.
    const uint32_t now = ZEP_System::CUtility::GetTickCount();
    ConsoleTrace("[%s : %d] current:%u recover:%u expend:%u\n", KST_FUNC, __LINE__, now, recover, now - recover);
    return 0;
}

uint32_t CCmdReconnect::GetCurrentRecover()
{
    // Zeroed first, so a field that the call leaves alone prints as 0 and not as stack content.
    ZEP_ApplicationLayer::tagReconnectParameter parameter{};
    if (GetGlobalObject().GetReconnect().GetCurrentRecover(&parameter) != 0) {
        ConsoleTrace("[%s : %d] GetCurrentRecover failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] type:%u, index:%u, userdata[%u, %u, %u, %u, %u]\n", KST_FUNC, __LINE__,
                 parameter.m_eType, parameter.m_dwIndex, parameter.m_adwUserData[0], parameter.m_adwUserData[1],
                 parameter.m_adwUserData[2], parameter.m_adwUserData[3], parameter.m_adwUserData[4]);
    return 0;
}

// ---- CCmdClientManager ----------------------------------------------------------------------

static const tagMethodSlot kClientManagerSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdClientManager::GetClientNumber>("GetClientNumber"),
    ZEP_CommandRPC::Slot<&CCmdClientManager::GetThisClientSessionState>("GetThisClientSessionState", ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdClientManager::GetClientRealStreamState>("GetClientRealStreamState", ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdClientManager::SetClientRealStreamPakcetLose>("SetClientRealStreamPakcetLose", ARG_INT,
                                                                           ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdClientManager::GetClientOneRealStreamState>("GetClientOneRealStreamState", ARG_INT,
                                                                         ARG_INT),
};

CCmdClientManager::CCmdClientManager()
    : CCommandRPCIFBase("CCmdClientManager", kClientManagerSlots, CountOf(kClientManagerSlots))
{
}

namespace {

// Client indexes run from 0 to 511 and stream slots from 0 to 63; the methods below test against
// these limits before they ask for an object.
constexpr int32_t kClientMax = 512;
constexpr uint32_t kStreamMax = 64;

// The result code of Client is not passed on: when nothing was found the lease stays empty, and
// callers find that out by comparing it with nullptr.
ZEP_ApplicationLayer::CClientLease LookupClient(int32_t client)
{
    ZEP_ApplicationLayer::CClientLease found;
    GetGlobalObject().GetClientManager().Client(client, &found);
    return found;
}

// One stream's line, as the listing and the one-stream query print it; 1 after its
// failure line.
uint32_t PrintStreamLine(const char* pszMethod, int32_t client, uint32_t slot, ZEP_ApplicationLayer::IRealStream* stream)
{
    uint8_t started = 0;
    uint32_t handle = 0;
    uint32_t flow = 0;
    ZEP_ApplicationLayer::tagRealStreamInfo info{};
    // Both queries come before any output, so a stream shows either its complete line or one
    // failure line. The method name is passed in so the line names the command that was typed,
    // while the line number is the one in this helper.
    if (stream->GetState(&started, &handle, &flow, &info) != 0) {
        ConsoleTrace("[%s : %d] GetState:%d failed.", pszMethod, __LINE__, static_cast<int>(slot));
        return 1;
    }
    tagStateLine control;
    tagStateLine receive;
    if (stream->GetBlockState(&control, &receive) != 0) {
        ConsoleTrace("[%s : %d] GetBlockState:%d failed.", pszMethod, __LINE__, static_cast<int>(slot));
        return 1;
    }
    ConsoleTrace("[%s : %d] Client:%d Stream:%d ch:%d index:%d capture:%d flow:%d control[value:%d line:%d] "
                 "Stream[value:%d line:%d]\n",
                 pszMethod, __LINE__, client, static_cast<int>(slot), static_cast<int>(info.stPara.dwChannel),
                 static_cast<int>(handle), started != 0 ? 1 : 0, static_cast<int>(flow), control.Value(),
                 control.Line(), receive.Value(), receive.Line());
    return 0;
}

// The stream of a slot in use; 1 after the failure line.
uint32_t LookupStream(const char* pszMethod, ZEP_ApplicationLayer::CClient* client, uint32_t slot,
                      ZEP_ApplicationLayer::IRealStream** ppStream)
{
    // A successful call that delivers a null pointer counts as a failure too, so callers can use
    // the stream without a further test.
    if (client->GetRealStreamManager()->Stream(slot, ppStream) != 0 || *ppStream == nullptr) {
        ConsoleTrace("[%s : %d] GetRealStreamManager:%d failed.", pszMethod, __LINE__, static_cast<int>(slot));
        return 1;
    }
    return 0;
}

// The checks the stream methods share; a lease on the client, or an empty one after the
// failure line.
ZEP_ApplicationLayer::CClientLease StreamMethodClient(const char* pszMethod, int32_t client)
{
    if (client < 0 || client >= kClientMax) {
        ConsoleTrace("[%s : %d] client:%d failed.", pszMethod, __LINE__, client);
        return ZEP_ApplicationLayer::CClientLease();
    }
    // Returned by value, so the caller holds the lease for as long as it works with the client's
    // streams.
    ZEP_ApplicationLayer::CClientLease found = LookupClient(client);
    if (found == nullptr)
        ConsoleTrace("[%s : %d] Client:%d failed.", pszMethod, __LINE__, client);
    return found;
}

} // namespace

uint32_t CCmdClientManager::GetClientNumber()
{
    uint32_t count = 0;
    if (GetGlobalObject().GetClientManager().GetClientNumber(&count) != 0) {
        ConsoleTrace("[%s : %d] GetClientNumber failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] client number:%d\n", KST_FUNC, __LINE__, static_cast<int>(count));
    return 0;
}

// Collects the address, session state and selector state before printing, so a failure at any step
// gives one line naming that step and no partial report.
uint32_t CCmdClientManager::GetThisClientSessionState(int32_t client)
{
    if (client < 0 || client >= kClientMax) {
        ConsoleTrace("[%s : %d] index:%d failed.", KST_FUNC, __LINE__, client);
        return 1;
    }
    ZEP_ApplicationLayer::CClientLease found = LookupClient(client);
    if (found == nullptr) {
        ConsoleTrace("[%s : %d] Client:%d failed.", KST_FUNC, __LINE__, client);
        return 1;
    }
    ZEP_ApplicationLayer::tagClientAddress address{};
    if (found->GetAddress(&address) != 0) {
        ConsoleTrace("[%s : %d] GetServerInformation:%d failed.", KST_FUNC, __LINE__, client);
        return 1;
    }
    tagStateLine control, dispose, send, recv;
    if (found->GetSessionState(&control, &dispose, &send, &recv) != 0) {
        ConsoleTrace("[%s : %d] GetSessionState:%d failed.", KST_FUNC, __LINE__, client);
        return 1;
    }
    uint32_t sockets = 0;
    tagStateLine selectorControl, selectorLoop;
    if (found->GetSelectorState(&sockets, &selectorControl, &selectorLoop) != 0) {
        ConsoleTrace("[%s : %d] GetSessionSelectorState:%d failed.", KST_FUNC, __LINE__, client);
        return 1;
    }
    // The address is printed with %s, which needs a terminator inside the array; forcing the last
    // byte to zero bounds the read even when the text fills the array.
    address.szAddress[sizeof address.szAddress - 1] = '\0';
    ConsoleTrace("[%s : %d] index:%d server:%s cmd:%d tcp:%d rtp:%d control[value:%d line:%d] dispose[value:%d "
                 "line:%d] send[value:%d line:%d] recv[value:%d line:%d] selector:%d control[value:%d line:%d] "
                 "thread[value:%d line:%d]\n",
                 KST_FUNC, __LINE__, client, address.szAddress, static_cast<int>(address.dwCmdPort),
                 static_cast<int>(address.dwTCPPort), static_cast<int>(address.dwRTPPort), control.Value(),
                 control.Line(), dispose.Value(), dispose.Line(), send.Value(), send.Line(), recv.Value(),
                 recv.Line(), static_cast<int>(sockets), selectorControl.Value(), selectorControl.Line(),
                 selectorLoop.Value(), selectorLoop.Line());
    return 0;
}

uint32_t CCmdClientManager::GetClientRealStreamState(int32_t client)
{
    // method points into name, so name has to stay alive for the whole call and cannot be a
    // temporary.
    const ZEP_System::CFuncName name(__PRETTY_FUNCTION__);
    const char* method = name.c_str();
    ZEP_ApplicationLayer::CClientLease found = StreamMethodClient(method, client);
    if (found == nullptr)
        return 1;
    for (uint32_t slot = 0; slot < kStreamMax; ++slot) {
        // Unused slots are passed over silently, so a client without streams prints nothing and
        // still returns 0.
        if (found->GetRealStreamManager()->CheckStream(slot) != 0)
            continue;
        ZEP_ApplicationLayer::IRealStream* stream = nullptr;
        // The first stream that fails ends the listing, and the slots after it are not visited.
        // The stream lookup has to come first, because the print uses the pointer it delivers.
        if (LookupStream(method, found.get(), slot, &stream) != 0 || PrintStreamLine(method, client, slot, stream) != 0)
            return 1;
        ConsolePause(100);
    }
    return 0;
}

// Applies the setting to the slots in use, one after another. If one refuses, the method returns 1
// and the streams before it keep the new setting.
uint32_t CCmdClientManager::SetClientRealStreamPakcetLose(int32_t client, int32_t on)
{
    const ZEP_System::CFuncName name(__PRETTY_FUNCTION__);
    const char* method = name.c_str();
    ZEP_ApplicationLayer::CClientLease found = StreamMethodClient(method, client);
    if (found == nullptr)
        return 1;
    for (uint32_t slot = 0; slot < kStreamMax; ++slot) {
        if (found->GetRealStreamManager()->CheckStream(slot) != 0)
            continue;
        ZEP_ApplicationLayer::IRealStream* stream = nullptr;
        if (LookupStream(method, found.get(), slot, &stream) != 0)
            return 1;
        // Only the value 1 switches this on; 2 or -1 switch it off, unlike SetWorkState, where any
        // nonzero value means on.
        if (stream->SetPacketLostInfo(on == 1 ? 1 : 0) != 0) {
            ConsoleTrace("[%s : %d] SetPacketLostInfo:%d failed.", method, __LINE__, static_cast<int>(slot));
            return 1;
        }
    }
    return 0;
}

uint32_t CCmdClientManager::GetClientOneRealStreamState(int32_t client, int32_t stream)
{
    const ZEP_System::CFuncName name(__PRETTY_FUNCTION__);
    const char* method = name.c_str();
    // The negative test matters for the later conversion to unsigned: -1 would become 4294967295
    // as a slot number.
    if (client < 0 || client >= kClientMax || stream < 0 || stream >= static_cast<int32_t>(kStreamMax)) {
        ConsoleTrace("[%s : %d] client:%d stream:%d failed.", method, __LINE__, client, stream);
        return 1;
    }
    ZEP_ApplicationLayer::CClientLease found = LookupClient(client);
    if (found == nullptr) {
        ConsoleTrace("[%s : %d] Client:%d failed.", method, __LINE__, client);
        return 1;
    }
    const uint32_t slot = static_cast<uint32_t>(stream);
    // Here an unused slot is an error with its own line, whereas the listing of all streams just
    // skips it.
    if (found->GetRealStreamManager()->CheckStream(slot) != 0) {
        ConsoleTrace("[%s : %d] CheckStream:%d failed.", method, __LINE__, stream);
        return 1;
    }
    ZEP_ApplicationLayer::IRealStream* object = nullptr;
    if (LookupStream(method, found.get(), slot, &object) != 0)
        return 1;
    return PrintStreamLine(method, client, slot, object);
}

// ---- CCmdSocketGuard ---------------------------------------------------------------------

static const tagMethodSlot kSocketGuardSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdSocketGuard::GetState>("GetState"),
    ZEP_CommandRPC::Slot<&CCmdSocketGuard::GetWorkState>("GetWorkState"),
    ZEP_CommandRPC::Slot<&CCmdSocketGuard::SetWorkState>("SetWorkState", ARG_INT),
};

CCmdSocketGuard::CCmdSocketGuard()
    : CCommandRPCIFBase("CCmdSocketGuard", kSocketGuardSlots, CountOf(kSocketGuardSlots))
{
}

uint32_t CCmdSocketGuard::GetState()
{
    tagStateLine control, thread;
    if (GetGlobalObject().GetSocketGuard().GetState(&control, &thread) != 0) {
        ConsoleTrace("[%s : %d] GetState failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] Control [value:%d line:%d] Thread [value:%d line:%d].\n", KST_FUNC, __LINE__,
                 control.Value(), control.Line(), thread.Value(), thread.Line());
    return 0;
}

uint32_t CCmdSocketGuard::GetWorkState()
{
    uint8_t state = 0;
    if (GetGlobalObject().GetSocketGuard().GetWorkState(&state) != 0) {
        ConsoleTrace("[%s : %d] GetWorkState failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] Get Work State:%d.\n", KST_FUNC, __LINE__, state != 0 ? 1 : 0);
    return 0;
}

uint32_t CCmdSocketGuard::SetWorkState(int32_t on)
{
    // Reduced to 0 or 1 before use, so the guard and the printed line get the same value: an
    // argument of 5 is set and shown as 1.
    const uint8_t state = on != 0 ? 1 : 0;
    if (GetGlobalObject().GetSocketGuard().SetWorkState(state) != 0) {
        ConsoleTrace("[%s : %d] SetWorkState failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] Set Work State:%d.\n", KST_FUNC, __LINE__, state);
    return 0;
}

// ---- CCmdClientService ---------------------------------------------------------------------

static const tagMethodSlot kClientServiceSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdClientService::GetState>("GetState"),
    ZEP_CommandRPC::Slot<&CCmdClientService::SetCaptureDump>("SetCaptureDump", ARG_INT),
};

CCmdClientService::CCmdClientService()
    : CCommandRPCIFBase("CCmdClientService", kClientServiceSlots, CountOf(kClientServiceSlots))
{
}

uint32_t CCmdClientService::GetState()
{
    tagStateLine progress;
    if (GetGlobalObject().GetClientService().GetState(&progress) != 0) {
        ConsoleTrace("[%s : %d] GetState failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] Control [value:%d line:%d]\n", KST_FUNC, __LINE__, progress.Value(), progress.Line());
    return 0;
}

// The number is passed on as typed, only converted to unsigned, so -1 arrives as 4294967295.
// Success prints nothing.
uint32_t CCmdClientService::SetCaptureDump(int32_t on)
{
    if (GetGlobalObject().GetClientService().SetCaptureDump(static_cast<uint32_t>(on)) != 0) {
        ConsoleTrace("[%s : %d] SetCaptureDump failed.", KST_FUNC, __LINE__);
        return 1;
    }
    return 0;
}

// ---- CCmdAttributeProxy ---------------------------------------------------------------------

static const tagMethodSlot kAttributeProxySlots[] = {
    ZEP_CommandRPC::Slot<&CCmdAttributeProxy::ShowAttribute>("ShowAttribute"),
    ZEP_CommandRPC::Slot<&CCmdAttributeProxy::GetAttribute>("GetAttribute", ARG_INT),
    ZEP_CommandRPC::Slot<&CCmdAttributeProxy::SetAttribute>("SetAttribute", ARG_INT, ARG_INT),
};

CCmdAttributeProxy::CCmdAttributeProxy()
    : CCommandRPCIFBase("CCmdAttributeProxy", kAttributeProxySlots, CountOf(kAttributeProxySlots))
{
}

namespace {

// Attribute indexes start at 1, and both limits are inclusive, so 0 and 5 are refused.
constexpr int32_t kAttributeFirst = 1;
constexpr int32_t kAttributeLast = 4;

// One attribute's line: 0 printed or nothing to print, 1 after the failure line.
uint32_t PrintAttribute(const char* pszMethod, int32_t index, bool* pbPrinted)
{
    ZEP_Attribute::CAttributeProxy& proxy = GetGlobalObject().GetAttributeProxy();
    *pbPrinted = false;
    uint8_t set = 0;
    // A state query that fails is treated like an attribute that is not set: nothing is printed
    // and the result is 0, so a listing goes on to the next index.
    if (proxy.State(static_cast<uint32_t>(index), &set) != 0 || set == 0)
        return 0;
    uint32_t value = 0;
    if (proxy.Get(static_cast<uint32_t>(index), &value) != 0) {
        ConsoleTrace("[%s : %d] AttributeProxy Get:%d failed.", pszMethod, __LINE__, index);
        return 1;
    }
    ConsoleTrace("[%s : %d] index:%d attribute:%d\n", pszMethod, __LINE__, index, static_cast<int>(value));
    *pbPrinted = true;
    return 0;
}

} // namespace

uint32_t CCmdAttributeProxy::ShowAttribute()
{
    const ZEP_System::CFuncName name(__PRETTY_FUNCTION__);
    const char* method = name.c_str();
    for (int32_t index = kAttributeFirst; index <= kAttributeLast; ++index) {
        bool printed = false;
        if (PrintAttribute(method, index, &printed) != 0)
            return 1;
        // The wait follows printed lines only, so attributes that are not set add no delay to the
        // listing.
        if (printed)
            ConsolePause(100);
    }
    return 0;
}

uint32_t CCmdAttributeProxy::GetAttribute(int32_t index)
{
    if (index < kAttributeFirst || index > kAttributeLast) {
        ConsoleTrace("[%s : %d] index:%d failed.", KST_FUNC, __LINE__, index);
        return 1;
    }
    bool printed = false;
    // PrintAttribute requires the flag, but the result alone is returned: an attribute that is not
    // set gives 0 and no output.
    return PrintAttribute(KST_FUNC, index, &printed);
}

uint32_t CCmdAttributeProxy::SetAttribute(int32_t index, int32_t value)
{
    if (index < kAttributeFirst || index > kAttributeLast) {
        ConsoleTrace("[%s : %d] index:%d failed.", KST_FUNC, __LINE__, index);
        return 1;
    }
    // A negative value is stored as its unsigned counterpart, and PrintAttribute converts it back
    // for display, so -5 is shown as -5.
    if (GetGlobalObject().GetAttributeProxy().Set(static_cast<uint32_t>(index), static_cast<uint32_t>(value)) != 0) {
        ConsoleTrace("[%s : %d] AttributeProxy Set:%d failed.", KST_FUNC, __LINE__, index);
        return 1;
    }
    return 0;
}

// ---- CCmdRealStreamMonitor ---------------------------------------------------------------------

static const tagMethodSlot kRealStreamMonitorSlots[] = {
    ZEP_CommandRPC::Slot<&CCmdRealStreamMonitor::GetState>("GetState"),
};

CCmdRealStreamMonitor::CCmdRealStreamMonitor()
    : CCommandRPCIFBase("CCmdRealStreamMonitor", kRealStreamMonitorSlots, CountOf(kRealStreamMonitorSlots))
{
}

uint32_t CCmdRealStreamMonitor::GetState()
{
    tagStateLine control, thread;
    // The state comes from the global object's keep-alive member, although the console knows this
    // interface as CCmdRealStreamMonitor.
    if (GetGlobalObject().GetRealStreamKeepAlive().GetState(&control, &thread) != 0) {
        ConsoleTrace("[%s : %d] GetState failed.", KST_FUNC, __LINE__);
        return 1;
    }
    ConsoleTrace("[%s : %d] control[value:%d line:%d] thread[value:%d line:%d]\n", KST_FUNC, __LINE__,
                 control.Value(), control.Line(), thread.Value(), thread.Line());
    return 0;
}

} // namespace ZEP_CommandRPCInterface
