/*
 * Turns script text into statements without evaluating anything. A lexer keeps one token of
 * lookahead in tok_, refilled by advance. A recursive-descent parser then builds Expr trees:
 * expression handles '? :', binary handles five precedence levels, unary handles prefix operators,
 * and primary handles literals, variables, calls and parentheses. Each step passes a depth that
 * enter checks against max_depth. Errors throw ScriptError with the line of the current token or
 * lexer position.
 */
#include "tools/framesrv/parser.h"

#include <charconv>
#include <climits>

namespace framesrv {
namespace {

// Deeper expressions are refused rather than risking the stack of the recursive parser, the
// evaluator and the tree's destructor; real scripts nest a handful of levels.
constexpr int max_depth = 400;

enum class Tok { end, newline, ident, integer, real, string, op };

struct Token {
    Tok kind = Tok::end;
    std::string text;
    // The line the token starts on.
    int line = 1;
};

// ASCII only; a byte of 128 or above starts no token and is reported as an unexpected character.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Shows at most 40 bytes and prints control and non-ASCII bytes as \xHH, so a tab appears as
// "\x09" and messages stay printable.
std::string shown(std::string_view text) {
    std::string out;
    for (unsigned char c : text.substr(0, 40)) {
        if (c < 32 || c >= 127) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class Parser {
public:
    // The first token is read here, so tok_ is valid when parse starts.
    Parser(std::string_view text, const std::string& script) : text_(text), script_(script) { advance(); }

    // Blank and comment-only lines are skipped; each statement must be followed by a newline or
    // the end.
    std::vector<Statement> parse() {
        std::vector<Statement> statements;
        while (tok_.kind != Tok::end) {
            if (tok_.kind == Tok::newline) {
                advance();
                continue;
            }
            statements.push_back(statement());
            if (tok_.kind != Tok::newline && tok_.kind != Tok::end) fail("expected the end of the line, found " + describe());
        }
        return statements;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { fail_at(tok_.line, what); }
    [[noreturn]] void fail_at(int line, const std::string& what) const {
        throw ScriptError(script_ + ", line " + std::to_string(line) + ": " + what);
    }

    std::string describe() const {
        switch (tok_.kind) {
        case Tok::end: return "the end of the script";
        case Tok::newline: return "the end of the line";
        case Tok::string: return "a string";
        default: return "'" + shown(tok_.text) + "'";
        }
    }

    // --- tokens ---
    void advance() { tok_ = lex(); }

    // Spaces, tabs, CR and one '#' comment are skipped. The '\n' that ends a comment stays in the
    // text and becomes a newline token. The loop always exits on its first pass.
    Token lex() {
        for (;;) {
            while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            }
            break;
        }
        Token t;
        t.line = line_;
        if (pos_ >= text_.size()) return t;
        const char c = text_[pos_];
        const std::size_t start = pos_;
        // The token gets its line before line_ advances, so a newline token carries the line it
        // ends.
        if (c == '\n') {
            ++pos_;
            ++line_;
            t.kind = Tok::newline;
            return t;
        }
        if (is_ident_start(c)) {
            while (pos_ < text_.size() && (is_ident_start(text_[pos_]) || is_digit(text_[pos_]))) ++pos_;
            t.kind = Tok::ident;
            t.text = text_.substr(start, pos_ - start);
            return t;
        }
        // ".5" and "5." are reals. There is no sign or exponent: "-1" is a unary minus, and "1e5"
        // or "1.2.3" fails as malformed because a letter or second '.' follows.
        if (is_digit(c) || (c == '.' && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]))) {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            t.kind = Tok::integer;
            if (pos_ < text_.size() && text_[pos_] == '.') {
                ++pos_;
                while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
                t.kind = Tok::real;
            }
            if (pos_ < text_.size() && (is_ident_start(text_[pos_]) || text_[pos_] == '.'))
                fail_at(line_, "malformed number '" + shown(text_.substr(start, pos_ + 1 - start)) + "'");
            t.text = text_.substr(start, pos_ - start);
            return t;
        }
        if (c == '"') {
            // No escapes: paths are carried as they are, backslashes included.
            const std::size_t close = text_.find_first_of("\"\n", pos_ + 1);
            if (close == std::string_view::npos || text_[close] != '"') fail_at(line_, "unterminated string");
            t.kind = Tok::string;
            t.text = text_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 1;
            return t;
        }
        // Two-character operators are tried first, so "<=" is not read as '<' then '='. A lone '|'
        // or '&' is an unexpected character.
        static const char* const two[] = {"==", "!=", "<>", "<=", ">=", "||", "&&"};
        for (const char* op : two) {
            if (text_.substr(pos_, 2) == op) {
                pos_ += 2;
                t.kind = Tok::op;
                t.text = op;
                return t;
            }
        }
        if (std::string_view("=<>+-*/(),?:!").find(c) != std::string_view::npos) {
            ++pos_;
            t.kind = Tok::op;
            t.text = std::string(1, c);
            return t;
        }
        fail_at(line_, "unexpected character '" + shown(text_.substr(pos_, 1)) + "'");
    }

    bool at_op(std::string_view op) const { return tok_.kind == Tok::op && tok_.text == op; }
    void expect_op(std::string_view op, const std::string& where) {
        if (!at_op(op)) fail("expected '" + std::string(op) + "' " + where + ", found " + describe());
        advance();
    }

    // --- grammar ---
    Statement statement() {
        Statement s;
        s.line = tok_.line;
        // Only one token is buffered, so the '=' after an identifier is found by scanning the raw
        // text past it. The two advances then skip the name and the '='.
        if (tok_.kind == Tok::ident && peek_is_assignment()) {
            s.target = lower_name(tok_.text);
            // These words would be read back as literals by primary, never as variables.
            if (s.target == "true" || s.target == "false") fail("cannot assign to '" + tok_.text + "'");
            advance();
            advance(); // '='
        }
        s.expr = expression(0);
        return s;
    }

    // An identifier followed by a single '=' (not '==') starts an assignment.
    bool peek_is_assignment() const {
        std::size_t p = pos_;
        while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\r')) ++p;
        // "a = 1" and "a=" at the end are assignments; "a == 1" is not.
        return p < text_.size() && text_[p] == '=' && (p + 1 >= text_.size() || text_[p + 1] != '=');
    }

    void enter(int depth) const {
        if (depth > max_depth) fail("expression nested too deeply");
    }

    ExprPtr node(Expr::Kind kind, int line, std::string name) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->line = line;
        e->name = std::move(name);
        return e;
    }

    // Both branches are full expressions, so "a ? b : c ? d : e" groups as a ? b : (c ? d : e).
    // The condition is a level-0 binary, so '? :' binds looser than '||'.
    ExprPtr expression(int depth) {
        enter(depth);
        ExprPtr cond = binary(0, depth + 1);
        if (!at_op("?")) return cond;
        auto e = node(Expr::Kind::conditional, tok_.line, "?");
        advance();
        e->operands.push_back(std::move(cond));
        e->operands.push_back(expression(depth + 1));
        expect_op(":", "in a '? :' expression");
        e->operands.push_back(expression(depth + 1));
        return e;
    }

    // Precedence levels, loosest first.
    static int level_of(std::string_view op) {
        if (op == "||") return 0;
        if (op == "&&") return 1;
        if (op == "==" || op == "!=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") return 2;
        if (op == "+" || op == "-") return 3;
        if (op == "*" || op == "/") return 4;
        // -1 for any other operator ends every loop in binary.
        return -1;
    }

    // Left-associative chains are built in a loop; their depth is counted so that a very long
    // chain is refused like deep nesting.
    ExprPtr binary(int level, int depth) {
        // Level 0 is '||' and level 5 falls to unary. Example: "1 + 2 * 3" reads 1 at level 4,
        // then the level-3 loop takes '+' and its right side, binary(4), consumes 2 * 3. "1 - 2 -
        // 3" becomes (1 - 2) - 3. Comparisons chain too, so "a < b < c" is (a < b) < c.
        enter(depth);
        if (level > 4) return unary(depth + 1);
        ExprPtr left = binary(level + 1, depth + 1);
        int chain = 0;
        while (tok_.kind == Tok::op && level_of(tok_.text) == level) {
            // Each link adds one to the depth, so a chain of a few hundred operators fails like
            // deep nesting.
            enter(depth + ++chain);
            auto e = node(Expr::Kind::binary, tok_.line, tok_.text);
            advance();
            e->operands.push_back(std::move(left));
            e->operands.push_back(binary(level + 1, depth + chain + 1));
            left = std::move(e);
        }
        return left;
    }

    ExprPtr unary(int depth) {
        enter(depth);
        // Prefix operators nest: "--1" is -(-1), and each one counts toward the depth.
        if (at_op("-") || at_op("!") || at_op("+")) {
            auto e = node(Expr::Kind::unary, tok_.line, tok_.text);
            advance();
            e->operands.push_back(unary(depth + 1));
            return e;
        }
        return primary(depth + 1);
    }

    ExprPtr primary(int depth) {
        enter(depth);
        const int line = tok_.line;
        switch (tok_.kind) {
        case Tok::integer: {
            auto e = node(Expr::Kind::literal, line, "");
            int value = 0;
            // An int that does not fit, e.g. 2147483648, is refused. The sign is separate, so
            // -2147483648 cannot be written as a literal either.
            auto [end, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), value);
            if (ec != std::errc() || end != tok_.text.data() + tok_.text.size())
                fail("integer " + shown(tok_.text) + " is out of range");
            e->literal = value;
            advance();
            return e;
        }
        case Tok::real: {
            auto e = node(Expr::Kind::literal, line, "");
            double value = 0;
            // The result is not checked; the lexer has already limited the text to digits and at
            // most one '.'.
            std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), value);
            e->literal = value;
            advance();
            return e;
        }
        case Tok::string: {
            auto e = node(Expr::Kind::literal, line, "");
            e->literal = tok_.text;
            advance();
            return e;
        }
        case Tok::ident: {
            const std::string name = tok_.text;
            const std::string lower = lower_name(name);
            advance();
            // true and false are literals in any case.
            if (lower == "true" || lower == "false") {
                auto e = node(Expr::Kind::literal, line, "");
                e->literal = lower == "true";
                return e;
            }
            // The name keeps its written case for messages; eval lower-cases it for the lookup.
            if (!at_op("(")) return node(Expr::Kind::variable, line, name);
            advance();
            auto e = node(Expr::Kind::call, line, name);
            if (!at_op(")")) {
                for (;;) {
                    std::string arg_name;
                    // "f(x=1)" passes a named argument x, while "f(x==1)" passes a comparison
                    // positionally. "f()" is allowed, but "f(1,)" fails at primary with "expected
                    // a value".
                    if (tok_.kind == Tok::ident && peek_is_assignment()) {
                        arg_name = lower_name(tok_.text);
                        advance();
                        advance(); // '='
                    }
                    e->arg_names.push_back(arg_name);
                    e->operands.push_back(expression(depth + 1));
                    if (!at_op(",")) break;
                    advance();
                }
            }
            expect_op(")", "after the arguments of " + name);
            return e;
        }
        case Tok::op:
            // Parentheses only group and add no node.
            if (at_op("(")) {
                advance();
                ExprPtr inner = expression(depth + 1);
                expect_op(")", "to close '('");
                return inner;
            }
            [[fallthrough]];
        default: fail("expected a value, found " + describe());
        }
    }

    std::string_view text_;
    const std::string& script_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token tok_;
};

} // namespace

// Only ASCII letters change; other bytes are copied as they are.
std::string lower_name(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<Statement> parse_script(std::string_view text, const std::string& script_name) {
    // The parser holds a view of text and a reference to script_name; both outlive the temporary
    // parser, which lasts only for this expression.
    return Parser(text, script_name).parse();
}

} // namespace framesrv
