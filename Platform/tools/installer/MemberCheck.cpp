/*
 * Decides from names alone, without looking at the disk, whether a package member may be written.
 * Names are cut into components and joined again, so different spellings of one path match in both
 * sets. Links have to be noted before members are admitted, and each admitted name becomes a
 * possible hard link target for later ones.
 */
#include "MemberCheck.hpp"

#include <vector>

namespace installer {
namespace {

// The name's components without empty and "." ones: "./a//b/" is "a/b".
std::vector<std::string> componentsOf(std::string_view name) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return components;
}

std::string joined(const std::vector<std::string>& components, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += (i ? "/" : "") + components[i];
    }
    return path;
}

std::string normalized(std::string_view name) {
    auto components = componentsOf(name);
    return joined(components, components.size());
}

}  // namespace

void MemberCheck::noteSymbolicLink(std::string_view name) {
    symbolicLinks_.insert(normalized(name));
}

std::optional<std::string> MemberCheck::refusalOfPath(std::string_view name) const {
    // This has to look at the raw name: componentsOf() drops the empty part before the first
    // slash, so "/etc/x" would pass as "etc/x".
    if (!name.empty() && name.front() == '/') {
        return "absolute member name";
    }
    auto components = componentsOf(name);
    // With "a/b" noted as a link, "a/b/c" is refused at i = 1, while "a/b" itself passes, since a
    // whole name is not its own proper prefix.
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (components[i] == "..") {
            return "member name with a \"..\" component";
        }
        // Every proper prefix is a folder the member is written through.
        if (i + 1 < components.size() && symbolicLinks_.count(joined(components, i + 1))) {
            return "member inside a symbolic link of the package";
        }
    }
    return std::nullopt;
}

std::optional<std::string> MemberCheck::admit(std::string_view name, std::string_view hardLinkTarget) {
    if (auto reason = refusalOfPath(name)) {
        return reason;
    }
    if (!hardLinkTarget.empty()) {
        if (auto reason = refusalOfPath(hardLinkTarget)) {
            return reason;
        }
        // A hard link with data writes that data into the file it names.
        if (!earlierMembers_.count(normalized(hardLinkTarget))) {
            return "hard link to something that is no earlier member of the package";
        }
    }
    // Recorded only after the checks, so a refused member does not count and a hard link cannot
    // serve as its own earlier member.
    earlierMembers_.insert(normalized(name));
    return std::nullopt;
}

}  // namespace installer
