#pragma once

#include <string>
#include <string_view>

// The licence's Markdown as Qt rich text, with only its inline formatting rendered: strong, emphasis,
// strikethrough, inline code, links and autolinks. Line breaks and blank lines stay as they are; block
// syntax (headings, list markers, quotes, fences, indented code), raw HTML and image syntax show as the
// characters they are. The result names no image or other resource, so showing it loads nothing.
namespace InlineMarkdown {

std::string toRichText(std::string_view markdown);

}  // namespace InlineMarkdown
