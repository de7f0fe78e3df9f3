// AMGetErrorTextA: descriptions of the filter-graph codes and of the common
// COM and Win32 failures the runtime returns.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/dshow.h"

namespace {

struct ErrorText {
    HRESULT hr;
    const char* text;
};

constexpr ErrorText kTexts[] = {
    {VFW_E_INVALIDMEDIATYPE, "An invalid media type was specified."},
    {VFW_E_INVALIDSUBTYPE, "An invalid media subtype was specified."},
    {VFW_E_NEED_OWNER, "This object can only be created as an aggregated object."},
    {VFW_E_ENUM_OUT_OF_SYNC, "The enumerator has become invalid."},
    {VFW_E_ALREADY_CONNECTED, "At least one of the pins involved in the operation is already connected."},
    {VFW_E_FILTER_ACTIVE, "This operation cannot be performed because the filter is active."},
    {VFW_E_NO_TYPES, "One of the specified pins supports no media types."},
    {VFW_E_NO_ACCEPTABLE_TYPES, "There is no common media type between these pins."},
    {VFW_E_INVALID_DIRECTION, "Two pins of the same direction cannot be connected together."},
    {VFW_E_NOT_CONNECTED, "The operation cannot be performed because the pins are not connected."},
    {VFW_E_NO_ALLOCATOR, "No sample buffer allocator is available."},
    {VFW_E_RUNTIME_ERROR, "A run-time error occurred."},
    {VFW_E_BUFFER_NOTSET, "No buffer space has been set."},
    {VFW_E_BUFFER_OVERFLOW, "The buffer is not big enough."},
    {VFW_E_BADALIGN, "An invalid alignment was specified."},
    {VFW_E_ALREADY_COMMITTED, "The allocator cannot be changed while it is committed."},
    {VFW_E_BUFFERS_OUTSTANDING, "One or more buffers are still active."},
    {VFW_E_NOT_COMMITTED, "A sample cannot be allocated while the allocator is not active."},
    {VFW_E_SIZENOTSET, "The allocator has no buffer size set."},
    {VFW_E_NO_CLOCK, "No clock has been set for the graph."},
    {VFW_E_NO_SINK, "No event sink has been set."},
    {VFW_E_NO_INTERFACE, "A required interface has not been implemented."},
    {VFW_E_NOT_FOUND, "The object or name was not found."},
    {VFW_E_CANNOT_CONNECT, "No combination of intermediate filters could be found to make the connection."},
    {VFW_E_CANNOT_RENDER, "No combination of filters could be found to render the stream."},
    {VFW_E_CHANGING_FORMAT, "The media format could not be changed dynamically."},
    {VFW_E_STATE_CHANGED, "The state changed while waiting to process the sample."},
    {VFW_E_NOT_STOPPED, "The operation could not be performed because the filter is not stopped."},
    {VFW_E_NOT_PAUSED, "The operation could not be performed because the filter is not paused."},
    {VFW_E_NOT_RUNNING, "The operation could not be performed because the filter is not running."},
    {VFW_E_WRONG_STATE, "The operation could not be performed because the filter is in the wrong state."},
    {VFW_E_START_TIME_AFTER_END, "The sample starting time is after the sample ending time."},
    {VFW_E_INVALID_RECT, "The supplied rectangle is invalid."},
    {VFW_E_TYPE_NOT_ACCEPTED, "The pin cannot use the supplied media type."},
    {VFW_E_SAMPLE_REJECTED, "The sample cannot be rendered."},
    {VFW_E_SAMPLE_REJECTED_EOS, "The sample cannot be rendered because the end of the stream has been reached."},
    {VFW_E_DUPLICATE_NAME, "An attempt to add a filter with a duplicate name failed."},
    {VFW_S_DUPLICATE_NAME, "The filter was added under a modified name because the name was in use."},
    {VFW_E_TIMEOUT, "A time-out has expired."},
    {VFW_E_INVALID_FILE_FORMAT, "The file format is invalid."},
    {VFW_E_ENUM_OUT_OF_RANGE, "The list has already been exhausted."},
    {VFW_E_CIRCULAR_GRAPH, "The filter graph is circular."},
    {VFW_E_NOT_ALLOWED_TO_SAVE, "Updates are not allowed in this state."},
    {VFW_E_TIME_ALREADY_PASSED, "The time specified has already passed."},
    {VFW_E_ALREADY_CANCELLED, "The operation has already been cancelled."},
    {VFW_E_CORRUPT_GRAPH_FILE, "The graph description is damaged."},
    {VFW_E_ADVISE_ALREADY_SET, "The advise request is already set."},
    {VFW_S_STATE_INTERMEDIATE, "The state transition has not completed."},
    {VFW_E_NO_ADVISE_SET, "No advise request has been set."},
    {VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized."},
    {VFW_E_CANNOT_LOAD_SOURCE_FILTER, "The source filter for this file could not be loaded."},
    {VFW_S_PARTIAL_RENDER, "Some of the streams in this file are in an unsupported format."},
    {VFW_E_FILE_TOO_SHORT, "The file is too short or holds no data."},
    {VFW_E_INVALID_FILE_VERSION, "The file's version number is invalid."},
    {VFW_S_SOME_DATA_IGNORED, "The file contained some property settings that were not used."},
    {VFW_S_CONNECTIONS_DEFERRED, "Some connections have been deferred."},
    {VFW_E_INVALID_CLSID, "The file holds an invalid class identifier."},
    {VFW_E_INVALID_MEDIA_TYPE, "The file holds an invalid media type."},
    {VFW_E_SAMPLE_TIME_NOT_SET, "The sample has no time stamps."},
    {VFW_E_MEDIA_TIME_NOT_SET, "The sample has no media times."},
    {VFW_E_NO_TIME_FORMAT_SET, "No time format has been selected."},
    {VFW_E_NO_DECOMPRESSOR, "No decompressor could be found for this stream."},
    {VFW_E_NO_AUDIO_HARDWARE, "No audio device is available."},
    {VFW_S_VIDEO_NOT_RENDERED, "The video stream could not be played."},
    {VFW_S_AUDIO_NOT_RENDERED, "The audio stream could not be played."},
    {VFW_E_UNSUPPORTED_AUDIO, "This audio format is not supported."},
    {VFW_E_UNSUPPORTED_VIDEO, "This video format is not supported."},
    {VFW_E_NOT_IN_GRAPH, "The object is not in the filter graph."},
    {VFW_E_NO_TIME_FORMAT, "The time format is not supported."},
    {VFW_E_READ_ONLY, "The object is read-only."},
    {VFW_E_BUFFER_UNDERFLOW, "The buffer does not hold enough data."},
    {VFW_E_UNSUPPORTED_STREAM, "The file holds a stream in an unsupported format."},
    {VFW_E_NO_TRANSPORT, "The pins do not support the same transport."},
    {VFW_E_BAD_KEY, "The registry key is damaged."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "Operation aborted."},
    {E_FAIL, "Unspecified error."},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory is available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class is not available."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {CO_E_NOTINITIALIZED, "COM has not been initialized."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES), "The system cannot open the file."},
    {HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "The file is not in a format that can be read."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "The data is invalid."},
    {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "The system cannot write to the specified device."},
    {HRESULT_FROM_WIN32(ERROR_READ_FAULT), "The system cannot read from the specified device."},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "Reached the end of the file."},
    {HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL), "The disk is full."},
    {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "There is not enough space on the disk."},
    {HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED), "The request is not supported."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "The file name, directory name, or volume label syntax is incorrect."},
    {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "The file name or extension is too long."},
    {HRESULT_FROM_WIN32(ERROR_NOT_FOUND), "Element not found."},
};

}  // namespace

DWORD AMGetErrorTextA(HRESULT hr, LPSTR pBuffer, DWORD MaxLen) {
    if (!pBuffer || MaxLen == 0) return 0;
    pBuffer[0] = '\0';
    auto it = std::find_if(std::begin(kTexts), std::end(kTexts), [hr](const ErrorText& e) { return e.hr == hr; });
    if (it == std::end(kTexts)) return 0;
    size_t n = std::min<size_t>(std::strlen(it->text), MaxLen - 1);
    std::memcpy(pBuffer, it->text, n);
    pBuffer[n] = '\0';
    return static_cast<DWORD>(n);
}
