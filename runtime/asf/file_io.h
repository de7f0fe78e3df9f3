// Files as the container code uses them: positioned reads from an input that
// is never written, and an output written to a temporary file next to the
// target that is renamed over it only when complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace asf {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    HRESULT Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }
    // Reads exactly cb bytes at offset; S_FALSE when the file ends first (cbRead says how much came).
    HRESULT ReadAt(std::uint64_t offset, void* p, std::size_t cb, std::size_t& cbRead, std::string& error);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates ".<name>.rk-XXXXXX" in the target's folder.
    HRESULT Create(const std::string& targetPath, std::string& error);
    HRESULT Write(const void* p, std::size_t cb, std::string& error);  // buffered, appends
    HRESULT WriteAt(std::uint64_t offset, const void* p, std::size_t cb, std::string& error);  // after Flush
    HRESULT Flush(std::string& error);
    std::uint64_t Position() const { return m_written + m_buffer.size(); }
    // Flushes, syncs and renames over the target.
    HRESULT Commit(std::string& error);
    void Discard();
    const std::string& TempPath() const { return m_tempPath; }

private:
    HRESULT Fail(int err, const char* what, std::string& error);

    int m_fd = -1;
    std::string m_tempPath;
    std::string m_targetPath;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_written = 0;
};

}  // namespace asf
