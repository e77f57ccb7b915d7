#pragma once

#include <string>

#include "Platform/Url.hpp"

// Bookmark data: the platform's opaque bytes that name a file-system item so that it can be found again.
// Here they name the item's path and nothing more; no one in this system resolves them.
namespace platform::bookmark {

// The bookmark data of a file URL, made with default options. Throws the platform's file error
// (NSCocoaErrorDomain, no such file) when nothing exists at the URL's path, as the platform does.
std::string bookmarkData(const Url& url);

}  // namespace platform::bookmark
