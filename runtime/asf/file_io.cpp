/*
 * Opens, reads and writes regular files with positioned system calls, turning errno values into an
 * HRESULT and a text. An input can lose its descriptor to Park between reads; ReadAt then reopens
 * the path and accepts it only if device and inode still match. Output goes through Create into a
 * temporary file beside the target, gathers in m_buffer and passes in blocks to a BlockWriter.
 * Commit drains that writer, closes the file and renames it over the target. Until that rename
 * succeeds, Discard, which the destructor also calls, removes the temporary file.
 */
#include "runtime/asf/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "runtime/base/hresult_from_errno.h"
#include "runtime/asf/open_inputs.h"
#include "runtime/asf/signal_cleanup.h"

namespace rk::asf {
namespace {

using rk::base::HresultFromErrno;

// Small writes (header, index) gather into blocks of this size.
constexpr std::size_t kWriteBuffer = 256 << 10;

std::string Describe(int err) { return std::strerror(err); }

// The process umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal text after the label, and strtoul skips the blanks before it: "0022"
        // becomes 022.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // The customary default, used when the status file cannot be read or has no such line.
    return 022;
}

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

// What a file that exists but is not a regular one is refused with: as an
// input it holds no media we can read; as an output it cannot be replaced.
HRESULT NotRegular(const struct stat& st, bool bWriting, std::string& error) {
    error = S_ISDIR(st.st_mode)    ? "is a directory, not a regular file"
            : S_ISFIFO(st.st_mode) ? "is a pipe, not a regular file"
            : S_ISSOCK(st.st_mode) ? "is a socket, not a regular file"
                                   : "is a device, not a regular file";
    return bWriting ? E_ACCESSDENIED : HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The slash is kept so that a name can be appended directly: "a/b.wma" gives "a/", "/b.wma"
    // gives "/", and "b.wma" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

HRESULT OpenRegularFile(const std::string& path, int& fd, struct stat& st, std::string& error) {
    // O_NOCTTY keeps a terminal given by mistake from becoming the controlling terminal. The type
    // is checked on the open descriptor, so the file examined is the very one that will be read.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Copied at once because strerror may change errno, and the same value is still needed for
        // the HRESULT.
        const int err = errno;
        error = Describe(err);
        return HresultFromErrno(err, false);
    }
    st = {};
    HRESULT hr = S_OK;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        error = Describe(err);
        hr = HresultFromErrno(err, false);
    } else if (!S_ISREG(st.st_mode)) {
        hr = NotRegular(st, false, error);
    } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = Describe(errno);
        hr = HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    if (FAILED(hr)) {
        ::close(fd);
        // The caller gets either an open descriptor or -1, so after a failure there is nothing for
        // it to close.
        fd = -1;
    }
    return hr;
}

HRESULT ResolveOutputPath(const std::string& path, std::string& target, std::string& error) {
    target = path;
    // Each pass examines one name with lstat, which does not follow a link itself. Forty links may
    // be followed; a forty-first fails with ELOOP, which also ends a cycle.
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0) {
            const int err = errno;
            // A link to a file that does not exist yet also ends here, with target naming the file
            // to create.
            if (err == ENOENT) return S_OK;  // a new file
            error = Describe(err);
            return HresultFromErrno(err, true);
        }
        if (S_ISREG(st.st_mode)) return S_OK;
        if (!S_ISLNK(st.st_mode)) return NotRegular(st, true, error);
        if (hops == kMaxLinks) {
            error = Describe(ELOOP);
            return HresultFromErrno(ELOOP, true);
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
        // readlink adds no terminator and cuts silently, so a result that fills the whole buffer
        // may be incomplete and is refused.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof link) {
            const int err = n < 0 ? errno : ENAMETOOLONG;  // before strerror can change errno
            error = Describe(err);
            return HresultFromErrno(err, true);
        }
        const std::string to(link, static_cast<std::size_t>(n));
        // A relative link counts from the folder holding the link: "out/a.wma" pointing to
        // "../b.wma" becomes "out/../b.wma".
        target = to.front() == '/' ? to : FolderOf(target) + to;
    }
}

InputFile::~InputFile() { Close(); }

// Closes what was open first, so a failed Open leaves the object closed. The device and inode
// recorded here are what Reopen compares against later.
HRESULT InputFile::Open(const std::string& path, std::string& error) {
    Close();
    int fd = -1;
    struct stat st {};
    HRESULT hr = OpenRegularFile(path, fd, st, error);
    if (FAILED(hr)) return hr;
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        m_bOpen = true;
        m_path = path;
        m_device = st.st_dev;
        m_inode = st.st_ino;
        m_size = static_cast<std::uint64_t>(st.st_size);
    }
    // Called once m_mutex is released, as in ReadAt; Park only tries that lock and would give up
    // on this input while it is held.
    open_inputs::Touch(this);
    return S_OK;
}

void InputFile::OpenMemory(const std::uint8_t* p, std::size_t cb) {
    Close();
    // A non-null m_pMemory is what marks memory mode, so a null p with zero bytes still has to
    // count as an open, empty input.
    m_pMemory = p ? p : reinterpret_cast<const std::uint8_t*>("");
    m_size = cb;
}

void InputFile::Close() {
    open_inputs::Forget(this);
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bOpen = false;
    m_pMemory = nullptr;
    m_size = 0;
}

// Only tries the lock, so it never waits for a read in progress. m_bOpen stays true, which tells
// the next ReadAt to reopen rather than report a closed file. An input already without a
// descriptor also returns true.
bool InputFile::Park() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    return true;
}

HRESULT InputFile::Reopen(std::string& error) {
    int fd = -1;
    struct stat st {};
    HRESULT hr = OpenRegularFile(m_path, fd, st, error);
    if (FAILED(hr)) return hr;
    // The path may by now name another file, and mixing its bytes with those already read would
    // corrupt the result.
    if (st.st_dev != m_device || st.st_ino != m_inode) {
        ::close(fd);
        error = "the file was replaced while it was being read";
        return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    }
    m_fd = fd;
    return S_OK;
}

HRESULT InputFile::ReadAt(std::uint64_t offset, void* p, std::size_t cb, std::size_t& cbRead, std::string& error) {
    cbRead = 0;
    auto* out = static_cast<std::uint8_t*>(p);
    if (m_pMemory) {
        // A range past the end is shortened: 20 bytes at offset 90 of 100 give 10 and S_FALSE. An
        // offset beyond the end gives 0, without the subtraction wrapping.
        cbRead = offset < m_size ? static_cast<std::size_t>(std::min<std::uint64_t>(cb, m_size - offset)) : 0;
        if (cbRead) std::memcpy(out, m_pMemory + offset, cbRead);
        return cbRead == cb ? S_OK : S_FALSE;
    }
    HRESULT hr = S_OK;
    {
        // Held for the whole read, so Park cannot close the descriptor between the reopening and
        // the last pread.
        std::lock_guard lock(m_mutex);
        if (!m_bOpen) {
            error = "the file is not open";
            return E_UNEXPECTED;
        }
        if (m_fd < 0) {
            hr = Reopen(error);
            if (FAILED(hr)) return hr;
        }
        // pread may deliver less than asked, so the loop continues from what has arrived; a return
        // of 0 means the end of the file.
        while (cbRead < cb) {
            const ssize_t n = ::pread(m_fd, out + cbRead, cb - cbRead, static_cast<off_t>(offset + cbRead));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                error = "read error at offset " + std::to_string(offset + cbRead) + ": " + Describe(err);
                hr = HresultFromErrno(err, false);
                break;
            }
            if (n == 0) {
                hr = S_FALSE;
                break;
            }
            cbRead += static_cast<std::size_t>(n);
        }
    }
    open_inputs::Touch(this);
    return hr;
}

OutputFile::~OutputFile() { Discard(); }

HRESULT OutputFile::Create(const std::string& targetPath, std::string& error) {
    Discard();
    // Done before the temporary file exists, so that the handling is in place when its name is
    // registered.
    InstallSignalCleanup();
    HRESULT hr = ResolveOutputPath(targetPath, m_targetPath, error);
    if (FAILED(hr)) {
        error = "'" + targetPath + "' " + error;
        return hr;
    }
    const std::string dir = FolderOf(m_targetPath);
    std::string name = m_targetPath.substr(dir.size());
    if (name.empty()) {
        error = "not a file name";
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    }
    // The temporary name adds 11 bytes; it must still fit the folder's limit.
    const long maxName = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 on an error or when there is no limit, and NAME_MAX then stands in. With
    // a limit of 255 the name is cut to 244 bytes; only the temporary name is shortened, not
    // m_targetPath.
    const std::size_t limit = maxName > 11 ? static_cast<std::size_t>(maxName) - 11 : NAME_MAX - 11;
    if (name.size() > limit) name.resize(limit);
    std::string pattern = dir + "." + name + ".rk-XXXXXX";
    // mkostemp writes the chosen name into pattern. Sharing the target's folder keeps the later
    // rename within one directory. The file starts with mode 0600, hence the fchmod below: a umask
    // of 022 gives 0644.
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        error = "cannot create a temporary file in '" + (dir.empty() ? std::string(".") : dir) + "': " + Describe(err);
        return HresultFromErrno(err, true);
    }
    m_tempPath = pattern;
    m_cleanupSlot = RegisterTemporary(m_tempPath.c_str());
    ::fchmod(m_fd, 0666 & ~CurrentUmask());
    m_buffer.reserve(kWriteBuffer);
    m_pBlocks = std::make_unique<BlockWriter>(m_fd, 0);
    return S_OK;
}

// Takes the error number as an argument so that errno is read before building the text can change
// it.
HRESULT OutputFile::Fail(int err, const char* what, std::string& error) {
    error = std::string(what) + " failed: " + Describe(err);
    return HresultFromErrno(err, true);
}

HRESULT OutputFile::Write(const void* p, std::size_t cb, std::string& error) {
    if (!m_pBlocks) return NotOpen(error);
    const auto* in = static_cast<const std::uint8_t*>(p);
    while (cb > 0) {
        // Never zero, because a full buffer is submitted and emptied at once. With 200 KiB
        // gathered, a write of 100 KiB adds 56, submits the block and leaves 44 in the buffer.
        const std::size_t n = std::min(cb, kWriteBuffer - m_buffer.size());
        m_buffer.insert(m_buffer.end(), in, in + n);
        in += n;
        cb -= n;
        if (m_buffer.size() == kWriteBuffer) {
            HRESULT hr = SubmitBuffer(error);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

HRESULT OutputFile::Append(std::vector<std::uint8_t>& block, std::size_t cb, std::string& error) {
    if (!m_pBlocks) return NotOpen(error);
    // Earlier small writes must go first, or this block would land ahead of them in the file.
    HRESULT hr = SubmitBuffer(error);
    if (FAILED(hr)) return hr;
    return m_pBlocks->Append(block, cb, error);
}

HRESULT OutputFile::SubmitBuffer(std::string& error) {
    if (m_buffer.empty()) return S_OK;
    HRESULT hr = m_pBlocks->Append(m_buffer, m_buffer.size(), error);
    m_buffer.clear();  // a spare, or what failed to go
    // The buffer that came back may have less capacity than the one handed over.
    m_buffer.reserve(kWriteBuffer);
    return hr;
}

HRESULT OutputFile::NotOpen(std::string& error) {
    error = "output file is not open";
    return E_UNEXPECTED;
}

// Writes straight to the descriptor, past m_buffer and the BlockWriter. Without a Flush first,
// bytes still queued for the same range could land afterwards and overwrite these.
HRESULT OutputFile::WriteAt(std::uint64_t offset, const void* p, std::size_t cb, std::string& error) {
    const auto* in = static_cast<const std::uint8_t*>(p);
    std::size_t done = 0;
    while (done < cb) {
        const ssize_t n = ::pwrite(m_fd, in + done, cb - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno, "write", error);
        }
        // Treated as a full disk; otherwise the loop would repeat without progress.
        if (n == 0) return Fail(ENOSPC, "write", error);
        done += static_cast<std::size_t>(n);
    }
    return S_OK;
}

HRESULT OutputFile::Flush(std::string& error) {
    if (!m_pBlocks) return NotOpen(error);
    HRESULT hr = SubmitBuffer(error);
    return FAILED(hr) ? hr : m_pBlocks->Drain(error);
}

// Counts bytes accepted, not bytes already in the file: 524288 handed on and 100 gathered give
// 524388.
std::uint64_t OutputFile::Position() const { return (m_pBlocks ? m_pBlocks->End() : 0) + m_buffer.size(); }

// A failure at any step leaves m_tempPath set, so Discard still removes the temporary file and the
// target keeps its old contents.
HRESULT OutputFile::Commit(std::string& error) {
    HRESULT hr = Flush(error);
    if (FAILED(hr)) return hr;
    m_pBlocks.reset();
    // close can report a write error that surfaced late, so it is checked before the rename
    // replaces the target. The descriptor is given up either way and must not be closed again.
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return Fail(errno, "write", error);
    }
    m_fd = -1;
    if (::rename(m_tempPath.c_str(), m_targetPath.c_str()) != 0) return Fail(errno, "renaming the temporary file over the target", error);
    UnregisterTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
    // The name is gone after the rename; clearing it keeps Discard from unlinking anything.
    m_tempPath.clear();
    return S_OK;
}

void OutputFile::Discard() {
    m_pBlocks.reset();  // before the descriptor it writes to goes
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // Unlinked before its slot is released, so the file stays registered for as long as it exists.
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    UnregisterTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_tempPath.clear();
    m_buffer.clear();
}

}  // namespace rk::asf
