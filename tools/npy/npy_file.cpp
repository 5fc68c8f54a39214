/*
 * Reads .npy files into column-major arrays whose real and imaginary parts sit in separate byte
 * buffers, and writes such arrays back as Fortran-order .npy files. Reading goes from prefix to
 * header text to a parsed dict to element type, order and shape; the data size these imply must
 * match the file size before the data is read and rearranged. Writing checks the buffers against
 * the shape, builds a padded header and streams both to a temporary file that is then renamed over
 * the target. Elements are copied as raw bytes without swapping, hence the byte-order check at
 * compile time.
 */
#include "npy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "npy_file assumes a little-endian machine"
#endif

namespace npy {

namespace {

// The hex escape stops before the N, which is not a hex digit. The array also holds a terminating
// zero, so comparisons and copies use kMagicLength rather than its size.
constexpr char kMagic[] = "\x93NUMPY";
constexpr size_t kMagicLength = 6;
// Longest header accepted. Every array this code can describe needs far
// less; the bound keeps a hostile length from driving a large allocation.
constexpr uint64_t kMaxHeaderLength = uint64_t{1} << 20;
// fileHeader pads with spaces so that the data starts at a multiple of this many bytes from the
// start of the file.
constexpr size_t kHeaderAlign = 64;
// Nesting of tuples and lists inside the header dict.
constexpr int kMaxNesting = 4;

// Being noreturn lets functions such as parseTypeString end in a call to it without a return
// value.
[[noreturn]] void fail(const std::string& file, const std::string& what) {
    throw NpyError(file + ": " + what);
}

// The message is copied into a string at once, since strerror may return a buffer that a later
// call overwrites.
std::string systemError(int err) { return std::strerror(err); }

// ---------------------------------------------------------------------------
// Strict parser of the header: a Python dict literal with the keys 'descr',
// 'fortran_order' and 'shape'.

struct Value {
    // Tells which of the fields below carry the value; the others keep their defaults.
    enum Type { String, Bool, Int, Tuple, List } type = String;
    std::string text;          // String
    bool flag = false;         // Bool
    // Magnitude without the sign, so that the full unsigned 64-bit range can be held and "-0" can
    // still be told from a truly negative length.
    uint64_t number = 0;       // Int
    bool negative = false;     // Int below zero
    std::vector<Value> items;  // Tuple, List
};

// Recursive-descent parser over the range from p_ to end_, which needs no terminating zero. It
// keeps a reference to the file name and pointers into the text, so both must outlive it. It
// judges syntax alone: which keys are present, repeated or of the right type is left to
// interpretHeader.
class HeaderParser {
public:
    HeaderParser(const std::string& file, const char* begin, size_t length)
        : file_(file), p_(begin), end_(begin + length) {}

    // Parses the dict and checks that only whitespace follows it.
    std::vector<std::pair<std::string, Value>> parseDict() {
        // A list of pairs, not a map, so that repeated keys survive and interpretHeader can refuse
        // them.
        std::vector<std::pair<std::string, Value>> entries;
        skipSpace();
        expect('{');
        skipSpace();
        // A comma before the closing brace is accepted: after it the loop condition sees '}' and
        // stops. "{,}" is refused because a key must come first, while "{}" parses and fails later
        // for its missing keys.
        while (!atEnd() && *p_ != '}') {
            if (peek() != '\'' && peek() != '"') malformed("expected a quoted key");
            std::string key = parseString();
            skipSpace();
            expect(':');
            skipSpace();
            Value value = parseValue(0);
            entries.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (peek() == ',') {
                ++p_;
                skipSpace();
            } else if (peek() != '}') {
                malformed("expected ',' or '}'");
            }
        }
        // The loop also ends when the text runs out, and this is where a dict without its closing
        // brace is caught.
        expect('}');
        skipSpace();
        if (!atEnd()) malformed("unexpected text after the dict");
        return entries;
    }

private:
    bool atEnd() const { return p_ == end_; }
    // The zero returned at the end matches no bracket, quote, comma or digit, so callers can test
    // for those without checking the end first. A zero byte in the text looks the same, which is
    // why atEnd is still asked where the difference matters.
    char peek() const { return atEnd() ? '\0' : *p_; }

    [[noreturn]] void malformed(const std::string& what) const {
        fail(file_, "malformed header: " + what);
    }

    void skipSpace() {
        while (!atEnd() && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    void expect(char c) {
        if (peek() != c || atEnd()) malformed(std::string("expected '") + c + "'");
        ++p_;
    }

    // Matches a whole word: "True," is accepted, "Truex" and "True_" are not. The position stays
    // put on failure, so the caller can go on to try another word.
    bool consumeWord(const char* word) {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
        const char* after = p_ + n;
        if (after != end_ && (std::isalnum(static_cast<unsigned char>(*after)) || *after == '_'))
            return false;
        p_ = after;
        return true;
    }

    std::string parseString() {
        // The caller has already seen a quote here. Whichever of the two kinds it is must also
        // close the string; the other kind may appear inside.
        const char quote = *p_++;
        std::string text;
        while (true) {
            if (atEnd()) malformed("unterminated string");
            const char c = *p_++;
            if (c == quote) break;
            if (c == '\\') malformed("escape sequences are not supported");
            if (c == '\n' || c == '\r') malformed("line break in a string");
            // The casts matter where char is signed: a byte such as 0x93 would otherwise be
            // negative. What passes is 0x20 to 0x7e, so strings quoted in error messages stay
            // printable.
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                malformed("non-printable or non-ASCII character in a string");
            text += c;
        }
        return text;
    }

    // Parses an optional minus sign and decimal digits, keeping sign and magnitude apart.
    Value parseInt() {
        Value v;
        v.type = Value::Int;
        if (peek() == '-') {
            v.negative = true;
            ++p_;
        }
        // A lone "-" ends up here, also at the end of the text, where peek gives zero.
        if (!std::isdigit(static_cast<unsigned char>(peek()))) malformed("expected a digit");
        const char* first = p_;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(*p_))) {
            const uint64_t digit = static_cast<uint64_t>(*p_ - '0');
            // Tests before multiplying, so the sum below cannot wrap. With number
            // 1844674407370955161 a next digit 5 gives a limit of the same value and passes,
            // reaching the 64-bit maximum; a 6 gives a limit one lower and is refused.
            if (v.number > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                fail(file_, "shape length too large");
            v.number = v.number * 10 + digit;
            ++p_;
        }
        // "0" passes, "007" does not.
        if (*first == '0' && p_ - first > 1) malformed("integer with a leading zero");
        // Refuses text that continues the number in another form, such as "3L", "3.0" or "1_000".
        if (!atEnd() && (std::isalpha(static_cast<unsigned char>(*p_)) || *p_ == '_' || *p_ == '.'))
            malformed("not a plain integer");
        return v;
    }

    // Items of a tuple or list up to the closing bracket. A tuple of one item
    // needs its trailing comma, as in Python.
    Value parseSequence(Value::Type type, char close, int depth) {
        // Calls parseValue for the items, which may call back here for nested brackets; depth + 1
        // is what bounds that recursion.
        Value v;
        v.type = type;
        // Steps over the opening bracket that parseValue has looked at but not consumed.
        ++p_;
        skipSpace();
        bool trailingComma = false;
        // At the end of the text peek gives zero, which is not the closing bracket, so the body is
        // entered and reports the unterminated sequence.
        while (peek() != close) {
            if (atEnd()) malformed("unterminated tuple or list");
            v.items.push_back(parseValue(depth + 1));
            skipSpace();
            trailingComma = false;
            if (peek() == ',') {
                ++p_;
                trailingComma = true;
                skipSpace();
            } else if (peek() != close) {
                malformed(std::string("expected ',' or '") + close + "'");
            }
        }
        ++p_;
        // "(3)" is refused and "(3,)" accepted. "()" is an empty tuple, the shape of an array with
        // a single element. Lists are exempt: "[3]" is fine.
        if (type == Value::Tuple && v.items.size() == 1 && !trailingComma)
            malformed("parenthesised value is not a tuple");
        return v;
    }

    Value parseValue(int depth) {
        // Values of the dict have depth 0 and brackets add one, so "[[[[1]]]]" puts the 1 at depth
        // 4 and passes, while one more pair of brackets is refused. The structured dtype gets by
        // with depth 2: list, tuple, string. The bound keeps the input from exhausting the stack.
        if (depth > kMaxNesting) malformed("nesting too deep");
        const char c = peek();
        if (c == '\'' || c == '"') {
            Value v;
            v.type = Value::String;
            v.text = parseString();
            return v;
        }
        if (c == '(') return parseSequence(Value::Tuple, ')', depth);
        if (c == '[') return parseSequence(Value::List, ']', depth);
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return parseInt();
        Value v;
        v.type = Value::Bool;
        if (consumeWord("True")) {
            v.flag = true;
            return v;
        }
        // The flag is already false by default.
        if (consumeWord("False")) return v;
        malformed("unexpected value");
    }

    const std::string& file_;
    const char* p_;
    const char* end_;
};

// ---------------------------------------------------------------------------
// Element types.

// How elements of the file become elements of NpyArray.
enum class Conversion { Plain, Bool, Ucs4 };

// Describes an element as stored in the file. fileItemSize is larger than elementSize(kind) in two
// cases: complex elements hold both parts, and characters take 4 bytes in the file but 2 in
// memory.
struct DataType {
    ElementKind kind = ElementKind::Float64;
    bool complex = false;
    size_t fileItemSize = 0;  // bytes per element in the file
    Conversion conversion = Conversion::Plain;
};

// The kind is that of one part, so "c16" is listed as complex Float64. Reading looks the table up
// by code and writing by kind, which keeps the two directions in step.
struct TypeCode {
    const char* code;
    ElementKind kind;
    bool complex;
};

// Type codes after the byte-order character.
constexpr TypeCode kTypeCodes[] = {
    {"b1", ElementKind::Bool, false},     {"f8", ElementKind::Float64, false},
    {"f4", ElementKind::Float32, false},  {"i1", ElementKind::Int8, false},
    {"u1", ElementKind::UInt8, false},    {"i2", ElementKind::Int16, false},
    {"u2", ElementKind::UInt16, false},   {"i4", ElementKind::Int32, false},
    {"u4", ElementKind::UInt32, false},   {"i8", ElementKind::Int64, false},
    {"u8", ElementKind::UInt64, false},   {"c16", ElementKind::Float64, true},
    {"c8", ElementKind::Float32, true},   {"U1", ElementKind::Char, false},
};

// Decides which kinds use the structured 'real'/'imag' dtype when complex. Bool, Char and the
// floating kinds fall to the default.
bool isIntegerKind(ElementKind kind) {
    switch (kind) {
        case ElementKind::Int8:
        case ElementKind::UInt8:
        case ElementKind::Int16:
        case ElementKind::UInt16:
        case ElementKind::Int32:
        case ElementKind::UInt32:
        case ElementKind::Int64:
        case ElementKind::UInt64:
            return true;
        default:
            return false;
    }
}

bool isFloatKind(ElementKind kind) {
    return kind == ElementKind::Float64 || kind == ElementKind::Float32;
}

// Little-endian code of a kind without its byte-order character.
const char* typeCodeOf(ElementKind kind, bool complex) {
    // Gives nullptr for a complex kind without a code of its own. descrLiteral must not append
    // that: it asks for the part's code when the kind is an integer, and writeNpy refuses complex
    // Bool and Char beforehand.
    for (const TypeCode& t : kTypeCodes)
        if (t.kind == kind && t.complex == complex) return t.code;
    return nullptr;
}

// Single-byte kinds have no byte order and get '|'. Characters get '<', since they are stored as
// 4-byte code points.
char byteOrderOf(ElementKind kind) {
    return (kind == ElementKind::Bool || kind == ElementKind::Int8 || kind == ElementKind::UInt8)
               ? '|'
               : '<';
}

// Splits the string into order character and code and looks the code up. "<c16" becomes complex
// Float64 with 2 * 8 = 16 bytes per element; "<U1" becomes Char with 4. Strings longer than one
// character, such as "<U5", are not in the table and are refused.
DataType parseTypeString(const std::string& file, const std::string& descr) {
    if (descr.empty()) fail(file, "empty dtype");
    const char order = descr[0];
    if (order == '>') fail(file, "big-endian data ('" + descr + "') is not supported");
    if (order != '<' && order != '|') fail(file, "unsupported dtype '" + descr + "'");
    const std::string code = descr.substr(1);
    for (const TypeCode& t : kTypeCodes) {
        if (code != t.code) continue;
        DataType type;
        type.kind = t.kind;
        type.complex = t.complex;
        // One character is a 4-byte code point in the file and is narrowed to 2 bytes by
        // convertData.
        if (t.kind == ElementKind::Char) {
            type.fileItemSize = 4;
            type.conversion = Conversion::Ucs4;
        } else {
            // Bool has the right size already but still goes through a conversion, so that its
            // bytes end up as 0 or 1.
            type.fileItemSize = elementSize(t.kind) * (t.complex ? 2 : 1);
            type.conversion = t.kind == ElementKind::Bool ? Conversion::Bool : Conversion::Plain;
        }
        return type;
    }
    fail(file, "unsupported dtype '" + descr + "'");
}

// A structured dtype of exactly the fields 'real' and 'imag', in that order,
// of one integer type.
DataType parseStructuredType(const std::string& file, const Value& descr) {
    // Complex integers have no type code of their own and come as two named fields. For [('real',
    // '<i4'), ('imag', '<i4')] the result is complex Int32 with 8 bytes per element. Conversion
    // stays Plain, so convertData splits the parts just as it does for complex floats.
    const std::string unsupported =
        "unsupported structured dtype (only [('real', T), ('imag', T)] with one integer type T)";
    if (descr.items.size() != 2) fail(file, unsupported);
    const char* names[2] = {"real", "imag"};
    std::string types[2];
    for (size_t i = 0; i < 2; ++i) {
        const Value& field = descr.items[i];
        if (field.type != Value::Tuple || field.items.size() != 2 ||
            field.items[0].type != Value::String || field.items[1].type != Value::String ||
            field.items[0].text != names[i])
            fail(file, unsupported);
        types[i] = field.items[1].text;
    }
    const DataType part = parseTypeString(file, types[0]);
    // The two type strings must be identical, so '|i1' next to '<i1' is refused although both mean
    // the same kind. Floating parts are refused too; complex floats are read through "c8" and
    // "c16".
    if (!isIntegerKind(part.kind) || types[0] != types[1] ||
        parseTypeString(file, types[1]).kind != part.kind)
        fail(file, unsupported);
    DataType type;
    type.kind = part.kind;
    type.complex = true;
    type.fileItemSize = 2 * elementSize(part.kind);
    return type;
}

// Complete only when returned by interpretHeader, which insists on all three keys; until then
// type.fileItemSize may be zero.
struct Header {
    DataType type;
    bool fortranOrder = false;
    std::vector<uint64_t> shape;
};

// Takes the keys in whatever order they come. The seen flags enforce that all three appear exactly
// once, so no default of Header is mistaken for a value from the file.
Header interpretHeader(const std::string& file, const char* text, size_t length) {
    HeaderParser parser(file, text, length);
    const auto entries = parser.parseDict();
    Header header;
    bool seenDescr = false, seenOrder = false, seenShape = false;
    for (const auto& [key, value] : entries) {
        if (key == "descr") {
            if (seenDescr) fail(file, "malformed header: duplicate key 'descr'");
            seenDescr = true;
            if (value.type == Value::String)
                header.type = parseTypeString(file, value.text);
            else if (value.type == Value::List)
                header.type = parseStructuredType(file, value);
            else
                fail(file, "malformed header: 'descr' must be a string or a list");
        } else if (key == "fortran_order") {
            if (seenOrder) fail(file, "malformed header: duplicate key 'fortran_order'");
            seenOrder = true;
            if (value.type != Value::Bool)
                fail(file, "malformed header: 'fortran_order' must be True or False");
            header.fortranOrder = value.flag;
        } else if (key == "shape") {
            if (seenShape) fail(file, "malformed header: duplicate key 'shape'");
            seenShape = true;
            if (value.type != Value::Tuple)
                fail(file, "malformed header: 'shape' must be a tuple");
            for (const Value& item : value.items) {
                if (item.type != Value::Int)
                    fail(file, "malformed header: 'shape' must hold integers");
                // "-0" is let through as zero.
                if (item.negative && item.number != 0) fail(file, "negative shape length");
                header.shape.push_back(item.number);
            }
        } else {
            fail(file, "malformed header: unexpected key '" + key + "'");
        }
    }
    if (!seenDescr) fail(file, "malformed header: missing key 'descr'");
    if (!seenOrder) fail(file, "malformed header: missing key 'fortran_order'");
    if (!seenShape) fail(file, "malformed header: missing key 'shape'");
    return header;
}

// ---------------------------------------------------------------------------
// Data layout.

// Walks the elements of a C-order array in storage order and yields each
// one's column-major index. Lengths of 1 are left out: they do not change
// either order, and leaving them out keeps a step O(1) amortised.
class CToColumnMajor {
public:
    // Each kept dimension gets as stride the product of the lengths before it. Shape (2, 3) gives
    // strides 1 and 2, and the walk yields 0, 2, 4, 1, 3, 5.
    explicit CToColumnMajor(const std::vector<uint64_t>& shape) {
        uint64_t stride = 1;
        for (uint64_t length : shape) {
            if (length == 1) continue;
            lengths_.push_back(length);
            strides_.push_back(stride);
            stride *= length;  // no overflow: the element count was checked
        }
        // One position per kept dimension, all starting at zero to match index_.
        counter_.assign(lengths_.size(), 0);
    }

    // With at most one length other than 1, as in (1, 5, 1), both orders visit the elements alike
    // and convertData can skip the reordering.
    bool isIdentity() const { return lengths_.size() <= 1; }
    uint64_t index() const { return index_; }

    // Counts like an odometer, last dimension fastest, and keeps index_ in step by adding strides
    // instead of recomputing it. For shape (2, 3) at position (0, 2), index 4: the last dimension
    // goes to 6, is full, and drops back by 3 * 2 to 0; the first then adds 1, giving position (1,
    // 0), index 1. After the last element everything is back at zero.
    void next() {
        for (size_t k = lengths_.size(); k-- > 0;) {
            index_ += strides_[k];
            if (++counter_[k] < lengths_[k]) return;
            index_ -= lengths_[k] * strides_[k];
            counter_[k] = 0;
        }
    }

private:
    std::vector<uint64_t> lengths_, strides_, counter_;
    uint64_t index_ = 0;
};

// Turns the file's data into the column-major split buffers of `out`.
void convertData(const std::string& file, const Header& header, std::vector<uint8_t>& data,
                 uint64_t count, NpyArray& out) {
    // Expects data to hold count * fileItemSize bytes, which readNpy has established. data may be
    // moved from, so the caller must not use it afterwards.
    const DataType& type = header.type;
    const size_t part = elementSize(type.kind);
    CToColumnMajor order(header.shape);
    const bool reorder = !header.fortranOrder && !order.isIdentity();

    // When order, part layout and values already agree with the array, the buffer is handed over
    // without a copy. This covers real numeric data in Fortran order or with at most one length
    // above 1.
    if (!reorder && !type.complex && type.conversion == Conversion::Plain) {
        out.real = std::move(data);
        return;
    }
    // From here on the elements are placed one by one, so both buffers need their full size first.
    out.real.assign(count * part, 0);
    if (type.complex) out.imag.assign(count * part, 0);

    const uint8_t* src = data.data();
    for (uint64_t i = 0; i < count; ++i, src += type.fileItemSize) {
        // The source is read sequentially and the destination jumps. Fortran-order data is already
        // column-major, so there the position is the same on both sides.
        const uint64_t dst = reorder ? order.index() : i;
        switch (type.conversion) {
            case Conversion::Plain:
                std::memcpy(&out.real[dst * part], src, part);
                // The real part comes first in the file, directly followed by the imaginary one.
                if (type.complex) std::memcpy(&out.imag[dst * part], src + part, part);
                break;
            case Conversion::Bool:
                // Any nonzero byte counts as true. Bool takes one byte, so dst needs no scaling.
                out.real[dst] = *src != 0 ? 1 : 0;
                break;
            case Conversion::Ucs4: {
                uint32_t code;
                std::memcpy(&code, src, 4);
                // An element has room for a single 16-bit unit, and a higher code point such as
                // U+1F600 would need two in UTF-16. It is refused rather than cut off. The text
                // buffer is ample: "U+", at most 8 digits and the terminator.
                if (code > 0xFFFF) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "U+%X", code);
                    fail(file, std::string("code point ") + hex +
                                   " is above U+FFFF and cannot be held as a character");
                }
                const uint16_t unit = static_cast<uint16_t>(code);
                std::memcpy(&out.real[dst * 2], &unit, 2);
                break;
            }
        }
        // The walk must advance once per source element, or later elements land in the wrong
        // place.
        if (reorder) order.next();
    }
}

// ---------------------------------------------------------------------------
// File access.

class FileDescriptor {
public:
    // Takes over the descriptor. A negative value is allowed, so the result of open can be wrapped
    // before it is checked.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would lead to the same descriptor being closed twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Gives up ownership, leaving the destructor nothing to close. writeNpy uses this to close the
    // file itself and look at the result.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads exactly `length` bytes at `offset`; false when the file ends first.
bool readAt(const std::string& file, int fd, uint8_t* buffer, uint64_t length, uint64_t offset) {
    while (length > 0) {
        // Capped at 1 GiB so that the request and the returned count fit their types. The loop
        // also covers reads that deliver less than asked.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(length, uint64_t{1} << 30));
        // pread takes the offset explicitly and leaves the file position alone, so calls do not
        // depend on one another.
        const ssize_t n = ::pread(fd, buffer, chunk, static_cast<off_t>(offset));
        if (n < 0) {
            // Interrupted by a signal before anything was read; the same request is repeated.
            if (errno == EINTR) continue;
            fail(file, "read error: " + systemError(errno));
        }
        if (n == 0) return false;
        buffer += n;
        length -= static_cast<uint64_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Starts with the last byte, the most significant one: the bytes 0x76 0x00 give 118. At most 8
// bytes fit the result.
uint64_t littleEndian(const uint8_t* bytes, size_t length) {
    uint64_t value = 0;
    for (size_t i = length; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// write may accept fewer bytes than offered, so the loop continues from where it stopped until all
// are out. An interrupted call is repeated.
void writeAll(const std::string& file, int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, std::min<size_t>(length, size_t{1} << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(file, "write error: " + systemError(errno));
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Writes a Python tuple that parseSequence accepts again: "()" for no lengths, "(5,)" with the
// required comma for one, "(2, 3)" for two.
std::string shapeLiteral(const std::vector<uint64_t>& shape) {
    std::string s = "(";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) s += ", ";
        s += std::to_string(shape[i]);
    }
    if (shape.size() == 1) s += ",";
    return s + ")";
}

// The counterpart of parseTypeString and parseStructuredType. Complex Int32 becomes [('real',
// '<i4'), ('imag', '<i4')], complex Float64 becomes '<c16'.
std::string descrLiteral(ElementKind kind, bool complex) {
    if (complex && isIntegerKind(kind)) {
        const std::string t = std::string("'") + byteOrderOf(kind) + typeCodeOf(kind, false) + "'";
        return "[('real', " + t + "), ('imag', " + t + ")]";
    }
    return std::string("'") + byteOrderOf(kind) + typeCodeOf(kind, complex) + "'";
}

// Magic, version and header of a Fortran-order file.
std::vector<uint8_t> fileHeader(const NpyArray& array) {
    std::string dict = "{'descr': " + descrLiteral(array.kind, array.complex) +
                       ", 'fortran_order': True, 'shape': " + shapeLiteral(array.shape) + ", }";
    // Version 1 stores the header length in two bytes and is preferred; version 2 uses four and is
    // taken when the length does not fit. Padding is worked out anew for it because the prefix is
    // two bytes longer.
    for (int major = 1; major <= 2; ++major) {
        const size_t prefix = kMagicLength + 2 + (major == 1 ? 2 : 4);
        const size_t unpadded = prefix + dict.size() + 1;  // + '\n'
        // For a Float64 array of shape (2, 3) the dict has 58 characters: 10 + 58 + 1 = 69, so 59
        // spaces bring the total to 128. The outer remainder turns a pad of 64 into 0 when the
        // size is already a multiple.
        const size_t pad = (kHeaderAlign - unpadded % kHeaderAlign) % kHeaderAlign;
        // The stored length covers dict, padding and line break but not the prefix; 58 + 59 + 1 =
        // 118 in the same example.
        const uint64_t headerLength = dict.size() + pad + 1;
        if (major == 1 && headerLength > 0xFFFF) continue;
        std::vector<uint8_t> out(kMagic, kMagic + kMagicLength);
        out.push_back(static_cast<uint8_t>(major));
        out.push_back(0);
        // Appends the length low byte first, in two or four bytes depending on the version.
        for (size_t i = 0; i < prefix - kMagicLength - 2; ++i)
            out.push_back(static_cast<uint8_t>(headerLength >> (8 * i)));
        out.insert(out.end(), dict.begin(), dict.end());
        out.insert(out.end(), pad, ' ');
        out.push_back('\n');
        return out;
    }
    throw NpyError("header too long");  // unreachable: format 2.0 holds 4 GiB
}

// Streams the data of `array` in the file's element layout.
void writeData(const std::string& file, int fd, const NpyArray& array, uint64_t count) {
    const size_t part = elementSize(array.kind);
    // Real numeric data has the same layout in memory and in the file and goes out directly.
    if (!array.complex && array.kind != ElementKind::Char) {
        writeAll(file, fd, array.real.data(), array.real.size());
        return;
    }
    // What remains is either characters, widened to 4 bytes, or complex data, whose two parts are
    // interleaved. writeNpy has ruled out both at once.
    const size_t fileItem = array.kind == ElementKind::Char ? 4 : 2 * part;
    constexpr size_t kChunkElements = 1 << 16;
    // Works in blocks of up to 65536 elements, so memory use does not grow with the array. With no
    // elements the buffer is empty and the loop does not run.
    std::vector<uint8_t> buffer(std::min<uint64_t>(count, kChunkElements) * fileItem);
    for (uint64_t first = 0; first < count; first += kChunkElements) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count - first, kChunkElements));
        for (size_t i = 0; i < n; ++i) {
            const size_t e = static_cast<size_t>(first) + i;
            uint8_t* dst = &buffer[i * fileItem];
            if (array.kind == ElementKind::Char) {
                uint16_t unit;
                std::memcpy(&unit, &array.real[e * 2], 2);
                // Widening fills the upper half with zeros: the unit 0x00E9 is written as E9 00 00
                // 00.
                const uint32_t code = unit;
                std::memcpy(dst, &code, 4);
            } else {
                std::memcpy(dst, &array.real[e * part], part);
                std::memcpy(dst + part, &array.imag[e * part], part);
            }
        }
        // The last block may be shorter, so its length comes from n and not from the buffer size.
        writeAll(file, fd, buffer.data(), n * fileItem);
    }
}

// "a.npy" gives ".", "/a.npy" gives "/" and "out/a.npy" gives "out". The root needs its own case,
// as cutting at the slash would leave an empty string.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Size in memory of one part of an element; a complex element has this many bytes in each of the
// two buffers. A character counts 2 here, not the 4 it takes in the file.
size_t elementSize(ElementKind kind) {
    switch (kind) {
        case ElementKind::Bool:
        case ElementKind::Int8:
        case ElementKind::UInt8:
            return 1;
        case ElementKind::Int16:
        case ElementKind::UInt16:
        case ElementKind::Char:
            return 2;
        case ElementKind::Float32:
        case ElementKind::Int32:
        case ElementKind::UInt32:
            return 4;
        case ElementKind::Float64:
        case ElementKind::Int64:
        case ElementKind::UInt64:
            return 8;
    }
    return 0;
}

// Used in error text, for example "a complex logical array cannot be written".
const char* kindName(ElementKind kind) {
    switch (kind) {
        case ElementKind::Bool: return "logical";
        case ElementKind::Float64: return "double";
        case ElementKind::Float32: return "single";
        case ElementKind::Int8: return "int8";
        case ElementKind::UInt8: return "uint8";
        case ElementKind::Int16: return "int16";
        case ElementKind::UInt16: return "uint16";
        case ElementKind::Int32: return "int32";
        case ElementKind::UInt32: return "uint32";
        case ElementKind::Int64: return "int64";
        case ElementKind::UInt64: return "uint64";
        case ElementKind::Char: return "char";
    }
    return "unknown";
}

// Multiplies the lengths with an overflow check. An empty shape gives 1, a single element. The
// name passed as what prefixes the error message.
uint64_t elementCount(const std::vector<uint64_t>& shape, const std::string& what) {
    uint64_t count = 1;
    bool empty = false;
    // Zero lengths are looked for first: they keep the division below from dividing by zero, and
    // they make a shape such as (2^40, 2^40, 0) count as empty instead of overflowing.
    for (uint64_t length : shape) empty = empty || length == 0;
    if (empty) return 0;
    for (uint64_t length : shape) {
        if (count > std::numeric_limits<uint64_t>::max() / length)
            fail(what, "element count overflows 64 bits");
        count *= length;
    }
    return count;
}

// Checks all sizes against the file size before allocating for them, so a small file cannot cause
// a large allocation.
NpyArray readNpy(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(path, "cannot open: " + systemError(errno));
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) fail(path, "cannot stat: " + systemError(errno));
    // The size checks below rely on st_size, which is meaningful for regular files but not for
    // pipes or devices.
    if (!S_ISREG(info.st_mode)) fail(path, "not a regular file");
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);

    // Room for the longest prefix: 6 bytes of magic, 2 of version, 4 of length. A shorter file
    // fills just part of it, and prefixRead tells how much is valid.
    uint8_t prefix[12] = {};
    const uint64_t prefixRead = std::min<uint64_t>(fileSize, sizeof prefix);
    if (!readAt(path, fd.get(), prefix, prefixRead, 0)) fail(path, "file changed while reading");
    if (prefixRead < kMagicLength ||
        std::memcmp(prefix, kMagic, kMagicLength) != 0)
        fail(path, "not a .npy file (bad magic)");
    if (prefixRead < 8) fail(path, "truncated header");
    const unsigned major = prefix[6], minor = prefix[7];
    // Version 3 is read like version 2, with a four-byte length.
    if (minor != 0 || major < 1 || major > 3)
        fail(path, "unsupported .npy format version " + std::to_string(major) + "." +
                       std::to_string(minor));
    const uint64_t lengthBytes = major == 1 ? 2 : 4;
    const uint64_t headerStart = 8 + lengthBytes;
    if (prefixRead < headerStart) fail(path, "truncated header");
    const uint64_t headerLength = littleEndian(prefix + 8, static_cast<size_t>(lengthBytes));
    // The subtraction cannot wrap, because the check on prefixRead has shown that the file has at
    // least headerStart bytes. The one for available below relies on this check in the same way.
    if (headerLength > fileSize - headerStart)
        fail(path, "header length " + std::to_string(headerLength) + " goes beyond the end of the file");
    if (headerLength > kMaxHeaderLength)
        fail(path, "header length " + std::to_string(headerLength) + " is too large");

    std::string text(static_cast<size_t>(headerLength), '\0');
    if (!readAt(path, fd.get(), reinterpret_cast<uint8_t*>(text.data()), headerLength, headerStart))
        fail(path, "file changed while reading");
    const Header header = interpretHeader(path, text.data(), text.size());

    const uint64_t count = elementCount(header.shape, path);
    // The divisor is not zero: interpretHeader returns only after 'descr' has set the size.
    if (count > std::numeric_limits<uint64_t>::max() / header.type.fileItemSize)
        fail(path, "data size overflows 64 bits");
    const uint64_t dataBytes = count * header.type.fileItemSize;
    const uint64_t available = fileSize - headerStart - headerLength;
    // Together with the next check this demands an exact match, so neither missing nor surplus
    // bytes pass, and the buffer allocated below is no larger than the file.
    if (available < dataBytes)
        fail(path, "truncated data: the header describes " + std::to_string(dataBytes) +
                       " bytes, the file holds " + std::to_string(available));
    if (available > dataBytes)
        fail(path, std::to_string(available - dataBytes) + " unexpected bytes after the data");

    std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
    // The size was right when fstat was called, so coming up short here means the file has shrunk
    // since.
    if (!readAt(path, fd.get(), data.data(), dataBytes, headerStart + headerLength))
        fail(path, "file changed while reading");

    NpyArray out;
    out.kind = header.type.kind;
    out.complex = header.type.complex;
    out.shape = header.shape;
    convertData(path, header, data, count, out);
    return out;
}

// Refuses inconsistent arrays before touching the file system, then writes to a temporary file and
// renames it, so a failure leaves an existing target as it was.
void writeNpy(const std::string& path, const NpyArray& array) {
    if (array.complex && !isIntegerKind(array.kind) && !isFloatKind(array.kind))
        fail(path, std::string("a complex ") + kindName(array.kind) + " array cannot be written");
    const uint64_t count = elementCount(array.shape, path);
    const size_t part = elementSize(array.kind);
    // The overflow test comes first, since a product that wrapped around could match the buffer
    // size by chance.
    if (count > std::numeric_limits<uint64_t>::max() / part || array.real.size() != count * part)
        fail(path, "data size does not match the shape");
    // A real array must have an empty imaginary buffer; a complex one needs both buffers equally
    // long.
    if (array.complex ? array.imag.size() != array.real.size() : !array.imag.empty())
        fail(path, "imaginary data does not match the real data");

    // Built before the temporary file exists, so an exception here leaves nothing to clean up.
    const std::vector<uint8_t> header = fileHeader(array);

    // Temporary file next to the target, made with O_EXCL so that it is ours.
    static std::atomic<unsigned> counter{0};
    // The same directory keeps the rename within one file system. For "out/a.npy" the name starts
    // with "out/.a.npy.tmp-", followed by the process id and a counter, which separate processes
    // and threads.
    const std::string stem = directoryOf(path) + "/." + baseNameOf(path) + ".tmp-" +
                             std::to_string(::getpid()) + "-";
    std::string temp;
    int rawFd = -1;
    // A name already taken leads to another try with the next counter value, up to 100 times.
    // Other errors, such as a missing directory, end it at once.
    for (int attempt = 0; attempt < 100 && rawFd < 0; ++attempt) {
        temp = stem + std::to_string(counter.fetch_add(1));
        rawFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST) fail(path, "cannot create: " + systemError(errno));
    }
    if (rawFd < 0) fail(path, "cannot create a temporary file");
    FileDescriptor fd(rawFd);
    // From here until the rename succeeds the temporary file exists, and any exception must remove
    // it.
    try {
        writeAll(path, fd.get(), header.data(), header.size());
        writeData(path, fd.get(), array, count);
        // The data is forced to storage before the rename, so that a crash does not leave the
        // target name pointing at incomplete contents.
        if (::fsync(fd.get()) != 0) fail(path, "write error: " + systemError(errno));
        // close can report a late write error, which the destructor would ignore. Releasing first
        // prevents a second close when this one fails.
        if (::close(fd.release()) != 0) fail(path, "write error: " + systemError(errno));
        if (::rename(temp.c_str(), path.c_str()) != 0)
            fail(path, "cannot write: " + systemError(errno));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
}

// Brings a shape to at least two dimensions: () becomes 1 x 1 and (5,) becomes 1 x 5, a row.
// Trailing ones beyond the second are dropped, so (2, 3, 1, 1) becomes 2 x 3, while (4, 1) and (2,
// 3, 1, 4) stay as they are. The element count does not change.
std::vector<uint64_t> hostDimensions(const std::vector<uint64_t>& shape) {
    if (shape.empty()) return {1, 1};
    if (shape.size() == 1) return {1, shape[0]};
    std::vector<uint64_t> dims = shape;
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    return dims;
}

}  // namespace npy
