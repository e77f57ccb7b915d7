#pragma once

namespace transport::MessageKeys {

// The keys of the request and reply dictionaries.
inline constexpr const char* route = "__route";
inline constexpr const char* requestId = "__request_id";
inline constexpr const char* payload = "__payload";
inline constexpr const char* clientBookmark = "__client_bookmark";
inline constexpr const char* error = "__error";

}  // namespace transport::MessageKeys
