// AMGetErrorTextA: descriptions of the filter-graph codes and of the common
// COM and Win32 failures the runtime returns.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/dshow.h"

namespace {

// One row of the lookup table: a code and the sentence that describes it. As a plain aggregate of
// two constants it lets kTexts be built at compile time, so a lookup allocates nothing and works
// even when called from a static constructor.
struct ErrorText {
    // Compared as a whole value, severity and facility included, so success codes such as
    // VFW_S_PARTIAL_RENDER can sit beside failures. A row for one code does not cover another with
    // the same low 16 bits.
    HRESULT hr;
    // Points at a string literal, which lives as long as the module and is not freed. It must not
    // be null, because AMGetErrorTextA passes it straight to strlen.
    const char* text;
};

// The search takes the first row whose code matches, so order matters only if two rows share a
// value; the second would then be unreachable. Win32 errors are stored in their HRESULT form:
// ERROR_FILE_NOT_FOUND is 2, its row holds 0x80070002, and a caller passing the bare 2 finds
// nothing. E_ACCESSDENIED, E_HANDLE, E_OUTOFMEMORY and E_INVALIDARG already are such wrapped
// values, so a HRESULT_FROM_WIN32 row for ERROR_ACCESS_DENIED, for instance, would be a duplicate.
constexpr ErrorText kTexts[] = {
    {VFW_E_INVALIDMEDIATYPE, "The media type is not valid."},
    {VFW_E_INVALIDSUBTYPE, "The media subtype is not valid."},
    {VFW_E_NEED_OWNER, "The object works only inside an owning object."},
    {VFW_E_ENUM_OUT_OF_SYNC, "The list changed while it was being enumerated."},
    {VFW_E_ALREADY_CONNECTED, "A pin of this connection is connected already."},
    {VFW_E_FILTER_ACTIVE, "The filter is running; stop it first."},
    {VFW_E_NO_TYPES, "A pin offers no media types."},
    {VFW_E_NO_ACCEPTABLE_TYPES, "The two pins agree on no media type."},
    {VFW_E_INVALID_DIRECTION, "Both pins have the same direction."},
    {VFW_E_NOT_CONNECTED, "The pin has no connection."},
    {VFW_E_NO_ALLOCATOR, "There is no sample allocator."},
    {VFW_E_RUNTIME_ERROR, "The filter graph failed while running."},
    {VFW_E_BUFFER_NOTSET, "No buffer has been set."},
    {VFW_E_BUFFER_OVERFLOW, "The data does not fit into the buffer."},
    {VFW_E_BADALIGN, "The alignment is not valid."},
    {VFW_E_ALREADY_COMMITTED, "The allocator is committed and cannot change."},
    {VFW_E_BUFFERS_OUTSTANDING, "Buffers are still in use."},
    {VFW_E_NOT_COMMITTED, "The allocator is not committed."},
    {VFW_E_SIZENOTSET, "The buffer size has not been set."},
    {VFW_E_NO_CLOCK, "The graph has no clock."},
    {VFW_E_NO_SINK, "There is no event sink."},
    {VFW_E_NO_INTERFACE, "An interface that is needed is missing."},
    {VFW_E_NOT_FOUND, "Nothing by that name or identity was found."},
    {VFW_E_CANNOT_CONNECT, "No chain of decoders and converters joins these pins."},
    {VFW_E_CANNOT_RENDER, "No filters were found that can render the stream."},
    {VFW_E_CHANGING_FORMAT, "The format cannot change during streaming."},
    {VFW_E_STATE_CHANGED, "The filter changed state while a sample was in progress."},
    {VFW_E_NOT_STOPPED, "The filter must be stopped for this."},
    {VFW_E_NOT_PAUSED, "The filter must be paused for this."},
    {VFW_E_NOT_RUNNING, "The filter must be running for this."},
    {VFW_E_WRONG_STATE, "The filter's state does not allow this."},
    {VFW_E_START_TIME_AFTER_END, "The sample ends before it starts."},
    {VFW_E_INVALID_RECT, "The rectangle is not valid."},
    {VFW_E_TYPE_NOT_ACCEPTED, "The pin does not take this media type."},
    {VFW_E_SAMPLE_REJECTED, "The sample was refused."},
    {VFW_E_SAMPLE_REJECTED_EOS, "The sample came after the end of its stream and was refused."},
    {VFW_E_DUPLICATE_NAME, "The filter is in the graph already."},
    {VFW_S_DUPLICATE_NAME, "The name was taken, so the filter got a numbered name."},
    {VFW_E_TIMEOUT, "The wait timed out."},
    {VFW_E_INVALID_FILE_FORMAT, "The file's format is not valid."},
    {VFW_E_ENUM_OUT_OF_RANGE, "The enumeration has no more items."},
    {VFW_E_CIRCULAR_GRAPH, "The connections would form a loop."},
    {VFW_E_NOT_ALLOWED_TO_SAVE, "Changes are not allowed in this state."},
    {VFW_E_TIME_ALREADY_PASSED, "That time is already over."},
    {VFW_E_ALREADY_CANCELLED, "The request was cancelled already."},
    {VFW_E_CORRUPT_GRAPH_FILE, "The saved graph is damaged."},
    {VFW_E_ADVISE_ALREADY_SET, "A notification request exists already."},
    {VFW_S_STATE_INTERMEDIATE, "The change of state is still under way."},
    {VFW_E_NO_ADVISE_SET, "There is no notification request."},
    {VFW_E_UNKNOWN_FILE_TYPE, "The file is not of a kind that any source can read."},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "The source filter for the file could not be made."},
    {VFW_S_PARTIAL_RENDER, "Some streams of the file cannot be played."},
    {VFW_E_FILE_TOO_SHORT, "The file is empty or too short to hold media."},
    {VFW_E_INVALID_FILE_VERSION, "The file's version is not valid."},
    {VFW_S_SOME_DATA_IGNORED, "Part of the data was not used."},
    {VFW_S_CONNECTIONS_DEFERRED, "Some connections were left for later."},
    {VFW_E_INVALID_CLSID, "The file names a class identifier that is not valid."},
    {VFW_E_INVALID_MEDIA_TYPE, "The file holds a media type that is not valid."},
    {VFW_E_SAMPLE_TIME_NOT_SET, "The sample carries no time."},
    {VFW_E_MEDIA_TIME_NOT_SET, "The sample carries no media time."},
    {VFW_E_NO_TIME_FORMAT_SET, "No time format has been chosen."},
    {VFW_E_NO_DECOMPRESSOR, "No decoder handles this stream."},
    {VFW_E_NO_AUDIO_HARDWARE, "There is no sound device."},
    {VFW_S_VIDEO_NOT_RENDERED, "The video stream cannot be played."},
    {VFW_S_AUDIO_NOT_RENDERED, "The audio stream cannot be played."},
    {VFW_E_UNSUPPORTED_AUDIO, "The audio format is not supported."},
    {VFW_E_UNSUPPORTED_VIDEO, "The video format is not supported."},
    {VFW_E_NOT_IN_GRAPH, "The filter or pin is not part of this graph."},
    {VFW_E_NO_TIME_FORMAT, "That time format is not supported."},
    {VFW_E_READ_ONLY, "The object cannot be changed."},
    {VFW_E_BUFFER_UNDERFLOW, "The buffer holds too little data."},
    {VFW_E_UNSUPPORTED_STREAM, "A stream of the file has a format that is not supported."},
    {VFW_E_NO_TRANSPORT, "The pins have no way of passing samples in common."},
    {VFW_E_BAD_KEY, "A registry key is damaged."},
    {E_UNEXPECTED, "An unexpected failure occurred."},
    {E_NOTIMPL, "The operation is not implemented."},
    {E_NOINTERFACE, "The object does not offer that interface."},
    {E_POINTER, "A pointer is not valid."},
    {E_ABORT, "The operation was aborted."},
    {E_FAIL, "The operation failed."},
    {E_ACCESSDENIED, "Access was denied."},
    {E_HANDLE, "A handle is not valid."},
    {E_OUTOFMEMORY, "There is not enough memory."},
    {E_INVALIDARG, "An argument is not valid."},
    {CLASS_E_NOAGGREGATION, "The class cannot be created inside another object."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class is not available."},
    {REGDB_E_CLASSNOTREG, "The class is not registered."},
    {CO_E_NOTINITIALIZED, "COM is not initialised on this thread."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The file does not exist."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "A folder on the path does not exist."},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "Too many files are open."},
    {HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "The file's format cannot be read."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "The data is not valid."},
    {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "Writing failed."},
    {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "Reading failed."},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "The end of the file came early."},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL), "The disk is full."},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "There is no space left on the disk."},
    {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "That is not supported."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "The name is not a usable file name."},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "The file name is too long."},
    {HRESULT_FROM_WIN32(ERROR_NOT_FOUND), "The item was not found."},
};

}  // namespace

// Copies the description of hr into the caller's buffer and returns its length without the
// terminator. Zero comes back for unusable arguments, for a code without a row, and for a one-byte
// buffer, which has room for the terminator alone. Text that does not fit is cut, not refused, so
// a return of MaxLen - 1 can mean either an exact fit or a shortened sentence.
DWORD AMGetErrorTextA(HRESULT hr, LPSTR pBuffer, DWORD MaxLen) {
    // MaxLen is unsigned, so letting 0 through would turn MaxLen - 1 below into 0xFFFFFFFF and the
    // copy would run past the buffer.
    if (!pBuffer || MaxLen == 0) return 0;
    // Done before the search so that an unknown code leaves an empty string, and a caller that
    // prints the buffer without looking at the result reads no stale bytes.
    pBuffer[0] = '\0';
    auto it = std::find_if(std::begin(kTexts), std::end(kTexts), [hr](const ErrorText& e) { return e.hr == hr; });
    if (it == std::end(kTexts)) return 0;
    // One byte is kept back for the terminator. The text of E_FAIL has 21 characters: with MaxLen
    // 10 the copy takes min(21, 9) = 9 of them, "The opera", and with MaxLen 64 all 21. The
    // explicit size_t is there because strlen and MaxLen - 1 can differ in type, and std::min
    // deduces a single one.
    size_t n = std::min<size_t>(std::strlen(it->text), MaxLen - 1);
    std::memcpy(pBuffer, it->text, n);
    // The copy above brings no terminator along. n is at most MaxLen - 1, so this write stays
    // inside the buffer.
    pBuffer[n] = '\0';
    return static_cast<DWORD>(n);
}
