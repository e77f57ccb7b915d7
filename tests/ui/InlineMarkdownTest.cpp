/*
 * Checks the rich text that InlineMarkdown makes from Markdown, as tables of input and exact
 * output. Each test hands its table to expectRendered(), which takes the wrapper off through
 * body() and compares what is left. Together the tables draw the line between inline markup, which
 * becomes tags, and block syntax, raw HTML and images, which stay readable as text.
 */
#include "Lantrel/Views/InlineMarkdown.hpp"

#include <gtest/gtest.h>

namespace {

// Also checks that the output is wrapped in exactly this div, whose pre-wrap style keeps runs of
// spaces. The 6 cut from the end is the length of the closing tag, so an empty input gives an
// empty body.
std::string body(std::string_view markdown) {
    std::string text = InlineMarkdown::toRichText(markdown);
    const std::string open = "<div style=\"white-space: pre-wrap;\">";
    EXPECT_TRUE(text.starts_with(open) && text.ends_with("</div>")) << text;
    return text.substr(open.size(), text.size() - open.size() - 6);
}

struct Case {
    const char* what;
    const char* markdown;
    const char* richText;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// keep in step.
template <std::size_t N>
void expectRendered(const Case (&cases)[N]) {
    for (const auto& c : cases) {
        // Names the case in the failure message, since all cases of a table fail on the same lines
        // below.
        SCOPED_TRACE(c.what);
        std::string text = body(c.markdown);
        EXPECT_EQ(text, c.richText);
        EXPECT_EQ(text.find("<img"), std::string::npos);
    }
}

TEST(InlineMarkdownTest, InlineFormattingIsRendered) {
    // Nested markers fix the order of the tags: three asterisks give italics outside and bold
    // inside. Numeric entities are resolved, 65 and hexadecimal 42 to A and B, while a named one
    // is passed on as an entity.
    const Case cases[] = {
        {"strong", "a **bold** b", "a <b>bold</b> b"},
        {"strong with underscores", "__bold__", "<b>bold</b>"},
        {"emphasis", "*em* and _em_", "<i>em</i> and <i>em</i>"},
        {"strikethrough", "~~gone~~", "<s>gone</s>"},
        {"inline code keeps its markup characters", "`**x** <b>`", "<code>**x** &lt;b&gt;</code>"},
        {"nested", "***both***", "<i><b>both</b></i>"},
        {"link", "[terms](https://127.0.0.1/t?a=1&b=2)",
         "<a href=\"https://127.0.0.1/t?a=1&amp;b=2\">terms</a>"},
        {"autolink in angle brackets", "<https://127.0.0.1/x>",
         "<a href=\"https://127.0.0.1/x\">https://127.0.0.1/x</a>"},
        {"bare URL", "see https://127.0.0.1/x now",
         "see <a href=\"https://127.0.0.1/x\">https://127.0.0.1/x</a> now"},
        {"e-mail", "mail help@127.0.0.1.test",
         "mail <a href=\"mailto:help@127.0.0.1.test\">help@127.0.0.1.test</a>"},
        {"numeric entities", "&#65;&#x42; &copy;", "AB &copy;"},
        {"escaped marker", "\\*not em\\*", "*not em*"},
    };
    expectRendered(cases);
}

TEST(InlineMarkdownTest, BlockSyntaxShowsAsItsCharacters) {
    // The bytes C2 A0 are a no-break space in UTF-8: four leading spaces become four of them, and
    // so does one leading tab. The literals are split before "four" and "code" because a hex
    // escape takes every hex digit that follows, and f and c are such digits.
    const Case cases[] = {
        {"heading", "# Title", "# Title"},
        {"heading without space", "#Title", "#Title"},
        {"bullet lists", "- a\n+ b\n* c", "- a<br/>+ b<br/>* c"},
        {"ordered lists", "1. a\n2) b", "1. a<br/>2) b"},
        {"quote", "> quoted", "&gt; quoted"},
        {"thematic breaks", "---\n* * *\n___", "---<br/>* * *<br/>___"},
        {"setext underline", "Title\n===\nSub\n--", "Title<br/>===<br/>Sub<br/>--"},
        {"fence", "```\ncode\n```", "```<br/>code<br/>```"},
        {"indented code keeps its indentation", "text\n    four\n\tone tab",
         "text<br/>\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"
         "four<br/>\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0one tab"},
        {"indented line opening the text", "    code",
         "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0"
         "code"},
        {"reference definition stays and defines nothing", "[r]: https://127.0.0.1/x\n[a][r]",
         "[r]: <a href=\"https://127.0.0.1/x\">https://127.0.0.1/x</a><br/>[a][r]"},
        {"a number that starts a sentence", "2024 was a year.", "2024 was a year."},
        {"emphasis at a line start is still emphasis", "**bold** first", "<b>bold</b> first"},
    };
    expectRendered(cases);
}

TEST(InlineMarkdownTest, RawHtmlAndImagesAreTextAndNameNothingToLoad) {
    // Markup inside an image's text loses its markers but gains no tags, so "*a* b" shows as "a
    // b". A link around an image stays a link, with the image's syntax as its text.
    const Case cases[] = {
        {"inline HTML", "a <b>x</b> <img src=\"https://127.0.0.1/i.png\">",
         "a &lt;b&gt;x&lt;/b&gt; &lt;img src=&quot;https://127.0.0.1/i.png&quot;&gt;"},
        {"HTML block", "<div>\n<script>alert(1)</script>\n</div>",
         "&lt;div&gt;<br/>&lt;script&gt;alert(1)&lt;/script&gt;<br/>&lt;/div&gt;"},
        {"comment", "<!-- hidden -->", "&lt;!-- hidden --&gt;"},
        {"image", "![logo](https://127.0.0.1/logo.png)", "![logo](https://127.0.0.1/logo.png)"},
        {"image with a title and markup in its text", "![*a* b](https://127.0.0.1/i.png \"t\")",
         "![a b](https://127.0.0.1/i.png &quot;t&quot;)"},
        {"image inside a link", "[![i](https://127.0.0.1/i.png)](https://127.0.0.1/)",
         "<a href=\"https://127.0.0.1/\">![i](https://127.0.0.1/i.png)</a>"},
    };
    expectRendered(cases);
}

TEST(InlineMarkdownTest, LineBreaksAndBlankLinesStay) {
    // A newline at the very end closes the last line and adds no break: "\none\n\n" has three
    // newlines but gives two breaks. A carriage return before a newline leaves no trace.
    const Case cases[] = {
        {"line break", "one\ntwo", "one<br/>two"},
        {"blank line", "one\n\ntwo", "one<br/><br/>two"},
        {"two blank lines, spaces in one", "one\n\n  \ntwo", "one<br/><br/><br/>two"},
        {"leading and trailing blank lines", "\none\n\n", "<br/>one<br/>"},
        {"Windows line ends", "one\r\ntwo\r\n", "one<br/>two"},
        {"emphasis across a line break", "**one\ntwo**", "<b>one<br/>two</b>"},
        {"no emphasis across a blank line", "**one\n\ntwo**", "**one<br/><br/>two**"},
        {"empty text", "", ""},
    };
    // The length 3 is given because a view made from the bare literal would end at the zero byte.
    // That byte comes out as EF BF BD, the UTF-8 form of the replacement character U+FFFD. The
    // expected literal is split because b is a hex digit.
    expectRendered(cases);
    // A zero byte is no end of the text.
    EXPECT_EQ(body(std::string_view("a\0b", 3)),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace
