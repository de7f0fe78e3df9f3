// The direct road's engine run over the real media-format runtime: the
// runner that the join and structure tests share.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "direct/direct_concatenator.h"
#include "errors/exception.h"

namespace wmf_test {

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Init, Run and CloseReaders on the inputs; the Exception if a step threw.
inline std::optional<Exception> Join(const std::vector<std::string>& inputs, const std::string& out) {
    std::vector<std::wstring> wide;
    for (const auto& s : inputs) wide.push_back(Wide(s));
    try {
        CDirectConcatenator c;
        c.Init(wide, Wide(out));
        c.Run();
        c.CloseReaders();
    } catch (const Exception& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace wmf_test
