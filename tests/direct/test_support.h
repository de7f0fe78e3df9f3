// Shared helpers of the concatenator tests: standard inputs and a runner that
// returns the Exception a step threw.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "direct/direct_concatenator.h"
#include "errors/exception.h"
#include "fakes.h"

namespace fake {

inline constexpr QWORD kSecond = 10000000;

inline StreamDef Video(WORD n, DWORD ms = 3000, LONG width = 320) {
    return StreamDef{n, VideoType(width, 240, 300000), ms};
}
inline StreamDef Audio(WORD n, DWORD ms = 1500) { return StreamDef{n, AudioType(22050, 1, 8000), ms}; }

// Video 1 and audio 2; samples up to 1.5 s, so the reader is handed 1 s and 2 s.
inline InputScript StandardInput() {
    InputScript s;
    s.streams = {Video(1), Audio(2)};
    s.samples = {{1, 0, 666666, WM_SF_CLEANPOINT},
                 {2, 0, 0, WM_SF_CLEANPOINT},
                 {1, kSecond / 2, 666666, 0},
                 {2, kSecond * 9 / 10, 0, WM_SF_CLEANPOINT},
                 {1, kSecond * 3 / 2, 666666, 0}};
    return s;
}

inline void AddInput(const std::wstring& name, const InputScript& script) {
    std::lock_guard lock(TheWorld().mutex);
    TheWorld().inputs[name] = script;
}

// Runs construct, Init, Run, CloseReaders; returns the Exception if one was thrown.
inline std::optional<Exception> Join(const std::vector<std::wstring>& inputs, bool bRun = true) {
    try {
        CDirectConcatenator c;
        c.Init(inputs, L"out.wmv");
        if (bRun) {
            c.Run();
            c.CloseReaders();
        }
    } catch (const Exception& e) {
        return e;
    }
    return std::nullopt;
}

inline std::string FirstLine(const Exception& e) { return e.m_sMessage.substr(0, e.m_sMessage.find('\n')); }

}  // namespace fake
