// The page's files, served read-only from one folder (web/v3 under the resource root).
//
// A request path maps to a file only when every segment is a plain name: no empty segment, no "."
// or "..", no hidden name, no backslash or control character; the resolved file (symbolic links
// followed) must still lie inside the folder and be a regular file. Folders are never listed.
// "/" is index.html. Pure functions of the file system; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvoran_trading::host {

struct StaticReply {
  int status = 404;  // 200, 403 (a path that could escape the folder) or 404
  std::string content_type;
  std::string body;
};

// The folder-relative path for a decoded request path, or absent when the path is refused.
std::optional<std::filesystem::path> safe_relative_path(std::string_view request_path);

StaticReply serve_static_file(const std::filesystem::path& folder, std::string_view request_path);

// The policy every page file is served with: scripts, styles, images, fonts and calls from the
// bridge's own origin only, no plugin, and no framing by another site (the window loads the page at
// the top). The page therefore holds no inline script, style element or style attribute.
inline constexpr const char* PAGE_CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'self'";

// "text/html; charset=utf-8" and the like, from the file name's extension.
std::string content_type_for(const std::filesystem::path& file);

}  // namespace kelvoran_trading::host
