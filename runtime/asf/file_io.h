// Files as the container code uses them: positioned reads from an input that
// is never written, and an output written (by a thread of its own) to a
// temporary file next to the target that is renamed over it only when
// complete.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "runtime/asf/block_writer.h"

namespace rk::asf {

// Opens an existing regular file for reading, without blocking (a FIFO
// with no writer would block open() for ever): a directory, device, FIFO
// or socket is refused with ERROR_BAD_FORMAT. On success fd is open and
// reads block as usual, and st holds what fstat said of it.
HRESULT OpenRegularFile(const std::string& path, int& fd, struct stat& st, std::string& error);

// The file an output name stands for: symbolic links followed (the file
// they point to is the one replaced; the link stays), and refused when it
// exists and is not a regular file (a directory, device, FIFO or socket)
// with E_ACCESSDENIED.
HRESULT ResolveOutputPath(const std::string& path, std::string& target, std::string& error);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading. While open it may give its
    // descriptor up to let other inputs read (see open_inputs.h) and takes
    // it back, for the same file, when read again.
    HRESULT Open(const std::string& path, std::string& error);
    // Reads from bytes in memory instead (the fuzz targets); they must
    // outlive the reads.
    void OpenMemory(const std::uint8_t* p, std::size_t cb);
    void Close();
    bool IsOpen() const { return m_bOpen || m_pMemory; }
    std::uint64_t Size() const { return m_size; }
    // Reads exactly cb bytes at offset; S_FALSE when the file ends first (cbRead says how much came).
    HRESULT ReadAt(std::uint64_t offset, void* p, std::size_t cb, std::size_t& cbRead, std::string& error);

    // Gives the descriptor up unless a read is under way; true when done.
    bool Park();

private:
    HRESULT Reopen(std::string& error);  // under m_mutex

    std::mutex m_mutex;  // the descriptor, against Park from other threads
    int m_fd = -1;
    bool m_bOpen = false;
    std::string m_path;
    std::uint64_t m_device = 0, m_inode = 0;  // the file opened, to know it again
    const std::uint8_t* m_pMemory = nullptr;
    std::uint64_t m_size = 0;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates ".<name>.rk-XXXXXX" in the folder of the file the target
    // names (see ResolveOutputPath); a name too long for that leaves out
    // the end of <name>.
    HRESULT Create(const std::string& targetPath, std::string& error);
    // Appends a copy of the bytes (gathered into blocks, written behind).
    HRESULT Write(const void* p, std::size_t cb, std::string& error);
    // Appends the first cb bytes of block without copying them; block comes
    // back as a spare buffer to fill next (contents and size unspecified).
    HRESULT Append(std::vector<std::uint8_t>& block, std::size_t cb, std::string& error);
    HRESULT WriteAt(std::uint64_t offset, const void* p, std::size_t cb, std::string& error);  // after Flush
    // Waits until everything appended is in the file.
    HRESULT Flush(std::string& error);
    std::uint64_t Position() const;
    // Flushes, syncs and renames over the target.
    HRESULT Commit(std::string& error);
    void Discard();
    const std::string& TempPath() const { return m_tempPath; }

private:
    HRESULT Fail(int err, const char* what, std::string& error);
    static HRESULT NotOpen(std::string& error);
    HRESULT SubmitBuffer(std::string& error);

    int m_fd = -1;
    std::string m_tempPath;
    std::string m_targetPath;
    std::vector<std::uint8_t> m_buffer;     // small writes not yet handed to m_pBlocks
    std::unique_ptr<BlockWriter> m_pBlocks;  // while the file is open
    int m_cleanupSlot = -1;  // in the table of files removed on a stop signal
};

}  // namespace rk::asf
