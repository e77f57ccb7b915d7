#pragma once

#include <string>

#include "Common/FileError.hpp"
#include "Platform/Url.hpp"

// The file operations of an installation. Platform errors pass through unchanged; nothing is logged.
namespace FileHelper {

// The product's folder in the account's caches folder: ~/Library/Caches/TarnwickDesktop. Not created.
platform::Url getCacheDir();
// Moves the file into the product folder under the given name, replacing a file already there and
// creating missing folders; returns the new location. The steps are not undone on failure: a failed
// move may leave the old destination removed and the source in place.
platform::Url moveToCache(const platform::Url& currentLocation, const std::string& filename);
// The SHA-256 digest of the file as 64 lowercase hexadecimal digits. The file is read in pieces, so
// memory stays flat however large the package is.
std::string getChecksumOf(const platform::Url& fileURL);
// The text of an app resource named "Base.type" ("Licence.md"); only the first two pieces between dots
// count. FileError::FileNotFound when the bundle does not hold it.
std::string getResource(const std::string& resourceName);

}  // namespace FileHelper
