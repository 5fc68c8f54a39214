// resizedim resize, run as a program: every file layout survives a resize
// at scale 1 unchanged, bad input and unwritable output are refused with a
// message and a non-zero exit and leave no file behind, and batches report
// progress on a terminal only.
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "image_io.h"

namespace {

namespace fs = std::filesystem;

using testsupport::CliRun;

// Runs the command line with args; stderr is captured, stdout discarded.
CliRun runCli(const std::vector<std::string>& args, const fs::path& errFile) {
    return testsupport::runProgram(RESIZEDIM_CLI, args, errFile);
}

// Each test gets a fresh directory: inputs go straight into dir_, results into dir_/out. Keeping
// them apart lets outFiles() stand for everything the command wrote, with no inputs to filter out.
class ResizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/resizedim_cli_test.XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // dir_.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }
    fs::path outDir() const { return dir_ / "out"; }
    // The captured stderr lies beside out and not inside it, so that outFiles() does not count it.
    // Every run of a test uses this one file name.
    CliRun run(const std::vector<std::string>& args) const { return runCli(args, dir_ / "stderr.txt"); }

    // The order of a directory listing is unspecified, so a caller that expects several names
    // sorts them or checks only how many there are. A leftover temporary file would be listed too.
    std::vector<std::string> outFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outDir())) names.push_back(entry.path().filename());
        return names;
    }

    fs::path dir_;
};

// The samples depend on the arguments alone, so a test can call this again with the same seed to
// rebuild what it wrote earlier. With 2 or 4 channels the image needs at least two pixels, because
// the alpha of the first two is set below.
imageio::Image randomImage(uint32_t width, uint32_t height, uint32_t channels, int bitDepth, unsigned seed) {
    imageio::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bitDepth = bitDepth;
    std::mt19937 rng(seed);
    const int top = bitDepth == 16 ? 65535 : 255;
    std::uniform_int_distribution<int> sample(0, top);
    // sampleCount() takes no arguments and works from the image itself, so the layout fields are
    // filled in first.
    std::vector<int> values(image.sampleCount());
    for (int& v : values) v = sample(rng);
    if (channels == 2 || channels == 4) {
        // Alpha at both ends of its range as well as between.
        values[channels - 1] = 0;
        // Samples are interleaved with alpha last in each pixel: for four channels, index 3 is the
        // alpha of the first pixel and index 7 that of the second.
        values[2 * channels - 1] = top;
    }
    // Only the vector that matches the bit depth is filled and the other stays empty, so a test
    // can compare both vectors whatever the depth.
    if (bitDepth == 16) {
        image.data16.assign(values.begin(), values.end());
    } else {
        image.data8.assign(values.begin(), values.end());
    }
    return image;
}

// Gentle gradients, which a JPEG encoder keeps well (unlike noise).
imageio::Image smoothImage(uint32_t width, uint32_t height, uint32_t channels) {
    // bitDepth keeps the default of imageio::Image, and the samples go to data8.
    imageio::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // The bound belongs to the 40x24 three-channel image: 40 + 2*39 + 2*23 + 30*2 =
                // 224. A much larger image would pass 255, and the cast would wrap, putting hard
                // edges into the gradient.
                image.data8.push_back(uint8_t(40 + 2 * x + 2 * y + 30 * c));  // at most 224
            }
        }
    }
    return image;
}

// The input as the resize must give it back at scale 1: identical, except
// that a fully transparent pixel has no colour (premultiplied, it is 0).
template <typename T>
std::vector<T> expectedIdentity(std::vector<T> samples, uint32_t channels) {
    // Only layouts with 2 or 4 channels carry alpha; the others must come back untouched. An empty
    // vector passes straight through, which the PNG test relies on for the depth that is not in
    // use.
    if (channels == 2 || channels == 4) {
        for (size_t p = 0; p < samples.size(); p += channels) {
            if (samples[p + channels - 1] == 0) {
                // The loop stops before the last channel, which is the alpha itself: (9, 8, 7, 0)
                // becomes (0, 0, 0, 0), while (9, 8, 7, 1) is left as it is.
                for (size_t c = 0; c + 1 < channels; ++c) samples[p + c] = 0;
            }
        }
    }
    return samples;
}

// PNG is lossless, so even noise has to come back exactly. The sides 37 and 23 differ, so swapped
// axes would show, and the seed differs in each of the eight cases.
TEST_F(ResizeCommand, ScaleOneGivesEveryPngLayoutBack) {
    for (const int bitDepth : {8, 16}) {
        for (uint32_t channels = 1; channels <= 4; ++channels) {
            SCOPED_TRACE(std::to_string(bitDepth) + "-bit, " + std::to_string(channels) + " channels");
            const imageio::Image image = randomImage(37, 23, channels, bitDepth, channels * 10 + bitDepth);
            imageio::writeImage(path("in.png"), image);
            const CliRun r = run({"resize", path("in.png"), path("out.png"), "--scale", "1"});
            // Stopping here matters because out.png is reused: after a failed run the read below
            // could find the result of the previous layout.
            ASSERT_EQ(r.status, 0) << r.err;
            const imageio::Image out = imageio::readImage(path("out.png"));
            EXPECT_EQ(out.width, image.width);
            EXPECT_EQ(out.height, image.height);
            EXPECT_EQ(out.channels, image.channels);
            EXPECT_EQ(out.bitDepth, image.bitDepth);
            // One of these two comparisons is between empty vectors, which also checks that no
            // samples turn up at the other depth.
            EXPECT_EQ(out.data8, expectedIdentity(image.data8, channels));
            EXPECT_EQ(out.data16, expectedIdentity(image.data16, channels));
        }
    }
}

TEST_F(ResizeCommand, ScaleOneGivesJpegSamplesBack) {
    for (const uint32_t channels : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        imageio::writeImage(path("in.jpg"), smoothImage(40, 24, channels));
        // The reference is the decoded file and not smoothImage(), because writing the JPEG has
        // already changed the samples slightly.
        const imageio::Image decoded = imageio::readImage(path("in.jpg"));
        // To PNG: exactly the decoded samples.
        CliRun r = run({"resize", path("in.jpg"), path("out.png"), "--width", "40"});
        // This run asked for --width 40, the width the input already has, so the height stays 24
        // and the scale is 1 without --scale being given.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(imageio::readImage(path("out.png")).data8, decoded.data8);
        // To JPEG again: a second encoding at full quality of a smooth image
        // differs from the first by rounding alone (measured: at most 1).
        r = run({"resize", path("in.jpg"), path("out.jpg"), "--scale", "1", "--quality", "100"});
        ASSERT_EQ(r.status, 0) << r.err;
        const imageio::Image again = imageio::readImage(path("out.jpg"));
        // The loop below indexes both vectors by the size of one, so a difference in length has to
        // end the test first.
        ASSERT_EQ(again.data8.size(), decoded.data8.size());
        int largest = 0;
        for (size_t i = 0; i < decoded.data8.size(); ++i) {
            largest = std::max(largest, std::abs(int(again.data8[i]) - int(decoded.data8[i])));
        }
        // The limit leaves one step of room above the measured difference.
        EXPECT_LE(largest, 2);
    }
}

TEST_F(ResizeCommand, SizeOptionsKeepTheAspectRatio) {
    imageio::writeImage(path("in.png"), randomImage(300, 200, 3, 8, 1));
    struct Case {
        std::vector<std::string> size;
        uint32_t width, height;
    };
    // From 300x200, a width of 75 is a quarter, so the height becomes 50. Giving both sides sets
    // each as asked, whatever the ratio. A scale of 0.001 would give 0.3 by 0.2 pixels, and each
    // side is held at 1.
    const Case cases[] = {
        {{"--scale", "0.5"}, 150, 100},
        {{"--width", "75"}, 75, 50},
        {{"--height", "50"}, 75, 50},
        {{"--width", "10", "--height", "90"}, 10, 90},
        {{"--scale", "0.001"}, 1, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"resize", path("in.png"), path("out.png")};
        args.insert(args.end(), c.size.begin(), c.size.end());
        const CliRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const imageio::Image out = imageio::readImage(path("out.png"));
        // The first option alone names the case in a failure; the case with both sides shares
        // "--width" with the one before it, and the sizes printed tell them apart.
        EXPECT_EQ(out.width, c.width) << c.size[0];
        EXPECT_EQ(out.height, c.height) << c.size[0];
    }
}

// A PNG that claims width x height 8-bit gray samples: its header and an
// empty data chunk, which is as far as a reader gets before it must allocate.
void writeHugePng(const fs::path& path, uint32_t width, uint32_t height) {
    // Most significant byte first, as PNG stores its integers: 100000 is 0x000186a0 and is written
    // as 00 01 86 a0.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((v >> shift) & 0xff));
    };
    std::string file = "\x89PNG\r\n\x1a\n";
    // The length field counts the data alone, while the checksum covers type and data together. An
    // empty chunk is therefore still 12 bytes: length 0, type and checksum.
    auto chunk = [&](const std::string& type, const std::string& data) {
        be32(file, uint32_t(data.size()));
        const std::string body = type + data;
        uint32_t crc = 0xffffffffu;
        for (unsigned char byte : body) {
            crc ^= byte;
            // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        file += body;
        // The CRC starts from all ones and is stored complemented, as PNG requires; otherwise a
        // reader could refuse the file for its checksum before it looks at the size.
        be32(file, ~crc);
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    // The explicit length 5 is needed because four of these bytes are zero, and a plain literal
    // would end at the first of them. With the two sizes they make up the 13 bytes of the header.
    header += std::string("\x08\x00\x00\x00\x00", 5);
    chunk("IHDR", header);
    chunk("IDAT", "");
    chunk("IEND", "");
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << file;
}

TEST_F(ResizeCommand, RefusesBadInputAndLeavesNoFile) {
    imageio::writeImage(path("good.png"), randomImage(64, 48, 3, 8, 2));
    imageio::writeImage(path("rgba.png"), randomImage(8, 8, 4, 8, 3));
    std::ofstream(path("text.png")) << "not an image\n";
    // The header claims 10,000,000,000 samples, a count that does not fit in 32 bits, yet the file
    // on disk is only 57 bytes long.
    writeHugePng(path("huge.png"), 100000, 100000);
    const std::string out = outDir() / "result.png";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string good = path("good.png");
    // Status 2 goes with a command line refused as such, including an --out-dir that is no
    // directory; status 1 goes with a file or size the resize cannot handle. Widening 64x48 to
    // 2000 gives 2000x1500x3 = 9,000,000 bytes of output alone, well beyond 1 MiB.
    const Case cases[] = {
        {{path("missing.png"), out, "--scale", "0.5"}, 1, "cannot open"},
        {{path("text.png"), out, "--scale", "0.5"}, 1, "not a PNG or JPEG"},
        {{path("huge.png"), out, "--scale", "0.5"}, 1, "too large"},
        {{good, out, "--scale", "100000"}, 1, "larger than an image file may be"},
        {{good, out, "--width", "2000", "--max-memory", "1"}, 1, "more than the 1 MiB allowed"},
        {{good, out, "--width", "0"}, 2, "--width needs a whole number"},
        {{good, out, "--scale", "nan"}, 2, "--scale needs a finite number"},
        {{good, out, "--scale", "-2"}, 2, "--scale needs a finite number"},
        {{good, out, "--scale", "1", "--width", "3"}, 2, "not both"},
        {{good, out}, 2, "give the new size"},
        {{good, out, "--scale", "1", "--kernel", "gauss"}, 2, "unknown kernel 'gauss'"},
        {{good, outDir() / "result.bmp", "--scale", "1"}, 1, "unknown image file extension"},
        {{path("rgba.png"), outDir() / "result.jpg", "--scale", "1"}, 1, "JPEG holds 8-bit gray or RGB only"},
        {{good, outDir() / "missing-dir" / "result.png", "--scale", "1"}, 1, "cannot create a file"},
        {{good, "--out-dir", path("no-such-dir"), "--scale", "1"}, 2, "does not exist"},
        {{good, "--out-dir", good, "--scale", "1"}, 2, "does not exist"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"resize"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        // The expected text is only a fragment, so the wording around it, such as the file name,
        // can change without breaking the test.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << "expected '" << c.message << "' in:\n" << r.err;
        // The output directory is shared by all cases and never emptied between them, so a file
        // left by one case also fails those after it.
        EXPECT_EQ(outFiles(), std::vector<std::string>{}) << c.message;
    }
}

TEST_F(ResizeCommand, FailureKeepsAnExistingOutput) {
    std::ofstream(path("text.png")) << "not an image\n";
    imageio::writeImage(outDir() / "keep.png", randomImage(5, 5, 1, 8, 4));
    const auto before = fs::file_size(outDir() / "keep.png");
    const CliRun r = run({"resize", path("text.png"), outDir() / "keep.png", "--scale", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fs::file_size(outDir() / "keep.png"), before);
    // The same seed rebuilds the picture written above. Comparing samples catches an overwrite
    // that happens to have the same file size.
    EXPECT_EQ(imageio::readImage(outDir() / "keep.png").data8, randomImage(5, 5, 1, 8, 4).data8);
    // The listing also shows that no temporary file was left next to the kept output.
    EXPECT_EQ(outFiles(), std::vector<std::string>{"keep.png"});
}

TEST_F(ResizeCommand, BatchWritesWhatItCanAndReportsTheRest) {
    imageio::writeImage(path("a.png"), randomImage(20, 10, 1, 8, 5));
    imageio::writeImage(path("b.jpg"), randomImage(20, 10, 3, 8, 6));
    std::ofstream(path("c.png")) << "not an image\n";
    // The broken file stands between two good ones, so b.jpg is written only if the batch carries
    // on after a failure.
    const CliRun r = run({"resize", path("a.png"), path("c.png"), path("b.jpg"), "--out-dir", outDir(), "--scale",
                       "0.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("c.png: not a PNG or JPEG"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 inputs failed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[1/3]"), std::string::npos) << "progress drawn on a file:\n" << r.err;
    std::vector<std::string> files = outFiles();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.png", "b.jpg"}));
    // Half of the input's width of 20.
    EXPECT_EQ(imageio::readImage(outDir() / "b.jpg").width, 10u);

    // Two inputs of the same name would write one output: refused up front.
    fs::create_directory(path("sub"));
    imageio::writeImage(path("sub/a.png"), randomImage(4, 4, 1, 8, 7));
    // The first batch left an a.png here. It has to go, or the last check could not tell that file
    // from one written by the refused run.
    fs::remove(outDir() / "a.png");
    const CliRun clash = run({"resize", path("a.png"), path("sub/a.png"), "--out-dir", outDir(), "--scale", "1"});
    EXPECT_EQ(clash.status, 2);
    EXPECT_NE(clash.err.find("would both write"), std::string::npos) << clash.err;
    EXPECT_FALSE(fs::exists(outDir() / "a.png"));
}

// A file that cannot be opened gives an empty string, not an error, so a caller comparing two
// files should also check that the result is not empty.
std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A batch's files are resized side by side; each output is byte for byte
// what the file resized alone gives, for every layout and both formats.
TEST_F(ResizeCommand, BatchWritesWhatEachFileAloneWrites) {
    struct Input {
        const char* name;
        uint32_t width, height, channels;
        int bitDepth;
    };
    // The sizes range from 3x2 to 640x360, so the files take very different times when they run
    // side by side. The names are all different, since a clash of output names would be refused.
    const Input inputs[] = {{"gray.png", 301, 203, 1, 8},  {"ga.png", 97, 180, 2, 8},   {"rgb.png", 640, 360, 3, 8},
                            {"rgba.png", 250, 251, 4, 8},  {"gray16.png", 120, 90, 1, 16}, {"rgb.jpg", 400, 300, 3, 8},
                            {"rgb2.png", 333, 444, 3, 8}, {"small.png", 3, 2, 3, 8}};
    std::vector<std::string> args = {"resize"};
    unsigned seed = 20;
    for (const Input& in : inputs) {
        imageio::writeImage(path(in.name), randomImage(in.width, in.height, in.channels, in.bitDepth, seed++));
        args.push_back(path(in.name));
    }
    args.insert(args.end(), {"--out-dir", outDir(), "--scale", "0.7"});
    const CliRun batch = run(args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    fs::create_directory(path("alone"));
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        // The single result keeps its name, and so its extension and format, but goes to a
        // directory of its own so that it cannot replace the batch's output.
        const fs::path alone = path("alone") / in.name;
        const CliRun single = run({"resize", path(in.name), alone, "--scale", "0.7"});
        ASSERT_EQ(single.status, 0) << single.err;
        const std::string expected = fileBytes(alone);
        // Without this check, two missing or unreadable files would compare equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(fileBytes(outDir() / in.name), expected);
    }
}

// Under a memory limit a batch holds no more than the limit at once: with
// room for one large file at a time every file is still resized (the others
// wait their turn), and a file needing more than the limit is refused alone.
TEST_F(ResizeCommand, BatchTakesItsTurnsWithinTheMemoryLimit) {
    for (int k = 0; k < 4; ++k) {
        imageio::writeImage(path("big" + std::to_string(k) + ".png"), randomImage(500, 400, 3, 8, 40 + k));
    }
    imageio::writeImage(path("small.png"), randomImage(10, 8, 1, 8, 50));
    // What one large file needs, as the refusal of a smaller limit says.
    const CliRun probe = run({"resize", path("big0.png"), outDir() / "probe.png", "--scale", "2", "--max-memory", "1"});
    const size_t at = probe.err.find("needs about ");
    ASSERT_NE(at, std::string::npos) << probe.err;
    // The offset 12 is the length of "needs about ", and stoul stops at the first character after
    // the digits. Taking the figure from the message keeps the test independent of how the command
    // estimates memory.
    const unsigned long needMiB = std::stoul(probe.err.substr(at + 12));
    // The last part of the test uses needMiB - 1 as its limit, which has to be at least 1.
    ASSERT_GE(needMiB, 2u);
    std::vector<std::string> args = {"resize"};
    for (int k = 0; k < 4; ++k) args.push_back(path("big" + std::to_string(k) + ".png"));
    args.push_back(path("small.png"));
    // The limit must stay the last argument, because it is replaced through args.back() further
    // down.
    args.insert(args.end(), {"--out-dir", outDir(), "--scale", "2", "--max-memory", std::to_string(needMiB)});
    const CliRun fits = run(args);
    EXPECT_EQ(fits.status, 0) << fits.err;
    // Four large files and the small one; the refused probe must have left nothing behind.
    EXPECT_EQ(outFiles().size(), 5u);
    // Emptying the directory makes the next count start from zero. outFiles() returns a finished
    // list, so removing files does not disturb the loop.
    for (const std::string& name : outFiles()) fs::remove(outDir() / name);

    // The same on one processor, whose thread pool is the command's own
    // thread alone (the child inherits this process's affinity).
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    // The first processor this process may use is taken, and not simply processor 0, which may lie
    // outside the allowed set.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const CliRun alone = run(args);
    // The old mask is restored before the results are checked, so that a failed check cannot leave
    // later tests confined to one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(outFiles().size(), 5u);
    for (const std::string& name : outFiles()) fs::remove(outDir() / name);

    // One MiB less than a large file needs: the four large ones are refused one by one, while the
    // small one still fits.
    args.back() = std::to_string(needMiB - 1);
    const CliRun tight = run(args);
    EXPECT_EQ(tight.status, 1);
    EXPECT_NE(tight.err.find("4 of 5 inputs failed"), std::string::npos) << tight.err;
    EXPECT_NE(tight.err.find("more than the " + std::to_string(needMiB - 1) + " MiB allowed"), std::string::npos)
        << tight.err;
    EXPECT_EQ(outFiles(), std::vector<std::string>{"small.png"});
}

TEST_F(ResizeCommand, BatchShowsProgressOnATerminal) {
    imageio::writeImage(path("a.png"), randomImage(8, 8, 1, 8, 8));
    imageio::writeImage(path("b.png"), randomImage(8, 8, 1, 8, 9));
    int master = -1;
    // run() sends stderr to a file, so this test starts the program itself. forkpty makes a new
    // terminal the child's stdin, stdout and stderr, and the parent reads what is drawn there
    // through master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Named strings keep the characters behind the c_str() pointers alive until execl has
        // taken them.
        const std::string a = path("a.png"), b = path("b.png"), out = outDir();
        execl(RESIZEDIM_CLI, RESIZEDIM_CLI, "resize", a.c_str(), b.c_str(), "--out-dir", out.c_str(),
              "--scale", "2", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child at once, so that it does not go on as
        // a second copy of the test program; the parent then sees status 127.
        _exit(127);
    }
    std::string screen;
    char buffer[256];
    // On Linux, reading the master fails with EIO once the child's side is closed, so a negative
    // result ends the loop just as 0 does. Draining the output before waitpid keeps the child from
    // blocking on a full terminal buffer.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_NE(screen.find("[1/2]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[2/2]"), std::string::npos) << screen;
    // The line is erased at the end, leaving the terminal clean.
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << screen;
    // Twice the input's width of 8, so the batch did its work on a terminal too.
    EXPECT_EQ(imageio::readImage(outDir() / "b.png").width, 16u);
}

// The pictures the README shows are what the committed code makes: the
// sample as the generator writes it, and its half-size renderings as the
// resize command writes them.
TEST_F(ResizeCommand, SampleImagesAreCurrent) {
    const fs::path source = RESIZEDIM_SOURCE_DIR;
    const std::string made = path("zone_plate.png");
    ASSERT_EQ(std::system((std::string(RESIZEDIM_MAKE_ZONE_PLATE) + " " + made).c_str()), 0);
    const imageio::Image sample = imageio::readImage(source / "data" / "zone_plate.png");
    EXPECT_EQ(sample.width, 1024u);
    // Decoded samples are compared, not file bytes, so a different PNG compression of the same
    // picture does not count as a change.
    EXPECT_EQ(imageio::readImage(made).data8, sample.data8) << "regenerate data/zone_plate.png";
    // Keeps the committed sample below 1 MiB.
    EXPECT_LT(fs::file_size(source / "data" / "zone_plate.png"), 1u << 20);

    const struct {
        const char* picture;
        std::vector<std::string> options;
    } renderings[] = {{"zone_plate_half.png", {}}, {"zone_plate_half_no_antialias.png", {"--no-antialias"}}};
    for (const auto& r : renderings) {
        std::vector<std::string> args = {"resize", made, path(r.picture), "--scale", "0.5"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        // The trailing underscore matters: a variable called run would hide the fixture's method
        // in its own initializer.
        const CliRun run_ = run(args);
        ASSERT_EQ(run_.status, 0) << run_.err;
        EXPECT_EQ(imageio::readImage(path(r.picture)).data8,
                  imageio::readImage(source / "docs" / r.picture).data8)
            << "regenerate docs/" << r.picture;
    }
}

}  // namespace
