/*
 * Finds the module's file, through the environment or relative to the running executable, and
 * loads it into a pointer that later calls reuse. The pointer is tested without a lock, so the
 * first loadModule call belongs before any parallel work, where resizeCommand has it.
 */
#include "module_location.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "standalone_host.h"

namespace cli {

namespace {

constexpr const char* kModuleName = "resizeDim.so";

std::string programDirectory() {
    std::vector<char> buffer(4096);
    // readlink adds no terminator and cuts a long path silently, so a result that fills all 4095
    // bytes counts as possibly cut and gives "".
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() - 1) return "";
    const std::string self(buffer.data(), static_cast<size_t>(n));
    return self.substr(0, self.find_last_of('/'));
}

}  // namespace

std::string modulePath() {
    // An empty variable counts as unset; a set one is returned without checking that the file
    // exists.
    if (const char* env = std::getenv("RESIZEDIM_MODULE"); env != nullptr && *env != '\0') return env;
    std::vector<std::string> candidates;
    const std::string dir = programDirectory();
    if (!dir.empty()) {
        candidates.push_back(dir + "/" + kModuleName);
        candidates.push_back(dir + "/../lib/" + kModuleName);
    }
    std::string tried;
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), R_OK) == 0) return candidate;
        tried += (tried.empty() ? "" : ", ") + candidate;
    }
    throw std::runtime_error("module " + std::string(kModuleName) + " not found (tried " + tried +
                             "); set RESIZEDIM_MODULE");
}

orvFunctionType loadModule() {
    static standalone::Module* loaded = nullptr;
    if (loaded == nullptr) {
        const std::string path = modulePath();
        try {
            // If this throws, loaded stays null and the next call tries again.
            loaded = new standalone::Module(path);
        } catch (const standalone::HostError& e) {
            throw std::runtime_error(e.message());
        }
    }
    return loaded->entryPoint();
}

}  // namespace cli
