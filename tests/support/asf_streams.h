// ASF building blocks that the reader and writer tests and bench/asf share.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/asf/file_reader.h"
#include "runtime/asf/file_writer.h"

namespace asf_test {

// A WMV2 video stream whose samples ffprobe can list without decoding them.
rk::asf::StreamProps FakeVideo(std::uint16_t number, LONG width = 160, LONG height = 120);

// Reads `in` and writes its streams and objects again to `out` under the
// given title; on failure error holds what the reader and writer said.
HRESULT Rewrite(const std::string& in, const std::string& out, std::string& error, const std::wstring& title = L"");

}  // namespace asf_test
