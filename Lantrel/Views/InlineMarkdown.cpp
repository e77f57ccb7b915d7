#include "Lantrel/Views/InlineMarkdown.hpp"

#include <md4c.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace InlineMarkdown {
namespace {

// md4c has no inline-only mode. Each line is made safe from block rules first: leading blanks become
// no-break spaces (ordinary text to the parser, so no indented code, no lazy continuation, and the
// indentation still shows), and a block marker at the start of a line gets a backslash, which the
// parser turns back into the plain character. Raw HTML is switched off, so it arrives as text.
constexpr unsigned kFlags =
    MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS | MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS;
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::string_view kLineBreak = "<br/>";
constexpr std::size_t kNone = std::string_view::npos;

bool isBlankChar(char c) {
    return c == ' ' || c == '\t';
}

bool isBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), isBlankChar);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimmedRight(std::string_view line) {
    while (!line.empty() && isBlankChar(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

bool consistsOf(std::string_view text, char marker, bool spacesAllowed) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return c == marker || (spacesAllowed && isBlankChar(c));
    });
}

// "---", "* * *", "___": a thematic break.
bool isThematicBreak(std::string_view line) {
    char marker = line[0];
    return (marker == '-' || marker == '*' || marker == '_') && consistsOf(line, marker, true) &&
           std::count(line.begin(), line.end(), marker) >= 3;
}

// "1." or "12)" followed by a blank or the line's end: the index of the delimiter.
std::size_t orderedListDelimiter(std::string_view line) {
    std::size_t digits = 0;
    while (digits < line.size() && digits < 10 && isDigit(line[digits])) {
        ++digits;
    }
    if (digits == 0 || digits > 9 || digits == line.size() || (line[digits] != '.' && line[digits] != ')')) {
        return kNone;
    }
    bool ends = digits + 1 == line.size() || isBlankChar(line[digits + 1]);
    return ends ? digits : kNone;
}

// "[label]: destination": a link reference definition, which would vanish from the text.
bool isReferenceDefinition(std::string_view line) {
    std::size_t close = line.find(']');
    return line[0] == '[' && close != kNone && close + 1 < line.size() && line[close + 1] == ':';
}

// Where a line that starts without blanks opens a block, the character to escape.
std::size_t blockMarkerIn(std::string_view line) {
    char first = line[0];
    bool bulletList =
        (first == '-' || first == '+' || first == '*') && (line.size() == 1 || isBlankChar(line[1]));
    bool setextUnderline =
        consistsOf(trimmedRight(line), '=', false) || consistsOf(trimmedRight(line), '-', false);
    bool fence = line.starts_with("```") || line.starts_with("~~~");
    if (first == '#' || first == '>' || bulletList || setextUnderline || fence || isThematicBreak(line) ||
        isReferenceDefinition(line)) {
        return 0;
    }
    return orderedListDelimiter(line);
}

std::string inlineOnly(std::string_view line) {
    std::string safe;
    std::size_t start = 0;
    for (; start < line.size() && isBlankChar(line[start]); ++start) {
        int width = line[start] == '\t' ? 4 : 1;
        for (int i = 0; i < width; ++i) {
            safe += kNoBreakSpace;
        }
    }
    std::string_view rest = line.substr(start);
    std::size_t marker = start == 0 && !rest.empty() ? blockMarkerIn(rest) : kNone;
    if (marker == kNone) {
        safe += rest;
    } else {
        safe += rest.substr(0, marker);
        safe += '\\';
        safe += rest.substr(marker);
    }
    return safe;
}

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out += kReplacement;
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// "&#123;" and "&#x7B;" are decoded here; a named entity ("&copy;") is left to Qt's rich text, which
// knows the names.
void appendEntity(std::string& out, std::string_view entity) {
    if (!entity.starts_with("&#")) {
        out += entity;
        return;
    }
    bool hex = entity.size() > 2 && (entity[2] == 'x' || entity[2] == 'X');
    std::uint32_t code = 0;
    for (char c : entity.substr(hex ? 3 : 2)) {
        if (c == ';') {
            break;
        }
        std::uint32_t digit = isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + digit, 0x110000);
    }
    std::string decoded;
    appendUtf8(decoded, code);
    appendEscaped(out, decoded);
}

void appendText(std::string& out, MD_TEXTTYPE type, std::string_view text) {
    switch (type) {
        case MD_TEXT_NULLCHAR:
            out += kReplacement;
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            out += kLineBreak;
            break;
        case MD_TEXT_ENTITY:
            appendEntity(out, text);
            break;
        default:
            appendEscaped(out, text);
    }
}

std::string attributeText(const MD_ATTRIBUTE& attribute) {
    std::string text;
    for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
        std::string_view piece(attribute.text + attribute.substr_offsets[i],
                               attribute.substr_offsets[i + 1] - attribute.substr_offsets[i]);
        appendText(text, attribute.substr_types[i], piece);
    }
    return text;
}

struct Renderer {
    std::string out;
    // Inside an image everything is its characters: "![", the alternative text, "](source)".
    std::vector<std::string> imageEnds;

    void enter(MD_SPANTYPE type, void* detail) {
        if (type == MD_SPAN_IMG) {
            auto* image = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
            std::string end = "](" + attributeText(image->src);
            if (image->title.size > 0) {
                end += " &quot;" + attributeText(image->title) + "&quot;";
            }
            out += "![";
            imageEnds.push_back(end + ")");
        } else if (imageEnds.empty()) {
            out += openTag(type, detail);
        }
    }

    void leave(MD_SPANTYPE type) {
        if (type == MD_SPAN_IMG) {
            out += imageEnds.back();
            imageEnds.pop_back();
        } else if (imageEnds.empty()) {
            out += closeTag(type);
        }
    }

    static std::string openTag(MD_SPANTYPE type, void* detail) {
        switch (type) {
            case MD_SPAN_EM:
                return "<i>";
            case MD_SPAN_STRONG:
                return "<b>";
            case MD_SPAN_DEL:
                return "<s>";
            case MD_SPAN_CODE:
                return "<code>";
            case MD_SPAN_A:
                return "<a href=\"" + attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href) + "\">";
            default:
                return "";
        }
    }

    static std::string closeTag(MD_SPANTYPE type) {
        switch (type) {
            case MD_SPAN_EM:
                return "</i>";
            case MD_SPAN_STRONG:
                return "</b>";
            case MD_SPAN_DEL:
                return "</s>";
            case MD_SPAN_CODE:
                return "</code>";
            case MD_SPAN_A:
                return "</a>";
            default:
                return "";
        }
    }
};

// One run of lines without a blank line between them: one paragraph to the parser.
void renderParagraph(std::string& out, const std::vector<std::string_view>& lines) {
    std::string source;
    for (auto line : lines) {
        source += inlineOnly(line);
        source += '\n';
    }
    MD_PARSER parser{};
    parser.flags = kFlags;
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE type, void* detail, void* self) {
        static_cast<Renderer*>(self)->enter(type, detail);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE type, void*, void* self) {
        static_cast<Renderer*>(self)->leave(type);
        return 0;
    };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
        appendText(static_cast<Renderer*>(self)->out, type, std::string_view(text, size));
        return 0;
    };
    Renderer renderer;
    if (md_parse(source.data(), static_cast<MD_SIZE>(source.size()), &parser, &renderer) != 0) {
        // Only a failed allocation stops the parser: the lines are still shown, as plain text.
        renderer.out.clear();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            appendEscaped(renderer.out, lines[i]);
            renderer.out += i + 1 < lines.size() ? kLineBreak : "";
        }
    }
    out += renderer.out;
}

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(end == kNone ? text.size() : end + 1);
    }
    return lines;
}

void appendLineBreaks(std::string& out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        out += kLineBreak;
    }
}

}  // namespace

std::string toRichText(std::string_view markdown) {
    // Runs of non-blank lines are parsed one by one, so that every blank line stays: inline formatting
    // never crosses a blank line anyway.
    std::vector<std::string_view> lines = linesOf(markdown);
    std::string body;
    bool firstRun = true;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t blanks = 0;
        for (; i < lines.size() && isBlank(lines[i]); ++i) {
            ++blanks;
        }
        if (i == lines.size()) {
            appendLineBreaks(body, blanks);
            break;
        }
        appendLineBreaks(body, firstRun ? blanks : blanks + 1);
        std::vector<std::string_view> run;
        for (; i < lines.size() && !isBlank(lines[i]); ++i) {
            run.push_back(lines[i]);
        }
        renderParagraph(body, run);
        firstRun = false;
    }
    // Spaces inside a line stay as written.
    return "<div style=\"white-space: pre-wrap;\">" + body + "</div>";
}

}  // namespace InlineMarkdown
