#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace installer {

// Keeps every member of a package inside the target: a member may not have an absolute name, a ".."
// component, or a path that passes through a symbolic link of the same package (which could point
// anywhere), and a hard link may only name a member that came before it in the package, never a file
// the target already held. (Links that were already in the target are never followed either: the
// extraction refuses them.)
class MemberCheck {
  public:
    // Records the package's symbolic links; run over every member before any is checked.
    void noteSymbolicLink(std::string_view name);
    // The reason the next member in the package's order (and, for a hard link, its target) is refused,
    // or nothing; a member let through counts as earlier for the hard links after it.
    std::optional<std::string> admit(std::string_view name, std::string_view hardLinkTarget = {});
    // Forgets which members came so far, for another pass over the package from its start.
    void restart() { earlierMembers_.clear(); }

  private:
    std::optional<std::string> refusalOfPath(std::string_view name) const;
    std::set<std::string> symbolicLinks_;
    std::set<std::string> earlierMembers_;
};

}  // namespace installer
