#include "runtime/base/io/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <utility>

#include "runtime/base/fault_injection.h"
#include "runtime/base/hresult_from_errno.h"
#include "runtime/base/io/open_inputs.h"
#include "runtime/base/log.h"
#include "runtime/base/io/signal_cleanup.h"

namespace rk::io {
namespace {

using rk::base::HresultFromErrno;

// Small writes (header, index) gather into blocks of this size.
constexpr std::size_t kWriteBuffer = 256 << 10;
// An input is checked for having shrunk or been replaced after this many
// bytes read (and whenever a read comes short): two system calls per
// stretch, nothing per packet.
constexpr std::uint64_t kCheckInterval = 32ull << 20;
// The temporary name adds ".", ".rk-" and six characters.
constexpr std::size_t kTempNameExtra = 11;

HRESULT Changed(const std::string& path, std::string& error, const std::string& what) {
    sharing::NoteChanged(path);
    error = what;
    const HRESULT hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // The tool names the file when the run ends with this failure.
    rk::base::NoteFailedFile(path, "cannot be read: " + what, hr);
    return hr;
}

HRESULT SharingViolation(const std::string& path, std::string& error) {
    error = "'" + path + "' is one of the files being read; it cannot be the output";
    return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
}

std::string Describe(int err) { return std::strerror(err); }

// The process umask, read without changing it (umask() would race other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The value is octal text after a tab, which strtoul skips: "Umask:" and then 0022 gives
        // 022. The 6 is the length of the label.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // The common default, used when /proc is not mounted or the status has no such line.
    return 022;
}

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links

// What a file that exists but is not a regular one is refused with: as an
// input it holds no media we can read; as an output it cannot be replaced.
HRESULT NotRegular(const struct stat& st, bool bWriting, std::string& error) {
    // The text is only the end of a sentence; Create puts the quoted path in front of it.
    error = S_ISDIR(st.st_mode)    ? "is a directory, not a regular file"
            : S_ISFIFO(st.st_mode) ? "is a pipe, not a regular file"
            : S_ISSOCK(st.st_mode) ? "is a socket, not a regular file"
                                   : "is a device, not a regular file";
    return bWriting ? E_ACCESSDENIED : HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
}

// The folder each output name led to when this process first wrote it: a
// later writer of the same name (the other road, after the first failed)
// must find that folder there, not one put in its place meanwhile.
HRESULT SameFolderAsBefore(const std::string& givenPath, int dirFd, const std::string& shown, std::string& error) {
    static rk::base::Mutex mutex;
    static std::map<std::string, sharing::FileId> folders GUARDED_BY(mutex);
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return S_OK;
    rk::base::MutexLock lock(mutex);
    const auto [it, bNew] = folders.emplace(givenPath, sharing::FileId::Of(st));
    if (bNew || it->second == sharing::FileId::Of(st)) return S_OK;
    error = "the output's folder '" + shown + "' is not the one this run first wrote in (it was moved, removed or replaced)";
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Keeps the slash, so a name can be appended directly: "a/b" gives "a/", "/b" gives "/", and "b"
// gives an empty string, meaning the current folder.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

HRESULT OpenRegularFile(const std::string& path, int& fd, struct stat& st, std::string& error) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        error = Describe(err);
        return HresultFromErrno(err, false);
    }
    st = {};
    HRESULT hr = S_OK;
    // Asks the descriptor and not the path, so the file that is checked is the one that was
    // opened, even if the name is moved in between.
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
    // On failure the caller gets fd as -1 and has nothing to close.
    if (FAILED(hr)) {
        ::close(fd);
        fd = -1;
    }
    return hr;
}

OutputPlace::~OutputPlace() {
    if (dirFd >= 0) ::close(dirFd);
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : dirFd(std::exchange(other.dirFd, -1)), folder(std::move(other.folder)), name(std::move(other.name)) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
    if (this != &other) {
        if (dirFd >= 0) ::close(dirFd);
        dirFd = std::exchange(other.dirFd, -1);
        folder = std::move(other.folder);
        name = std::move(other.name);
    }
    return *this;
}

namespace {

// ResolveOutputPath; bFolder tells a folder that could not be opened.
HRESULT Resolve(const std::string& path, OutputPlace& place, std::string& error, bool& bFolder) {
    bFolder = false;
    place = OutputPlace{};
    std::string spelled = path;  // the current hop's path, as given or as a link reads
    for (int hops = 0;; ++hops) {
        const std::string folder = FolderOf(spelled);
        const std::string name = spelled.substr(folder.size());
        if (name.empty()) {
            error = "'" + path + "' is not a file name";
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        }
        // The folder: the kernel walks its path (from the link's folder for a relative link).
        const bool bAbsolute = !folder.empty() && folder.front() == '/';
        const int base = place.dirFd >= 0 && !bAbsolute ? place.dirFd : AT_FDCWD;
        const char* szFolder = folder.empty() ? "." : folder.c_str();
        // A folder the process may write but not list still takes files.
        int dirFd = ::openat(base, szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0 && errno == EACCES) dirFd = ::openat(base, szFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string shown = bAbsolute || hops == 0 ? folder : place.folder + folder;
        if (dirFd < 0) {
            const int err = errno;
            error = "cannot create a temporary file in '" + (shown.empty() ? std::string(".") : shown) + "': " + Describe(err);
            bFolder = true;
            return HresultFromErrno(err, true);
        }
        if (place.dirFd >= 0) ::close(place.dirFd);
        place.dirFd = dirFd;
        place.folder = shown;
        place.name = name;

        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err == ENOENT) return S_OK;  // a new file
            error = "'" + place.Path() + "': " + Describe(err);
            return HresultFromErrno(err, true);
        }
        if (S_ISREG(st.st_mode)) return S_OK;
        if (!S_ISLNK(st.st_mode)) {
            HRESULT hr = NotRegular(st, true, error);
            error = "'" + place.Path() + "' " + error;
            return hr;
        }
        // A link: the kernel says whether it is followed here, and what it
        // leads to when that exists (a pipe behind /dev/stdout, say).
        const int fd = ::openat(dirFd, name.c_str(), O_PATH | O_CLOEXEC);
        if (fd >= 0) {
            struct stat to {};
            const bool bRegular = ::fstat(fd, &to) == 0 && S_ISREG(to.st_mode);
            ::close(fd);
            if (!bRegular) {
                HRESULT hr = NotRegular(to, true, error);
                error = "'" + path + "' " + error;
                return hr;
            }
        } else if (const int err = errno; err != ENOENT) {
            struct stat dir {};
            // The rule: in a sticky world-writable folder a link is followed
            // only by its owner, or when the folder's owner owns it too.
            if (err == EACCES && ::fstat(dirFd, &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
                st.st_uid != dir.st_uid && st.st_uid != ::geteuid()) {
                error = "'" + place.Path() + "' is a symbolic link in a sticky world-writable folder that the kernel does not "
                        "follow for this user (fs.protected_symlinks); it is not replaced";
                return E_ACCESSDENIED;
            }
            error = "'" + place.Path() + "': " + Describe(err);
            return HresultFromErrno(err, true);
        }
        if (hops == kMaxLinks) {
            error = "'" + path + "': " + Describe(ELOOP);
            return HresultFromErrno(ELOOP, true);
        }
        char link[PATH_MAX];
        const ssize_t n = ::readlinkat(dirFd, name.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            const int err = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;  // before strerror can change errno
            error = "'" + place.Path() + "': " + Describe(err);
            return HresultFromErrno(err, true);
        }
        spelled.assign(link, static_cast<std::size_t>(n));
    }
}

}  // namespace

HRESULT ResolveOutputPath(const std::string& path, OutputPlace& place, std::string& error) {
    bool bFolder = false;
    return Resolve(path, place, error, bFolder);
}

HRESULT CheckOutputPath(const std::string& path, std::string& error) {
    OutputPlace place;
    bool bFolder = false;
    const HRESULT hr = Resolve(path, place, error, bFolder);
    return bFolder ? S_OK : hr;
}

FileStamp FileStamp::Of(const struct stat& st) {
    // Seconds and nanoseconds join into one number, so 5 s and 7 ns become 5,000,000,007.
    constexpr std::int64_t kNs = 1'000'000'000;
    return {sharing::FileId::Of(st), static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNs + st.st_ctim.tv_nsec};
}

InputFile::~InputFile() { Close(); }

HRESULT InputFile::Open(const std::string& path, std::string& error) {
    Close();
    int fd = -1;
    struct stat st {};
    HRESULT hr = OpenRegularFile(path, fd, st, error);
    if (FAILED(hr)) return hr;
    const sharing::FileId id = sharing::FileId::Of(st);
    if (sharing::HasChanged(path)) {
        ::close(fd);
        return Changed(path, error, "the file changed while it was being read");
    }
    if (!sharing::HoldsFirstStamp(path, FileStamp::Of(st))) {
        ::close(fd);
        return Changed(path, error, "the file changed since the process first opened it");
    }
    if (sharing::IsHeldForReplacing(id)) {
        ::close(fd);
        error = "the file is being written as the output";
        return HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    }
    sharing::HoldForReading(id);
    {
        rk::base::MutexLock lock(m_mutex);
        m_fd = fd;
        m_bOpen = true;
        m_path = path;
        m_id = id;
        m_stamp = FileStamp::Of(st);
        m_readSinceCheck = 0;
        m_size = static_cast<std::uint64_t>(st.st_size);
    }
    open_inputs::Touch(this);
    return S_OK;
}

void InputFile::OpenMemory(const std::uint8_t* p, std::size_t cb) {
    Close();
    // m_pMemory being non-null is what marks the object as open, so a null p, as an empty input
    // may have, is replaced by a valid pointer.
    m_pMemory = p ? p : reinterpret_cast<const std::uint8_t*>("");
    m_size = cb;
}

void InputFile::Close() {
    open_inputs::Forget(this);
    rk::base::MutexLock lock(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    if (m_bOpen) sharing::ReleaseReading(m_id);
    m_fd = -1;
    m_bOpen = false;
    m_pMemory = nullptr;
    m_size = 0;
    m_stamp = FileStamp{};
}

bool InputFile::StillAsOpened() {
    rk::base::MutexLock lock(m_mutex);
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && FileStamp::Of(st) == m_stamp;
}

bool InputFile::IsOpen() const {
    if (m_pMemory) return true;
    rk::base::MutexLock lock(m_mutex);
    return m_bOpen;
}

bool InputFile::Park() {
    if (!m_mutex.TryLock()) return false;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_mutex.Unlock();
    return true;
}

HRESULT InputFile::Reopen(std::string& error) {
    int fd = -1;
    struct stat st {};
    HRESULT hr = OpenRegularFile(m_path, fd, st, error);
    if (FAILED(hr)) return hr;
    if (sharing::FileId::Of(st) != m_id) {
        ::close(fd);
        return Changed(m_path, error, "the file was replaced while it was being read");
    }
    if (const char* what = ChangeOf(st)) {
        ::close(fd);
        return Changed(m_path, error, what);
    }
    m_fd = fd;
    return S_OK;
}

// What a file of the same inode shows when its bytes may not be those
// opened: a write anywhere moves the change time, whatever the size and
// modification time say.
const char* InputFile::ChangeOf(const struct stat& st) const {
    const FileStamp now = FileStamp::Of(st);
    if (now == m_stamp) return nullptr;
    if (now.size < m_stamp.size) return "the file became shorter while it was being read";
    if (now.size > m_stamp.size) return "the file grew while it was being read";
    return "the file was written while it was being read";
}

// The descriptor keeps reading the file it opened; what the user sees is
// the name, which a rename may have moved to another file.
HRESULT InputFile::CheckUnchanged(std::string& error) {
    m_readSinceCheck = 0;
    struct stat st {};
    if (::fstat(m_fd, &st) == 0)
        if (const char* what = ChangeOf(st)) return Changed(m_path, error, what);
    struct stat named {};
    if (::stat(m_path.c_str(), &named) != 0 || sharing::FileId::Of(named) != m_id)
        return Changed(m_path, error, "the file was replaced or removed while it was being read");
    return S_OK;
}

HRESULT InputFile::CheckStamp(std::string& error) {
    if (m_pMemory) return S_OK;
    rk::base::MutexLock lock(m_mutex);
    if (!m_bOpen) {
        error = "the file is not open";
        return E_UNEXPECTED;
    }
    if (m_fd >= 0) return CheckUnchanged(error);
    // Parked: the name must still stand for the file, as it stood.
    struct stat named {};
    if (::stat(m_path.c_str(), &named) != 0 || sharing::FileId::Of(named) != m_id)
        return Changed(m_path, error, "the file was replaced or removed while it was being read");
    if (const char* what = ChangeOf(named)) return Changed(m_path, error, what);
    return S_OK;
}

HRESULT InputFile::ReadAt(std::uint64_t offset, void* p, std::size_t cb, std::size_t& cbRead, std::string& error) {
    cbRead = 0;
    auto* out = static_cast<std::uint8_t*>(p);
    if (m_pMemory) {
        cbRead = offset < m_size ? static_cast<std::size_t>(std::min<std::uint64_t>(cb, m_size - offset)) : 0;
        if (cbRead) std::memcpy(out, m_pMemory + offset, cbRead);
        return cbRead == cb ? S_OK : S_FALSE;
    }
    HRESULT hr = S_OK;
    {
        rk::base::MutexLock lock(m_mutex);
        if (!m_bOpen) {
            error = "the file is not open";
            return E_UNEXPECTED;
        }
        if (m_fd < 0) {
            hr = Reopen(error);
            if (FAILED(hr)) return hr;
        }
        // Bytes appended since the open are not the file's.
        const std::size_t want = offset >= m_size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(cb, m_size - offset));
        bool bShort = false;
        while (cbRead < want) {
            const ssize_t n = ::pread(m_fd, out + cbRead, want - cbRead, static_cast<off_t>(offset + cbRead));
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                error = "read error at offset " + std::to_string(offset + cbRead) + ": " + Describe(err);
                hr = HresultFromErrno(err, false);
                break;
            }
            if (n == 0) {
                bShort = true;
                break;
            }
            cbRead += static_cast<std::size_t>(n);
        }
        m_readSinceCheck += cbRead;
        if (bShort) {
            hr = Changed(m_path, error, "the file became shorter while it was being read (it ends at offset " +
                                            std::to_string(offset + cbRead) + ", it had " + std::to_string(m_size) + " bytes)");
        } else if (SUCCEEDED(hr)) {
            if (cbRead < cb) hr = S_FALSE;
            if (hr == S_FALSE || m_readSinceCheck >= kCheckInterval) {
                const HRESULT hrCheck = CheckUnchanged(error);
                if (FAILED(hrCheck)) hr = hrCheck;
            }
        }
    }
    open_inputs::Touch(this);
    return hr;
}

OutputFile::~OutputFile() { Discard(); }

HRESULT OutputFile::TargetIsAnInput(std::string& error) const {
    struct stat st {};
    if (::fstatat(m_place.dirFd, m_place.name.c_str(), &st, 0) == 0 && sharing::IsHeldForReading(sharing::FileId::Of(st)))
        return SharingViolation(m_place.Path(), error);
    return S_OK;
}

// The target's folder is where its path still leads: a folder moved away
// (or removed, or another put in its place) during the run is not
// written into, neither under its new name nor under a new folder of the
// old one.
HRESULT OutputFile::FolderStillThere(std::string& error) const {
    OutputPlace now;
    std::string ignored;
    struct stat held {}, found {};
    if (SUCCEEDED(ResolveOutputPath(m_givenPath, now, ignored)) && now.name == m_place.name && ::fstat(now.dirFd, &found) == 0 &&
        ::fstat(m_place.dirFd, &held) == 0 && sharing::FileId::Of(found) == sharing::FileId::Of(held))
        return S_OK;
    error = "the output's folder '" + (m_place.folder.empty() ? std::string(".") : m_place.folder) +
            "' was moved, removed or replaced during the run; nothing is written";
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

void OutputFile::ReleaseTarget() {
    // The flag makes this safe to repeat: the hold is counted, and a second release could take
    // away one belonging to another OutputFile.
    if (m_bHoldsTarget) sharing::ReleaseReplacing(m_targetId);
    m_bHoldsTarget = false;
}

HRESULT OutputFile::Create(const std::string& targetPath, std::string& error, bool bNamed) {
    Discard();
    InstallSignalCleanup();
    NewOutput();
    m_givenPath = targetPath;
    HRESULT hr = ResolveOutputPath(targetPath, m_place, error);
    if (SUCCEEDED(hr)) hr = SameFolderAsBefore(targetPath, m_place.dirFd, m_place.folder.empty() ? "." : m_place.folder, error);
    if (FAILED(hr)) {
        Discard();
        return hr;
    }
    struct stat target {};
    const bool bExists = ::fstatat(m_place.dirFd, m_place.name.c_str(), &target, 0) == 0;
    if (bExists) {
        m_targetId = sharing::FileId::Of(target);
        if (sharing::IsHeldForReading(m_targetId)) {
            hr = SharingViolation(m_place.Path(), error);
            Discard();
            return hr;
        }
        sharing::HoldForReplacing(m_targetId);
        m_bHoldsTarget = true;
    }
    const std::string shownDir = m_place.folder.empty() ? std::string(".") : m_place.folder;
    if (!bNamed) {
        // The kernel applies the umask (or the folder's default ACL) to a new file's 0666.
        m_fd = ::openat(m_place.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, bExists ? 0600 : 0666);
        const int err = errno;
        m_bAnonymous = m_fd >= 0;
        if (m_fd < 0 && err != EOPNOTSUPP && err != EISDIR && err != EINVAL) {
            error = "cannot create a temporary file in '" + shownDir + "': " + Describe(err);
            Discard();
            return HresultFromErrno(err, true);
        }
    }
    if (m_fd < 0) {
        // No anonymous files on this file system: a named one, removed on a stop signal.
        hr = CreateNamed(error);
        if (FAILED(hr)) {
            Discard();
            return hr;
        }
        if (!bExists) ::fchmod(m_fd, 0666 & ~CurrentUmask());
    }
    if (bExists) {
        // Owner first: changing it clears set-id bits that fchmod then
        // restores. Where the process may not give the file away it keeps
        // at least the group if it may, else the file stays its own.
        if (::fchown(m_fd, target.st_uid, target.st_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), target.st_gid) != 0) {
            // not permitted
        }
        ::fchmod(m_fd, target.st_mode & 07777);
    }
    m_buffer.reserve(kWriteBuffer);
    m_pBlocks = std::make_unique<BlockWriter>(m_fd, 0);
    hr = m_pBlocks->Start(error);
    if (FAILED(hr)) Discard();
    return hr;
}

// ".<name>.rk-" and six characters make the name of a temporary file; it
// must fit the folder's limit on a name (its path's length does not
// matter: the name is used only in the folder's descriptor), so a long
// <name> loses its end.
std::string OutputFile::TempPrefix() const {
    const long maxName = ::fpathconf(m_place.dirFd, _PC_NAME_MAX);
    const std::size_t limit = maxName > static_cast<long>(kTempNameExtra) && maxName <= NAME_MAX
                                  ? static_cast<std::size_t>(maxName) - kTempNameExtra
                                  : NAME_MAX - kTempNameExtra;
    return "." + m_place.name.substr(0, limit) + ".rk-";
}

// A random name for the temporary file; a clash draws another. make(name)
// gives 0 or an errno.
template <typename Make>
static int MakeTemporaryName(const std::string& prefix, std::string& made, Make make) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
        err = make(name);
        if (err == 0) made = name;
    }
    return err;
}

HRESULT OutputFile::CreateNamed(std::string& error) {
    const int err = MakeTemporaryName(TempPrefix(), m_tempName, [this](const std::string& name) {
        m_fd = ::openat(m_place.dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        return m_fd >= 0 ? 0 : errno;
    });
    if (err != 0) {
        error = "cannot create a temporary file in '" + (m_place.folder.empty() ? std::string(".") : m_place.folder) +
                "': " + Describe(err);
        return HresultFromErrno(err, true);
    }
    m_cleanupSlot = RegisterTemporary(m_place.dirFd, m_tempName.c_str());
    return S_OK;
}

HRESULT OutputFile::Fail(int err, const char* what, std::string& error) {
    error = std::string(what) + " failed: " + Describe(err);
    return HresultFromErrno(err, true);
}

HRESULT OutputFile::Write(const void* p, std::size_t cb, std::string& error) {
    if (!m_pBlocks) return NotOpen(error);
    const auto* in = static_cast<const std::uint8_t*>(p);
    while (cb > 0) {
        // Fills the buffer only up to its reserved size, so it does not reallocate. Starting
        // empty, a write of 600 KiB submits two blocks of 256 KiB and leaves 88 KiB waiting.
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
    // The gathered small writes came earlier, so they must be queued before this block to keep the
    // file in order.
    HRESULT hr = SubmitBuffer(error);
    if (FAILED(hr)) return hr;
    return m_pBlocks->Append(block, cb, error);
}

HRESULT OutputFile::SubmitBuffer(std::string& error) {
    if (m_buffer.empty()) return S_OK;
    HRESULT hr = m_pBlocks->Append(m_buffer, m_buffer.size(), error);
    // Append swaps in a spare whose contents are unspecified; without clearing it, those bytes
    // would count as new data.
    m_buffer.clear();  // a spare, or what failed to go
    m_buffer.reserve(kWriteBuffer);
    return hr;
}

HRESULT OutputFile::NotOpen(std::string& error) {
    error = "output file is not open";
    return E_UNEXPECTED;
}

HRESULT OutputFile::WriteAt(std::uint64_t offset, const void* p, std::size_t cb, std::string& error) {
    const auto* in = static_cast<const std::uint8_t*>(p);
    std::size_t done = 0;
    while (done < cb) {
        const ssize_t n = ::pwrite(m_fd, in + done, cb - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno, "write", error);
        }
        // No progress without an error would loop for ever, so it is reported as a full disk.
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

// Counts bytes accepted, not bytes already in the file: what is queued and what still waits in
// m_buffer are both included.
std::uint64_t OutputFile::Position() const { return (m_pBlocks ? m_pBlocks->End() : 0) + m_buffer.size(); }

HRESULT OutputFile::LinkAnonymous(std::string& error) {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    const int err = MakeTemporaryName(TempPrefix(), m_tempName, [this, &self](const std::string& name) {
        int rc = ::linkat(AT_FDCWD, self.c_str(), m_place.dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (where the process may).
        if (rc != 0 && errno == ENOENT) rc = ::linkat(m_fd, "", m_place.dirFd, name.c_str(), AT_EMPTY_PATH);
        return rc == 0 ? 0 : errno;
    });
    if (err != 0) return Fail(err, "naming the finished file", error);
    m_cleanupSlot = RegisterTemporary(m_place.dirFd, m_tempName.c_str());
    return S_OK;
}

// The stop signals are held from just before the rename (see
// signal_cleanup.h): a signal before it leaves the target as it was, one
// after it lets the run end as it does.
HRESULT OutputFile::Rename(std::string& error) {
    // Tests: a signal to this thread is handled at once, as it would be here.
    if (base::FaultDue(base::FaultSite::StopBeforeRename)) ::raise(SIGTERM);
    if (!BeginCommit()) {
        // A stop signal is ending the process and removing the file.
        for (;;) ::pause();
    }
    if (::renameat(m_place.dirFd, m_tempName.c_str(), m_place.dirFd, m_place.name.c_str()) != 0) {
        const HRESULT hr = Fail(errno, "renaming the temporary file over the target", error);
        EndCommit(false);
        return hr;
    }
    EndCommit(true);
    // Tests: a signal to the process, which any of its threads may take.
    if (base::FaultDue(base::FaultSite::StopAfterRename)) ::kill(::getpid(), SIGTERM);
    UnregisterTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_tempName.clear();
    return S_OK;
}

HRESULT OutputFile::Commit(std::string& error) {
    HRESULT hr = Flush(error);
    if (FAILED(hr)) return hr;
    m_pBlocks.reset();
    // On disk before it has a name: a crash leaves the old target or the
    // whole new file, never an empty or partial one under the target's name.
    if (::fsync(m_fd) != 0) return Fail(errno, "syncing the output", error);
    hr = TargetIsAnInput(error);
    if (SUCCEEDED(hr)) hr = FolderStillThere(error);
    if (FAILED(hr)) return hr;
    if (m_bAnonymous) {
        hr = LinkAnonymous(error);
        if (FAILED(hr)) return hr;
    }
    if (::close(m_fd) != 0) {
        m_fd = -1;
        return Fail(errno, "write", error);
    }
    m_fd = -1;
    hr = Rename(error);
    if (FAILED(hr)) return hr;
    // The rename itself lasts once the folder is synced (a folder opened
    // only as a path cannot be, and is left to the file system).
    const bool bSynced = ::fsync(m_place.dirFd) == 0 || errno == EBADF;
    const int err = errno;
    m_place = OutputPlace{};
    ReleaseTarget();
    return bSynced ? S_OK : Fail(err, "syncing the output's folder", error);
}

void OutputFile::DropTemporary() {
    if (!m_tempName.empty()) ::unlinkat(m_place.dirFd, m_tempName.c_str(), 0);
    UnregisterTemporary(m_cleanupSlot);
    m_cleanupSlot = -1;
    m_tempName.clear();
}

void OutputFile::Discard() {
    m_pBlocks.reset();  // before the descriptor it writes to goes
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_bAnonymous = false;
    DropTemporary();  // before the folder's descriptor goes
    m_place = OutputPlace{};
    m_buffer.clear();
    ReleaseTarget();
}

}  // namespace rk::io
