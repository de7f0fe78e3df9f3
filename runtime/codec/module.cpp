// The program's side of module.h: finds and opens the codec module, and the
// factories of the class headers, each of which hands its call to the
// module's own.
#include "runtime/codec/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/win32.h"
#include "runtime/base/log.h"

namespace rk::codec {
namespace {

// The cast gives %X the unsigned value it needs and prints the failure bit as a plain hex digit:
// HRESULT_FROM_WIN32(126) comes out as "HRESULT 0x8007007E", 18 characters, well inside the
// buffer.
std::string HresultText(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
    return text;
}

// Outcome of one load attempt: `table` is non-null exactly when `hr` is S_OK, and `error` is
// filled only on failure.
struct Loaded {
    HRESULT hr = S_OK;
    const ModuleTable* table = nullptr;
    std::string error;
};

// The folder of the running program, with a trailing slash; empty when unknown.
std::string ProgramFolder() {
    std::string path(4096, '\0');
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer may be cut short and counts as unknown.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    // Keeps the slash: "/opt/app/bin/tool" gives "/opt/app/bin/".
    return path.substr(0, path.rfind('/') + 1);
}

// Order matters: Load stops at the first file that opens, even if that file's table is then
// refused, so a stale module early in the list hides a good one further down.
std::vector<std::string> Candidates() {
    std::vector<std::string> paths = {kModuleFile};  // the dynamic loader's own search
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        paths.push_back(folder + kModuleFile);
        paths.push_back(folder + "../lib/reelknit/" + kModuleFile);
    }
    paths.push_back(std::string(RK_CODEC_MODULE_DIR "/") + kModuleFile);
    return paths;
}

Loaded Load() {
    Loaded r;
    std::string path = kModuleFile;
    // RTLD_NOLOAD yields a handle only if the library is already mapped; the loop below then
    // breaks at once and `path` keeps the bare file name for the messages.
    void* handle = ::dlopen(kModuleFile, RTLD_NOW | RTLD_NOLOAD);
    std::string tried;
    for (const std::string& candidate : Candidates()) {
        if (handle) break;
        path = candidate;
        // RTLD_NOW resolves undefined functions here, so a module with an unsatisfied dependency
        // fails now and the next candidate gets its turn, instead of failing in the middle of a
        // later call.
        handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        // dlerror describes the latest failure only, so its text is collected before the next
        // dlopen replaces it.
        if (!handle) tried += std::string("\n  ") + ::dlerror();
    }
    if (!handle) {
        r.hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
        r.error = std::string("cannot load the codec module ") + kModuleFile + " (" + HresultText(r.hr) + "):" + tried;
        return r;
    }
    const auto entry = reinterpret_cast<ModuleEntry>(::dlsym(handle, kModuleEntry));
    const ModuleTable* table = entry ? entry() : nullptr;
    if (!table || !(table->layout == ThisLayout())) {
        // Left loaded: unloading code whose initialisers ran is not worth the risk.
        r.hr = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        r.error = "the codec module " + path + " is not one of this build (" + HresultText(r.hr) + ")";
        return r;
    }
    r.table = table;
    return r;
}

// Calls a factory of the module, or returns why there is none.
template <class Fn, class... Args>
HRESULT Forward(Fn ModuleTable::*fn, std::string* error, Args&&... args) {
    const ModuleTable* table = nullptr;
    const HRESULT hr = LoadModule(table, error);
    // `fn` selects the table slot. When loading fails the factory is never called, so the caller's
    // output object stays as it was.
    return FAILED(hr) ? hr : (table->*fn)(std::forward<Args>(args)...);
}

}  // namespace

HRESULT LoadModule(const ModuleTable*& table, std::string* error) {
    // The static's initialiser runs once even with several threads calling; the others wait for
    // it. A failure is kept as well, so a module installed afterwards is not noticed by a process
    // that has already tried.
    static const Loaded loaded = [] {
        Loaded l = Load();
        if (FAILED(l.hr)) {
            // A broken installation: whoever runs the tool must see it,
            // whatever error the road that needed the codecs ends with.
            base::Log({"codecs"}, l.error);
            std::fprintf(stderr, "%s\n", l.error.c_str());
            std::fflush(stderr);
        }
        return l;
    }();
    // Written on failure too, as null, so the caller must look at the HRESULT before using the
    // table.
    table = loaded.table;
    if (FAILED(loaded.hr) && error) *error = loaded.error;
    return loaded.hr;
}

// `error` is passed twice: the first is for a failed load, the second travels on to the module's
// factory for its own failures.
HRESULT Decoder::Create(const AM_MEDIA_TYPE& compressed, std::unique_ptr<Decoder>& out, std::string* error) {
    return Forward(&ModuleTable::createDecoderFromAm, error, compressed, out, error);
}

HRESULT Decoder::Create(const MediaType& compressed, std::unique_ptr<Decoder>& out, std::string* error) {
    return Forward(&ModuleTable::createDecoder, error, compressed, out, error);
}

// A module that cannot be loaded gives the same false as a format it cannot decode.
bool Decoder::CanDecode(const AM_MEDIA_TYPE& compressed) {
    const ModuleTable* table = nullptr;
    return SUCCEEDED(LoadModule(table)) && table->canDecode(compressed);
}

HRESULT Demuxer::Open(const std::string& path, std::unique_ptr<Demuxer>& out, std::string* error) {
    return Forward(&ModuleTable::openDemuxer, error, path, out, error);
}

HRESULT Encoder::CreateVideo(const VideoEncoderSettings& settings, std::unique_ptr<Encoder>& out, std::string* error) {
    return Forward(&ModuleTable::createVideoEncoder, error, settings, out, error);
}

HRESULT Encoder::CreateAudio(const AudioEncoderSettings& settings, std::unique_ptr<Encoder>& out, std::string* error) {
    return Forward(&ModuleTable::createAudioEncoder, error, settings, out, error);
}

// There is no error string to fill here, so the text of a failed load reaches only the log and
// stderr; the caller sees just the HRESULT.
HRESULT AudioConverter::Create(DWORD inRate, WORD inChannels, DWORD outRate, WORD outChannels,
                               std::unique_ptr<AudioConverter>& conv) {
    return Forward(&ModuleTable::createAudioConverter, nullptr, inRate, inChannels, outRate, outChannels, conv);
}

HRESULT AudioConverter::Create(const PcmLayout& in, DWORD outRate, WORD outChannels,
                               std::unique_ptr<AudioConverter>& conv) {
    return Forward(&ModuleTable::createAudioConverterFrom, nullptr, in, outRate, outChannels, conv);
}

HRESULT VideoConverter::Create(const MediaType& in, const MediaType& out, std::unique_ptr<VideoConverter>& conv) {
    return Forward(&ModuleTable::createVideoConverter, nullptr, in, out, conv);
}

}  // namespace rk::codec
