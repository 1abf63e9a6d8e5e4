/*
 * Parses a script made of statements such as `Name.sub.Name(arg, …);` into Statement values whose
 * arguments are 64-bit integers or byte strings. `//` comments and line ends may stand between
 * statements; inside a statement, line ends are blanks but comments are not recognised. Every
 * fault is a ScriptError carrying the statement's first line. check_statement then matches each
 * parsed statement against a fixed table of names and argument kinds.
 */
#include "tools/videotool/script.h"

#include <array>
#include <cstddef>

namespace videotool {

namespace {

// A line of 0 or less leaves the message without a line prefix.
std::string with_line(int line, const std::string& what) {
    return line > 0 ? "line " + std::to_string(line) + ": " + what : what;
}

bool is_ident_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident(char c) { return is_ident_start(c) || is_digit(c); }

int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fourcc codes are written as unsigned hexadecimal, other numbers as signed decimal: the
// literal may be anything that fits 32 bits either way.
constexpr std::int64_t kSmallest = -2147483648LL;
// The union of the signed and unsigned 32-bit ranges: -2147483648 and 0xFFFFFFFF are both
// accepted.
constexpr std::int64_t kLargest = 4294967295LL;

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<Statement> parse() {
        std::vector<Statement> statements;
        // Blanks and comments are skipped before every statement, so a script of only comments
        // gives an empty list.
        for (skip_blanks(); pos_ < text_.size(); skip_blanks()) statements.push_back(statement());
        return statements;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    // Set by statement and cleared only after its closing ';', so a fault between statements
    // reports line_.
    int statement_line_ = 0; // while inside a statement: the line it began on

    // A fault inside a statement names the statement's line, even when the parser has already
    // looked past a line end for the missing piece.
    [[noreturn]] void fail(const std::string& what) const {
        throw ScriptError(statement_line_ > 0 ? statement_line_ : line_, what);
    }

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_blanks() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
                while (!at_end() && text_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    std::string describe_next() const {
        if (at_end()) return "the end of the script";
        const char c = peek();
        if (c == '\n' || c == '\r') return "the end of the line";
        // Control bytes and bytes of 0x7f and above are shown in hexadecimal, so the one-line
        // error stays printable.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return "a byte 0x" + std::string{"0123456789abcdef"[(c >> 4) & 15], "0123456789abcdef"[c & 15]};
        return std::string("'") + c + "'";
    }

    void expect(char c, const std::string& what) {
        skip_blanks_on_line();
        if (peek() != c) fail("expected " + what + ", found " + describe_next());
        ++pos_;
    }

    // Inside a statement, line ends count as blanks too, but comments do not begin there.
    void skip_blanks_on_line() {
        while (!at_end()) {
            const char c = text_[pos_];
            // The line is counted before the position moves past the line end.
            if (c == '\n') ++line_;
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return;
            ++pos_;
        }
    }

    std::string identifier() {
        skip_blanks_on_line();
        if (!is_ident_start(peek())) fail("expected a name, found " + describe_next());
        const std::size_t begin = pos_;
        while (!at_end() && is_ident(text_[pos_])) ++pos_;
        return std::string(text_.substr(begin, pos_ - begin));
    }

    // Dots may have blanks around them, so "VirtualDub . Close" builds the name
    // "VirtualDub.Close".
    Statement statement() {
        Statement s;
        s.line = statement_line_ = line_;
        s.name = identifier();
        skip_blanks_on_line();
        while (peek() == '.') {
            ++pos_;
            s.name += '.';
            s.name += identifier();
            skip_blanks_on_line();
        }
        expect('(', "'('");
        skip_blanks_on_line();
        // An empty list is allowed, but a trailing comma sends value() to a ')' and fails.
        if (peek() != ')') {
            s.args.push_back(value());
            skip_blanks_on_line();
            while (peek() == ',') {
                ++pos_;
                s.args.push_back(value());
                skip_blanks_on_line();
            }
        }
        expect(')', "',' or ')'");
        expect(';', "';'");
        statement_line_ = 0;
        return s;
    }

    Value value() {
        skip_blanks_on_line();
        const char c = peek();
        if (c == '"') return string_literal();
        if (c == '-' || is_digit(c)) return integer_literal();
        // fail never returns, so no value is returned after it.
        fail("expected a number or a string, found " + describe_next());
    }

    std::int64_t integer_literal() {
        const std::size_t begin = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (!is_digit(peek())) fail("expected digits after '-', found " + describe_next());
        std::int64_t magnitude = 0;
        const auto add_digit = [&](int base, int digit) {
            magnitude = magnitude * base + digit;
            // Checking after every digit keeps magnitude at or below kLargest, so the next ×16 +
            // 15 cannot overflow 64 bits. The message shows the digits up to the one that
            // overflowed.
            if (magnitude > kLargest) fail("number " + std::string(text_.substr(begin, pos_ + 1 - begin)) + "... is out of range");
        };
        // A minus sign may also precede hexadecimal: "-0x10" gives -16.
        if (peek() == '0' && pos_ + 1 < text_.size() && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
            pos_ += 2;
            if (hex_digit(peek()) < 0) fail("expected hexadecimal digits after 0x, found " + describe_next());
            for (; !at_end() && hex_digit(peek()) >= 0; ++pos_) add_digit(16, hex_digit(peek()));
        } else {
            for (; !at_end() && is_digit(peek()); ++pos_) add_digit(10, peek() - '0');
        }
        // Rejects a number that runs straight into a name, such as "12ab" or "0x1g".
        if (is_ident(peek())) fail("unexpected " + describe_next() + " in a number");
        const std::int64_t result = negative ? -magnitude : magnitude;
        // The magnitude limit allows -4294967295; this bound rejects anything below -2147483648,
        // such as "-2147483649".
        if (result < kSmallest) fail("number " + std::string(text_.substr(begin, pos_ - begin)) + " is out of range");
        return result;
    }

    std::string string_literal() {
        ++pos_; // opening quote
        std::string bytes;
        for (;;) {
            // Strings cannot span lines.
            if (at_end() || peek() == '\n' || peek() == '\r') fail("unterminated string");
            const char c = text_[pos_++];
            if (c == '"') return bytes;
            if (c != '\\') {
                bytes += c;
                continue;
            }
            const char e = peek();
            if (e == '\\' || e == '"') {
                bytes += e;
                ++pos_;
            } else if (e == 'x') {
                ++pos_;
                const int high = hex_digit(peek());
                // At the end of the text, peek returns '\0' and the second digit is taken as
                // absent, so a short \x fails.
                const int low = pos_ + 1 < text_.size() ? hex_digit(text_[pos_ + 1]) : -1;
                if (high < 0 || low < 0) fail("expected two hexadecimal digits after \\x");
                // Any byte value can be written this way; other raw bytes are kept as they are.
                bytes += static_cast<char>(high * 16 + low);
                pos_ += 2;
            } else {
                fail("unknown escape \\" + (at_end() ? std::string() : std::string(1, e)) + " in a string");
            }
        }
    }
};

enum class Arg { Int, Str };

struct Known {
    std::string_view name;
    std::vector<Arg> shape;
};

// Built once on first use. An empty shape means the statement takes no arguments at all.
const std::vector<Known>& known_statements() {
    using enum Arg;
    static const std::vector<Known> table = {
        {"VirtualDub.Open", {Str, Str, Int}},
        {"VirtualDub.Close", {}},
        {"VirtualDub.SaveWAV", {Str}},
        {"VirtualDub.SaveAVI", {Str}},
        {"VirtualDub.audio.SetSource", {Int}},
        {"VirtualDub.audio.SetMode", {Int}},
        {"VirtualDub.audio.SetInterleave", {Int, Int, Int, Int, Int}},
        {"VirtualDub.audio.SetClipMode", {Int, Int}},
        {"VirtualDub.audio.SetConversion", {Int, Int, Int, Int, Int}},
        {"VirtualDub.audio.SetVolume", {}},
        {"VirtualDub.audio.SetCompression", {}},
        {"VirtualDub.audio.EnableFilterGraph", {Int}},
        {"VirtualDub.audio.filters.Clear", {}},
        {"VirtualDub.video.SetInputFormat", {Int}},
        {"VirtualDub.video.SetOutputFormat", {Int}},
        {"VirtualDub.video.SetMode", {Int}},
        {"VirtualDub.video.SetFrameRate", {Int, Int}},
        {"VirtualDub.video.SetTargetFrameRate", {Int, Int}},
        {"VirtualDub.video.SetIVTC", {Int, Int, Int, Int}},
        {"VirtualDub.video.SetRange", {Int, Int}},
        {"VirtualDub.video.SetCompression", {Int, Int, Int, Int}},
        {"VirtualDub.video.SetCompData", {Int, Str}},
        {"VirtualDub.video.filters.Clear", {}},
        {"VirtualDub.project.ClearTextInfo", {}},
    };
    return table;
}

// A shape of {Int, Str} reads "(number, string)".
std::string shape_text(const std::vector<Arg>& shape) {
    if (shape.empty()) return "no arguments";
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += ", ";
        text += shape[i] == Arg::Int ? "number" : "string";
    }
    return "(" + text + ")";
}

} // namespace

// The line is kept beside the prefixed message.
ScriptError::ScriptError(int line, const std::string& what) : std::runtime_error(with_line(line, what)), line_(line) {}

std::vector<Statement> parse_script(std::string_view text) { return Parser(text).parse(); }

void check_statement(const Statement& statement) {
    for (const Known& known : known_statements()) {
        if (known.name != statement.name) continue;
        // The argument count must match exactly, and each place must hold the kind listed: a
        // number for Int, a string for Str.
        bool fits = known.shape.size() == statement.args.size();
        for (std::size_t i = 0; fits && i < known.shape.size(); ++i)
            fits = std::holds_alternative<std::int64_t>(statement.args[i]) == (known.shape[i] == Arg::Int);
        if (!fits) throw ScriptError(statement.line, statement.name + " expects " + shape_text(known.shape));
        return;
    }
    // Reached only when no table entry has the statement's name.
    throw ScriptError(statement.line, "unknown statement " + statement.name);
}

} // namespace videotool
