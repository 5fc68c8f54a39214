/*
 * Tests for reading and writing .npy arrays, and for mapping stored shapes to host dimensions. A
 * test either builds an NpyArray in memory, writes it and reads it back, or assembles the raw
 * bytes of a file and hands them to the reader. In the second case dictOf spells the header dict
 * and npyFile adds magic, version, length and padding, so a malformed file can be made by changing
 * one piece. Arrays hold column-major element bytes, with imaginary parts in a separate vector.
 */
#include "npy_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using npy::ElementKind;
using npy::NpyArray;

namespace {

// Each test gets a fresh temporary directory, so file names can repeat between tests and a test
// can assert the complete list of files left behind.
class NpyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place and creates the directory, so the pattern
        // must be writable and must end in them.
        std::string pattern = (fs::temp_directory_path() / "npy_file_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Returns the full path, ready for readNpy. An existing file of that name is truncated, which
    // lets table-driven tests reuse one name.
    std::string writeBytes(const std::string& name, const std::string& bytes) const {
        const std::string p = path(name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a reader opens it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // A file that cannot be opened yields an empty string rather than an error, so check the size
    // before indexing into the result.
    static std::string readBytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // directory_iterator promises no order, so sort the names before comparing them.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// A version 1.0 file with the given dict (padded to 64 bytes) and data.
std::string npyFile(const std::string& dict, const std::string& data, int major = 1) {
    std::string header = dict;
    // The prefix is 6 magic bytes, 2 version bytes and the header length, which takes 2 bytes in
    // version 1 and 4 in the others.
    const size_t prefix = major == 1 ? 10 : 12;
    while ((prefix + header.size() + 1) % 64 != 0) header += ' ';
    // The newline is the byte reserved by the + 1 in the loop. A 57-character dict in version 1
    // gets 60 spaces: 10 + 57 + 60 + 1 = 128.
    header += '\n';
    std::string out = std::string("\x93NUMPY", 6) + static_cast<char>(major) + '\0';
    // The length is little-endian and counts the padding and newline, but not the prefix. A length
    // of 118 becomes the bytes 0x76 0x00.
    for (size_t i = 0; i < prefix - 8; ++i) out += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
    return out + header + data;
}

// descr and shape are inserted verbatim, so the caller supplies quotes and parentheses. That lets
// a test pass a field list as descr, or a shape that is no tuple.
std::string dictOf(const std::string& descr, bool fortran, const std::string& shape) {
    return "{'descr': " + descr + ", 'fortran_order': " + (fortran ? "True" : "False") +
           ", 'shape': " + shape + ", }";
}

// Byte i has value i, so a value tells its original position as long as n is at most 256.
std::string counting(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(i);
    return s;
}

// Bytes of each element differ so that a misplaced element shows.
NpyArray patterned(ElementKind kind, bool complex, std::vector<uint64_t> shape) {
    NpyArray a;
    a.kind = kind;
    a.complex = complex;
    a.shape = std::move(shape);
    const uint64_t count = npy::elementCount(a.shape, "test");
    const size_t size = npy::elementSize(kind);
    // Real and imaginary bytes follow different sequences (1, 8, 15 and 5, 18, 31), so swapping
    // the two parts shows as well.
    for (uint64_t i = 0; i < count * size; ++i) {
        a.real.push_back(static_cast<uint8_t>(i * 7 + 1));
        if (complex) a.imag.push_back(static_cast<uint8_t>(i * 13 + 5));
    }
    // Bool bytes must be 0 or 1, because the reader turns other nonzero bytes into 1 and a round
    // trip would then not compare equal.
    if (kind == ElementKind::Bool)
        for (auto& b : a.real) b &= 1;
    return a;
}

// imag is compared for real arrays too, where it must stay empty.
void expectSame(const NpyArray& expected, const NpyArray& actual) {
    EXPECT_EQ(expected.kind, actual.kind);
    EXPECT_EQ(expected.complex, actual.complex);
    EXPECT_EQ(expected.shape, actual.shape);
    EXPECT_EQ(expected.real, actual.real);
    EXPECT_EQ(expected.imag, actual.imag);
}

struct KindCase {
    ElementKind kind;
    bool complex;
};

// Bool and Char appear only as real kinds; the writer refuses a complex Char, as
// FailedWriteLeavesNoFileBehind checks.
const KindCase kAllKinds[] = {
    {ElementKind::Bool, false},   {ElementKind::Float64, false}, {ElementKind::Float32, false},
    {ElementKind::Int8, false},   {ElementKind::UInt8, false},   {ElementKind::Int16, false},
    {ElementKind::UInt16, false}, {ElementKind::Int32, false},   {ElementKind::UInt32, false},
    {ElementKind::Int64, false},  {ElementKind::UInt64, false},  {ElementKind::Char, false},
    {ElementKind::Float64, true}, {ElementKind::Float32, true},  {ElementKind::Int8, true},
    {ElementKind::UInt8, true},   {ElementKind::Int16, true},    {ElementKind::UInt16, true},
    {ElementKind::Int32, true},   {ElementKind::UInt32, true},   {ElementKind::Int64, true},
    {ElementKind::UInt64, true},
};

TEST_F(NpyFileTest, EveryKindAndShapeRoundTrips) {
    // Includes a scalar (no dimensions), an array made empty by a length of 0, and lengths of 1
    // both inside and at the end.
    const std::vector<std::vector<uint64_t>> shapes = {{}, {5}, {3, 2}, {2, 3, 4}, {0, 3}, {2, 1, 3, 1}};
    for (const KindCase& k : kAllKinds) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(npy::kindName(k.kind)) + (k.complex ? " complex" : "") +
                         " ndim " + std::to_string(shape.size()));
            const NpyArray a = patterned(k.kind, k.complex, shape);
            const std::string p = path("a.npy");
            npy::writeNpy(p, a);
            expectSame(a, npy::readNpy(p));
        }
    }
}

TEST_F(NpyFileTest, WritesTheHeaderNumpyWrites) {
    // Bytes of numpy.save(asfortranarray([[1, 4], [2, 5], [3, 6]])).
    NpyArray a;
    // kind and complex keep their defaults, and the expected '<f8' relies on these meaning a real
    // Float64.
    a.shape = {3, 2};
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        // Copies the double in the host's byte order, which agrees with '<f8' on a little-endian
        // machine only.
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        a.real.insert(a.real.end(), b, b + 8);
    }
    npy::writeNpy(path("f.npy"), a);
    // The length byte is the letter v, 0x76 = 118: 58 characters of dict, 59 spaces and a newline.
    // With the 10-byte prefix this makes 128, a multiple of 64. The explicit count of 10 is needed
    // because the literal contains NUL bytes.
    const std::string header = std::string("\x93NUMPY\x01\x00v\x00", 10) +
                               "{'descr': '<f8', 'fortran_order': True, 'shape': (3, 2), }" +
                               std::string(59, ' ') + "\n";
    EXPECT_EQ(readBytes(path("f.npy")), header + std::string(a.real.begin(), a.real.end()));
}

// Single-byte types carry '|' because byte order means nothing for them. Complex Float32 maps to
// NumPy's own '<c8', while complex integers become a record of real and imag, since NumPy has no
// complex integer dtype.
TEST_F(NpyFileTest, DescriptorsOfTheWriter) {
    struct Case {
        ElementKind kind;
        bool complex;
        const char* descr;
    } cases[] = {
        {ElementKind::Bool, false, "'|b1'"},
        {ElementKind::UInt8, false, "'|u1'"},
        {ElementKind::Char, false, "'<U1'"},
        {ElementKind::Float32, true, "'<c8'"},
        {ElementKind::Int16, true, "[('real', '<i2'), ('imag', '<i2')]"},
        {ElementKind::Int8, true, "[('real', '|i1'), ('imag', '|i1')]"},
    };
    for (const Case& c : cases) {
        npy::writeNpy(path("d.npy"), patterned(c.kind, c.complex, {2}));
        const std::string expected = std::string("{'descr': ") + c.descr + ", 'fortran_order': True, 'shape': (2,), }";
        EXPECT_EQ(readBytes(path("d.npy")).substr(10, expected.size()), expected);
    }
}

TEST_F(NpyFileTest, LongHeaderIsWrittenAsVersion2) {
    // Each length of 1 takes about three characters in the shape tuple, so 30000 dimensions need
    // some 90000, more than the 65535 that a 2-byte header length can hold. The array still has a
    // single element.
    const NpyArray a = patterned(ElementKind::Int16, false, std::vector<uint64_t>(30000, 1));
    npy::writeNpy(path("v2.npy"), a);
    const std::string bytes = readBytes(path("v2.npy"));
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes[6], 2);
    // Reads the low three of the four length bytes, enough for a header of this size. The casts to
    // uint8_t stop a negative char from sign-extending into the higher bits.
    const uint32_t headerLength = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8 |
                                  static_cast<uint8_t>(bytes[10]) << 16;
    EXPECT_GT(headerLength, 0xFFFFu);
    EXPECT_EQ((12 + headerLength) % 64, 0u);
    expectSame(a, npy::readNpy(path("v2.npy")));
}

TEST_F(NpyFileTest, COrderIsTransposedToColumnMajor) {
    // uint8 elements whose value is their C-order position.
    const std::string c = writeBytes("c.npy", npyFile(dictOf("'|u1'", false, "(2, 3, 4)"), counting(24)));
    const NpyArray a = npy::readNpy(c);
    ASSERT_EQ(a.real.size(), 24u);
    // The column-major offset is i + 2j + 6k, while the stored value is the C position 12i + 4j +
    // k. Element (0, 1, 2) has value 6 and must land at offset 14.
    for (uint64_t i = 0; i < 2; ++i)
        for (uint64_t j = 0; j < 3; ++j)
            for (uint64_t k = 0; k < 4; ++k)
                EXPECT_EQ(a.real[i + 2 * j + 6 * k], i * 12 + j * 4 + k);

    // The same bytes in Fortran order are taken as they are.
    const std::string f = writeBytes("f.npy", npyFile(dictOf("'|u1'", true, "(2, 3, 4)"), counting(24)));
    const std::string raw = counting(24);
    EXPECT_EQ(npy::readNpy(f).real, std::vector<uint8_t>(raw.begin(), raw.end()));
}

TEST_F(NpyFileTest, COrderComplexWithUnitLengthsIsSplitAndTransposed) {
    // int16 complex (re = 100 + C position, im = -C position), shape (2, 1, 3).
    std::string data;
    for (int16_t p = 0; p < 6; ++p) {
        const int16_t parts[2] = {static_cast<int16_t>(100 + p), static_cast<int16_t>(-p)};
        data.append(reinterpret_cast<const char*>(parts), 4);
    }
    const std::string file = writeBytes(
        "c.npy", npyFile(dictOf("[('real', '<i2'), ('imag', '<i2')]", false, "(2, 1, 3)"), data));
    const NpyArray a = npy::readNpy(file);
    EXPECT_TRUE(a.complex);
    EXPECT_EQ(a.kind, ElementKind::Int16);
    ASSERT_EQ(a.real.size(), 12u);
    ASSERT_EQ(a.imag.size(), 12u);
    // The middle dimension has length 1 and adds nothing to the offset. Element (1, 0, 0) has C
    // position 3 and is column-major element 1, at byte 2, so re is 103 and im is -3.
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < 3; ++k) {
            int16_t re, im;
            std::memcpy(&re, &a.real[2 * (i + 2 * k)], 2);
            std::memcpy(&im, &a.imag[2 * (i + 2 * k)], 2);
            EXPECT_EQ(re, 100 + i * 3 + k);
            EXPECT_EQ(im, -(i * 3 + k));
        }
    }
}

TEST_F(NpyFileTest, ReadsVersions2And3AndNormalisesBool) {
    // npyFile writes a 4-byte header length for both versions. The data bytes 2 and 0xff are
    // nonzero and must be read as 1.
    for (int major : {2, 3}) {
        const std::string file =
            writeBytes("v.npy", npyFile(dictOf("'|b1'", false, "(4,)"), std::string("\0\1\2\xff", 4), major));
        EXPECT_EQ(npy::readNpy(file).real, (std::vector<uint8_t>{0, 1, 1, 1}));
    }
}

TEST_F(NpyFileTest, AcceptsHeaderSpellingsPythonWrites) {
    // The spellings vary spacing, quote style, key order and the trailing comma, and the last has
    // a newline inside the dict.
    const std::string dicts[] = {
        "{'descr':'<f8','fortran_order':False,'shape':(2,)}",
        "{\"shape\": (2,), \"fortran_order\": False, \"descr\": \"<f8\"}",
        " { 'descr' : '<f8' ,\n 'fortran_order' : False , 'shape' : ( 2 , ) , } ",
    };
    for (const std::string& dict : dicts) {
        SCOPED_TRACE(dict);
        const std::string file = writeBytes("h.npy", npyFile(dict, std::string(16, '\0')));
        const NpyArray a = npy::readNpy(file);
        EXPECT_EQ(a.shape, (std::vector<uint64_t>{2}));
        EXPECT_EQ(a.kind, ElementKind::Float64);
    }
}

TEST_F(NpyFileTest, HostileFilesAreRefusedWithTheFileNamed) {
    const std::string f8 = "'<f8'";
    const std::string sixteen(16, '\0');
    std::string v2HugeLength = npyFile(dictOf(f8, false, "(2,)"), sixteen, 2);
    // Four 0xff bytes give a length of 4294967295. Adding the 12-byte prefix in 32-bit arithmetic
    // would wrap round to 11 and seem to fit the file.
    v2HugeLength[8] = v2HugeLength[9] = v2HugeLength[10] = v2HugeLength[11] = '\xff';
    std::string v1Length = npyFile(dictOf(f8, false, "(2,)"), sixteen);
    // The length becomes 0x7fff = 32767, far past the end of this 144-byte file.
    v1Length[8] = '\xff';
    v1Length[9] = '\x7f';
    std::string nulPadded = npyFile(dictOf(f8, false, "(2,)"), sixteen);
    // The dict ends before offset 67 and the newline is at 127, so offset 80 falls within the
    // padding spaces.
    nulPadded[80] = '\0';

    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The size cases separate several limits: 2^64 does not fit in one length, 2^32 by 2^32
    // overflows the element count, and 2^62 fits as a count but overflows once multiplied by 8
    // bytes. The 1000000000 by 1000 shape overflows nothing and must be refused because the data
    // is shorter. In the last case the second code point is stored as 00 00 01 00, which is
    // 0x10000 in little-endian order.
    const Case cases[] = {
        {"empty file", "", "bad magic"},
        {"text file", "hello, world\n", "bad magic"},
        {"wrong magic", "\x93NUMPX\x01\x00\x10\x00{}", "bad magic"},
        {"magic only", "\x93NUMPY", "truncated header"},
        {"no header length", std::string("\x93NUMPY\x01\x00\x10", 9), "truncated header"},
        {"version 4.0", npyFile(dictOf(f8, false, "(2,)"), sixteen, 4), "version 4.0"},
        {"version 1.1", std::string("\x93NUMPY\x01\x01\x00\x00", 10), "version 1.1"},
        {"header beyond file", v1Length, "beyond the end of the file"},
        {"v2 header beyond file", v2HugeLength, "beyond the end of the file"},
        {"not a dict", npyFile("[1, 2]", sixteen), "malformed header"},
        {"unterminated dict", npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (2,)", sixteen), "malformed header"},
        {"text after dict", npyFile(dictOf(f8, false, "(2,)") + " x", sixteen), "malformed header"},
        {"NUL in padding", nulPadded, "malformed header"},
        {"missing shape", npyFile("{'descr': '<f8', 'fortran_order': False}", sixteen), "missing key 'shape'"},
        {"unknown key", npyFile("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), 'x': 1}", sixteen), "unexpected key 'x'"},
        {"duplicate key", npyFile("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (2,)}", sixteen), "duplicate key"},
        {"order not bool", npyFile("{'descr': '<f8', 'fortran_order': 0, 'shape': (2,)}", sixteen), "True or False"},
        {"order misspelt", npyFile("{'descr': '<f8', 'fortran_order': Truex, 'shape': (2,)}", sixteen), "malformed header"},
        {"shape a list", npyFile(dictOf(f8, false, "[2]"), sixteen), "must be a tuple"},
        {"shape without comma", npyFile(dictOf(f8, false, "(2)"), sixteen), "not a tuple"},
        {"shape of strings", npyFile(dictOf(f8, false, "('2',)"), sixteen), "must hold integers"},
        {"shape float", npyFile(dictOf(f8, false, "(2.0,)"), sixteen), "not a plain integer"},
        {"shape hex", npyFile(dictOf(f8, false, "(0x2,)"), sixteen), "not a plain integer"},
        {"negative shape", npyFile(dictOf(f8, false, "(-2, 1)"), sixteen), "negative"},
        {"shape beyond 64 bits", npyFile(dictOf(f8, false, "(18446744073709551616,)"), sixteen), "too large"},
        {"element count overflow", npyFile(dictOf(f8, false, "(4294967296, 4294967296)"), sixteen), "overflows"},
        {"byte count overflow", npyFile(dictOf(f8, false, "(4611686018427387904,)"), sixteen), "overflows"},
        {"huge shape, small file", npyFile(dictOf(f8, false, "(1000000000, 1000)"), sixteen), "truncated data"},
        {"unterminated string", npyFile("{'descr': '<f8", sixteen), "malformed header"},
        {"escape in string", npyFile(dictOf("'<f\\x38'", false, "(2,)"), sixteen), "escape"},
        {"deep nesting", npyFile(dictOf(f8, false, "((((((((2,),),),),),),),)"), sixteen), "nesting"},
        {"big-endian", npyFile(dictOf("'>f8'", false, "(2,)"), sixteen), "big-endian"},
        {"big-endian field", npyFile(dictOf("[('real', '>i2'), ('imag', '>i2')]", false, "(4,)"), sixteen), "big-endian"},
        {"half float", npyFile(dictOf("'<f2'", false, "(8,)"), sixteen), "unsupported dtype '<f2'"},
        {"longer strings", npyFile(dictOf("'<U2'", false, "(2,)"), sixteen), "unsupported dtype '<U2'"},
        {"byte strings", npyFile(dictOf("'|S1'", false, "(16,)"), sixteen), "unsupported dtype"},
        {"objects", npyFile(dictOf("'|O'", false, "(2,)"), sixteen), "unsupported dtype"},
        {"native order", npyFile(dictOf("'=f8'", false, "(2,)"), sixteen), "unsupported dtype"},
        {"float fields", npyFile(dictOf("[('real', '<f4'), ('imag', '<f4')]", false, "(2,)"), sixteen), "structured"},
        {"mixed fields", npyFile(dictOf("[('real', '<i4'), ('imag', '<i2')]", false, "(2,)"), std::string(12, '\0')), "structured"},
        {"swapped fields", npyFile(dictOf("[('imag', '<i2'), ('real', '<i2')]", false, "(4,)"), sixteen), "structured"},
        {"three fields", npyFile(dictOf("[('real', '<i2'), ('imag', '<i2'), ('x', '<i2')]", false, "(2,)"), std::string(12, '\0')), "structured"},
        {"subarray field", npyFile(dictOf("[('real', '<i2', (2,)), ('imag', '<i2', (2,))]", false, "(2,)"), sixteen), "structured"},
        {"truncated data", npyFile(dictOf(f8, false, "(3,)"), sixteen), "truncated data"},
        {"trailing bytes", npyFile(dictOf(f8, false, "(1,)"), sixteen), "after the data"},
        {"code point above U+FFFF", npyFile(dictOf("'<U1'", false, "(2,)"), std::string("A\0\0\0\0\0\1\0", 8)), "U+10000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = writeBytes("bad.npy", c.bytes);
        try {
            // Returning normally is the failure here. An exception of another type is not caught
            // below, and GoogleTest reports it as a failure.
            npy::readNpy(file);
            ADD_FAILURE() << "accepted";
        } catch (const npy::NpyError& e) {
            const std::string what = e.what();
            // rfind with position 0 can match only at the start, so the message must begin with
            // the file's path.
            EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

TEST_F(NpyFileTest, MissingFileAndDirectoryAreRefused) {
    EXPECT_THROW(npy::readNpy(path("absent.npy")), npy::NpyError);
    fs::create_directory(path("sub.npy"));
    try {
        npy::readNpy(path("sub.npy"));
        ADD_FAILURE() << "accepted a directory";
    } catch (const npy::NpyError& e) {
        EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
    }
}

TEST_F(NpyFileTest, FailedWriteLeavesNoFileBehind) {
    const NpyArray good = patterned(ElementKind::Float64, false, {2, 2});
    npy::writeNpy(path("keep.npy"), good);
    const std::string before = readBytes(path("keep.npy"));

    // Three arrays that must be refused: real data one byte short of its shape, a complex array
    // without imaginary data, and a complex Char.
    NpyArray shortData = good;
    shortData.real.pop_back();
    NpyArray noImag = patterned(ElementKind::Int32, true, {3});
    noImag.imag.clear();
    NpyArray complexChar = patterned(ElementKind::Char, false, {3});
    complexChar.complex = true;
    complexChar.imag = complexChar.real;
    for (const NpyArray& bad : {shortData, noImag, complexChar})
        EXPECT_THROW(npy::writeNpy(path("keep.npy"), bad), npy::NpyError);
    // The earlier file must survive byte for byte, so a refused array may not have truncated the
    // target.
    EXPECT_EQ(readBytes(path("keep.npy")), before);

    // The rename onto a directory fails after the data was written.
    fs::create_directory(path("dir.npy"));
    EXPECT_THROW(npy::writeNpy(path("dir.npy"), good), npy::NpyError);
    EXPECT_THROW(npy::writeNpy(path("absent/x.npy"), good), npy::NpyError);

    // A temporary file left by one of the failed writes would show up as an extra name. dir.npy is
    // the directory made above.
    std::vector<std::string> names = entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir.npy", "keep.npy"}));
}

// Host arrays have at least two dimensions: a scalar becomes 1 by 1, and a vector of 5 a 1 by 5
// row. Trailing lengths of 1 are dropped until two dimensions remain, so {3, 2, 1, 1} gives {3,
// 2}, while the inner 1 of {3, 1, 2} stays.
TEST(HostDimensions, MapsStoredShapes) {
    struct Case {
        std::vector<uint64_t> shape, dims;
    } cases[] = {
        {{}, {1, 1}},
        {{5}, {1, 5}},
        {{0}, {1, 0}},
        {{3, 1}, {3, 1}},
        {{3, 2, 1, 1}, {3, 2}},
        {{1, 1, 1}, {1, 1}},
        {{3, 1, 2}, {3, 1, 2}},
        {{3, 2, 4, 1}, {3, 2, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(npy::hostDimensions(c.shape), c.dims);
}

}  // namespace
