/*
 * Turns requirement text into an expression tree in two passes: the lexer cuts the whole text into
 * tokens closed by an end token, then a recursive-descent parser reads them from left to right,
 * looking one token ahead. Precedence comes from the call order: disjunction reads conjunctions,
 * conjunction reads factors, and a parenthesis in a factor starts again at disjunction. Each pass
 * throws at its first error, so a lexical error is reported even when a syntax error stands before
 * it.
 */
#include "Platform/sec/RequirementParser.hpp"

#include <cctype>
#include <string>
#include <vector>

#include "Platform/sec/SecError.hpp"

namespace platform::sec {
namespace {

// A string's text comes without its quotes and escapes, so only the kind tells the string "and"
// from the keyword. The offset is where the token starts in the source text, for error messages.
struct Token {
    enum class Kind { word, string, open, close, openBracket, closeBracket, equals, end };
    Kind kind;
    std::string text;
    std::size_t offset;
};

[[noreturn]] void syntaxError(std::size_t offset, const std::string& problem) {
    throw SecError(status::requirementInvalid,
                   {{SecError::kRequirementSyntaxKey, problem + " at offset " + std::to_string(offset)}});
}

// Dots belong to words, so subject.OU and field.1.2.840 each arrive as one token. The cast is
// needed because isalnum is undefined for negative char values.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        // Skipping before each bounds check lets trailing spaces or comments end the loop, so next
        // always has a character to read.
        for (skipSpaceAndComments(); at_ < text_.size(); skipSpaceAndComments()) {
            out.push_back(next());
        }
        out.push_back({Token::Kind::end, "", text_.size()});
        return out;
    }

  private:
    void skipSpaceAndComments() {
        while (at_ < text_.size()) {
            if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
                ++at_;
            } else if (text_.substr(at_, 2) == "/*") {
                auto end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) {
                    syntaxError(at_, "unterminated comment");
                }
                at_ = end + 2;
            } else {
                return;
            }
        }
    }

    Token next() {
        std::size_t start = at_;
        char c = text_[at_];
        static constexpr std::string_view kPunctuation = "()[]=";
        if (auto index = kPunctuation.find(c); index != std::string_view::npos) {
            ++at_;
            // Must keep the order of kPunctuation, as the index found there selects the kind: '['
            // is at index 2 and gives openBracket.
            static constexpr Token::Kind kKinds[] = {Token::Kind::open, Token::Kind::close,
                                                     Token::Kind::openBracket, Token::Kind::closeBracket,
                                                     Token::Kind::equals};
            return {kKinds[index], std::string(1, c), start};
        }
        if (c == '"') {
            return quoted();
        }
        if (!isWordCharacter(c)) {
            syntaxError(start, "unexpected character '" + std::string(1, c) + "'");
        }
        while (at_ < text_.size() && isWordCharacter(text_[at_])) {
            ++at_;
        }
        return {Token::Kind::word, std::string(text_.substr(start, at_ - start)), start};
    }

    Token quoted() {
        std::size_t start = at_++;
        std::string value;
        while (at_ < text_.size() && text_[at_] != '"') {
            // The backslash is dropped and the character after it taken as it is, so an escaped
            // quote does not end the string and \n gives a plain n.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
            }
            value += text_[at_++];
        }
        if (at_ >= text_.size()) {
            syntaxError(start, "unterminated string");
        }
        ++at_;
        return {Token::Kind::string, std::move(value), start};
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Accepts two or more runs of digits separated by dots. The loop also runs with start equal to the
// size, which catches a trailing dot: for "1." the second pass starts at 2, finds an empty arc and
// refuses, while "1.2" passes with two arcs.
bool isOid(std::string_view text) {
    std::size_t arcs = 0;
    for (std::size_t start = 0; start <= text.size(); ++arcs) {
        std::size_t end = std::min(text.find('.', start), text.size());
        std::string_view arc = text.substr(start, end - start);
        if (arc.empty() || arc.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return arcs >= 2;
}

bool isAttributeName(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

RequirementExpression expressionOf(RequirementExpression::Kind kind) {
    RequirementExpression expression;
    expression.kind = kind;
    return expression;
}

// at_ moves only past a token that has been matched, and the end token is never stepped over, so
// peek stays in range. tokens_ does not change after construction, so the references expect
// returns stay valid while parsing goes on.
class Parser {
  public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    RequirementExpression requirement() {
        RequirementExpression expression = disjunction(0);
        // Without this check, text with a valid beginning, such as anchor apple generic followed
        // by a stray parenthesis, would be accepted.
        if (peek().kind != Token::Kind::end) {
            syntaxError(peek().offset, "unexpected '" + peek().text + "'");
        }
        return expression;
    }

  private:
    using Kind = RequirementExpression::Kind;

    const Token& peek() const { return tokens_[at_]; }
    bool peekWord(std::string_view word) const {
        return peek().kind == Token::Kind::word && peek().text == word;
    }

    const Token& expect(Token::Kind kind, const std::string& what) {
        if (peek().kind != kind) {
            syntaxError(peek().offset, "expected " + what);
        }
        return tokens_[at_++];
    }

    void expectWord(std::string_view word) {
        if (!peekWord(word)) {
            syntaxError(peek().offset, "expected '" + std::string(word) + "'");
        }
        ++at_;
    }

    // Reads one level of precedence. A single operand is returned bare; several become one flat
    // node, so for tests A, B and C the text A or B and C gives anyOf(A, allOf(B, C)).
    RequirementExpression joined(Kind kind, std::string_view word, int depth) {
        RequirementExpression first = kind == Kind::anyOf ? conjunction(depth) : factor(depth);
        if (!peekWord(word)) {
            return first;
        }
        RequirementExpression joinedExpression = expressionOf(kind);
        joinedExpression.operands.push_back(std::move(first));
        while (peekWord(word)) {
            ++at_;
            joinedExpression.operands.push_back(kind == Kind::anyOf ? conjunction(depth) : factor(depth));
        }
        return joinedExpression;
    }

    RequirementExpression disjunction(int depth) { return joined(Kind::anyOf, "or", depth); }
    RequirementExpression conjunction(int depth) { return joined(Kind::allOf, "and", depth); }

    RequirementExpression factor(int depth) {
        if (peek().kind == Token::Kind::open) {
            // Each open parenthesis adds a round of recursion, so the limit bounds the stack: the
            // 32nd nested one arrives with depth 31 and passes, the 33rd is refused.
            if (depth >= RequirementParser::kMaxNesting) {
                syntaxError(peek().offset, "parentheses nested too deeply");
            }
            ++at_;
            RequirementExpression inner = disjunction(depth + 1);
            expect(Token::Kind::close, "')'");
            return inner;
        }
        if (peekWord("anchor")) {
            ++at_;
            expectWord("apple");
            expectWord("generic");
            return expressionOf(Kind::anchorGeneric);
        }
        if (peekWord("identifier")) {
            ++at_;
            if (peek().kind == Token::Kind::equals) {
                ++at_;
            }
            RequirementExpression test = expressionOf(Kind::identifier);
            test.value = expect(Token::Kind::string, "a quoted identifier").text;
            return test;
        }
        if (peekWord("certificate")) {
            ++at_;
            return certificateTest();
        }
        syntaxError(peek().offset, "expected a requirement");
    }

    std::size_t slot() {
        const Token& token = expect(Token::Kind::word, "a certificate position");
        if (token.text == "leaf") {
            return 0;
        }
        // At most two digits keep stoul within range, and a word token is never empty. The number
        // 0 means the same as leaf.
        if (token.text.size() > 2 || token.text.find_first_not_of("0123456789") != std::string::npos) {
            syntaxError(token.offset, "expected 'leaf' or a certificate number");
        }
        return std::stoul(token.text);
    }

    RequirementExpression certificateTest() {
        RequirementExpression test;
        test.certificate = slot();
        expect(Token::Kind::openBracket, "'['");
        const Token& key = expect(Token::Kind::word, "a certificate field");
        // 8 and 6 are the lengths of the two prefixes, so subject.OU leaves OU as the key.
        bool isSubject = key.text.rfind("subject.", 0) == 0 && isAttributeName(key.text.substr(8));
        bool isExtension = key.text.rfind("field.", 0) == 0 && isOid(key.text.substr(6));
        if (!isSubject && !isExtension) {
            syntaxError(key.offset, "expected subject.NAME or field.OID");
        }
        test.key = key.text.substr(isSubject ? 8 : 6);
        expect(Token::Kind::closeBracket, "']'");
        // Presence is the default, so a following "exists" changes nothing; only an equals sign
        // turns a subject test into a comparison.
        test.kind = isSubject ? Kind::subjectExists : Kind::extensionExists;
        if (peekWord("exists")) {
            ++at_;
        } else if (peek().kind == Token::Kind::equals) {
            if (!isSubject) {
                syntaxError(peek().offset, "only the presence of an extension can be tested");
            }
            ++at_;
            test.kind = Kind::subjectEquals;
            test.value = expect(Token::Kind::string, "a quoted value").text;
        }
        return test;
    }

    std::vector<Token> tokens_;
    std::size_t at_ = 0;
};

}  // namespace

RequirementExpression RequirementParser::parse(std::string_view text) {
    return Parser(Lexer(text).tokens()).requirement();
}

}  // namespace platform::sec
