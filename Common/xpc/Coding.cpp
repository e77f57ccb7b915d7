/*
 * Renders a coding path for error messages: the keys "a" and "Index 0" give "a.Index 0".
 */
#include "Common/xpc/Coding.hpp"

namespace transport {

std::string codingPathText(const CodingPath& path) {
    if (path.empty()) {
        return "<root>";
    }
    std::string out;
    for (const auto& key : path) {
        out += (out.empty() ? "" : ".") + key;
    }
    return out;
}

}  // namespace transport
