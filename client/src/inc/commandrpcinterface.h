// The console's interfaces: objects whose methods the console calls by name with typed
// arguments parsed from the command line, and the registry that holds the library's
// seven. Every interface shares one method-slot scheme: 26 numbered slots, a bound slot
// carrying the method's name, its parameter types and a call; Invoke tries the slots in
// order, Depict lists their signatures.
#pragma once
#include <cstdint>

namespace ZEP_CommandRPC {

class ICommandRPCIF {
public:
    virtual uint32_t GetName(const char** ppszName) = 0;
    // 0 ran, 1 no method of that name, 2 too few arguments.
    virtual uint32_t Invoke(const char* pszMethod, const char* pszArguments) = 0;
    virtual uint32_t Depict() = 0;

protected:
    ~ICommandRPCIF() = default;
};

// The parameter types a method may take, with the names its signature shows.
enum eArgumentType : uint8_t {
    ARG_CHAR,
    ARG_SHORT,
    ARG_INT,
    ARG_LONG,
    ARG_WORD,
    ARG_DWORD,
    ARG_FLOAT,
    ARG_DOUBLE,
};

// One converted argument; the field of its type holds the value.
struct tagArgument {
    int8_t c;
    int16_t s;
    int32_t i; // int and long
    uint16_t w;
    uint32_t dw;
    float f;
    double d;
};

// Reads one token as a value of the type; never refuses (no number gives 0). Integers
// are decimal, clamped to the 32-bit signed range, then cut to the type's width.
uint32_t ConvertArgument(eArgumentType eType, const char* pszToken, tagArgument* pArgument);
const char* ArgumentTypeName(eArgumentType eType);

class CCommandRPCIFBase;
using MethodCall = void (*)(CCommandRPCIFBase* pSelf, const tagArgument* pArguments);

struct tagMethodSlot {
    const char* pszName;
    uint32_t dwCount; // parameters, 0 to 10
    eArgumentType aeTypes[10];
    MethodCall pfnCall;
};

// The slot scheme shared by every interface class.
class CCommandRPCIFBase : public ICommandRPCIF {
public:
    enum : uint32_t { SLOT_COUNT = 26, PARAMETER_MAX = 10 };

    uint32_t GetName(const char** ppszName) override;
    uint32_t Invoke(const char* pszMethod, const char* pszArguments) override;
    uint32_t Depict() override;

    // One slot (0 to 25): 1 when empty or not that method's name.
    uint32_t InvokeMethod(uint32_t dwSlot, const char* pszMethod, const char* pszArguments);
    // 0 printed, 1 empty slot.
    uint32_t DepictMethod(uint32_t dwSlot);

protected:
    CCommandRPCIFBase(const char* pszName, const tagMethodSlot* pSlots, uint32_t dwCount);
    ~CCommandRPCIFBase() = default;

private:
    const char* m_pszName;
    const tagMethodSlot* m_pSlots;
    uint32_t m_dwSlots;
};

} // namespace ZEP_CommandRPC

namespace ZEP_CommandRPCInterface {

// The test interface: every arity from 0 to 10 and every parameter type.
class CCmdSayHi : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdSayHi();
    uint32_t SayHi0();
    uint32_t SayHi1(int8_t a);
    uint32_t SayHi2(int8_t a, int16_t b);
    uint32_t SayHi3(int8_t a, int16_t b, int32_t c);
    uint32_t SayHi4(int8_t a, int16_t b, int32_t c, float d);
    uint32_t SayHi5(int8_t a, int16_t b, int32_t c, float d, double e);
    uint32_t SayHi6(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f);
    uint32_t SayHi7(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g);
    uint32_t SayHi8(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h);
    uint32_t SayHi9(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h, int32_t i);
    uint32_t SayHi10(int8_t a, int16_t b, int32_t c, float d, double e, int32_t f, uint16_t g, uint32_t h, int32_t i,
                     int32_t j);
};

class CCmdReconnect : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdReconnect();
    uint32_t ShowRecoverTick();
    uint32_t GetCurrentRecover();
};

class CCmdClientManager : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdClientManager();
    uint32_t GetClientNumber();
    uint32_t GetThisClientSessionState(int32_t client);
    uint32_t GetClientRealStreamState(int32_t client);
    uint32_t SetClientRealStreamPakcetLose(int32_t client, int32_t on);
    uint32_t GetClientOneRealStreamState(int32_t client, int32_t stream);
};

class CCmdSocketGuard : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdSocketGuard();
    uint32_t GetState();
    uint32_t GetWorkState();
    uint32_t SetWorkState(int32_t on);
};

class CCmdClientService : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdClientService();
    uint32_t GetState();
    uint32_t SetCaptureDump(int32_t on);
};

class CCmdAttributeProxy : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdAttributeProxy();
    uint32_t ShowAttribute();
    uint32_t GetAttribute(int32_t index);
    uint32_t SetAttribute(int32_t index, int32_t value);
};

class CCmdRealStreamMonitor : public ZEP_CommandRPC::CCommandRPCIFBase {
public:
    CCmdRealStreamMonitor();
    uint32_t GetState();
};

} // namespace ZEP_CommandRPCInterface

namespace ZEP_CommandRPC {

// The seven interfaces in their registration order.
class CCommandRPCInterfaceSet {
public:
    enum : uint32_t { INTERFACE_COUNT = 7 };

    CCommandRPCInterfaceSet();
    ~CCommandRPCInterfaceSet();
    CCommandRPCInterfaceSet(const CCommandRPCInterfaceSet&) = delete;
    CCommandRPCInterfaceSet& operator=(const CCommandRPCInterfaceSet&) = delete;

    uint32_t Find(const char* pszName, ICommandRPCIF** ppInterface);
    uint32_t Exists(const char* pszName);
    uint32_t List();
    uint32_t Depict(const char* pszName);
    uint32_t Call(const char* pszInterface, const char* pszMethod, const char* pszArguments);

private:
    ICommandRPCIF* m_apList[INTERFACE_COUNT];
    uint32_t m_dwCount;
    ZEP_CommandRPCInterface::CCmdSayHi m_SayHi;
    ZEP_CommandRPCInterface::CCmdReconnect m_Reconnect;
    ZEP_CommandRPCInterface::CCmdClientManager m_ClientManager;
    ZEP_CommandRPCInterface::CCmdSocketGuard m_SocketGuard;
    ZEP_CommandRPCInterface::CCmdClientService m_ClientService;
    ZEP_CommandRPCInterface::CCmdAttributeProxy m_AttributeProxy;
    ZEP_CommandRPCInterface::CCmdRealStreamMonitor m_RealStreamMonitor;
};

} // namespace ZEP_CommandRPC
