#pragma once

#include <string>

namespace tarn::test {

// Builds a tar archive (ustar) member by member, names taken exactly as given, so a test can make the
// packages a tar tool would refuse to write: absolute names, ".." components, links leading out.
class TarWriter {
  public:
    TarWriter& file(const std::string& name, const std::string& content, int mode = 0644);
    TarWriter& folder(const std::string& name);
    TarWriter& symbolicLink(const std::string& name, const std::string& target);
    // A hard link may carry data of its own, which tar tools write over the file it names.
    TarWriter& hardLink(const std::string& name, const std::string& target, const std::string& content = "");
    // The archive with its end marker.
    std::string bytes() const;

  private:
    void member(const std::string& name, char type, const std::string& content, int mode,
                const std::string& link);
    std::string archive_;
};

}  // namespace tarn::test
