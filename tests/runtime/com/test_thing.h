// A tiny COM object for the tests: one interface, a value, and a count of
// live objects so that tests can see releases.
#pragma once

#include <atomic>

#include "platform/com.h"
#include "runtime/com/object.h"

struct ITestThing : IUnknown {
    virtual int Value() = 0;

protected:
    ~ITestThing() = default;
};
RK_DECLARE_IID(ITestThing, 0xFF01);

class CTestThing final : public rk::com::Object<CTestThing, ITestThing> {
public:
    CTestThing() { ++s_nLive; }
    ~CTestThing() override { --s_nLive; }
    int Value() override { return 42; }
    static inline std::atomic<int> s_nLive{0};
};
