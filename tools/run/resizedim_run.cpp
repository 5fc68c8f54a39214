// resizedim-run: calls the resizeDim module on arrays read from .npy files
// and writes its output to a .npy file, through the standalone host.
//
// Exit status: 0 success; 1 the module refused the call (one line
// "IDENTIFIER: MESSAGE" on stderr); 2 bad usage, an unreadable or unsupported
// input, a module that cannot be found or loaded, or an output that cannot
// be written; 3 the module returned without a usable output. Nothing is
// written unless the call succeeds.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "npy_file.h"
#include "standalone_host.h"

namespace {

// Success has no constant here: run returns a literal 0. Status 2 has the widest use, covering bad
// usage, RunErrors for inputs, module loading and output writing, and every standard exception
// that reaches main.
constexpr int kExitRefused = 1;
constexpr int kExitBadFile = 2;
constexpr int kExitModuleFault = 3;

constexpr const char* kModuleName = "resizeDim.so";
constexpr const char* kModuleVariable = "RESIZEDIM_MODULE";

void printUsage(std::FILE* stream) {
    std::fprintf(stream,
                 "usage: resizedim-run [-v|--verbose] IN1.npy ... INk.npy OUT.npy\n"
                 "\n"
                 "Calls the resizeDim module with the arrays of IN1..INk as its inputs and\n"
                 "writes its output to OUT.npy (Fortran order).\n"
                 "\n"
                 "  -v, --verbose  print one line describing the inputs and the output\n"
                 "  -h, --help     print this help\n"
                 "\n"
                 "The module is %s next to this program or in ../lib relative to it;\n"
                 "%s=PATH overrides that.\n"
                 "\n"
                 "Exit status: 0 success, 1 the module refused the call, 2 bad usage or\n"
                 "file, 3 the module returned no usable output.\n",
                 kModuleName, kModuleVariable);
}

// A failure of the run itself: reported as "resizedim-run: MESSAGE".
struct RunError {
    // Becomes the exit status of the process when main catches the error. The struct does not
    // derive from std::exception, so a handler for that type does not see it.
    int status;
    std::string message;
};

// F_OK tests existence only. A file that exists but cannot be loaded still counts as found, and
// the failure shows up later when the module is loaded.
bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The environment variable wins and is returned without an existence check, so a wrong path fails
// at load time. A variable set to the empty string counts as unset.
std::string modulePath() {
    if (const char* env = std::getenv(kModuleVariable); env != nullptr && *env != '\0') return env;
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink adds no terminator and cuts a long path silently. At most 4095 bytes are asked for,
    // so a result of exactly 4095 may be cut short and is refused rather than used as a wrong
    // directory.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() - 1)
        throw RunError{kExitBadFile, "cannot locate this program to find " + std::string(kModuleName) +
                                          "; set " + kModuleVariable};
    std::string self(buffer.data(), static_cast<size_t>(n));
    // For /opt/x/bin/resizedim-run this gives /opt/x/bin, so the candidates are
    // /opt/x/bin/resizeDim.so and then /opt/x/bin/../lib/resizeDim.so. The first that exists is
    // used.
    const std::string dir = self.substr(0, self.find_last_of('/'));
    const std::string candidates[] = {dir + "/" + kModuleName, dir + "/../lib/" + kModuleName};
    for (const std::string& candidate : candidates)
        if (fileExists(candidate)) return candidate;
    throw RunError{kExitBadFile, "module not found: tried " + candidates[0] + " and " +
                                      candidates[1] + "; set " + kModuleVariable};
}

struct ClassEntry {
    npy::ElementKind kind;
    ovClassID classId;
};

// Searched in both directions, by classOf for inputs and by kindOf for the output. Each kind and
// each class must appear once so that the two lookups undo each other; a new ElementKind needs a
// row here.
constexpr ClassEntry kClasses[] = {
    {npy::ElementKind::Bool, ovLOGICAL_CLASS},    {npy::ElementKind::Float64, ovDOUBLE_CLASS},
    {npy::ElementKind::Float32, ovSINGLE_CLASS},  {npy::ElementKind::Int8, ovINT8_CLASS},
    {npy::ElementKind::UInt8, ovUINT8_CLASS},     {npy::ElementKind::Int16, ovINT16_CLASS},
    {npy::ElementKind::UInt16, ovUINT16_CLASS},   {npy::ElementKind::Int32, ovINT32_CLASS},
    {npy::ElementKind::UInt32, ovUINT32_CLASS},   {npy::ElementKind::Int64, ovINT64_CLASS},
    {npy::ElementKind::UInt64, ovUINT64_CLASS},   {npy::ElementKind::Char, ovCHAR_CLASS},
};

ovClassID classOf(npy::ElementKind kind) {
    for (const ClassEntry& e : kClasses)
        if (e.kind == kind) return e.classId;
    return ovUNKNOWN_CLASS;
}

// Leaves kind untouched when the class is not in the table, so a caller may preset a fallback
// value.
bool kindOf(int32_t classId, npy::ElementKind& kind) {
    for (const ClassEntry& e : kClasses) {
        if (e.classId == classId) {
            kind = e.kind;
            return true;
        }
    }
    return false;
}

// Lengths are joined with x: a complex double array of 2 by 3 gives "complex double 2x3".
std::string describe(npy::ElementKind kind, bool complex, const std::vector<uint64_t>& dims) {
    std::string s = complex ? "complex " : "";
    s += npy::kindName(kind);
    s += " ";
    for (size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) s += "x";
        s += std::to_string(dims[i]);
    }
    return s;
}

standalone::ArrayPtr toHostArray(const std::string& path, const npy::NpyArray& in) {
    standalone::ArraySpec layout;
    layout.classId = classOf(in.kind);
    // A file shape of (5,) becomes 1x5. Only lengths of 1 are added or dropped, so the element
    // count and column-major order stay the same and the buffers can be copied as they are.
    layout.dimensions = npy::hostDimensions(in.shape);
    layout.complex = in.complex;
    standalone::ArrayPtr array;
    try {
        array = standalone::createArray(layout);
    } catch (const standalone::HostError& e) {
        throw RunError{kExitBadFile, path + ": the host cannot make this array: " + e.message()};
    }
    const size_t bytes = in.real.size();
    // Compares the host's own size with the file's before any copying, since the memcpy below
    // trusts the file's byte count. A 2x3 double array must give 6 * 8 = 48 on both sides.
    const uint64_t expected =
        ovGetNumberOfElements(array.get()) * static_cast<uint64_t>(standalone::elementSize(layout.classId));
    if (expected != bytes)
        throw RunError{kExitBadFile, path + ": the host array holds " + std::to_string(expected) +
                                          " bytes, the file " + std::to_string(bytes)};
    // An empty array may have null data pointers, which memcpy must not be given even for zero
    // bytes.
    if (bytes > 0) {
        std::memcpy(array->get_real_data(), in.real.data(), bytes);
        // Uses the byte count of the real part, relying on NpyArray's rule that imag has the same
        // layout as real.
        if (in.complex) std::memcpy(array->get_imag_data(), in.imag.data(), bytes);
    }
    return array;
}

npy::NpyArray fromHostArray(const ovArray* out) {
    int32_t classId = out->get_stored_class_id();
    // A stored id above the last trivial one does not settle the class by itself, so the array is
    // asked for its class before the table lookup.
    if (classId > ovLastTrivialClassId) classId = out->_get_class_id_non_trivial();
    npy::NpyArray result;
    if (!kindOf(classId, result.kind))
        throw RunError{kExitModuleFault, "the module's output has class id " + std::to_string(classId) +
                                           ", which cannot be written"};
    const uint64_t* dims = out->get_dimensions();
    // The host's lengths are kept as they are, so a row of five elements is written with shape (1,
    // 5), not (5,).
    result.shape.assign(dims, dims + out->get_number_of_dimensions());
    const size_t bytes = ovGetNumberOfElements(out) * npy::elementSize(result.kind);
    // Complexity is judged by the presence of an imaginary buffer, the only sign of it consulted
    // here.
    result.complex = out->get_imag_data() != nullptr;
    // NpyArray allows complex only for float and integer kinds, so this is refused before writeNpy
    // is reached.
    if (result.complex && (result.kind == npy::ElementKind::Bool || result.kind == npy::ElementKind::Char))
        throw RunError{kExitModuleFault, "the module's output is a complex " +
                                           std::string(npy::kindName(result.kind)) + " array"};
    if (bytes > 0) {
        const auto* real = static_cast<const uint8_t*>(out->get_real_data());
        result.real.assign(real, real + bytes);
        if (result.complex) {
            const auto* imag = static_cast<const uint8_t*>(out->get_imag_data());
            result.imag.assign(imag, imag + bytes);
        }
    }
    return result;
}

// Replaces each line break with one space, so "a\r\nb" keeps its length and has two spaces in the
// middle.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// All inputs are read and converted before the module is located, and the output is converted
// before the file is written, so an earlier failure never touches OUT.npy. Failures are either
// returned as a status or thrown as RunError for main to report.
int run(int argc, char** argv) {
    bool verbose = false;
    std::vector<std::string> paths;
    // Cleared by "--", after which names starting with a dash are taken as paths. A lone "-" is
    // always a path. Arguments are handled left to right, so an unknown option before --help wins.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "-h" || arg == "--help")) {
            printUsage(stdout);
            return 0;
        }
        if (options && (arg == "-v" || arg == "--verbose")) {
            verbose = true;
        } else if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "resizedim-run: unknown option '%s'\n", arg.c_str());
            printUsage(stderr);
            return kExitBadFile;
        } else {
            paths.push_back(arg);
        }
    }
    // At least one input and the output are needed; the last path is the output.
    if (paths.size() < 2) {
        printUsage(stderr);
        return kExitBadFile;
    }
    const std::string outPath = paths.back();
    paths.pop_back();

    std::vector<standalone::ArrayPtr> arrays;
    // Borrowed pointers into the arrays owned above, in the same order as paths. The arrays must
    // stay alive through the call and the verbose report.
    std::vector<const ovArray*> inputs;
    for (const std::string& path : paths) {
        npy::NpyArray file;
        try {
            file = npy::readNpy(path);
        } catch (const npy::NpyError& e) {
            throw RunError{kExitBadFile, e.what()};
        }
        arrays.push_back(toHostArray(path, file));
        inputs.push_back(arrays.back().get());
    }

    // The module stays loaded until the process exits, as in the host:
    // unloading it would also unload libraries it brought in (its thread
    // pool's), whose worker threads are still alive after the call. The
    // pointer is kept in a static so that it is not reported as a leak.
    const std::string module = modulePath();
    static standalone::Module* loaded = nullptr;
    try {
        loaded = new standalone::Module(module);
    } catch (const standalone::HostError& e) {
        throw RunError{kExitBadFile, module + ": cannot load the module: " + oneLine(e.message())};
    }

    standalone::CallResult result = standalone::callModule(loaded->entryPoint(), 1, inputs);
    if (!result.ok) {
        // A refusal is an expected result, so it is printed without the program's name and
        // returned rather than thrown.
        std::fprintf(stderr, "%s: %s\n", oneLine(result.identifier).c_str(),
                     oneLine(result.message).c_str());
        return kExitRefused;
    }
    if (result.outputs.empty() || !result.outputs[0])
        throw RunError{kExitModuleFault, "the module returned without an output"};
    // Only a warning: the output is still written and the exit status is unaffected.
    if (result.unreleasedBlocks > 0 || result.unreleasedArrays > 0)
        std::fprintf(stderr, "resizedim-run: warning: the module left %zu blocks and %zu arrays unreleased\n",
                     result.unreleasedBlocks, result.unreleasedArrays);

    const npy::NpyArray output = fromHostArray(result.outputs[0].get());
    try {
        npy::writeNpy(outPath, output);
    } catch (const npy::NpyError& e) {
        throw RunError{kExitBadFile, e.what()};
    }

    if (verbose) {
        std::string line = "resizedim-run:";
        for (size_t i = 0; i < inputs.size(); ++i) {
            const ovArray* a = inputs[i];
            npy::ElementKind kind = npy::ElementKind::Float64;
            // The result is ignored because the inputs were created from classes in the table; the
            // preset Float64 would stand if the lookup failed. Lengths come from the host array,
            // so a file of shape (5,) is shown as 1x5.
            kindOf(a->get_stored_class_id(), kind);
            const uint64_t* dims = a->get_dimensions();
            line += (i == 0 ? " " : ", ") + paths[i] + " " +
                    describe(kind, a->get_imag_data() != nullptr,
                             std::vector<uint64_t>(dims, dims + a->get_number_of_dimensions()));
        }
        line += " -> " + outPath + " " + describe(output.kind, output.complex, output.shape);
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const RunError& e) {
        std::fprintf(stderr, "resizedim-run: %s\n", e.message.c_str());
        return e.status;
    } catch (const std::exception& e) {
        // Catches what run does not translate, such as running out of memory, so that it ends with
        // a message and status 2 instead of terminating the process.
        std::fprintf(stderr, "resizedim-run: %s\n", e.what());
        return kExitBadFile;
    }
}
