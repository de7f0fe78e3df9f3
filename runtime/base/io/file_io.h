// Files as the container code uses them: positioned reads from an input that
// is never written, and an output written (by a thread of its own) to an
// anonymous file in the target's folder that gets a name, over the target,
// only when complete and synced.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"
#include "runtime/base/io/block_writer.h"
#include "runtime/base/io/file_sharing.h"
#include "runtime/base/io/file_stamp.h"
#include "runtime/base/mutex.h"

namespace rk::io {

// Opens an existing regular file for reading, without blocking (a FIFO
// with no writer would block open() for ever): a directory, device, FIFO
// or socket is refused with ERROR_BAD_FORMAT. On success fd is open and
// reads block as usual, and st holds what fstat said of it.
HRESULT OpenRegularFile(const std::string& path, int& fd, struct stat& st, std::string& error);

// Where an output name puts the file: an open folder and a name in it. The
// kernel resolves the folder's path and every symbolic link, by its own
// rules: a link it would not follow (fs.protected_symlinks, in a sticky
// world-writable folder) is refused with E_ACCESSDENIED, as is a name that
// exists and is not a regular file (a directory, device, pipe or socket,
// also behind a link such as /dev/stdout). A link that is followed has the
// file it points to replaced (the link stays); a link to nothing names the
// new file.
struct OutputPlace {
    OutputPlace() = default;
    ~OutputPlace();
    OutputPlace(OutputPlace&& other) noexcept;
    OutputPlace& operator=(OutputPlace&& other) noexcept;

    int dirFd = -1;      // the folder, opened for reading where it may be, else as a path
    std::string folder;  // its path as the links spelled it (for messages); empty or ending in '/'
    std::string name;    // the file's name in it
    std::string Path() const { return folder + name; }
};
HRESULT ResolveOutputPath(const std::string& path, OutputPlace& place, std::string& error);
// The check of an output name when a writer is given it: what
// ResolveOutputPath refuses, except a folder that cannot be opened (yet),
// which the writer reports when it creates the file.
HRESULT CheckOutputPath(const std::string& path, std::string& error);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading. While open it may give its
    // descriptor up to let other inputs read (see open_inputs.h) and takes
    // it back, for the same file, when read again. A file being written as
    // an output is refused with ERROR_SHARING_VIOLATION; a name whose file
    // changed since the process first opened it (see file_stamp.h), with
    // ERROR_HANDLE_EOF.
    HRESULT Open(const std::string& path, std::string& error);
    // Reads from bytes in memory instead (the fuzz targets); they must
    // outlive the reads.
    void OpenMemory(const std::uint8_t* p, std::size_t cb);
    void Close();
    bool IsOpen() const EXCLUDES(m_mutex);
    std::uint64_t Size() const { return m_size; }
    // The file as it was when opened; empty for bytes in memory.
    const FileStamp& Stamp() const { return m_stamp; }
    // Whether the descriptor's file still has that stamp (false after Park).
    bool StillAsOpened() EXCLUDES(m_mutex);
    // Reads exactly cb bytes at offset; S_FALSE when the read goes past the
    // size the file had when opened (cbRead says how much came). A file
    // that changes from its stamp (cut, grown, written in place), or whose
    // name comes to stand for another file, while it is read fails with
    // ERROR_HANDLE_EOF: at the latest at the next check (every 32 MB read
    // and at a short read), a cut at once where a read comes short.
    HRESULT ReadAt(std::uint64_t offset, void* p, std::size_t cb, std::size_t& cbRead, std::string& error)
        EXCLUDES(m_mutex);

    // The same check on demand (a reader at the end of what it reads):
    // S_OK while the file has its stamp; ERROR_HANDLE_EOF when not.
    HRESULT CheckStamp(std::string& error) EXCLUDES(m_mutex);

    // Gives the descriptor up unless a read is under way; true when done.
    bool Park() EXCLUDES(m_mutex);

private:
    HRESULT Reopen(std::string& error) REQUIRES(m_mutex);
    HRESULT CheckUnchanged(std::string& error) REQUIRES(m_mutex);  // with m_fd open
    const char* ChangeOf(const struct stat& st) const;  // null while st has m_stamp

    // The descriptor, against Park from other threads. The fields below it
    // are the owner's: only its thread opens, reads and closes the file.
    mutable rk::base::Mutex m_mutex;
    int m_fd GUARDED_BY(m_mutex) = -1;
    bool m_bOpen GUARDED_BY(m_mutex) = false;
    std::uint64_t m_readSinceCheck GUARDED_BY(m_mutex) = 0;
    std::string m_path;
    sharing::FileId m_id;  // the file opened, to know it again
    FileStamp m_stamp;
    const std::uint8_t* m_pMemory = nullptr;
    std::uint64_t m_size = 0;
};

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // drops the file unless Commit succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates an anonymous file in the folder of the file the target names
    // (see ResolveOutputPath): a process killed before Commit leaves
    // nothing. Where the file system has no anonymous files (or when
    // bNamed asks for it) the file is ".<name>.rk-XXXXXX" instead, removed
    // by Discard and on a stop signal; a name too long for that leaves out
    // the end of <name>. Everything after this is done in the folder's
    // descriptor, so no length of its path matters; a folder that no longer
    // stands at its path at Commit (moved, removed or replaced) fails it
    // with ERROR_PATH_NOT_FOUND and nothing is left. A target that is one of the open inputs (the same
    // file by device and inode) is refused with ERROR_SHARING_VIOLATION.
    // An existing target's mode, owner and group carry over (owner and
    // group as far as the process may set them); a new one gets 0666 less
    // the umask.
    HRESULT Create(const std::string& targetPath, std::string& error, bool bNamed = false);
    // Appends a copy of the bytes (gathered into blocks, written behind).
    HRESULT Write(const void* p, std::size_t cb, std::string& error);
    // Appends the first cb bytes of block without copying them; block comes
    // back as a spare buffer to fill next (contents and size unspecified).
    HRESULT Append(std::vector<std::uint8_t>& block, std::size_t cb, std::string& error);
    HRESULT WriteAt(std::uint64_t offset, const void* p, std::size_t cb, std::string& error);  // after Flush
    // Waits until everything appended is in the file.
    HRESULT Flush(std::string& error);
    std::uint64_t Position() const;
    // Flushes and syncs the file, gives it a temporary name, renames that
    // over the target and syncs the folder. From just before the rename the
    // stop signals are held (see signal_cleanup.h): once the target is
    // replaced the process ends as the run does.
    HRESULT Commit(std::string& error);
    void Discard();
    // The named temporary file (for messages); empty while the file is anonymous.
    std::string TempPath() const { return m_tempName.empty() ? std::string() : m_place.folder + m_tempName; }

private:
    HRESULT Fail(int err, const char* what, std::string& error);
    static HRESULT NotOpen(std::string& error);
    HRESULT SubmitBuffer(std::string& error);
    HRESULT CreateNamed(std::string& error);
    std::string TempPrefix() const;
    HRESULT LinkAnonymous(std::string& error);
    HRESULT TargetIsAnInput(std::string& error) const;
    HRESULT FolderStillThere(std::string& error) const;
    HRESULT Rename(std::string& error);
    void DropTemporary();
    void ReleaseTarget();

    int m_fd = -1;
    bool m_bAnonymous = false;
    std::string m_givenPath;  // as the caller named it, resolved again at Commit
    OutputPlace m_place;      // the target; its folder is what the file is linked into and synced
    std::string m_tempName;   // in m_place's folder; empty while anonymous
    bool m_bHoldsTarget = false;
    sharing::FileId m_targetId;  // while m_bHoldsTarget
    std::vector<std::uint8_t> m_buffer;     // small writes not yet handed to m_pBlocks
    std::unique_ptr<BlockWriter> m_pBlocks;  // while the file is open
    int m_cleanupSlot = -1;  // in the table of files removed on a stop signal
};

}  // namespace rk::io
