#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace installer {

// Keeps every member of a package inside the target: a member may not have an absolute name, a ".."
// component, or a path that passes through a symbolic link of the same package (which could point
// anywhere). Links that were already in the target belong to the target and are followed.
class MemberCheck {
  public:
    // Records the package's symbolic links; run over every member before any is checked.
    void noteSymbolicLink(std::string_view name);
    // The reason a member (and, for a hard link, its target) is refused, or nothing.
    std::optional<std::string> refusal(std::string_view name, std::string_view hardLinkTarget = {}) const;

  private:
    std::optional<std::string> refusalOfPath(std::string_view name) const;
    std::set<std::string> symbolicLinks_;
};

}  // namespace installer
